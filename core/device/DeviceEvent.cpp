/*
 * Turns an expectation into a phrase for messages and decides whether an arriving SysEx message
 * settles a request. The decision compares fixed leading bytes, and for two expectations it also
 * looks at the request that was sent. Nothing is stored here, so the result depends on the
 * arguments alone.
 */
#include "core/device/DeviceEvent.h"

namespace zarn::device
{
juce::String shownName (Expecting expecting)
{
    switch (expecting)
    {
        case Expecting::identityReply:
            return "an identity reply";
        case Expecting::behringerSysEx:
            return "Behringer SysEx (F0 00 20 32 ...)";
        case Expecting::patternDump:
            return "a pattern dump (F0 00 20 32 00 01 0A 78 ...)";
        case Expecting::nothing:
            break;
    }
    return "nothing";
}

namespace
{
// The size test comes first, because std::equal reads as many bytes of message as head has.
bool beginsWith (const std::vector<u8>& message, std::initializer_list<u8> head)
{
    return message.size() >= head.size() && std::equal (head.begin(), head.end(), message.begin());
}
} // namespace

bool answers (const std::vector<u8>& message, Expecting expecting, const std::vector<u8>& request)
{
    switch (expecting)
    {
        // Byte 2, the device ID, is left unchecked, so a reply matches whatever ID it carries.
        case Expecting::identityReply:
            return message.size() >= 5 && message[0] == 0xF0 && message[1] == 0x7E && message[3] == 0x06
                && message[4] == 0x02;
        case Expecting::behringerSysEx:
            // A written dump is answered by its write status only.
            if (beginsWith (request, { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78 }))
                return beginsWith (message, { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x01 });
            return beginsWith (message, { 0xF0, 0x00, 0x20, 0x32 });
        case Expecting::patternDump:
            if (! beginsWith (message, { 0xF0, 0x00, 0x20, 0x32, 0x00, 0x01, 0x0A, 0x78 }))
                return false;
            // A request that names a slot (group, pattern at 8-9) is answered
            // only by a dump of that slot.
            if (request.size() >= 11)
                return message.size() >= 10 && message[8] == request[8] && message[9] == request[9];
            // A request under 11 bytes has no room for the 8-byte head, group, pattern and closing
            // F7, so a dump of whichever slot will do.
            return true;
        case Expecting::nothing:
            break;
    }
    return false;
}

} // namespace zarn::device
