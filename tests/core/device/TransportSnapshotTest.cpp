/*
 * Checks the record that carries transport state from one thread to another. A writer thread
 * publishes numbered records while the test thread keeps reading, and each copy read must agree
 * within itself and not be older than the one before.
 */
#include "core/device/TransportSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using zarn::device::TransportSnapshot;

TEST (TransportSnapshot, StartsStoppedAtPositionZeroAndTempo120)
{
    const TransportSnapshot snapshot;
    EXPECT_EQ (snapshot.read(), (TransportSnapshot::Values { false, 0.0, 120.0, 0.0 }));
    EXPECT_EQ (snapshot.getSequence(), 0);
}

TEST (TransportSnapshot, AReaderNeverSeesHalfAWrite)
{
    // Every record the writer publishes holds together (ppq = k, bpm = 2k,
    // timeMs = 3k, playing = k odd); a torn read would mix two records.
    TransportSnapshot snapshot;
    std::atomic<bool> done { false };
    constexpr int writes = 200000;

    std::thread writer ([&]
                        {
        for (int k = 1; k <= writes; ++k)
        {
            const auto v = (double) k;
            snapshot.publish ({ (k & 1) != 0, v, 2.0 * v, 3.0 * v });
        }
        done = true; });

    int torn = 0, reads = 0;
    double last = 0.0;
    bool backwards = false;
    // The reads == 0 term forces one read even when the writer finishes before this loop starts.
    while (! done || reads == 0)
    {
        const auto r = snapshot.read();
        ++reads;
        if (r.ppq == 0.0)
            continue; // nothing published yet
        const auto k = (long long) r.ppq;
        if (r.bpm != 2.0 * r.ppq || r.timeMs != 3.0 * r.ppq || r.playing != ((k & 1) != 0))
            ++torn;
        backwards = backwards || r.ppq < last;
        last = r.ppq;
    }
    writer.join();

    EXPECT_EQ (torn, 0);
    EXPECT_FALSE (backwards);
    EXPECT_EQ (snapshot.read().ppq, (double) writes);
    // The sequence moves on by two for each publish, so 200000 writes from 0 leave it at 400000.
    EXPECT_EQ (snapshot.getSequence(), 2 * writes);
}
