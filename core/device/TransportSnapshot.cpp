#include "core/device/TransportSnapshot.h"

namespace zarn::device
{
// The orderings: the field stores are releases, so none of them can be seen
// before the odd sequence that precedes it; the closing even sequence is a
// release, so it is seen only after every field. On the reading side the
// first sequence load and the field loads are acquires, so the second
// sequence load cannot be made before the fields are read. A reader that sees
// any value of a write therefore sees that write's odd (or a later) sequence
// the second time and throws its copy away.

void TransportSnapshot::publish (const Values& values) noexcept
{
    sequence.fetch_add (1, std::memory_order_relaxed);
    playing.store (values.playing, std::memory_order_release);
    ppq.store (values.ppq, std::memory_order_release);
    bpm.store (values.bpm, std::memory_order_release);
    timeMs.store (values.timeMs, std::memory_order_release);
    sequence.fetch_add (1, std::memory_order_release);
}

TransportSnapshot::Values TransportSnapshot::read() const noexcept
{
    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        Values copy;
        copy.playing = playing.load (std::memory_order_acquire);
        copy.ppq = ppq.load (std::memory_order_acquire);
        copy.bpm = bpm.load (std::memory_order_acquire);
        copy.timeMs = timeMs.load (std::memory_order_acquire);

        const auto after = sequence.load (std::memory_order_relaxed);
        if ((before & 1) == 0 && before == after)
            return copy;
    }
}

} // namespace zarn::device
