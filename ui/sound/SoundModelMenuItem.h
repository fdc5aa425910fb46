#pragma once

// The "Filter and distortion" item of a knob's right-click menu: it opens the
// sound-model page (303 filter, its versions, what the knobs cover, the
// distortion model) through the main window around the knob.
//
// Message thread only.

class Knob;
class KelvaneAudioProcessor;

namespace zarn::ui::soundmodel
{
/** Gives knob's menu one item, "Filter and distortion (303 mode, what the
    knobs cover)..." when whatTheKnobsCover is true, else "Filter and
    distortion (303 mode)...". Choosing it toggles the window's sound-model
    page; the call is posted to the message queue, so that a knob on an
    overlay the page replaces is not deleted while its own code runs. Outside
    a main window the item does nothing. The processor is not used. */
void attachToKnob (Knob& knob, KelvaneAudioProcessor& processor, bool whatTheKnobsCover);

} // namespace zarn::ui::soundmodel
