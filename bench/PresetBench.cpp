// How long reading sound presets takes, on the message thread where the
// preset bar and menu read them: one file as big as a file of its kind can
// be, a file far beyond that, the same text read whole, a real preset, and
// the scan that lists a folder of 500 presets (files of a real preset's size,
// then files at the limit).
//
// Usage: kelvane_bench_presets [--runs N]
// Each row is the median of N runs (default 9), on the thread's CPU clock.

#include "ParamHost.h"
#include "engine/presets/PresetFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

using namespace zarn;

namespace
{
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

double medianMs (int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = threadSeconds();
        work();
        times.push_back ((threadSeconds() - start) * 1000.0);
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

/** A synth preset file's text in the writer's layout, with as many <Param>
    elements as fit in `bytes` (all of them when `bytes` is 0, with `params`
    of them). Written here: the framework's element appends a child by
    walking the ones before it. */
juce::String presetText (juce::int64 bytes, int params = 0)
{
    const auto ids = presets::parameterIds (presets::Kind::synth);
    juce::String head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KelvanePreset version=\"1\" kind=\"synth\" name=\"Bench\">\r\n");
    const juce::String tail ("</KelvanePreset>\r\n");

    juce::MemoryOutputStream out;
    out << head;
    auto size = (juce::int64) (head.getNumBytesAsUTF8() + tail.getNumBytesAsUTF8());
    for (int i = 0; bytes > 0 || i < params; ++i)
    {
        const auto line = "  <Param id=\"" + ids[i % ids.size()] + "\" value=\"0.5\"/>\r\n";
        size += (juce::int64) line.getNumBytesAsUTF8();
        if (bytes > 0 && size > bytes)
            break;
        out << line;
    }
    out << tail;
    return out.toUTF8();
}

int paramsIn (const juce::String& text)
{
    int count = 0;
    for (int at = text.indexOf ("<Param "); at >= 0; at = text.indexOf (at + 1, "<Param "))
        ++count;
    return count;
}

void row (const char* what, double ms, const char* note = "")
{
    std::printf ("%-56s %10.3f ms  %s\n", what, ms, note);
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 9;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));

    const juce::ScopedJuceInitialiser_GUI juce;
    kelvane::test::ParamHost host;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvane-bench-presets", {}, false);
    folder.createDirectory();

    const auto megabyteText = presetText (1 << 20);
    const auto megabyteParams = paramsIn (megabyteText);
    const auto megabyte = folder.getChildFile ("1 MB.klvnpreset");
    megabyte.replaceWithText (megabyteText);

    const auto limitText = presetText (presets::maxFileBytes);
    const auto limitParams = paramsIn (limitText);
    const auto atLimit = folder.getChildFile ("64 kB.klvnpreset");
    atLimit.replaceWithText (limitText);

    presets::Preset real;
    real.name = "Acid lead";
    real.kind = presets::Kind::all;
    for (const auto& id : presets::parameterIds (presets::Kind::all))
        real.values.emplace_back (id, 0.5f);
    const auto realFile = folder.getChildFile ("real.klvnpreset");
    realFile.replaceWithText (presets::toXmlText (real));

    std::printf ("Preset reading, median of %d runs (thread CPU time)\n", runs);
    juce::String error;
    char note[96];

    std::snprintf (note, sizeof (note), "(%d <Param>; refused: larger than 64 kB)", megabyteParams);
    row ("a 1 MB preset file", medianMs (runs, [&]
                                         { (void) presets::fromFile (megabyte, host.state, error); }),
         note);

    std::snprintf (note, sizeof (note), "(%d <Param>, read whole)", megabyteParams);
    row ("the same 1 MB text", medianMs (runs, [&]
                                         { (void) presets::fromXmlText (megabyteText, host.state, error); }),
         note);

    const auto fifth = presetText (0, megabyteParams / 5);
    std::snprintf (note, sizeof (note), "(%d <Param>: a fifth of the time if linear)", megabyteParams / 5);
    row ("a fifth of that text", medianMs (runs, [&]
                                           { (void) presets::fromXmlText (fifth, host.state, error); }),
         note);

    std::snprintf (note, sizeof (note), "(%d <Param>)", limitParams);
    row ("a preset file at the limit (64 kB)", medianMs (runs, [&]
                                                          { (void) presets::fromFile (atLimit, host.state, error); }),
         note);

    std::snprintf (note, sizeof (note), "(%d bytes, kind all)", (int) realFile.getSize());
    row ("a real preset file", medianMs (runs, [&]
                                          { (void) presets::fromFile (realFile, host.state, error); }),
         note);

    const auto scanOf = [&] (const juce::File& dir, const juce::File& model)
    {
        dir.createDirectory();
        for (int i = 0; i < 500; ++i)
            model.copyFileTo (dir.getChildFile ("Preset " + juce::String (i) + ".klvnpreset"));
        return medianMs (runs, [&]
                         { (void) presets::scanFolder (dir, presets::Kind::all); });
    };
    row ("the scan of a folder of 500 real presets", scanOf (folder.getChildFile ("real"), realFile));
    row ("the scan of a folder of 500 presets at the limit", scanOf (folder.getChildFile ("limit"), atLimit), "(none listed: another kind)");

    folder.deleteRecursively();
    return 0;
}
