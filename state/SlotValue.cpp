#include "state/SlotValue.h"

namespace zarn
{
namespace
{
template <typename Field>
void take (Field& field, const Field& from, const Field& to)
{
    if (from != to)
        field = to;
}
} // namespace

SlotValue withChange (SlotValue current, const SlotValue& from, const SlotValue& to)
{
    take (current.pattern, from.pattern, to.pattern);
    take (current.used, from.used, to.used);
    take (current.scale, from.scale, to.scale);
    take (current.scaleUnset, from.scaleUnset, to.scaleUnset);
    take (current.octaves, from.octaves, to.octaves);
    take (current.locks, from.locks, to.locks);
    take (current.mutes, from.mutes, to.mutes);
    take (current.source, from.source, to.source);
    take (current.dumpExtras, from.dumpExtras, to.dumpExtras);
    take (current.seqHeader, from.seqHeader, to.seqHeader);
    return current;
}

} // namespace zarn
