// The state blob a host saves with its project: its bytes, the round trip
// between instances, and what a blob that does not read changes (nothing; a
// new instance keeps its bytes for the host).

#include "ProcessorHarness.h"

#include "core/files/NumberText.h"

#include "support/SimulatedTd3.h"
#include "support/Seed.h"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>

using namespace kelvane::test;
using Deliverable = KelvaneAudioProcessor::Deliverable;
using Transport = KelvaneAudioProcessor::PatternTransport;

namespace
{
using State = ProcessorTest;

// Goes through the host's own entry point, so the result is whatever a host would store: freshly
// written XML, or the unread bytes a new instance is still keeping. Several tests below tell the
// two apart by comparing whole blobs.
juce::MemoryBlock saved (KelvaneAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** The XML text of a blob. */
juce::String textOf (const juce::MemoryBlock& blob)
{
    // Skips 8 bytes, the 4 of the magic and the 4 of the length, and leaves out the closing NUL,
    // which makes 9 bytes around the text: a blob of 109 bytes holds 100 bytes of XML. The blob
    // must have at least those 9 bytes.
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

/** A blob around `xml` whose length field says `length` (the text's own
    length when negative). */
juce::MemoryBlock blobOf (const juce::String& xml, std::int64_t length = -1)
{
    // The magic, a little-endian 32-bit length, the UTF-8 text and a NUL, written by hand so that
    // a test can put a wrong length or a broken text into an otherwise well-formed frame.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    const auto utf8 = xml.toStdString();
    // The parameter is 64 bits wide so that a negative field can be asked for without meaning "the
    // text's own length": 0xFFFFFFF0 arrives as the positive 4294967280, passes the test for
    // negative, and the cast to int writes it as -16.
    out.writeInt ((int) (length < 0 ? (std::int64_t) utf8.size() : length));
    out.write (utf8.data(), utf8.size());
    out.writeByte (0);
    // The stream grows its block ahead of what is written and trims it only on a flush or when it
    // is destroyed. The block is returned before the stream goes, so without this line it could
    // carry extra bytes after the NUL.
    out.flush();
    return block;
}

void restore (KelvaneAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

float valueOf (KelvaneAudioProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    // Gives the value in the parameter's own units, as setValue below takes it. The parameter
    // itself holds 0 to 1. An unknown id would give a null pointer, so the id must exist.
    return param->convertFrom0to1 (param->getValue());
}

void setValue (KelvaneAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    // Tells the listeners but opens no change gesture. Tests that need a whole gesture, as a
    // user's move on a control makes, call begin and end themselves.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

TEST_F (State, TheBlobIsMagicLengthOneLineOfXmlAndANul)
{
    const auto p = make();
    const auto blob = saved (*p);
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());

    // Nine bytes are the frame alone, so more than that means there is some text. It is an
    // assertion that stops the test because the lines below read at fixed offsets.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The length field counts the text only, neither the header nor the closing NUL.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto xml = textOf (blob);
    EXPECT_TRUE (xml.startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <KelvaneState )")) << xml.substring (0, 80);
    EXPECT_FALSE (xml.containsAnyOf ("\r\n"));
    EXPECT_TRUE (xml.contains (R"(<PARAM id="cutoff" value=")"));
    // The left side counts characters and the right side bytes, so they agree only while each
    // character takes one byte. A new instance has no text outside ASCII to save.
    EXPECT_EQ (xml.length(), (int) blob.getSize() - 9); // ASCII only here
}

TEST_F (State, SessionAndParametersTravelBetweenInstances)
{
    // Fills one instance with values in each place the state covers, saves it, restores it into a
    // second one and compares. Something newly added to the state belongs here too, on both sides
    // of the blob.
    const auto a = make();
    a->setSlotPattern (5, patternFrom ("30a - . 40s 41"), "Read from unit");
    a->setSlotPattern (0, patternFrom ("24 25 26", 3), "Open file");
    a->selectSlot (5);
    // Bit 4 alone is set. The mute is kept beside the pattern, which is why it is checked
    // separately below and again in what the restored instance plays.
    a->setStepMutes (5, 0x0010);
    // Read, changed and set back, so that the settings not named here keep their values.
    auto tools = a->getEditorSettings();
    tools.density = 0.5;
    tools.foldScale = true;
    a->setEditorSettings (tools);
    setValue (*a, "cutoff", 1234.0f);

    // Set from MIDI on the audio thread: no notice, so the tree has not seen it.
    auto* resonance = a->parameters.getParameter ("resonance");
    // setValue changes the parameter without calling its listeners, unlike setValueNotifyingHost
    // in the helper above. The save therefore has to take this value from the parameter itself; a
    // save that relied on the tree would lose it.
    resonance->setValue (0.25f);

    // What lives beside the slots and the parameters.
    a->setSlotScale (5, zarn::domain::Scale { 2, 0x0AB5 });
    zarn::domain::StepLocks locks;
    locks.note = 0x0104;
    a->setStepLocks (5, locks);
    a->setFilter303 (false);
    a->setDistortion303 (true);
    a->setDistortionVoicing (1);
    // An empty answer means the calibration was accepted. Were it refused, the comparison with 150
    // Hz further down would fail for a reason that has nothing to do with saving.
    ASSERT_EQ (a->setCalibration ({ 150.0f, 3000.0f, 0.5f, 1.5f, 0.0f, 2.0f }, false), "");
    a->presetSaved ({ "Mine", zarn::presets::Kind::synth, {}, false, {}, {} });
    a->setMidiMap ({ { { 0, 7, "param:cutoff", "Cutoff", "pads", "Pads" }, { 3, 20, "ui:play", "Play", {}, {} } } }, true);
    a->setClockDelay (40);
    a->setClockTargets ({ { "@td3", "TD-3-MO midi out" }, { "box", "Clock box" } });
    a->setNotesChannel (5);
    a->setControllerChannel (9);

    const auto blob = saved (*a);

    const auto b = make();
    restore (*b, blob);

    EXPECT_EQ (b->getCurrentSlot(), 5);
    EXPECT_EQ (b->getPattern(), a->getPattern());
    EXPECT_EQ (b->getSlotPattern (0), a->getSlotPattern (0));
    EXPECT_TRUE (b->isSlotUsed (0));
    EXPECT_EQ (b->getStepMutes (5), std::bitset<16> (0x0010));
    EXPECT_EQ (b->getEditorSettings(), a->getEditorSettings());
    EXPECT_NEAR (valueOf (*b, "cutoff"), 1234.0f, 0.5f);
    EXPECT_NEAR (b->parameters.getParameter ("resonance")->getValue(), 0.25f, 1e-5f);

    // The loop below indexes both lists up to this count, so a different size has to stop the test
    // first. Adding or removing a parameter means changing the number here and in the loop.
    ASSERT_EQ (b->getParameters().size(), 85);
    for (int i = 0; i < 85; ++i)
        EXPECT_NEAR (b->getParameters()[i]->getValue(), a->getParameters()[i]->getValue(), 1e-5f) << i;

    // The restored session plays at once, with its sound model.
    EXPECT_EQ (ProcessorTestAccess::playing (*b), zarn::domain::withMutesAsRests (a->getPattern(), 0x0010));
    EXPECT_FALSE (b->soundModel->filter303.load());
    EXPECT_TRUE (b->soundModel->distortion303.load());
    EXPECT_EQ (b->soundModel->distortionVoicing.load(), 1);
    EXPECT_FLOAT_EQ (b->calibrationLive->cutoffLowHz.load(), 150.0f);
    EXPECT_EQ (b->getMidiMap().bindings, a->getMidiMap().bindings);
    EXPECT_EQ (b->getSlotScale (5), (zarn::domain::Scale { 2, 0x0AB5 }));

    // Nothing is lost on the way: the second instance saves what the first did.
    EXPECT_EQ (textOf (saved (*b)), textOf (blob));
}

TEST_F (State, AStateThatReadsReplacesTheSessionWhole)
{
    const auto a = make();
    a->setSlotPattern (3, patternFrom ("36 37"), "Read from unit");
    // Taken as text, so that the cases can wrap the same session in different frames and under a
    // different root name.
    const auto xml = textOf (saved (*a));

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    // A length field of 1 << 20, which is 1048576, over a complete text still loads: the field
    // alone does not make a state count as cut short. The rename replaces each occurrence of the
    // root's name, so the opening and closing tags still match.
    const Case cases[] = {
        { "as saved", blobOf (xml) },
        { "a length beyond the data", blobOf (xml, 1 << 20) },
        { "the older root", blobOf (xml.replace ("KelvaneState", "VelmoraState")) },
    };

    // What a new instance makes of the blob: every slot as the session says.
    const auto fresh = make();
    restore (*fresh, blobOf (xml));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto b = make();
        // Slot 9 is empty in the saved session and must end up empty; slot 3 is used in both and
        // must lose what is attached to it here, not just its pattern. A restore that merged would
        // leave one or the other behind.
        b->setSlotPattern (9, patternFrom ("40"), "Open file");
        b->setSlotPattern (3, patternFrom ("30"), "Open file");
        b->noteDumpSourceFor (3, { 0, 3, 0x12, 0x34, 0x56, 0x78 });
        b->noteSeqHeaderFor (3, { u"TD-3", u"1.3.7" });
        b->setSlotSource (3, zarn::SessionState::Origin::file);
        b->setStepLocks (3, { 0x00FF, 0, 0, 0, 0 });
        auto editor = b->getEditorSettings();
        editor.rootTransposes = false;
        editor.scaleRoot = 5;
        b->setEditorSettings (editor);
        // Makes sure there is a notes root to lose: slot 0 has 0 here, and after the restore each
        // slot must answer -1. Without this check the later one could pass with nothing having
        // been reset.
        ASSERT_EQ (b->getNotesRoot (0), 0);

        restore (*b, c.blob);
        EXPECT_EQ (b->getSlotPattern (3), a->getSlotPattern (3));
        EXPECT_FALSE (b->isSlotUsed (9));
        EXPECT_TRUE (b->takeRestoreProblem().isEmpty());
        // Nothing of the session replaced: no dump bytes, header, lock or
        // source it held, and no root its notes were written on.
        EXPECT_EQ (b->getCurrentSlot(), fresh->getCurrentSlot());
        // Goes over each slot, not only the two touched above, and compares it with a new instance
        // that restored the same state, so anything left over from the earlier session shows up
        // with its slot number.
        for (int s = 0; s < KelvaneAudioProcessor::numSlots; ++s)
        {
            EXPECT_EQ (b->getSlot (s), fresh->getSlot (s)) << "slot " << s;
            EXPECT_EQ (b->getNotesRoot (s), -1) << "slot " << s;
        }
    }
}

TEST_F (State, AStateThatDoesNotReadChangesNothingAndIsKeptOnlyByANewInstance)
{
    const auto good = make();
    const auto xml = textOf (saved (*good));

    juce::MemoryBlock wrongMagic = blobOf (xml);
    // Turns the magic into "VC2X". The rest of the blob stays good, so the magic alone decides the
    // refusal.
    static_cast<char*> (wrongMagic.getData())[3] = 'X';

    const juce::String notXml ("is not Kelvane XML (bad magic number or unparseable)");
    // A state cut off after 1000 bytes: what is there is said, in a
    // person's units.
    const auto whole = saved (*good);
    // The whole state has to be longer than 1000 bytes for this to be a cut at all. The expected
    // reason takes the full size from the uncut blob.
    const juce::MemoryBlock cut (whole.getData(), 1000);
    const auto cutReason = "is a Kelvane state cut short: only 1000 bytes of its " + zarn::text::sizeText ((juce::int64) whole.getSize()) + " are there";
    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        juce::String reason;
    };
    // With 6 bytes only half of the length field is there, so the reason cannot give a total. With
    // 8 bytes the field reads 5, and 5 bytes of text plus the 9 around it make the 14 in the
    // message. The byte counts are passed explicitly because the literals contain NULs.
    const Case cases[] = {
        { "the magic alone", juce::MemoryBlock ("VC2!\x05\0", 6), "is a Kelvane state cut short: only its first 6 bytes are there" },
        { "8 bytes", juce::MemoryBlock ("VC2!\x05\0\0\0", 8), "is a Kelvane state cut short: only 8 bytes of its 14 bytes are there" },
        { "cut after 1000 bytes", cut, cutReason },
        { "3 bytes", juce::MemoryBlock ("VC2", 3), notXml },
        { "other magic", wrongMagic, notXml },
        { "a zero length", blobOf (xml, 0), notXml },
        { "a negative length", blobOf (xml, 0xFFFFFFF0), notXml },
        { "broken XML", blobOf (xml.dropLastCharacters (5)), notXml },
        { "another root", blobOf (R"(<?xml version="1.0"?><Song version="1"/>)"),
          "cannot be used: expected <KelvaneState> but found <Song>. This is not Kelvane data" },
        { "a newer version", blobOf (xml.replace (R"(<KelvaneState version="1")", R"(<KelvaneState version="2")")),
          "cannot be used: saved by a newer Kelvane (state version 2; this build reads up to 1). Update Kelvane to open this session's settings" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            // A host restoring its project into a new instance: the project
            // may hold the only copy of the user's work, so the host gets
            // its bytes back until the user changes something.
            const auto p = make();
            restore (*p, c.blob);
            EXPECT_FALSE (p->isSlotUsed (9));
            // Compared byte for byte: the host gets exactly what it handed in, not a state
            // rewritten from the empty session.
            EXPECT_EQ (saved (*p), c.blob);
            const auto problem = p->takeRestoreProblem();
            EXPECT_EQ (problem.reason, c.reason);
            EXPECT_TRUE (problem.kept);
            // Taking the problem clears it, so it is told once. The first call has to be stored
            // before its reason and its kept flag are checked.
            EXPECT_TRUE (p->takeRestoreProblem().isEmpty());

            // One change by the user is enough. From here on the kept bytes are dropped and the
            // instance saves its own session.
            p->setStepMutes (9, 1);
            EXPECT_TRUE (textOf (saved (*p)).startsWith ("<?xml"));
        }
        {
            // A running instance with a session of its own keeps it, and
            // nothing of the bytes.
            const auto p = make();
            p->setSlotPattern (9, patternFrom ("40"), "Open file");
            setValue (*p, "cutoff", 800.0f);
            // Saved before the restore, because the same bytes must come out afterwards. The
            // pattern set just above is what gives the instance a session of its own.
            const auto before = saved (*p);

            restore (*p, c.blob);
            EXPECT_EQ (p->getSlotPattern (9), inSlot (patternFrom ("40"), 9));
            EXPECT_NEAR (valueOf (*p, "cutoff"), 800.0f, 0.5f);
            EXPECT_EQ (saved (*p), before);
            const auto problem = p->takeRestoreProblem();
            EXPECT_EQ (problem.reason, c.reason);
            EXPECT_FALSE (problem.kept);
        }
        {
            // The application's load keeps nothing, even in a new instance,
            // and leaves the telling to its caller.
            const auto p = make();
            const auto before = saved (*p);
            // The problem comes back as the return value and is not stored as well, so the later
            // call to takeRestoreProblem finds nothing. This also holds in a new instance, where a
            // host's restore would have kept the bytes.
            const auto problem = p->loadSavedState (c.blob.getData(), (int) c.blob.getSize());
            EXPECT_EQ (problem.reason, c.reason);
            EXPECT_FALSE (problem.kept);
            EXPECT_EQ (saved (*p), before);
            EXPECT_TRUE (p->takeRestoreProblem().isEmpty());
        }
    }
}

TEST_F (State, AStateCutAnywhereIsToldAsCutShortAndChangesNothing)
{
    // The seed can be set through KELVANE_CUT_SEED to repeat a failing run; the failing cut is
    // printed with each assertion.
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_CUT_SEED", 20260506u));
    const auto good = make();
    good->setSlotPattern (5, patternFrom ("36 48a - 40s"), "Open file");
    const auto whole = saved (*good);
    const auto size = (int) whole.getSize();
    const auto wholeText = zarn::text::sizeText (size);

    // One instance serves all the rounds, since a refused load changes nothing. A single leak
    // would also fail the rounds after it, so the assertions stop at the first.
    const auto p = make();
    p->setSlotPattern (9, patternFrom ("40"), "Open file");
    const auto before = saved (*p);
    for (int n = 0; n < 300; ++n)
    {
        // Anywhere from the magic to the last byte of the text.
        auto cut = 4 + random.nextInt (size - 5);
        // nextInt leaves out its upper bound, so the cuts run from 4 to size - 2: for a state of
        // 100 bytes, from 4 to 98. The first two rounds take both ends, whatever the seed. At size
        // - 1 only the NUL is gone, and that state loads, as checked after the loop.
        if (n < 2)
            cut = n == 0 ? 4 : size - 2;
        const auto problem = p->loadSavedState (whole.getData(), cut);
        // Below 8 bytes the length field is incomplete and the full size is not known. From 8 on
        // it can be worked out, and the message names it.
        const auto expected = cut < 8 ? "is a Kelvane state cut short: only its first " + zarn::text::sizeText (cut) + " are there"
                                      : "is a Kelvane state cut short: only " + zarn::text::sizeText (cut) + " of its " + wholeText + " are there";
        ASSERT_EQ (problem.reason, expected) << cut;
        ASSERT_EQ (saved (*p), before) << cut;
    }

    // Only the closing NUL missing: the text is whole, and it loads.
    EXPECT_TRUE (p->loadSavedState (whole.getData(), size - 1).isEmpty());
    EXPECT_TRUE (p->isSlotUsed (5));
}

TEST_F (State, ANewerStateTellsToUpdateWhatTheUserRuns)
{
    // Works only while version is the first attribute of the root. If that order changed, the
    // replacement would find nothing and the state would simply load, failing the comparisons
    // below.
    const auto newer = blobOf (textOf (saved (*make())).replace (R"(<KelvaneState version="1")", R"(<KelvaneState version="2")"));
    const juce::String start ("cannot be used: saved by a newer Kelvane (state version 2; this build reads up to 1). ");
    const auto plugin = make (Deliverable::plugin);
    EXPECT_EQ (plugin->loadSavedState (newer.getData(), (int) newer.getSize()).reason, start + "Update the plugin to open this session's settings");

    const auto application = make (Deliverable::application);
    EXPECT_EQ (application->loadSavedState (newer.getData(), (int) newer.getSize()).reason, start + "Update Kelvane to open this session's settings");
}

TEST_F (State, AnInstanceHasASessionOfItsOwnOnceItRestoredOneOrTheUserChangedIt)
{
    const auto unread = blobOf ("not xml at all");
    const auto good = make();
    good->setSlotPattern (4, patternFrom ("36 48"), "Open file");
    const auto goodBlob = saved (*good);

    struct Case
    {
        const char* what;
        std::function<void (KelvaneAudioProcessor&)> before;
    };
    // Each action gives a new instance a session of its own. The unreadable state that follows
    // must then be neither applied nor kept, whichever way the session came about.
    const Case cases[] = {
        { "a state restored", [&] (auto& p)
          { restore (p, goodBlob); } },
        { "a state loaded by the application", [&] (auto& p)
          { EXPECT_TRUE (p.loadSavedState (goodBlob.getData(), (int) goodBlob.getSize()).isEmpty()); } },
        { "a parameter gesture", [] (auto& p)
          {
              auto* cutoff = p.parameters.getParameter ("cutoff");
              cutoff->beginChangeGesture();
              cutoff->setValueNotifyingHost (0.3f);
              cutoff->endChangeGesture();
          } },
        { "an edit", [] (auto& p)
          { p.setStepMutes (0, 3); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto p = make();
        c.before (*p);
        // Saved after the action and before the unreadable restore, so it is the session that has
        // to survive.
        const auto own = saved (*p);
        restore (*p, unread);
        EXPECT_EQ (saved (*p), own);
        EXPECT_FALSE (p->takeRestoreProblem().kept);
    }

    // An instance still showing the bytes it kept is no more its own for a
    // second unreadable state: that one is kept in their place.
    const auto p = make();
    restore (*p, unread);
    const auto other = blobOf ("<still not a session");
    restore (*p, other);
    // Keeping bytes does not count as having a session; otherwise the second state would be
    // refused and the host would get the first one back.
    EXPECT_EQ (saved (*p), other);
    EXPECT_TRUE (p->takeRestoreProblem().kept);
}

TEST_F (State, RandomRestoresLoadsAndEditsNeverLoseTheSession)
{
    // Actions around the rule in any order: whatever does not read changes
    // nothing, and is kept only while the instance has no session of its
    // own. The seed is printed; KELVANE_STATE_SEED runs another one.
    const auto seed = zarn::test::campaignSeed ("KELVANE_STATE_SEED", 20260412u);
    juce::Random random ((juce::int64) seed);

    const auto other = make();
    other->setSlotPattern (7, patternFrom ("30 31 32"), "Open file");
    const auto goodBlob = saved (*other);
    // Four ways of not reading: text that is no XML, bytes without the magic, another root, and a
    // good session without its last nine characters. The last is wrapped with a length that fits
    // the shortened text, so it is broken XML and not a state cut short.
    const juce::MemoryBlock unreadable[] = { blobOf ("not xml"), juce::MemoryBlock ("\xf0\x7f\x00\x20", 4),
                                             blobOf (R"(<Song version="1"/>)"), blobOf (textOf (goodBlob).dropLastCharacters (9)) };

    for (int run = 0; run < 12; ++run)
    {
        const auto p = make();
        auto expected = saved (*p); // what the instance must give a host now
        // Together with expected this is the whole model of the rule: own turns true with an edit
        // or a good state and never goes back within a run.
        bool own = false;

        for (int step = 0; step < 25; ++step)
        {
            SCOPED_TRACE ("run " + juce::String (run) + ", step " + juce::String (step));
            const auto& bad = unreadable[random.nextInt (4)];
            switch (random.nextInt (5))
            {
                case 0: // the user edits
                    p->setSlotPattern (random.nextInt (64), patternFrom (juce::String (24 + random.nextInt (24)).toStdString()), "Open file");
                    own = true;
                    // An edit or a good state changes what is saved, so the model takes it anew
                    // from the instance. The check for XML after an edit is what shows that kept
                    // bytes were not merely saved again.
                    expected = saved (*p);
                    EXPECT_TRUE (textOf (expected).startsWith ("<?xml"));
                    break;
                case 1: // a host restores what does not read
                    restore (*p, bad);
                    // Bytes are kept exactly while there is no own session, also when others are
                    // kept already. Taking the problem here clears it for the next step.
                    EXPECT_EQ (p->takeRestoreProblem().kept, ! own);
                    if (! own)
                        expected = bad;
                    break;
                case 2: // the application loads what does not read
                    // expected stays as it was even in a new instance, because this way in keeps
                    // nothing. Bytes kept by an earlier restore stay too.
                    EXPECT_FALSE (p->loadSavedState (bad.getData(), (int) bad.getSize()).isEmpty());
                    break;
                case 3: // a host or the application restores a good state
                    if (random.nextBool())
                        restore (*p, goodBlob);
                    else
                        EXPECT_TRUE (p->loadSavedState (goodBlob.getData(), (int) goodBlob.getSize()).isEmpty());
                    own = true;
                    expected = saved (*p);
                    EXPECT_EQ (p->getSlotPattern (7), other->getSlotPattern (7));
                    break;
                // Nothing to do here, as each step ends with a save. Two saves in a row must give
                // the same bytes.
                default: // the host saves
                    break;
            }
            EXPECT_EQ (saved (*p), expected);
        }
    }
}

TEST_F (State, AParameterGestureEndsGivingBackAnUnreadState)
{
    const auto p = make();
    const auto unread = blobOf ("not xml at all");
    restore (*p, unread);
    EXPECT_EQ (saved (*p), unread);

    auto* cutoff = p->parameters.getParameter ("cutoff");
    cutoff->beginChangeGesture();
    cutoff->setValueNotifyingHost (0.3f);
    cutoff->endChangeGesture();
    EXPECT_NE (saved (*p), unread);

    // The change ended the keeping but not the notice, which waits until it is taken. Taking it
    // here also leaves none behind, so the last check of this test can only see a new one.
    EXPECT_TRUE (p->takeRestoreProblem().reason.contains ("not Kelvane XML"));

    // No data at all: nothing to keep, nothing lost and nothing to tell.
    const auto own = saved (*p);
    p->setStateInformation (nullptr, 0);
    EXPECT_EQ (saved (*p), own);
    EXPECT_TRUE (p->takeRestoreProblem().isEmpty());
}

TEST_F (State, AnyChangeTheUserMakesEndsGivingBackAnUnreadState)
{
    // The ports have to exist before the cases run, since three of them choose one by name and id
    // and expect no problem in return.
    midi->addInput ("Keys", "keys");
    midi->addInput ("Knobs", "knobs");
    midi->addOutput ("Synth", "synth", {});

    struct Case
    {
        const char* what;
        std::function<void (KelvaneAudioProcessor&)> change;
    };
    // The values differ from those a new instance starts with, such as filter version 2 instead of
    // 4, because setting the same value again is no change. A new setter for something the session
    // saves needs a row here.
    const Case cases[] = {
        { "the filter model", [] (auto& p)
          { p.setFilter303 (false); } },
        { "the filter version", [] (auto& p)
          { p.setFilter303Version (2); } },
        { "the distortion model", [] (auto& p)
          { p.setDistortion303 (true); } },
        { "the distortion voicing", [] (auto& p)
          { p.setDistortionVoicing (1); } },
        { "a calibration tried out", [] (auto& p)
          { EXPECT_EQ (p.setCalibration ({ 150.0f, 2500.0f, 0.0f, 1.0f, 0.0f, 2.0f }, false), ""); } },
        { "a preset saved", [] (auto& p)
          { p.presetSaved ({ "Mine", zarn::presets::Kind::synth, {}, false, {}, {} }); } },
        { "the MIDI map", [] (auto& p)
          { p.setMidiMap ({ { { 0, 7, "param:cutoff", "Cutoff", {}, {} } } }, true); } },
        { "the controller input", [] (auto& p)
          { EXPECT_EQ (p.chooseControllerInput ({ "Knobs", "knobs" }, true), ""); } },
        { "the notes input", [] (auto& p)
          { EXPECT_EQ (p.chooseNotesInput ({ "Keys", "keys" }), ""); } },
        { "the pattern port", [] (auto& p)
          { EXPECT_EQ (p.choosePatternPort ({ "Synth", "synth" }), ""); } },
        { "the clock", [] (auto& p)
          { p.setClockOut (true); } },
        { "the clock targets", [] (auto& p)
          { p.setClockTargets ({ { "synth", "Synth" } }); } },
    };

    const auto unread = blobOf ("not xml at all");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto p = make();
        restore (*p, unread);
        // Without the bytes being kept first, the check after the change would hold for any
        // instance and prove nothing.
        ASSERT_EQ (saved (*p), unread);
        c.change (*p);
        EXPECT_TRUE (textOf (saved (*p)).startsWith ("<?xml"));
    }

    // Finding the unit by its name is no change of the user's: the host still
    // gets its own bytes back.
    zarn::sim::SimulatedTd3 unit (*midi);
    const auto p = make();
    restore (*p, unread);
    EXPECT_EQ (p->lockOntoUnit(), "Found the TD-3-MO: MIDI in \"TD-3-MO\"; MIDI out \"TD-3-MO\".");
    EXPECT_EQ (saved (*p), unread);
}

TEST_F (State, AStateWithoutParametersLeavesTheParametersAsTheyAre)
{
    const auto a = make();
    a->setSlotPattern (2, patternFrom ("33"), "Open file");
    auto xml = textOf (saved (*a));
    const int start = xml.indexOf ("<Parameters");
    const int end = xml.indexOf ("</Parameters>") + juce::String ("</Parameters>").length();
    // indexOf gives -1 for a missing element, and end would then be -1 + 13 = 12. The cut would
    // damage the head of the text instead of removing the parameters, so the test stops here.
    ASSERT_GT (start, 0);
    xml = xml.substring (0, start) + xml.substring (end);

    const auto b = make();
    // Set before the restore and away from the saved session's value, so that a restore falling
    // back to defaults would show.
    setValue (*b, "cutoff", 700.0f);
    restore (*b, blobOf (xml));
    EXPECT_EQ (b->getSlotPattern (2), a->getSlotPattern (2));
    EXPECT_NEAR (valueOf (*b, "cutoff"), 700.0f, 0.5f);
}

TEST_F (State, TheTransportFollowsTheSavedStopInAHostAndStandalone)
{
    struct Case
    {
        bool savedStopped;
        bool hosted;
        Transport before, after;
    };
    // A saved stop stops the transport in both settings. A saved play never starts it: in a host a
    // stopped transport goes to pause, while one already playing goes on; standalone, a stopped
    // one stays stopped.
    const Case cases[] = {
        { true, false, Transport::play, Transport::stop },
        { true, true, Transport::pause, Transport::stop },
        { false, true, Transport::stop, Transport::pause },
        { false, true, Transport::play, Transport::play },
        { false, false, Transport::stop, Transport::stop },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.savedStopped ? "stopped" : "playing") + (c.hosted ? " in a host" : " standalone"));
        const auto source = make();
        source->setPatternTransport (c.savedStopped ? Transport::stop : Transport::play);
        const auto blob = saved (*source);

        if (c.hosted)
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        const auto p = make (c.hosted ? Deliverable::plugin : Deliverable::application);
        // The processor reads the wrapper type when it is constructed, so it is set just before
        // and put back right after. Left at VST3, it would make the instances of later rows look
        // hosted as well.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        p->setPatternTransport (c.before);
        restore (*p, blob);
        EXPECT_EQ (p->patternTransport.load(), c.after);
    }
}

TEST_F (State, ARestoreCancelsAPendingSwitchAndEmptiesEveryHistory)
{
    const auto a = make();
    const auto blob = saved (*a);

    const auto p = make();
    // Two histories are filled, that of slot 1 and that of the slot being edited, because the end
    // of the test looks at both.
    p->setSlotPattern (1, patternFrom ("30"), "Read from unit");
    p->applyEdit (patternFrom ("31"), "Paint notes");
    // With the change set to wait for the end and a play position inside the pattern, the request
    // is queued instead of carried out. The assertion makes sure there is a switch to cancel.
    p->setChangeAtEnd (true);
    p->playPosition.store (2.0);
    p->requestSlot (1);
    ASSERT_EQ (p->queuedSlot.load(), 1);
    // Remembered so that the cancelling can be seen as a newer entry. An entry with slot -1 under
    // the old number could not be told from the request it replaces.
    const int generation = ProcessorTestAccess::slotSwitch (*p).generation;

    // A host may restore from its own thread.
    std::thread host ([&]
                      { restore (*p, blob); });
    // The restore is finished before anything is checked, so the checks need no locking and see
    // its final result.
    host.join();

    EXPECT_EQ (p->queuedSlot.load(), -1);
    const auto cancelled = ProcessorTestAccess::slotSwitch (*p);
    EXPECT_EQ (cancelled.slot, -1);
    EXPECT_GT (cancelled.generation, generation);

    EXPECT_FALSE (p->canUndo());
    // canUndo answers for the current slot, so slot 1 has to be selected before its history can be
    // looked at. Undoing with an empty history does nothing and gives an empty name.
    p->selectSlot (1);
    EXPECT_FALSE (p->canUndo());
    EXPECT_EQ (p->undo(), "");
}
} // namespace
