// The roll's drawing: rows and keys with their Alt pills, the step grid with
// beat lines and the playhead, the notes with their accent, slide, tie, lock,
// selection and mute marks, the selection box, the steps past the step count,
// the band of step numbers and the fold banner. Reads the roll's members only.

#include "ui/roll/PianoRoll.h"

#include "ui/kit/Style.h"

namespace
{
namespace domain = zarn::domain;
namespace style = zarn::ui::style;

constexpr auto keyColumn = (float) zarn::ui::columns::keyColumn;

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

juce::Font plainFont (float height)
{
    return juce::Font (height, juce::Font::plain);
}

juce::Colour scaledAlpha (juce::Colour c, float strength)
{
    // Multiplies the colour's own alpha and does not replace it, so a translucent colour stays
    // translucent: 200 at strength 0.5 becomes 100. The cap keeps the value within a byte.
    return c.withAlpha ((juce::uint8) juce::jmin (255, (int) std::lround (c.getAlpha() * strength)));
}

juce::Rectangle<int> wholePixels (juce::Rectangle<float> r)
{
    // Clip regions take whole pixels. Position and size are rounded separately, so x 60.4 with
    // width 10.4 becomes 60 and 10.
    return { (int) std::lround (r.getX()), (int) std::lround (r.getY()), (int) std::lround (r.getWidth()), (int) std::lround (r.getHeight()) };
}

} // namespace

void PianoRoll::paint (juce::Graphics& g)
{
    const auto gridW = gridWidth();
    const auto colW = columnWidth();
    const auto header = headerHeight();
    const auto bannerH = bannerHeight();
    const auto gridH = gridHeight();
    const auto rowH = rowHeight();
    // Beat lines fall on steps 0, 3, 6 and so on for triplets, otherwise on 0, 4, 8, 12 and 16.
    // The bold numbers in the band follow the same spacing.
    const int stepsPerBeat = pattern.triplet ? 3 : 4;
    const bool wholeScale = (scale.mask & 0x0FFFu) == 0x0FFFu;

    // 1. Ground.
    g.fillAll (style::background);

    // 2. Rows and keys.
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        // n counts semitones above the root, so the key colour and name need the root added: root
        // 9 and n = 5 give 14 % 12 = 2. The scale mask is itself relative to the root and is read
        // with n % 12 alone.
        const int n = rows[(size_t) i];
        const int pitchClass = (scale.root + n) % 12;
        const bool black = zarn::ui::roll::isBlackKey (pitchClass);
        const bool inScale = wholeScale || ((static_cast<unsigned> (scale.mask) >> static_cast<unsigned> (n % 12)) & 1u) != 0;
        const auto top = rowTop (i);

        g.setColour (black ? style::blackKeyRow : style::whiteKeyRow);
        g.fillRect (keyColumn, top, gridW, rowH);
        if (gridW > 0.0f)
        {
            g.setColour (style::gridLine);
            // Rounded down to a whole pixel, so the line stays sharp when the row height is a
            // fraction.
            g.fillRect (keyColumn, std::floor (top), gridW, 1.0f);
        }

        // One pixel stays free above and below, which separates neighbouring keys without a line
        // of their own.
        const juce::Rectangle<float> key (6.0f, top + 1.0f, 54.0f, rowH - 2.0f);
        g.setColour (juce::Colour (inScale ? (black ? 0xff3a3c41 : 0xffe9e9e9) : (black ? 0xff2a2b2f : 0xff8e8e8e)));
        g.fillRoundedRectangle (key, 2.0f);

        // A dot marks each row that holds the root. It shrinks with the row: at a height of 7 it
        // is 3 pixels wide, and from 9 on it stays at 5.
        if (n % 12 == 0)
        {
            const auto d = juce::jmin (rowH - 4.0f, 5.0f);
            g.setColour (black ? juce::Colours::white : juce::Colour (0xff1c1d20));
            g.fillEllipse (11.0f, top + rowH / 2.0f - d / 2.0f, d, d);
        }

        g.setColour (juce::Colour (inScale ? (black ? 0xff9a9ca1 : 0xff2a2b2e) : (black ? 0xff5d5f64 : 0xff4a4b4e)));
        g.setFont (boldFont (juce::jmin (rowH - 2.0f, 12.0f)));
        g.drawText (zarn::ui::roll::pitchClassName (pitchClass),
                    juce::Rectangle<float> (12.0f, top + 1.0f, 42.0f, juce::jmax (rowH - 2.0f, 0.0f)),
                    juce::Justification::centredRight,
                    false);

        // The Alt pills of the key under the pointer, or of the one it left.
        if (altMode->altDown && (n == hoverRow || n == lingerRow))
        {
            // The row under the pointer shows its pills at full strength, while the one it left
            // fades with lingerStrength. All alphas below are scaled by this value so that the
            // parts fade together.
            const float a = n == hoverRow ? 1.0f : lingerStrength();
            if (a > 0.0f)
            {
                // Darkens the key, so its name does not show through between the pills.
                g.setColour (juce::Colour (0xff1c1d20).withAlpha (0.92f * a));
                g.fillRoundedRectangle (key, 2.0f);
            }

            const auto ph = juce::jmax (rowH - 4.0f, 0.0f);
            // The index in this array is compared with hoverAction as a number, so the order must
            // match the values of KeyAction. Each pill is 16 wide with a gap of 2, and the last
            // ends at x = 59, just inside the key.
            const std::array<std::pair<float, const char*>, 3> pills { { { 7.0f, "C" }, { 25.0f, "F" }, { 43.0f, "P" } } };
            for (int k = 0; k < 3; ++k)
            {
                const juce::Rectangle<float> pill (pills[(size_t) k].first, top + 2.0f, 16.0f, ph);
                const bool lit = n == hoverRow && (int) hoverAction == k;
                g.setColour (scaledAlpha (lit ? style::lampOn : juce::Colour (0xff4a4d53), a));
                g.fillRoundedRectangle (pill, 2.0f);
                g.setColour (scaledAlpha (lit ? juce::Colours::black : juce::Colours::white, a));
                g.setFont (boldFont (juce::jmin (ph - 3.0f, 11.0f)));
                g.drawText (pills[(size_t) k].second, pill, juce::Justification::centred, false);
            }
        }
    }

    // 3. The grid.
    {
        // The saved state undoes the clip at the end of the block, so the band and the banner can
        // draw outside the grid.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (wholePixels ({ keyColumn, header, gridW, gridH }));

        if (gridH > 0.0f)
        {
            // Sixteen columns have seventeen edges, so the loop includes 16 for the line at the
            // right end.
            for (int s = 0; s <= 16; ++s)
            {
                g.setColour (s % stepsPerBeat == 0 ? style::beatLine : style::gridLine);
                g.fillRect (std::floor (columnX (s)), header, 1.0f, gridH);
            }
        }

        // Any step outside the grid, such as -1, draws no playhead.
        if (playheadStep >= 0 && playheadStep < 16)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
            g.fillRect (columnX (playheadStep), header, colW, gridH);
        }

        const auto played = domain::played (pattern);
        // Insets a note within its cell: bounds of 40 by 12 give 37 by 10. The floors at 0 keep
        // very small cells from producing negative sizes. The mute and lock passes use the same
        // shape, so their marks line up with the body.
        const auto noteRect = [] (juce::Rectangle<float> b)
        {
            return juce::Rectangle<float> (b.getX() + 1.5f, b.getY() + 1.0f, juce::jmax (b.getWidth() - 3.0f, 0.0f), juce::jmax (b.getHeight() - 2.0f, 0.0f));
        };

        // Notes.
        for (const auto& span : spans)
        {
            const auto b = spanBounds (span);
            // A span without any area has nothing to draw. The two passes further down skip it as
            // well.
            if (b.isEmpty())
                continue;
            const auto r = noteRect (b);

            if (selection[(size_t) span.first])
            {
                g.setColour (juce::Colours::white);
                // Lies 1.5 pixels outside the note and is drawn first, so the body covers its
                // inner half and leaves a clean ring.
                g.drawRoundedRectangle (r.getX() - 1.5f, r.getY() - 1.5f, juce::jmax (r.getWidth() + 3.0f, 0.0f), juce::jmax (r.getHeight() + 3.0f, 0.0f), 4.0f, 1.6f);
            }

            if (span.startsOnTie || span.pitch >= 49)
            {
                // A tie that continues nothing, or a pitch byte the unit
                // cannot play: an outline and what it holds.
                juce::Path outline;
                outline.addRoundedRectangle (r, 3.0f);
                juce::Path dashed;
                const float dashes[] { 4.0f, 3.0f };
                // The dashes come back as a shape of their own, which is why it is filled and not
                // stroked again.
                juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
                g.setColour (style::note);
                g.fillPath (dashed);

                // The name uses the low seven bits, while the raw value shows the whole byte: 0xB0
                // is named as pitch 0x30 and followed by (raw B0).
                const auto label = span.startsOnTie
                                       ? juce::String ("tie?")
                                       : juce::String (domain::noteName ((domain::u8) (span.pitch & 0x7F))) + " (raw "
                                             + juce::String::toHexString ((int) span.pitch).toUpperCase().paddedLeft ('0', 2) + ")";
                g.setFont (boldFont (juce::jlimit (8.0f, 11.0f, r.getHeight() + 1.0f)));
                g.drawText (label,
                            juce::Rectangle<float> (r.getX() + 4.0f, r.getY() - 1.0f, juce::jmax (juce::jmax (r.getWidth(), 80.0f) - 8.0f, 0.0f), r.getHeight()),
                            juce::Justification::centredLeft,
                            false);
                // Such a span gets none of the marks below, as they describe a note that can be
                // played.
                continue;
            }

            // Accent, slide and lock are read from the first step alone and apply to the look of
            // the whole note.
            const auto& first = played[(size_t) span.first];
            const bool accent = first.kind == domain::Played::note && first.accent;
            const bool slide = first.kind == domain::Played::note && first.slide;
            const bool locked = domain::stepInSet (locks.note, span.first);

            auto body = accent ? style::flagOn : style::note;
            if (locked)
                body = style::lockedShade (body);
            g.setColour (body);
            g.fillRoundedRectangle (r, 3.0f);

            g.setColour (style::noteEdge);
            g.drawRoundedRectangle (r, 3.0f, 1.0f);

            const auto accentMark = juce::Colours::black.withAlpha ((juce::uint8) 0x8c);
            if (accent)
            {
                g.setColour (accentMark);
                g.fillRect (r.getX() + 1.0f, r.getY() + 1.0f, 3.0f, r.getHeight() - 2.0f);
            }

            if (locked)
                style::lockedHatch (g, r, 3.0f);

            // On an accented note the marks take the accent's dark tone, unless a slide is drawn,
            // which sets them back to the edge colour.
            auto markColour = accent ? accentMark : style::noteEdge;
            // Below a row height of 7 the arrow is left out.
            if (slide && rowH >= 7.0f)
            {
                const juce::Point<float> s (r.getRight() - 1.0f, r.getCentreY());
                // The line reaches into the next column by at most 14 pixels, or 0.45 of a column
                // if that is less. At a column width of 20 this is 9.
                const juce::Point<float> end (s.x + juce::jmin (0.45f * colW, 14.0f), s.y);
                juce::Path line;
                line.startNewSubPath (s);
                line.lineTo (end);
                g.setColour (style::slideOn);
                g.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
                // Half the height of the arrow head: 4 at a row height of 10, and no more than 5
                // on taller rows.
                const auto m = juce::jmin (0.4f * rowH, 5.0f);
                juce::Path arrow;
                arrow.addTriangle (end.x + m, end.y, end.x - 1.0f, end.y - m, end.x - 1.0f, end.y + m);
                g.fillPath (arrow);
                markColour = style::noteEdge;
            }

            g.setColour (markColour);
            // One short line at the start of each further step shows how many steps the note
            // holds. A note of a single step gets none.
            for (int s = span.first + 1; s <= span.last; ++s)
                g.fillRect (std::floor (columnX (s)), r.getY() + 0.3f * r.getHeight(), 1.0f, 0.4f * r.getHeight());
            // A small bar near the right edge, the side where a press starts a resize.
            g.fillRect (r.getRight() - 4.0f, r.getY() + 3.0f, 2.0f, juce::jmax (r.getHeight() - 6.0f, 0.0f));

            // Smaller notes go without a name, as it would not fit. The mute pass uses the same
            // limits when it writes the name again.
            if (r.getHeight() >= 10.0f && r.getWidth() > 30.0f)
            {
                g.setColour (locked ? style::lockedText : accent ? juce::Colours::black
                                                                 : style::noteText);
                g.setFont (boldFont (juce::jmin (r.getHeight() - 1.0f, 12.0f)));
                g.drawText (domain::noteName (span.pitch),
                            juce::Rectangle<float> (r.getX() + 6.0f, r.getY(), juce::jmax (r.getWidth() - 14.0f, 0.0f), r.getHeight()),
                            juce::Justification::centredLeft,
                            true);
            }
        }

        // Mutes: the muted part of a note hollow and crossed out.
        for (const auto& span : spans)
        {
            // Finds the first muted step of the note. Everything from there to the note's end is
            // drawn as muted, whatever the steps after it say.
            int m = -1;
            for (int s = span.first; s <= span.last && m < 0; ++s)
                if (mutes[(size_t) s])
                    m = s;
            const auto b = spanBounds (span);
            if (m < 0 || b.isEmpty())
                continue;
            const auto r = noteRect (b);

            {
                juce::Graphics::ScopedSaveState muted (g);
                // When the mute begins inside the note, the area starts one pixel further right,
                // so the line between the steps survives.
                const auto x0 = juce::jmax (columnX (m) + (m != span.first ? 1.0f : 0.0f), r.getX());
                // Half a pixel is added around the area so the clip does not shave off the outline
                // drawn below.
                g.reduceClipRegion (wholePixels ({ x0 - 0.5f, r.getY() - 0.5f, juce::jmax (r.getRight() - x0, 0.0f) + 1.0f, r.getHeight() + 1.0f }));

                g.setColour (style::background);
                // The background goes over the body already drawn. Both shapes span the whole
                // note, but the clip lets only the muted part through, so the part before it keeps
                // its colours and no extra edge appears where the mute begins.
                g.fillRoundedRectangle (r.getX() + 1.5f, r.getY() + 1.5f, juce::jmax (r.getWidth() - 3.0f, 0.0f), juce::jmax (r.getHeight() - 3.0f, 0.0f), 2.0f);
                g.setColour (style::note);
                g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f), juce::jmax (r.getHeight() - 1.0f, 0.0f), 3.0f, 1.5f);

                g.setColour (style::note.withAlpha ((juce::uint8) 0x73));
                for (int s = m; s <= span.last; ++s)
                {
                    const auto x1 = columnX (s) + 4.0f;
                    const auto y1 = r.getY() + 2.5f;
                    const auto cw = juce::jmax (colW - 8.0f, 0.0f);
                    const auto ch = juce::jmax (r.getHeight() - 5.0f, 0.0f);
                    // A cross under 3 pixels either way would only be a blot, so narrow or low
                    // cells stay hollow.
                    if (cw < 3.0f || ch < 3.0f)
                        continue;
                    g.drawLine (x1, y1, x1 + cw, y1 + ch, 1.5f);
                    g.drawLine (x1, y1 + ch, x1 + cw, y1, 1.5f);
                }
            }

            // A note muted from its first step has lost its name to the background fill, so it is
            // written again, dimmed. A note muted further along keeps the name drawn in its first
            // part.
            if (m == span.first && r.getHeight() >= 10.0f && r.getWidth() > 30.0f)
            {
                g.setColour (style::dimText);
                g.setFont (boldFont (juce::jmin (r.getHeight() - 1.0f, 12.0f)));
                g.drawText (domain::noteName (span.pitch),
                            juce::Rectangle<float> (r.getX() + 6.0f, r.getY(), juce::jmax (r.getWidth() - 12.0f, 0.0f), r.getHeight()),
                            juce::Justification::centredLeft,
                            true);
            }
        }

        // Locks: the red edge and the padlock over everything of the note.
        for (const auto& span : spans)
        {
            const auto b = spanBounds (span);
            if (domain::stepInSet (locks.note, span.first) && ! b.isEmpty())
                style::lockedEdge (g, noteRect (b), 3.5f);
        }

        // A press that has not moved yet has an empty box, and a box without width or height is
        // not drawn.
        if (dragMode == DragMode::boxSelect && selectionBox.getWidth() > 0.0f && selectionBox.getHeight() > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x14));
            g.fillRect (selectionBox);
            juce::Path outline;
            outline.addRectangle (selectionBox);
            juce::Path dashed;
            const float dashes[] { 5.0f, 3.0f };
            juce::PathStrokeType (1.2f).createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (juce::Colours::white);
            g.fillPath (dashed);
        }

        if (pattern.stepCount <= 15)
        {
            const auto x = columnX (pattern.stepCount);
            // Laid over the notes and not under them, so those past the end still show through the
            // hatching. With a count of 12 it runs from the left edge of column 12 to the end of
            // the grid.
            style::hatch (g, { x, header, keyColumn + gridW - x, gridH });
            g.setColour (style::endMarker);
            g.fillRect (x - 1.0f, header, 2.0f, gridH);
            g.setFont (boldFont (10.0f));
            g.drawText ("END", juce::Rectangle<float> (x + 3.0f, header + 2.0f, 30.0f, 12.0f), juce::Justification::centredLeft, true);
        }
    }

    // 4. The band of step numbers.
    {
        juce::Graphics::ScopedSaveState clip (g);
        // The 32 pixels hold 26 for the numbers and leave room for the playhead's tip, which
        // reaches down to 31.
        g.reduceClipRegion (wholePixels ({ keyColumn, bannerH, gridW, 32.0f }));

        for (int s = 0; s < 16; ++s)
        {
            const auto x = columnX (s);
            // Hatched before the number is drawn, so that the digits stay readable on top.
            if (s >= pattern.stepCount)
                style::hatch (g, { x, bannerH, colW, 26.0f });

            const bool playing = s == playheadStep;
            if (playing)
            {
                g.setColour (style::text);
                g.fillRect (x + 1.0f, bannerH + 2.0f, juce::jmax (colW - 2.0f, 0.0f), 22.0f);
                const auto c = x + colW / 2.0f;
                juce::Path tip;
                // Points down from the number box into the grid, centred on the column that the
                // playhead lights up.
                tip.addTriangle (c - 5.0f, bannerH + 25.0f, c + 5.0f, bannerH + 25.0f, c, bannerH + 31.0f);
                g.fillPath (tip);
            }

            const bool inside = s < pattern.stepCount;
            // The playing step is inverted, with dark digits on the light box just filled. This
            // comes before the dimming, so a playing step past the count is still readable.
            g.setColour (playing ? style::background : inside ? style::text
                                                              : style::dimText);
            // Bold marks the playing step and the first step of each beat, the latter only within
            // the step count.
            g.setFont (playing || (inside && s % stepsPerBeat == 0) ? boldFont (13.0f) : plainFont (13.0f));
            g.drawText (juce::String (s + 1), juce::Rectangle<float> (x, bannerH, colW, 26.0f), juce::Justification::centred, true);
        }

        if (pattern.stepCount < 16)
        {
            // Carries the end line of the grid up through the band, at the same x position.
            g.setColour (style::endMarker);
            g.fillRect (columnX (pattern.stepCount) - 1.0f, bannerH, 2.0f, 26.0f);
        }
    }

    // 5. The caption of the band, or the Alt latch while it is set: the next
    // click, drag or arrow acts as with Alt held.
    if (altLatched)
    {
        // The same area that setAltLatched repaints, so a change of the latch always refreshes
        // this pill.
        const auto pill = altLatchArea();
        g.setColour (style::lampOn);
        g.fillRoundedRectangle (pill, 3.0f);
        g.setColour (juce::Colours::black);
        g.setFont (boldFont (11.0f));
        g.drawText ("ALT", pill, juce::Justification::centred, true);
    }
    else
    {
        g.setColour (style::dimText);
        g.setFont (plainFont (11.0f));
        g.drawText ("STEP", juce::Rectangle<float> (0.0f, bannerH, 58.0f, 26.0f), juce::Justification::centredRight, true);
    }

    // 6. The fold banner.
    if (hiddenCount > 0)
    {
        g.setColour (style::endMarker);
        g.setFont (boldFont (11.0f));
        // The text is aligned to the right end of the grid with a margin of 4, and exactly one
        // hidden note takes the singular.
        g.drawText (juce::String (hiddenCount) + (hiddenCount == 1 ? " note hidden by fold" : " notes hidden by fold"),
                    juce::Rectangle<float> (0.0f, 0.0f, keyColumn + gridW - 4.0f, 16.0f),
                    juce::Justification::centredRight,
                    true);
    }
}
