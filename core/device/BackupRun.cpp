#include "core/device/BackupRun.h"

#include "core/protocol/Td3Dump.h"

namespace zarn::device
{
namespace
{
juce::String hex (const std::vector<u8>& bytes)
{
    return juce::String (protocol::toHex (bytes));
}
} // namespace

BackupRun::BackupRun (juce::File f, juce::Time t) : folder (std::move (f)), started (t)
{
}

juce::String BackupRun::slotName (int group, int pattern)
{
    return "group " + juce::String (group + 1) + ", pattern " + juce::String (pattern + 1);
}

std::optional<std::vector<u8>> BackupRun::nextRequest() const
{
    if (finished)
        return std::nullopt;
    return protocol::td3DumpRequest (next / 16, next % 16);
}

bool BackupRun::apply (const DeviceEvent& event)
{
    if (finished || next < 0 || next >= slots)
        return false;

    if (event.kind == DeviceEvent::Kind::reply && event.expecting == Expecting::patternDump)
    {
        const auto& reply = event.bytes;
        if (reply.size() < 10 || reply[8] != next / 16 || reply[9] != next % 16)
        {
            const auto address = reply.size() < 10 ? juce::String ("no address")
                                                   : "address " + hex ({ reply[8], reply[9] });
            miss ("NOT BACKED UP: the reply names another slot (" + address + ").");
            return true;
        }

        auto& entry = entries[(size_t) next];
        entry.tried = true;
        entry.bytes = reply;

        const auto decoded = protocol::decodePatternDump (reply);
        const auto size = juce::String ((int) reply.size());
        if (decoded.decoded)
        {
            const auto& p = decoded.decoded->pattern;
            int notes = 0;
            for (int k = 0; k < p.stepCount && k < 16; ++k)
                if (! p.steps[(size_t) k].tie && ! p.steps[(size_t) k].rest)
                    ++notes;
            entry.line = size + " bytes, address " + hex ({ reply[8], reply[9] }) + ", " + juce::String (p.stepCount)
                         + " steps, " + juce::String (notes) + " notes" + (p.triplet ? ", triplet" : "") + ".";
        }
        else
        {
            entry.line = size + " bytes, kept as received but did not decode: " + juce::String (decoded.error);
        }

        ++backedUp;
        missesInRow = 0;
        advance();
        return true;
    }

    if (event.kind == DeviceEvent::Kind::timeout || event.kind == DeviceEvent::Kind::failed)
    {
        miss ("NOT BACKED UP: " + event.text);
        return true;
    }

    return false;
}

void BackupRun::miss (const juce::String& line)
{
    auto& entry = entries[(size_t) next];
    entry.tried = true;
    entry.bytes.reset();
    entry.line = line;
    ++failed;
    ++missesInRow;

    if (missesInRow >= missesToStop)
    {
        finished = true;
        stoppedEarly = true;
        return;
    }
    advance();
}

void BackupRun::advance()
{
    if (next == slots - 1)
        finished = true;
    else
        ++next;
}

juce::String BackupRun::formatTime (juce::Time t)
{
    return juce::String (t.getDayOfMonth()) + " " + t.getMonthName (true) + " " + juce::String (t.getYear()) + " "
           + juce::String (t.getHours()) + ":" + juce::String (t.getMinutes()).paddedLeft ('0', 2) + ":"
           + juce::String (t.getSeconds()).paddedLeft ('0', 2);
}

juce::String BackupRun::summary (juce::Time finishedAt) const
{
    juce::StringArray lines;
    lines.add ("Kelvane backup of a TD-3-MO");
    lines.add ("Started  " + formatTime (started));
    lines.add ("Finished " + formatTime (finishedAt));
    if (complete())
        lines.add ("Complete run.");
    else if (stoppedEarly)
        lines.add ("INCOMPLETE: the run stopped early (see below).");
    else
        lines.add ("INCOMPLETE: not every slot answered (see below).");
    lines.add (juce::String (backedUp) + " of 64 patterns backed up, " + juce::String (failed) + " failed, "
               + juce::String (slots - backedUp - failed) + " not tried.");
    lines.add ("Every reply is stored exactly as the unit sent it. all.syx holds them in slot order.");
    lines.add ({});
    for (int s = 0; s < slots; ++s)
    {
        const auto& e = entries[(size_t) s];
        lines.add (slotName (s / 16, s % 16).paddedRight (' ', 20) + (e.tried ? e.line : juce::String ("not tried")));
    }
    return lines.joinIntoString ("\n") + "\n";
}

juce::String BackupRun::writeFiles (juce::Time finishedAt) const
{
    const auto couldNot = [] (const juce::File& f)
    {
        return "Backup not saved: could not write \"" + f.getFullPathName() + "\".";
    };

    if (! folder.isDirectory() && ! folder.createDirectory())
        return couldNot (folder);

    juce::MemoryBlock all;
    for (int s = 0; s < slots; ++s)
    {
        const auto& bytes = entries[(size_t) s].bytes;
        if (! bytes)
            continue;

        const auto file = folder.getChildFile ("group" + juce::String (s / 16 + 1) + "_pattern"
                                               + juce::String (s % 16 + 1).paddedLeft ('0', 2) + ".syx");
        if (! file.replaceWithData (bytes->data(), bytes->size()))
            return couldNot (file);
        all.append (bytes->data(), bytes->size());
    }

    // replaceWithData deletes the file for no bytes; a run without replies
    // still leaves an (empty) all.syx.
    const auto allFile = folder.getChildFile ("all.syx");
    const bool allWritten = all.isEmpty() ? (allFile.deleteFile() && allFile.create().wasOk())
                                          : allFile.replaceWithData (all.getData(), all.getSize());
    if (! allWritten)
        return couldNot (allFile);

    const auto summaryFile = folder.getChildFile ("summary.txt");
    const auto text = summary (finishedAt);
    if (! summaryFile.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return couldNot (summaryFile);

    return {};
}

} // namespace zarn::device
