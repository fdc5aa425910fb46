#pragma once

// How the application answers a request to quit while menus, file choosers or
// other modal components are open: it closes them and asks again shortly, so
// they go before the program does, but only for a few seconds; a component
// that keeps coming back must not keep the program from quitting.
//
// Message thread only.

namespace zarn::host
{
class QuitRetries final
{
public:
    static constexpr int retryMs = 100;
    static constexpr double giveUpMs = 3000.0;

    /** One quit request at nowMs (a millisecond clock); closedModal: modal
        components were open and have just been told to close. True: quit
        now; false: ask again after retryMs. */
    bool quitNow (double nowMs, bool closedModal)
    {
        if (firstRequestMs < 0.0)
            firstRequestMs = nowMs;
        return ! closedModal || nowMs - firstRequestMs >= giveUpMs;
    }

private:
    double firstRequestMs = -1.0;
};

} // namespace zarn::host
