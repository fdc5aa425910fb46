// The lock-free hand-offs between the processor's threads.

#include "processor/HandOffs.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using zarn::handoff::SpscRing;
using zarn::handoff::TripleBuffer;

TEST (HandOffs, ATripleBufferGivesTheReaderTheNewestPublishedEntry)
{
    TripleBuffer<int> buffer;
    EXPECT_FALSE (buffer.hasNew());

    buffer.writerEntry() = 1;
    buffer.publish();
    buffer.writerEntry() = 2;
    buffer.publish();
    // The second publish replaced the unread 1: the reader skips to the newest entry instead of
    // working through a backlog.
    EXPECT_TRUE (buffer.hasNew());
    EXPECT_EQ (buffer.take(), 2);

    // Nothing new: the reader keeps its entry, whatever the writer fills.
    buffer.writerEntry() = 3;
    EXPECT_EQ (buffer.take(), 2);
    buffer.publish();
    EXPECT_EQ (buffer.take(), 3);
}

TEST (HandOffs, ATripleBufferReaderNeverSeesAHalfWrittenEntry)
{
    // The writer fills all 64 places with one number, so an entry mixed from two writes would show
    // two different values.
    struct Entry
    {
        std::array<int, 64> values {};
    };
    TripleBuffer<Entry> buffer;
    constexpr int rounds = 200000;

    std::thread writer ([&]
                        {
                            for (int n = 1; n <= rounds; ++n)
                            {
                                buffer.writerEntry().values.fill (n);
                                buffer.publish();
                            } });

    int last = 0;
    bool torn = false, backwards = false;
    // Entries may be skipped, but the last one published stays available, so the reader still
    // reaches 200000 after the writer has finished.
    while (last < rounds && ! torn)
    {
        const auto& e = buffer.take();
        const int first = e.values[0];
        for (int v : e.values)
            torn = torn || v != first;
        // Equal numbers are allowed, since take gives the same entry again when nothing new was
        // published.
        backwards = backwards || first < last;
        last = first;
    }
    writer.join();

    EXPECT_FALSE (torn);
    EXPECT_FALSE (backwards);
    EXPECT_EQ (buffer.take().values[0], rounds);
}

TEST (HandOffs, ARingKeepsOrderHoldsOneLessThanItsPlacesAndDropsWhenFull)
{
    // Four places hold three entries, so the fourth push is refused and its value 4 never appears
    // below.
    SpscRing<int, 4> ring;
    EXPECT_TRUE (ring.push (1));
    EXPECT_TRUE (ring.push (2));
    EXPECT_TRUE (ring.push (3));
    EXPECT_FALSE (ring.push (4));
    EXPECT_EQ (ring.size(), 3);

    int v = 0;
    ASSERT_TRUE (ring.pop (v));
    EXPECT_EQ (v, 1);
    // The pop freed one place; 5 takes it and comes out after the older 2 and 3.
    EXPECT_TRUE (ring.push (5));
    for (int expected : { 2, 3, 5 })
    {
        ASSERT_TRUE (ring.pop (v));
        EXPECT_EQ (v, expected);
    }
    EXPECT_FALSE (ring.pop (v));
}

TEST (HandOffs, ARingCarriesEveryEntryBetweenTwoThreadsInOrder)
{
    // 100000 numbers pass through 64 places, so the ring wraps over 1500 times.
    SpscRing<int, 64> ring;
    constexpr int count = 100000;

    std::thread producer ([&]
                          {
                              // n moves on only after a successful push, so a number refused by a
                              // full ring is tried again, not lost.
                              for (int n = 0; n < count;)
                                  if (ring.push (n))
                                      ++n;
                                  else
                                      std::this_thread::yield(); });

    int expected = 0;
    bool inOrder = true;
    while (expected < count)
    {
        int v;
        if (ring.pop (v))
            inOrder = inOrder && v == expected++;
        else
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE (inOrder);
}
} // namespace
