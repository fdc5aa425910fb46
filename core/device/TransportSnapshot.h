#pragma once

// The transport as the audio callback last saw it, handed to the clock thread.
//
// One writer (the audio thread, once per block) and any number of readers.
// The writer never waits: it makes `sequence` odd, writes the fields and makes
// it even again. A reader copies the fields and tries again at once while the
// sequence it saw was odd or changed during the copy, so it never sees half a
// block's values. Every field is an atomic, so there is no data race even
// while a reader's copy overlaps a write that it then throws away.

#include <atomic>

namespace zarn::device
{
class TransportSnapshot final
{
public:
    /** One consistent copy of the transport. */
    struct Values
    {
        bool playing = false; ///< the pattern transport plays
        double ppq = 0.0; ///< play position in quarter notes at the block's start
        double bpm = 120.0; ///< tempo
        double timeMs = 0.0; ///< the block's start on the senders' millisecond clock

        bool operator== (const Values&) const = default;
    };

    /** Not playing, position 0, tempo 120, time 0. */
    TransportSnapshot() = default;

    /** Audio thread (the one writer): never blocks, never allocates. */
    void publish (const Values& values) noexcept;

    /** Any thread. */
    [[nodiscard]] Values read() const noexcept;

    /** Even while the record is stable, odd during a write. */
    [[nodiscard]] int getSequence() const noexcept { return sequence.load (std::memory_order_acquire); }

private:
    std::atomic<int> sequence { 0 };
    std::atomic<bool> playing { false };
    std::atomic<double> ppq { 0.0 };
    std::atomic<double> bpm { 120.0 };
    std::atomic<double> timeMs { 0.0 };

    static_assert (std::atomic<double>::is_always_lock_free, "the audio thread must never wait on a lock");
};

} // namespace zarn::device
