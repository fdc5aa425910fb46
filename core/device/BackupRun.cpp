/*
 * Walks the slots in order with a small state machine fed by link events, then turns what it
 * gathered into the contents of a backup folder. nextRequest() builds the question for the current
 * slot, and apply() matches each event against that slot and either stores the reply or passes the
 * failure to miss(). Both paths share `next`, `asked` and the counters, and advance() moves on
 * unless too many misses in a row end the run. summary(), files() and writeFiles() only read that
 * state, so they also work on a run that stopped early.
 */
#include "core/device/BackupRun.h"

#include "core/protocol/PatternWrite.h"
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
    return protocol::PatternWrite::slotName (group, pattern);
}

std::optional<std::vector<u8>> BackupRun::nextRequest() const
{
    if (finished)
        return std::nullopt;
    // Slots count through the groups in sixteens: slot 37 asks for group 2, pattern 5, both from
    // 0.
    return protocol::td3DumpRequest (next / 16, next % 16);
}

juce::String BackupRun::fileName (int slot)
{
    // Names count from 1 and the pattern is padded to two digits, so slot 37 gives
    // "group3_pattern06.syx".
    return "group" + juce::String (slot / 16 + 1) + "_pattern" + juce::String (slot % 16 + 1).paddedLeft ('0', 2) + ".syx";
}

juce::String BackupRun::strayFileName (int slot)
{
    return fileName (slot).upToLastOccurrenceOf (".syx", false, false) + "_misaddressed.syx";
}

bool BackupRun::apply (const DeviceEvent& event)
{
    if (finished || next < 0 || next >= slots)
        return false;

    // Built again from `next`, so that sent and failed events can be told from other traffic by
    // comparing bytes.
    const auto request = nextRequest();
    auto& entry = entries[(size_t) next];

    switch (event.kind)
    {
        case DeviceEvent::Kind::sent:
            if (request && event.bytes == *request)
                asked = true;
            // Sending settles nothing yet; false keeps the driver waiting for the answer.
            return false;

        case DeviceEvent::Kind::unmatched:
        {
            // The link keeps a dump for another slot from matching; while
            // this slot waits one the link cannot account for (no copy, no
            // late reply) is kept beside the slot, marked.
            const auto& b = event.bytes;
            const bool isDump = b.size() >= 10 && b[0] == 0xF0 && b[1] == 0x00 && b[2] == 0x20 && b[3] == 0x32
                                && b[4] == 0x00 && b[5] == 0x01 && b[6] == 0x0A && b[7] == 0x78;
            // Only the first such dump is kept here. The size check in `isDump` makes reading
            // bytes 8 and 9 valid.
            if (asked && event.stray && isDump && ! entry.stray && (b[8] != next / 16 || b[9] != next % 16))
                entry.stray = b;
            return false;
        }

        case DeviceEvent::Kind::reply:
        {
            if (event.expecting != Expecting::patternDump)
                return false;

            const auto& reply = event.bytes;
            // The size test comes first, so a short reply never has its address bytes read.
            if (reply.size() < 10 || reply[8] != next / 16 || reply[9] != next % 16)
            {
                const auto address = reply.size() < 10 ? juce::String ("no address")
                                                       : "address " + hex ({ reply[8], reply[9] });
                // Must come before miss(), which mentions the stray in the check line. It replaces
                // a stray kept earlier for this slot.
                if (reply.size() >= 10)
                    entry.stray = reply;
                miss ("NOT BACKED UP: the reply names another slot (" + address + ").");
                return true;
            }

            entry.tried = true;
            entry.bytes = reply;

            const auto decoded = protocol::decodePatternDump (reply);
            const auto size = juce::String ((int) reply.size());
            if (decoded.decoded)
            {
                const auto& p = decoded.decoded->pattern;
                int notes = 0;
                // The bound of 16 keeps the index inside the pattern even if the step count is
                // larger. Ties and rests are not notes: 16 steps with 3 ties and 2 rests count as
                // 11.
                for (int k = 0; k < p.stepCount && k < 16; ++k)
                    if (! p.steps[(size_t) k].tie && ! p.steps[(size_t) k].rest)
                        ++notes;
                entry.line = size + " bytes, address " + hex ({ reply[8], reply[9] }) + ", " + juce::String (p.stepCount)
                             + " steps, " + juce::String (notes) + " notes" + (p.triplet ? ", triplet" : "") + ".";
            }
            else
            {
                // A reply that does not decode still counts as backed up, and its bytes are saved
                // like the others.
                entry.line = size + " bytes, kept as received but did not decode: " + juce::String (decoded.error);
            }

            ++backedUp;
            // Only consecutive misses stop a run: two misses, a reply and another miss leave this
            // at 1.
            missesInRow = 0;
            advance();
            return true;
        }

        case DeviceEvent::Kind::timeout:
            if (! asked)
                return false;
            miss ("NOT BACKED UP: " + event.text);
            return true;

        case DeviceEvent::Kind::failed:
            // Only the refusal of this slot's own request is a miss: a port
            // that did not open, or another request refused, is not.
            if (! request || event.bytes != *request)
                return false;
            miss ("NOT BACKED UP: " + event.text);
            return true;
    }
    return false;
}

// Records the current slot as failed and either ends the run or moves on. It reads `next` for the
// entry and the stray's file name, so advance() has to come last.
void BackupRun::miss (const juce::String& line)
{
    auto& entry = entries[(size_t) next];
    entry.tried = true;
    entry.bytes.reset();
    entry.line = line;
    if (const auto& stray = entry.stray)
        entry.line += " A dump addressed to " + hex ({ (*stray)[8], (*stray)[9] }) + " arrived while this slot was asked for: kept as "
                      + strayFileName (next) + ", not taken for this slot.";
    ++failed;
    ++missesInRow;

    if (missesInRow >= missesToStop)
    {
        // `next` stays on the slot that failed, and the slots after it remain untried.
        finished = true;
        stoppedEarly = true;
        return;
    }
    advance();
}

void BackupRun::advance()
{
    // The next slot has not been asked for yet, so a time-out arriving before its request goes out
    // is not charged to it.
    asked = false;
    // `next` stops at 63 instead of reaching 64, so it remains a valid index into `entries`.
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
    // A slot ends up backed up, failed or untried, so the rest follows by subtraction: three
    // misses at the very start give 0 backed up, 3 failed and 61 not tried.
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

std::vector<BackupRun::File> BackupRun::files (juce::Time finishedAt) const
{
    std::vector<File> result;
    std::vector<u8> all;
    for (int s = 0; s < slots; ++s)
    {
        const auto& e = entries[(size_t) s];
        if (e.bytes)
        {
            result.push_back ({ fileName (s), *e.bytes });
            // Strays are left out of the joined file, which holds only replies accepted for their
            // own slot.
            all.insert (all.end(), e.bytes->begin(), e.bytes->end());
        }
        if (e.stray)
            result.push_back ({ strayFileName (s), *e.stray });
    }

    if (! all.empty())
        result.push_back ({ "all.syx", std::move (all) });

    const auto text = summary (finishedAt).toStdString();
    // Added even when no slot answered, so the folder still tells what went wrong.
    result.push_back ({ "summary.txt", std::vector<u8> (text.begin(), text.end()) });
    return result;
}

juce::String BackupRun::writeFiles (juce::Time finishedAt) const
{
    const auto couldNot = [] (const juce::File& f)
    {
        return "Backup not saved: could not write \"" + f.getFullPathName() + "\".";
    };

    if (! folder.isDirectory() && ! folder.createDirectory())
        return couldNot (folder);

    for (const auto& f : files (finishedAt))
    {
        const auto file = folder.getChildFile (f.name);
        // The first failure ends the saving; files already written stay in the folder.
        if (! file.replaceWithData (f.bytes.data(), f.bytes.size()))
            return couldNot (file);
    }
    return {};
}

} // namespace zarn::device
