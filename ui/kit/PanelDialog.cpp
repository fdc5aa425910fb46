/*
 * Shows a modal-looking panel over a host component and reports the chosen key by its index.
 * show() builds the dialog as a child that covers the host; askText() adds a text field to it and
 * lays it out again. Keys, Return and Escape lead to answer(), which closes the dialog from a
 * later message and then runs the callbacks. The dialog belongs to no smart pointer: it goes
 * through answer(), closeAll() or the deletion of its host, and the last two drop the callbacks
 * uncalled. Layout happens in resized(), which leaves panelArea and statusArea for paint().
 */
#include "ui/kit/PanelDialog.h"

#include "ui/kit/PanelLookAndFeel.h"
#include "ui/kit/Style.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace style = zarn::ui::style;

namespace
{
constexpr int keyHeight = 28;
constexpr int partRowHeight = 28;
constexpr int statusRowHeight = 24;
constexpr int rowGap = 10;
constexpr int margin = 16;

/** The main window that near belongs to, else the top-most component of its
    chain. */
juce::Component& hostFor (juce::Component& near)
{
    // The search below starts at the parent, so near itself has to be tested first.
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (&near))
        return *editor;
    if (auto* editor = near.findParentComponentOfClass<juce::AudioProcessorEditor>())
        return *editor;

    auto* top = &near;
    while (top->getParentComponent() != nullptr)
        top = top->getParentComponent();
    return *top;
}

int keyWidth (juce::TextButton& key)
{
    return juce::jmax (key.getBestWidthForHeight (keyHeight), 72);
}

juce::Font titleFont()
{
    return juce::Font (16.0f, juce::Font::bold);
}

juce::Font bodyFont()
{
    return juce::Font (14.0f, juce::Font::plain);
}

/** Takes height h (shrunk to what is there) from the bottom of area, then a
    gap of up to rowGap above it. */
juce::Rectangle<int> takeRowFromBottom (juce::Rectangle<int>& area, int h)
{
    // With 20 pixels left and h = 28, the row gets 20 and the gap 0; area never goes negative.
    auto row = area.removeFromBottom (juce::jmin (area.getHeight(), h));
    area.removeFromBottom (juce::jmin (area.getHeight(), rowGap));
    return row;
}

} // namespace

//==============================================================================
PanelDialog* PanelDialog::show (juce::Component* near,
                                const juce::String& titleText,
                                const juce::String& messageText,
                                const juce::StringArray& keyTexts,
                                std::function<void (int)> doneCallback)
{
    // With nothing to show over, the callback gets the last key's index at once, the same answer
    // as Escape: 1 for two keys, 0 for one or none.
    if (near == nullptr)
    {
        if (doneCallback)
            doneCallback (juce::jmax (keyTexts.size(), 1) - 1);
        return nullptr;
    }

    auto& host = hostFor (*near);
    // From here the dialog deletes itself, so a caller that keeps the returned pointer needs a
    // SafePointer.
    auto* dialog = new PanelDialog (host, titleText, messageText, keyTexts);
    dialog->done = std::move (doneCallback);

    // The host may go while the dialog is open; componentBeingDeleted() relies on this
    // registration.
    host.addComponentListener (dialog);
    host.addAndMakeVisible (dialog);
    dialog->setBounds (0, 0, host.getWidth(), host.getHeight());
    dialog->toFront (false);
    // While another window has the keys (a file chooser closing as this
    // opens), the grab only asks for the window; globalFocusChanged takes the
    // focus once the window has it.
    dialog->grabKeyboardFocus();
    juce::Desktop::getInstance().addFocusChangeListener (dialog);
    return dialog;
}

void PanelDialog::askText (juce::Component* near,
                           const juce::String& titleText,
                           const juce::String& messageText,
                           const juce::String& initialText,
                           const juce::StringArray& keyTexts,
                           std::function<void (int, juce::String)> textDoneCallback)
{
    // No plain callback is passed, as the answer goes out through textDone together with the text.
    auto* dialog = show (near, titleText, messageText, keyTexts, {});
    if (dialog == nullptr)
    {
        if (textDoneCallback)
            textDoneCallback (juce::jmax (keyTexts.size(), 1) - 1, {});
        return;
    }

    dialog->textDone = std::move (textDoneCallback);
    dialog->textField = std::make_unique<juce::TextEditor>();
    auto& field = *dialog->textField;
    field.setFont (bodyFont());
    field.setText (initialText, false);

    // The field's handlers look the dialog up through a SafePointer, so they do nothing once it
    // has gone.
    juce::Component::SafePointer<PanelDialog> safe (dialog);
    field.onReturnKey = [safe]
    {
        if (auto* d = safe.getComponent())
            d->answer (0);
    };
    field.onEscapeKey = [safe]
    {
        if (auto* d = safe.getComponent())
            d->answer (d->keys.size() - 1);
    };

    dialog->addAndMakeVisible (field);
    // show() has already laid the panel out without a field; a second pass makes room for it and
    // gives it bounds.
    dialog->resized();
    field.selectAll();
    // show() gave the focus to the dialog itself; the field can take it only now that it exists
    // and is visible.
    dialog->takeFocus();
}

void PanelDialog::closeAll (juce::Component& host)
{
    // Counts down because each deletion removes a child from the host and shifts those behind it.
    // An answer already posted finds its SafePointer empty, so its callbacks do not run either.
    for (int i = host.getNumChildComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<PanelDialog*> (host.getChildComponent (i)))
            delete dialog;
}

//==============================================================================
PanelDialog::PanelDialog (juce::Component& hostComponent,
                          const juce::String& titleText,
                          const juce::String& messageText,
                          const juce::StringArray& keyTexts)
    : title (titleText),
      host (&hostComponent)
{
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    message.setMultiLine (true, true);
    message.setReadOnly (true);
    message.setCaretVisible (false);
    message.setScrollbarsShown (true);
    message.setIndents (0, 0);
    message.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    message.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    message.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    message.setColour (juce::TextEditor::textColourId, style::panelText);
    message.setFont (bodyFont());
    message.setText (messageText, false);
    // Neither the message nor the keys take the focus, so Return and Escape reach keyPressed() or
    // the text field.
    message.setWantsKeyboardFocus (false);
    message.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (message);

    auto texts = keyTexts;
    // At least one key must exist: Escape answers with keys.size() - 1, which would be -1 for an
    // empty list.
    if (texts.isEmpty())
        texts.add ("OK");

    for (int i = 0; i < texts.size(); ++i)
    {
        auto* key = keys.add (new juce::TextButton (texts[i]));
        key->setWantsKeyboardFocus (false);
        key->setMouseClickGrabsKeyboardFocus (false);
        key->onClick = [this, i]
        { answer (i); };
        addAndMakeVisible (key);
    }
}

PanelDialog::~PanelDialog()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    if (textField != nullptr)
    {
        textField->onReturnKey = nullptr;
        textField->onEscapeKey = nullptr;
    }
    // host is already null when its own deletion brought the dialog down; the listener was removed
    // there.
    if (host != nullptr)
        host->removeComponentListener (this);
    statusTimer.stopTimer();

    // The parts and keys go before the component base, which still holds them
    // as children.
    checkBox.reset();
    textField.reset();
    comboBox.reset();
    keys.clear();
}

//==============================================================================
void PanelDialog::answer (int index)
{
    if (answered)
        return;
    // Set at once although the dialog stays until the posted message runs, so a second click or
    // key press in between is ignored and the first answer stands.
    answered = true;

    // answer() is called from handlers of the dialog's own children. Deleting the dialog here
    // would destroy the key or field whose handler is still running, so that waits for a later
    // message.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PanelDialog> (this), index]
                                     {
                                         auto* dialog = safe.getComponent();
                                         if (dialog == nullptr)
                                             return;

                                         // Everything the callbacks need is moved or copied into
                                         // locals first, since no member may be read after the
                                         // delete.
                                         auto doneCallback = std::move (dialog->done);
                                         auto textCallback = std::move (dialog->textDone);
                                         auto comboCallback = std::move (dialog->comboDone);
                                         auto checkCallback = std::move (dialog->checkDone);
                                         const auto ticked = dialog->checkBox != nullptr && dialog->checkBox->getToggleState();
                                         const auto text = dialog->textField != nullptr ? dialog->textField->getText() : juce::String();
                                         // Combo box ids count from 1 and 0 means nothing
                                         // selected, so id 3 gives choice 2, and no selection or
                                         // no box gives -1.
                                         const auto choice = dialog->comboBox != nullptr ? dialog->comboBox->getSelectedId() - 1 : -1;

                                         // Gone before any callback runs, so a callback may open the next dialog.
                                         delete dialog;

                                         if (doneCallback)
                                             doneCallback (index);
                                         if (textCallback)
                                             textCallback (index, text);
                                         if (comboCallback)
                                             comboCallback (index, choice);
                                         if (checkCallback)
                                             checkCallback (index, ticked); });
}

void PanelDialog::pollStatus()
{
    if (! statusProvider || answered)
        return;

    juce::String text;
    // The provider fills in the text and returns whether the state is ready, which also enables or
    // disables the key at statusKey. An index outside the keys leaves them all alone.
    const auto ready = statusProvider (text);

    if (juce::isPositiveAndBelow (statusKey, keys.size()))
        keys[statusKey]->setEnabled (ready);

    // Polls that bring nothing new cause no repaint, and a change redraws the status row alone.
    if (ready != statusReady || text != statusText)
    {
        statusReady = ready;
        statusText = text;
        repaint (statusArea);
    }
}

//==============================================================================
int PanelDialog::messageHeightFor (int w) const
{
    // w is the panel's width. At 480 the text is measured at 480 - 32 - 16 = 432, narrower than
    // the 448 the message is given, so the estimate leans towards more lines.
    juce::AttributedString text;
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (message.getText(), bodyFont());

    juce::TextLayout layout;
    layout.createLayout (text, (float) juce::jmax ((w - 2 * margin) - 16, 1));
    return (int) std::ceil (layout.getHeight()) + 6;
}

void PanelDialog::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    // Leaves 20 pixels free on each side: a host 800 wide allows a panel of 760.
    const auto maxW = juce::jmax (W, 240) - 40;
    const auto maxH = juce::jmax (H, 160) - 40;

    const auto hasPart = textField != nullptr || comboBox != nullptr || checkBox != nullptr;
    // 104 is both margins (32), the title block (34) and the key row with its gap (38). A part row
    // with its gap adds another 38, giving 142. Change these together with the rows taken below.
    auto fixed = hasPart ? 142 : 104;
    if (statusProvider)
        fixed += statusRowHeight + rowGap;

    auto keysWidth = 0;
    // 24 is the 16 added to each key's width below plus the 8 between keys.
    for (auto* key : keys)
        keysWidth += keyWidth (*key) + 24;
    const auto titleWidth = (int) std::lround (titleFont().getStringWidthFloat (title)) + 40;

    // The keys or the title can push the panel past its usual 448 + 32 = 480, but the host's limit
    // wins.
    auto w = juce::jmin (juce::jmax (juce::jmax (keysWidth, 448) + 32, titleWidth), maxW);
    auto messageHeight = messageHeightFor (w);
    // A message too tall for the host widens the panel in steps of 80 (480, 560, 640) until it
    // fits or the width limit is reached. Each step strictly raises w, so the loop ends.
    while (messageHeight + fixed > maxH && w < maxW)
    {
        w = juce::jmin (w + 80, maxW);
        messageHeight = messageHeightFor (w);
    }

    // The message gets its own height within what the host leaves, and at least 20. In a host 400
    // high with no part or status, that is at most 360 - 104 = 256; longer text scrolls.
    const auto m = juce::jmax (20, juce::jmin (messageHeight, juce::jmax (maxH - fixed, 20)));
    const auto h = m + fixed;
    panelArea = { W / 2 - w / 2, H / 2 - h / 2, w, h };

    auto content = juce::Rectangle<int> (panelArea.getX() + margin,
                                         panelArea.getY() + margin,
                                         juce::jmax (w - 2 * margin, 0),
                                         juce::jmax (h - 2 * margin, 0));
    content.removeFromTop (juce::jmin (content.getHeight(), 34));

    // Rows are taken from the bottom up: keys first, then the part, then the status above it. The
    // message gets what is left, so the order of these calls is the order on screen.
    auto keyRow = takeRowFromBottom (content, keyHeight);
    auto right = keyRow.getRight();
    // Placed from the right edge inwards, last key first, so key 0 ends up leftmost. A key that
    // finds too little room shrinks, down to zero width.
    for (int i = keys.size(); --i >= 0;)
    {
        auto* key = keys[i];
        const auto kw = juce::jmin (keyWidth (*key) + 16, juce::jmax (right - keyRow.getX(), 0));
        key->setBounds (right - kw, keyRow.getY(), kw, keyRow.getHeight());
        right -= kw + 8;
    }

    if (textField != nullptr)
        textField->setBounds (takeRowFromBottom (content, partRowHeight));
    if (comboBox != nullptr)
        comboBox->setBounds (takeRowFromBottom (content, partRowHeight));
    if (checkBox != nullptr)
        checkBox->setBounds (takeRowFromBottom (content, partRowHeight));
    // An empty area is how paint() knows there is no status row.
    statusArea = statusProvider ? takeRowFromBottom (content, statusRowHeight) : juce::Rectangle<int>();

    message.setBounds (content);

    // The message takes the ink that reads on the panel colour in force.
    const auto ink = style::inkOn (*this, style::panelText);
    // Setting the colour affects text added later; the message already in the editor has to be
    // recoloured as well.
    if (message.findColour (juce::TextEditor::textColourId) != ink)
    {
        message.setColour (juce::TextEditor::textColourId, ink);
        message.applyColourToAllText (ink, true);
    }
}

void PanelDialog::paint (juce::Graphics& g)
{
    // The dialog covers the whole host, so this dims everything around the panel.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x59));

    const auto area = panelArea.toFloat();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    g.fillRoundedRectangle (x - 1.0f, y + 2.0f, w + 2.0f, h + 2.0f, 7.0f);

    g.setColour (style::panelColourOf (*this));
    g.fillRoundedRectangle (area, 6.0f);

    g.setColour (style::engrave);
    // The half-pixel inset keeps the one-pixel outline inside the panel's edge.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.0f);

    const auto cw = juce::jmax (panelArea.getWidth() - 2 * margin, 0);
    const auto ch = juce::jmax (panelArea.getHeight() - 2 * margin, 0);
    const auto titleHeight = juce::jmin (ch, 24);
    const auto ink = style::inkOn (*this, style::panelText);

    g.setColour (ink);
    g.setFont (titleFont());
    g.drawFittedText (title, panelArea.getX() + margin, panelArea.getY() + margin, cw, titleHeight, juce::Justification::centredLeft, 1, 0.8f);

    // Title 24, gap 5 and two one-pixel lines end at 31, within the 34 that resized() takes off
    // the top.
    const auto ruleY = (float) (panelArea.getY() + margin + titleHeight + 5);
    const auto left = (float) (panelArea.getX() + margin);
    g.setColour (style::engrave);
    g.fillRect (left, ruleY, (float) cw, 1.0f);
    g.setColour (style::engraveLight);
    g.fillRect (left, ruleY + 1.0f, (float) cw, 1.0f);

    if (! statusArea.isEmpty())
    {
        const auto lampColumn = juce::jmin (statusArea.getWidth(), 18);
        PanelLookAndFeel::drawLamp (g,
                                    { (float) statusArea.getX() + (float) lampColumn / 2.0f, (float) statusArea.getCentreY() },
                                    10.0f,
                                    statusReady);

        auto textArea = statusArea.withTrimmedLeft (lampColumn);
        textArea.removeFromLeft (juce::jmin (textArea.getWidth(), 6));
        g.setColour (ink);
        g.setFont (juce::Font (14.0f, statusReady ? juce::Font::bold : juce::Font::plain));
        g.drawFittedText (statusText, textArea, juce::Justification::centredLeft, 1, 0.8f);
    }
}

//==============================================================================
bool PanelDialog::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (mods.isCommandDown())
        return false; // the window's shortcuts keep working

    const auto plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
    if (plain && key.getKeyCode() == juce::KeyPress::returnKey)
    {
        // With several keys Return picks none of them here, yet it is still consumed. A text field
        // has its own handler, which answers 0.
        if (keys.size() == 1)
            answer (0);
    }
    else if (plain && key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // Escape means the last key, so callers put the cancelling choice last.
        answer (keys.size() - 1);
    }
    // Other keys are swallowed too, so they do not pass on to the components behind the dialog.
    return true;
}

void PanelDialog::mouseDown (const juce::MouseEvent&)
{
    // A click beside the panel lands here as well and brings the focus back to the dialog.
    grabKeyboardFocus();
}

void PanelDialog::takeFocus()
{
    if (textField != nullptr && textField->isShowing())
        textField->grabKeyboardFocus();
    else
        grabKeyboardFocus();
}

void PanelDialog::globalFocusChanged (juce::Component* focused)
{
    // Nothing to win back when no component has the focus, when it is already inside the dialog,
    // or when the dialog is about to close.
    if (focused == nullptr || focused == this || isParentOf (focused) || answered || host == nullptr)
        return;
    // Focus that went to another window is left there.
    if (focused->getTopLevelComponent() != getTopLevelComponent())
        return;
    // Another dialog (over another host in the same window) keeps what it has.
    if (dynamic_cast<PanelDialog*> (focused) != nullptr || focused->findParentComponentOfClass<PanelDialog>() != nullptr)
        return;

    // Only the newest dialog over the window.
    for (int i = host->getNumChildComponents(); --i >= 0;)
        if (auto* newest = dynamic_cast<PanelDialog*> (host->getChildComponent (i)))
        {
            // The scan starts at the front child and stops at the first dialog it meets, so one
            // lying beneath another does not pull the focus to itself.
            if (newest == this)
                takeFocus();
            return;
        }
}

void PanelDialog::parentSizeChanged()
{
    // New bounds lead to resized(), which centres the panel again.
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

void PanelDialog::componentBeingDeleted (juce::Component& c)
{
    if (&c != host)
        return;

    // The callbacks are cleared without being called, as what they refer to may be going with the
    // host. Clearing host keeps the destructor from using it, and the delete must stay last
    // because no member may be touched after it.
    c.removeComponentListener (this);
    host = nullptr;
    done = nullptr;
    textDone = nullptr;
    comboDone = nullptr;
    checkDone = nullptr;
    delete this;
}
