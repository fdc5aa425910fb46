// How fast the preview synthesizer renders: a dense 16-step pattern (accents,
// slides, ties) played through the step sequencer into the preview voice,
// then the post-filter distortion, the EQ, the ping-pong delay and the kick
// drum on every beat, block by block as the audio callback runs them.
//
// Usage: kelvane_bench_synth [--seconds N] [--block N] [--only NAME]
// Without options: 60 s at 48 kHz in 256-sample blocks for each filter model
// (classic, 303 versions 1-4; distortion off) and for each distortion type
// (303 version 4), with the EQ and the ping-pong delay on; then the voice
// alone per model in nanoseconds per sample. --only keeps the scenarios whose
// name contains NAME (for a short run under callgrind, say). Times are the
// thread's CPU time, block by block.

#include "engine/Delay.h"
#include "engine/EffectTables.h"
#include "engine/Effects.h"
#include "engine/Equaliser.h"
#include "engine/KickDrum.h"
#include "engine/PreviewEngine.h"
#include "engine/seq/BeatClock.h"
#include "engine/seq/Sequencer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace zarn;

namespace
{
constexpr double rate = 48000.0;
constexpr double tempo = 128.0;

double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** A busy acid line: one character per step: 'n' note, 'a' accent, 's'
    slide, 'A' accent and slide, '-' tie, '.' rest. */
domain::Pattern densePattern()
{
    const char* steps = "aAs-nsa.An-snAsa";
    const int pitches[] = { 24, 36, 31, 27, 39, 29, 24, 34, 22, 36, 27, 41, 30, 25, 33, 28 };
    domain::Pattern p;
    int entry = 0;
    for (size_t k = 0; k < 16; ++k)
    {
        const auto c = steps[k];
        p.steps[k].tie = c == '-';
        p.steps[k].rest = c == '.';
        if (c != '-' && c != '.')
        {
            auto& e = p.steps[(size_t) entry];
            e.pitch = (domain::u8) pitches[entry];
            e.accent = c == 'a' || c == 'A';
            e.slide = c == 's' || c == 'A';
            ++entry;
        }
    }
    return p;
}

struct Scenario
{
    std::string name;
    bool filter303;
    int version;
    bool distortion;
    int distType;
};

/** The preview chain as the audio callback runs it. */
class Chain
{
public:
    Chain (const Scenario& s, int blockSize) : pattern (densePattern()), left ((size_t) blockSize), right ((size_t) blockSize), kickBuffer ((size_t) std::max (4096, blockSize))
    {
        params.filter303 = s.filter303;
        params.filter303Version = s.version;
        params.waveform = 0;
        params.resonance = 0.75f;
        params.envMod = 0.6f;
        params.accent = 0.7f;
        params.glideMs = 60.0f;

        fx.distOn = s.distortion;
        fx.distType = s.distType;
        fx.distDrive = 0.6f;
        fx.distortion303 = s.filter303;
        fx.distortionVoicing = s.filter303 ? 2 : 1;
        fx.eqOn = true;
        fx.eqLowShelfDb = 3.0f;
        fx.eqMidDb = -4.0f;
        fx.eqHighShelfDb = 2.0f;
        fx.delayOn = true;
        fx.delayPingPong = true;
        fx.delayFeedback = 0.5f;

        voice.prepare (rate, params);
        preFilter.prepare (rate);
        postFilter.prepare (rate);
        voice.setPreDistortion (&preFilter);
        eq.prepare (rate);
        delay.prepare (rate);
        kick.setSampleRate (rate);
    }

    void voiceOnly() { voice.setPreDistortion (nullptr); }

    /** One block of n samples; with `effects` the whole chain. */
    void block (int n, bool effects)
    {
        const seq::BlockTiming timing { true, ppq, tempo, rate, n };
        voice.params = params;
        preFilter.beginDistortion (fx, fx.distPreFilter);

        seq::SeqEvent events[seq::maxEventsPerBlock];
        const auto count = sequencer.process (pattern, timing, events, seq::maxEventsPerBlock);
        int done = 0;
        for (int i = 0; i < count; ++i)
        {
            const auto& e = events[i];
            voice.render (left.data() + done, e.offset - done);
            done = e.offset;
            if (e.kind == seq::SeqEvent::noteOn)
                voice.sequencerNoteOn (e.note, e.accent, e.slidInto);
            else
                voice.sequencerNoteOff();
        }
        voice.render (left.data() + done, n - done);

        if (effects)
        {
            postFilter.beginDistortion (fx, ! fx.distPreFilter);
            postFilter.distortBlock (left.data(), n, 1.0f);
            eq.process (left.data(), n, fx);
            delay.process (left.data(), right.data(), n, fx, tempo);

            int beats[seq::maxBeatsPerStretch];
            int beatCount = 0;
            beatClock.segment (timing, 0, beats, seq::maxBeatsPerStretch, beatCount);
            std::fill (kickBuffer.begin(), kickBuffer.begin() + n, 0.0f);
            int at = 0;
            for (int b = 0; b < beatCount; ++b)
            {
                kick.render (kickBuffer.data() + at, beats[b] - at, 1.0f);
                at = beats[b];
                kick.strike (false, 400.0f);
            }
            kick.render (kickBuffer.data() + at, n - at, 1.0f);
            for (int i = 0; i < n; ++i)
            {
                left[(size_t) i] += kickBuffer[(size_t) i];
                right[(size_t) i] += kickBuffer[(size_t) i];
            }
        }

        ppq += n * tempo / 60.0 / rate;
        sink += left[0] + right[(size_t) n - 1];
    }

    float sink = 0.0f;

private:
    domain::Pattern pattern;
    audio::PreviewParams params;
    audio::EffectParams fx;
    audio::PreviewEngine voice;
    audio::Effects preFilter, postFilter;
    audio::Equaliser eq;
    audio::Delay delay;
    audio::KickDrum kick;
    seq::Sequencer sequencer;
    seq::BeatClock beatClock;
    double ppq = 0.0;
    std::vector<float> left, right, kickBuffer;
};

struct Result
{
    double cpuSeconds = 0.0;
    double worstBlockSeconds = 0.0;
};

Result run (Chain& chain, double seconds, int blockSize, bool effects)
{
    const auto blocks = (long) (seconds * rate / blockSize);
    chain.block (blockSize, effects); // first block: smoothing settles, nothing is timed
    // Each block is timed on the thread's own CPU clock, so that time spent
    // preempted by other work on the machine does not count.
    Result r;
    for (long b = 0; b < blocks; ++b)
    {
        const auto t0 = threadSeconds();
        chain.block (blockSize, effects);
        const auto spent = threadSeconds() - t0;
        r.cpuSeconds += spent;
        r.worstBlockSeconds = std::max (r.worstBlockSeconds, spent);
    }
    return r;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    int blockSize = 256;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max (0.1, std::atof (argv[++i]));
        else if (std::strcmp (argv[i], "--block") == 0 && i + 1 < argc)
            blockSize = std::clamp (std::atoi (argv[++i]), 1, 8192);
        else if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: %s [--seconds N] [--block N] [--only NAME]\n", argv[0]);
            return 2;
        }
    }

#if defined(__SSE__)
    // As in the audio callback: denormals flushed to zero.
    _mm_setcsr (_mm_getcsr() | 0x8040u); // flush-to-zero and denormals-are-zero
#endif

    std::vector<Scenario> models {
        { "classic", false, 1, false, 0 },
        { "303 v1", true, 1, false, 0 },
        { "303 v2", true, 2, false, 0 },
        { "303 v3", true, 3, false, 0 },
        { "303 v4", true, 4, false, 0 },
    };
    std::vector<Scenario> chains = models;
    for (int t = 0; t < (int) audio::distortionTypes.size(); ++t)
        chains.push_back ({ std::string ("dist ") + audio::distortionTypes[(size_t) t].name, true, 4, true, t });

    const auto blockMs = blockSize * 1000.0 / rate;
    std::printf ("%.0f s at %.0f Hz in %d-sample blocks (%.2f ms), %.0f BPM, EQ and ping-pong delay on\n\n", seconds, rate, blockSize, blockMs, tempo);
    std::printf ("%-20s %14s %16s %18s\n", "chain", "real-time x", "worst block us", "worst block x");
    float sink = 0.0f;
    for (const auto& s : chains)
    {
        const auto name = "chain " + s.name;
        if (! only.empty() && name.find (only) == std::string::npos)
            continue;
        auto chain = std::make_unique<Chain> (s, blockSize);
        const auto r = run (*chain, seconds, blockSize, true);
        std::printf ("%-20s %14.1f %16.1f %18.1f\n", s.name.c_str(), seconds / r.cpuSeconds, r.worstBlockSeconds * 1.0e6, blockMs / 1000.0 / r.worstBlockSeconds);
        sink += chain->sink;
    }

    std::printf ("\n%-20s %14s %16s\n", "voice alone", "ns / sample", "real-time x");
    for (const auto& s : models)
    {
        const auto name = "voice " + s.name;
        if (! only.empty() && name.find (only) == std::string::npos)
            continue;
        auto chain = std::make_unique<Chain> (s, blockSize);
        chain->voiceOnly();
        const auto r = run (*chain, seconds, blockSize, false);
        std::printf ("%-20s %14.1f %16.1f\n", s.name.c_str(), r.cpuSeconds * 1.0e9 / (seconds * rate), seconds / r.cpuSeconds);
        sink += chain->sink;
    }
    return sink == 12345.0f ? 1 : 0;
}
