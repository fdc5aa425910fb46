#pragma once

// The two ways the processor's threads hand values to each other without a
// lock: a triple buffer (the newest value wins, nothing queues) and a
// single-producer single-consumer ring (every value queues, a full ring drops
// the newest). Neither side ever waits or allocates.

#include <array>
#include <atomic>

namespace zarn::handoff
{
/** Three entries: the writer fills its own (back), the reader reads its own
    (front) and the third index sits in the index word. Adding `newFlag` to the
    index word marks the entry it names as newer than the reader's.

    One writer thread at a time (several writers must serialise, e.g. under a
    lock) and one reader thread. At construction front is 0, back is 2 and the
    index word is 1. */
template <typename T>
class TripleBuffer final
{
public:
    static constexpr int newFlag = 4;

    /** Writer: the entry to fill before publish(). */
    T& writerEntry() noexcept { return entries[(size_t) back]; }

    /** Writer: hands the filled entry to the reader. */
    void publish() noexcept
    {
        const int old = word.exchange (back + newFlag, std::memory_order_acq_rel);
        back = old & 3;
    }

    /** Reader: swaps in the newest entry when there is one and returns the
        reader's entry, which stays the reader's until the next take(). */
    const T& take() noexcept
    {
        if ((word.load (std::memory_order_acquire) & newFlag) != 0)
        {
            const int old = word.exchange (front, std::memory_order_acq_rel);
            front = old & 3;
        }
        return entries[(size_t) front];
    }

    /** Reader: its entry as last taken. */
    const T& current() const noexcept { return entries[(size_t) front]; }

    /** Whether a published entry waits for take(). Any thread. */
    bool hasNew() const noexcept { return (word.load (std::memory_order_acquire) & newFlag) != 0; }

private:
    std::array<T, 3> entries {};
    std::atomic<int> word { 1 };
    int front = 0; // reader only
    int back = 2; // writer only
};

/** A ring of `places` entries of which at most places - 1 wait at once. The
    producer writes the entry, then advances the write position; the consumer
    reads it, then advances the read position. One producer thread at a time
    (several producers must serialise) and one consumer thread. */
template <typename T, int places>
class SpscRing final
{
public:
    static_assert (places >= 2);
    static constexpr int capacity = places - 1;

    /** Producer: false (and nothing queued) when the ring is full. */
    bool push (const T& value) noexcept
    {
        const int w = writePos.load (std::memory_order_relaxed);
        const int next = (w + 1) % places;
        if (next == readPos.load (std::memory_order_acquire))
            return false;
        entries[(size_t) w] = value;
        writePos.exchange (next, std::memory_order_acq_rel);
        return true;
    }

    /** Consumer: false when the ring is empty. */
    bool pop (T& value) noexcept
    {
        const int r = readPos.load (std::memory_order_relaxed);
        if (r == writePos.load (std::memory_order_acquire))
            return false;
        value = entries[(size_t) r];
        readPos.store ((r + 1) % places, std::memory_order_release);
        return true;
    }

    /** Entries waiting; exact only on the producer's or the consumer's
        thread while the other side is idle. */
    int size() const noexcept
    {
        const int n = writePos.load (std::memory_order_acquire) - readPos.load (std::memory_order_acquire);
        return n < 0 ? n + places : n;
    }

private:
    std::array<T, (size_t) places> entries {};
    std::atomic<int> writePos { 0 };
    std::atomic<int> readPos { 0 };
};

} // namespace zarn::handoff
