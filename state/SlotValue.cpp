#include "state/SlotValue.h"

namespace zarn
{
namespace
{
/** Visits every field of two slot values with its bit, in SlotValue's order:
    a field added to SlotValue and left out here is neither compared nor
    moved by undo, and the slot tests see it. */
template <typename A, typename B, typename Visit>
void forEachField (A& a, B& b, Visit&& visit)
{
    visit (SlotFields::pattern, a.pattern, b.pattern);
    visit (SlotFields::used, a.used, b.used);
    visit (SlotFields::scale, a.scale, b.scale);
    visit (SlotFields::scaleUnset, a.scaleUnset, b.scaleUnset);
    visit (SlotFields::octaves, a.octaves, b.octaves);
    visit (SlotFields::locks, a.locks, b.locks);
    visit (SlotFields::mutes, a.mutes, b.mutes);
    visit (SlotFields::source, a.source, b.source);
    visit (SlotFields::dumpExtras, a.dumpExtras, b.dumpExtras);
    visit (SlotFields::seqHeader, a.seqHeader, b.seqHeader);
    visit (SlotFields::tb03File, a.tb03File, b.tb03File);
}
} // namespace

SlotFields differingFields (const SlotValue& a, const SlotValue& b)
{
    auto fields = SlotFields::none;
    forEachField (a,
                  b,
                  [&fields] (SlotFields field, const auto& x, const auto& y)
                  {
                      if (x != y)
                          fields = fields | field;
                  });
    return fields;
}

SlotValue withFields (SlotValue current, const SlotValue& from, SlotFields fields)
{
    forEachField (current,
                  from,
                  [fields] (SlotFields field, auto& x, const auto& y)
                  {
                      if (contains (fields, field))
                          x = y;
                  });
    return current;
}

} // namespace zarn
