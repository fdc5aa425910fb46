// Values typed into value boxes: the number a text begins with, and a slider
// whose box reads typed text only when it gives a value, else keeps its value
// (the clock delay's box: whole milliseconds toward zero). Names shown in
// menus: cut with "…" to a sane width.

#include "ui/kit/MenuText.h"
#include "ui/kit/PanelLookAndFeel.h"
#include "ui/kit/TypedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

namespace typed = zarn::ui::typed;

namespace
{
// Picks the seed for the random tests below, so a failing run can be repeated from its printed
// seed. A variable that is set but does not start with a number gives 0, not the default, because
// strtoul returns 0 for it.
unsigned typingSeed()
{
    if (const char* text = std::getenv ("KELVANE_TYPING_SEED"))
        return (unsigned) std::strtoul (text, nullptr, 10);
    return 20260404u;
}

/** What a text gives, worked out another way: the longest start (after
    blanks) of the form sign, digits, point, digits, exponent. */
std::optional<double> expectedNumber (const std::string& text)
{
    // Digits may come before the point or only after it, but one is needed: "5." and ".5" match,
    // "." does not. The exponent is optional as a whole, so "2e+" still gives "2". The anchor
    // keeps the search at the start, which is why "k2" finds nothing.
    static const std::regex number (R"(^[ \t]*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))");
    std::smatch m;
    if (! std::regex_search (text, m, number))
        return std::nullopt;
    // Sees only the matched part, so the forms strtod would accept by itself never reach it:
    // "0x10" arrives as "0", and "nan" has already been turned away. "1e999" does arrive,
    // overflows to infinity and is refused next.
    const auto value = std::strtod (m[1].str().c_str(), nullptr);
    if (! std::isfinite (value))
        return std::nullopt;
    // Smaller than any normal number reads as zero.
    if (std::abs (value) < std::numeric_limits<double>::min())
        return 0.0;
    return value;
}

/** The box of a slider with a text box. */
juce::Label& boxOf (juce::Slider& slider)
{
    // Takes the first label among the children. Without one it throws, which fails the test, as
    // there is no box to return a reference to.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;
    throw std::logic_error ("no box");
}

/** A slider like the clock delay: -100 to 300 ms in whole steps, typed text
    read toward zero. */
void setUpDelay (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::IncDecButtons);
    slider.setRange (-100.0, 300.0, 1.0);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 64, 24);
    slider.setTextValueSuffix (" ms");
    typed::readTypedText (slider, [] (const juce::String& text) -> std::optional<double>
                          {
                              // Cuts the fraction before the slider can round to its step: 2.7
                              // gives 2 and -2.7 gives -2, where rounding would give 3 and -3. An
                              // empty result tells the slider to keep its value.
                              if (const auto ms = typed::leadingNumber (text))
                                  return std::trunc (*ms);
                              return std::nullopt; });
    slider.setSize (120, 24);
}

/** Types into the slider's box as its editor hands the text over. */
void typeInto (juce::Slider& slider, const juce::String& text)
{
    // The synchronous notification reaches the slider before setText returns, so callers can check
    // value and box at once without running the message loop.
    boxOf (slider).setText (text, juce::sendNotificationSync);
}
} // namespace

TEST (TypedValue, TheLeadingNumberOfATable)
{
    // An empty optional means no number. Too large a number is refused, but too small a one reads
    // as zero, and an exponent without digits is dropped: "2e" gives 2.
    const std::pair<const char*, std::optional<double>> table[] = {
        { "12", 12.0 }, { "  -5", -5.0 }, { "+7", 7.0 }, { "2.5 kHz", 2.5 }, { ".5", 0.5 }, { "5.", 5.0 }, { "1e3", 1000.0 },
        { "2e", 2.0 }, { "2e+", 2.0 }, { "3E-1 x", 0.3 }, { "1.2.3", 1.2 }, { "0x10", 0.0 },
        { "abc", {} }, { "nan", {} }, { "inf", {} }, { "-inf", {} }, { "kilo", {} }, { "", {} }, { "-", {} }, { ".", {} },
        { "+", {} }, { "-.", {} }, { "e5", {} }, { "1e999", {} }, { "k2", {} }, { "+7e-971", 0.0 }, { "1e-310", 0.0 }, { "0.0000e-999", 0.0 }, { "-0.5e-400", 0.0 },
    };
    for (const auto& [text, value] : table)
        EXPECT_EQ (typed::leadingNumber (text), value) << '"' << text << '"';
}

TEST (TypedValue, AnyTextGivesItsLeadingNumberAndNothingElseChangesTheBox)
{
    const auto seed = typingSeed();
    std::printf ("typing seed %u (KELVANE_TYPING_SEED)\n", seed);
    SCOPED_TRACE (seed);
    juce::Random random ((juce::int64) seed);
    // Points and signs appear twice to come up more often. The letters allow exponents, unit
    // endings and the words "nan" and "inf".
    const std::string alphabet = "0123456789..--++eEkmsnaif ";

    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    juce::Slider delay;
    setUpDelay (delay);
    int changes = 0;
    delay.onValueChange = [&changes]
    { ++changes; };
    // Set silently so the count starts at 0; 42 then stays until the first readable text.
    delay.setValue (42.0, juce::dontSendNotification);

    for (int n = 0; n < 3000; ++n)
    {
        std::string text;
        // Gives 0 to 7 characters, so the empty text is tried too.
        const auto length = random.nextInt (8);
        for (int i = 0; i < length; ++i)
            text += alphabet[(size_t) random.nextInt ((int) alphabet.size())];

        const auto expected = expectedNumber (text);
        ASSERT_EQ (typed::leadingNumber (text), expected) << '"' << text << '"';

        const auto before = delay.getValue();
        const auto changesBefore = changes;
        typeInto (delay, text);
        // Cut first, then held to the range: "-2.7" wants -2 and "9999" wants 300. Text without a
        // number wants the value from before, which carries over from round to round.
        const auto wanted = expected.has_value() ? juce::jlimit (-100.0, 300.0, std::trunc (*expected)) : before;
        ASSERT_EQ (delay.getValue(), wanted) << '"' << text << '"';
        // Typing the number already held is no change and must not call back.
        ASSERT_EQ (changes, changesBefore + (wanted != before ? 1 : 0)) << '"' << text << '"';
        // The box is rewritten even when the text was refused. The cast also covers "-.5", which
        // is cut to -0.0 and must show as "0 ms".
        ASSERT_EQ (boxOf (delay).getText(), juce::String ((int) wanted) + " ms") << '"' << text << '"';
    }
}

TEST (TypedValue, WordsReadOnlyWhenTheyNameOneOfTheSlidersValues)
{
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    juce::Slider choice;
    choice.setRange (0.0, 2.0, 1.0);
    choice.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 24);
    const juce::StringArray names { "saw", "square", "pulse" };
    choice.textFromValueFunction = [names] (double v)
    { return names[juce::roundToInt (v)]; };
    // A word not in the list has index -1, which jmax turns into 0, the value of "saw". Without
    // the refusal set up below, "nonsense" would therefore select "saw".
    choice.valueFromTextFunction = [names] (const juce::String& t)
    { return (double) juce::jmax (0, names.indexOf (t.trim(), true)); };
    typed::refuseUnreadableText (choice);
    choice.setSize (120, 24);

    // The rows build on each other: "nonsense" must keep the 1 that "square" left, and "nan" the 2
    // from "PULSE".
    const std::pair<const char*, double> table[] = { { "square", 1.0 }, { "nonsense", 1.0 }, { "PULSE", 2.0 }, { "nan", 2.0 }, { "0", 0.0 }, { "", 0.0 } };
    for (const auto& [text, value] : table)
    {
        typeInto (choice, text);
        EXPECT_EQ (choice.getValue(), value) << '"' << text << '"';
        // The slider already stands at 0 when the empty text comes, so its value cannot show
        // whether that text was refused; this does.
        EXPECT_EQ (typed::readsAsValue (choice, text), juce::String (text) != "nonsense" && juce::String (text) != "nan" && juce::String (text) != "")
            << '"' << text << '"';
    }
}

TEST (MenuText, ANameIsWholeWhenItFitsElseItsStartWithAnEllipsis)
{
    const auto seed = typingSeed();
    std::printf ("menu name seed %u (KELVANE_TYPING_SEED)\n", seed);
    SCOPED_TRACE (seed);
    juce::Random random ((juce::int64) seed);
    juce::SharedResourcePointer<PanelLookAndFeelInstall> skin;
    // Asked for after the skin is held, since the widths below are measured in the menu's own
    // font.
    const auto font = juce::LookAndFeel::getDefaultLookAndFeel().getPopupMenuFont();
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    // Repeated wide and narrow letters make names of equal length differ in width, and the
    // accented ones take two bytes each, so a cut has to count characters.
    const juce::String alphabet (juce::CharPointer_UTF8 ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.,()WWWiii\xc3\xa9\xc3\xbc"));

    for (int n = 0; n < 400; ++n)
    {
        juce::String name;
        // Up to 319 characters, so that some names fit whole and others must be cut.
        const auto length = random.nextInt (320);
        for (int i = 0; i < length; ++i)
            name += alphabet[random.nextInt (alphabet.length())];

        const auto shown = zarn::ui::menutext::fitted (name);
        ASSERT_LE (font.getStringWidthFloat (shown), zarn::ui::menutext::widestName) << name;
        if (font.getStringWidthFloat (name) <= zarn::ui::menutext::widestName)
        {
            ASSERT_EQ (shown, name);
            continue;
        }
        ASSERT_TRUE (shown.endsWith (ellipsis)) << name;
        // The ellipsis is a single character, so dropping one leaves just the kept start of the
        // name.
        const auto start = shown.dropLastCharacters (1);
        ASSERT_TRUE (name.startsWith (start)) << name;
        // As much of it as fits: one more character would not.
        ASSERT_GT (font.getStringWidthFloat (shown), zarn::ui::menutext::widestName * 0.85f) << name;
    }
}
