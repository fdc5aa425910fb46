// The MIDI map page's commands on the whole map: ".klvnmap" export byte for
// byte and import round trip, every reader error under "Nothing imported",
// the presets menu (order, ids however many files), using a preset with its
// controller-input question, saving one (asking before replacing), and
// clearing.

#include "PresetsFixture.h"

#include "state/MidiMapFile.h"
#include "ui/presets/MidiMapOverlay.h"

#include <set>

namespace
{
using zarn::MidiBinding;
using zarn::uitest::mapOf;
using zarn::uitest::PresetsWindowTest;
using zarn::uitest::Stage;

// One binding for any channel (0) without a device and one for channel 2 that names its port. The
// pair lets a test tell whether device details are kept, as in export and import, or dropped, as
// when a preset is used.
const zarn::MidiMap twoBindings = mapOf ({ { 0, 74, "param:cutoff", "cutoff", {}, {} },
                                           { 2, 20, "ui:transport.play", "play", "usb-1", "Launch Control XL" } });

// Each test starts with the MIDI map page open. It drives the page's commands directly or by
// clicks, answers the dialogs they raise, and then compares the processor's map, the edit count
// and the files on disk.
class MidiMapFilesTest : public PresetsWindowTest
{
protected:
    void SetUp() override
    {
        PresetsWindowTest::SetUp();
        // The sharing choice is made up front, so a mapping edit raises no question of its own
        // among the dialogs the tests wait for.
        processor->setMappingShareChoice (KelvaneAudioProcessor::MappingShare::thisOnly);
        window->showMidiMap();
        // A fatal failure in SetUp keeps the test body from running, which matters because map()
        // dereferences the overlay without a check.
        ASSERT_NE (overlay(), nullptr);
        Stage::settle();
    }

    // Looks the overlay up on each call and needs the page to be open; overlay() is the form that
    // may be null.
    MidiMapOverlay& map() const { return *window->midiMapOverlay; }
    MidiMapOverlay* overlay() const { return window->midiMapOverlay.get(); }

    static juce::File folder() { return zarn::MidiMap::userPresetFolder(); }
};

TEST_F (MidiMapFilesTest, ExportIsByteForByteAndImportRoundTrips)
{
    // The export has to show both shapes of entry: the first binding writes no port attributes,
    // the second writes port and portName.
    processor->setMidiMap (twoBindings, false);
    const auto dir = kelvaneDocuments();
    ASSERT_TRUE (dir.createDirectory());

    // Another extension gives way to ".klvnmap".
    map().exportTo (dir.getChildFile ("mine.txt"));
    const auto file = dir.getChildFile ("mine.klvnmap");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_FALSE (dir.getChildFile ("mine.txt").exists());

    // The layout is part of the expectation: CRLF line ends, a blank line after the declaration,
    // and a long entry continued under its first attribute, seven columns in.
    const juce::String expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                  "\r\n"
                                  "<MidiMap>\r\n"
                                  "  <Map channel=\"0\" cc=\"74\" target=\"param:cutoff\" name=\"cutoff\"/>\r\n"
                                  "  <Map channel=\"2\" cc=\"20\" target=\"ui:transport.play\" name=\"play\" port=\"usb-1\"\r\n"
                                  "       portName=\"Launch Control XL\"/>\r\n"
                                  "</MidiMap>\r\n";
    // Loaded as raw bytes and compared whole, so a changed line end or indent fails as surely as a
    // changed value.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), expected);

    // Emptied first, so that the map found after the import can only have come from the file.
    processor->setMidiMap ({}, false);
    // Read after the set-up call, so the difference counts the import alone: two bindings arrive
    // as one edit.
    const auto edits = processor->mappingEditCount;
    map().importFrom (file);
    EXPECT_EQ (processor->getMidiMap(), twoBindings);
    EXPECT_EQ (processor->mappingEditCount, edits + 1);

    // An empty map is a bare root, and importing it empties the map unasked.
    processor->setMidiMap ({}, false);
    map().exportTo (dir.getChildFile ("empty.klvnmap"));
    EXPECT_EQ (dir.getChildFile ("empty.klvnmap").loadFileAsString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MidiMap/>\r\n");
    // Bindings are put back before the empty file is imported. An import that merged instead of
    // replacing would leave them there.
    processor->setMidiMap (twoBindings, false);
    map().importFrom (dir.getChildFile ("empty.klvnmap"));
    EXPECT_TRUE (processor->getMidiMap().bindings.empty());

    // The name the extension made exists: asked first.
    processor->setMidiMap (twoBindings, false);
    // "empty.xml" turns into "empty.klvnmap", which the export above wrote. The check for an
    // existing file must therefore use the final name, not the one passed in.
    map().exportTo (dir.getChildFile ("empty.xml"));
    auto* ask = waitForDialog ("Replace the file?");
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->message.getText(), "A file named \"empty.klvnmap\" is already there (" + dir.getChildFile ("empty.klvnmap").getFullPathName() + "). Replace it with these mappings?");
    answer (*ask, "Cancel");
    EXPECT_TRUE (dir.getChildFile ("empty.klvnmap").loadFileAsString().contains ("<MidiMap/>"));
    map().exportTo (dir.getChildFile ("empty.xml"));
    answer (*waitForDialog ("Replace the file?"), "Replace");
    // Read back through the file reader rather than imported, so this checks what Replace wrote
    // without touching the processor's map.
    EXPECT_EQ (zarn::mapfile::read (dir.getChildFile ("empty.klvnmap")).map, twoBindings);
}

// Each bad file is imported over a known map; the test expects one notice with the exact reason,
// and the same map afterwards. The file name stays the same throughout because some messages quote
// it.
TEST_F (MidiMapFilesTest, EveryReaderErrorIsShownUnderNothingImportedAndChangesNothing)
{
    processor->setMidiMap (twoBindings, false);
    const auto dir = kelvaneDocuments();
    ASSERT_TRUE (dir.createDirectory());
    const auto file = dir.getChildFile ("bad.klvnmap");

    const auto entry = [] (const juce::String& attributes)
    { return "<MidiMap><Map " + attributes + "/></MidiMap>"; };
    // Entries are counted from 1, so <Entry/> as the second child is "entry 2". Channel 17 is one
    // past the top of 0 to 16. "1e1" would be 10, within range, if exponents were read, but it is
    // refused, and the message quotes the text as written.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "not xml at all", "bad.klvnmap is not an XML file." },
        { "", "bad.klvnmap is not an XML file." },
        { "<Map channel=\"0\" cc=\"1\" target=\"param:x\"/>", "Not a MIDI map: expected <MidiMap>, found <Map>." },
        { "<MidiMap><Map channel=\"0\" cc=\"1\" target=\"param:x\"/><Entry/></MidiMap>", "MIDI map entry 2 is <Entry>, expected <Map>." },
        { entry ("channel=\"17\" cc=\"1\" target=\"param:x\""), "MIDI map entry 1: channel is \"17\"; it should be 0 (any) to 16." },
        { entry ("channel=\"0\" cc=\"-1\" target=\"param:x\""), "MIDI map entry 1: cc is \"-1\"; it should be 0 to 127." },
        { entry ("channel=\"0\" cc=\"1e1\" target=\"param:x\""), "MIDI map entry 1: cc is \"1e1\"; it should be 0 to 127." },
        { entry ("channel=\"0\" cc=\"1\" target=\"x:y\""), "MIDI map entry 1: target \"x:y\" is not one Kelvane knows the form of." },
        { "<MidiMap><Map channel=\"0\" cc=\"1\" target=\"param:x\"/><Map channel=\"0\" cc=\"2\" target=\"param:x\"/></MidiMap>",
          "MIDI map: \"param:x\" is mapped twice." },
    };
    for (const auto& [text, message] : cases)
    {
        // The cases share one loop body, so the trace is what names the failing one.
        SCOPED_TRACE (message);
        ASSERT_TRUE (file.replaceWithText (text));
        map().importFrom (file);
        auto* notice = waitForDialog ("Nothing imported");
        ASSERT_NE (notice, nullptr);
        EXPECT_EQ (notice->message.getText(), message + "\n\nThe mappings are unchanged.");
        // The notice is closed before the next round. All cases wait for the same title, and one
        // left open could be taken for the next.
        answer (*notice, "OK");
        EXPECT_EQ (processor->getMidiMap(), twoBindings);
    }

    // The real reason where the file is XML all the same.
    juce::String big ("<MidiMap>");
    // Each round adds 252 characters, 200 of them the name. All are ASCII, so the length in
    // characters is also the size in bytes, and the loop ends just past the limit.
    while (big.length() <= (int) zarn::mapfile::maxFileBytes)
        big << "<Map channel=\"0\" cc=\"1\" target=\"param:x\" name=\"" << juce::String::repeatedString ("n", 200) << "\"/>\r\n";
    // The byte ff cannot occur in UTF-8, so the name is not valid text. A std::string carries such
    // bytes unchanged together with their exact count.
    const std::string notUtf8 = "<MidiMap><Map channel=\"0\" cc=\"71\" target=\"param:resonance\" name=\"\xff\xfe\xc0Res\"/></MidiMap>";
    // The nested case has 300 opening tags of 9 bytes and 300 closing tags of 10, hence 300 * 19 =
    // 5700 bytes. MemoryBlock copies them, so the temporary string may go.
    const std::vector<std::pair<juce::MemoryBlock, juce::String>> bytes {
        { juce::MemoryBlock (big.toRawUTF8(), big.getNumBytesAsUTF8()), "bad.klvnmap is larger than 1 MB." },
        { juce::MemoryBlock ((juce::String::repeatedString ("<MidiMap>", 300) + juce::String::repeatedString ("</MidiMap>", 300)).toRawUTF8(), 300 * 19),
          "bad.klvnmap is nested too deeply." },
        { juce::MemoryBlock (notUtf8.data(), notUtf8.size()), "bad.klvnmap is not an XML file." },
    };
    for (const auto& [data, message] : bytes)
    {
        SCOPED_TRACE (message);
        // Written as data, not text: replaceWithText would rewrite line ends and could not carry
        // the invalid bytes.
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        map().importFrom (file);
        auto* notice = waitForDialog ("Nothing imported");
        ASSERT_NE (notice, nullptr);
        EXPECT_EQ (notice->message.getText(), message + "\n\nThe mappings are unchanged.");
        answer (*notice, "OK");
        EXPECT_EQ (processor->getMidiMap(), twoBindings);
    }

    // A file that does not exist gets the same message as one that is not XML, and no separate
    // wording.
    map().importFrom (dir.getChildFile ("missing.klvnmap"));
    auto* notice = waitForDialog ("Nothing imported");
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->message.getText(), "missing.klvnmap is not an XML file.\n\nThe mappings are unchanged.");
    answer (*notice, "OK");

    // Spaces around the digits are fine.
    ASSERT_TRUE (file.replaceWithText (entry ("channel=\" 3 \" cc=\"07\" target=\"param:x\"")));
    map().importFrom (file);
    // "07" is read as decimal 7, and an entry without a name is accepted with an empty one.
    EXPECT_EQ (processor->getMidiMap(), mapOf ({ { 3, 7, "param:x", {}, {}, {} } }));
}

TEST_F (MidiMapFilesTest, PresetsMenuListsFactoryAndYoursInOrderWithIdsClearOfTheCommands)
{
    const auto factory = zarn::MidiMap::factoryPresets();
    auto menu = map().buildPresetsMenu();
    // With nothing mapped and nothing saved, the section holds a placeholder and the save item is
    // marked with ~. The mark is gone further down, once the map has bindings.
    juce::StringArray expected { "[Factory]" };
    for (const auto& p : factory)
        expected.add (p.name);
    expected.addArray (juce::StringArray { "[Yours]", "(none saved yet)~", "-", "[Presets]", "Save these mappings as a preset...~", "Show the presets folder" });
    EXPECT_EQ (outline (menu.menu), expected);

    ASSERT_TRUE (folder().createDirectory());
    // The names are chosen for their order, which matches the file names with extension, ignoring
    // case. "a c.klvnmap" comes before "a.klvnmap" because a space (0x20) sorts below a dot
    // (0x2E), and "B" follows both.
    for (const auto* name : { "B", "a", "a c" })
        ASSERT_TRUE (zarn::mapfile::write (folder().getChildFile (juce::String (name) + ".klvnmap"), twoBindings));
    // A valid map under another extension must not be listed. The separator directly after "B"
    // below shows that it is not.
    ASSERT_TRUE (folder().getChildFile ("not a map.xml").replaceWithText ("<MidiMap/>"));
    processor->setMidiMap (twoBindings, false);
    menu = map().buildPresetsMenu();
    auto lines = outline (menu.menu);
    // The lines are found relative to the header, so the number of factory presets does not matter
    // here.
    const auto yours = lines.indexOf ("[Yours]");
    EXPECT_EQ (lines[yours + 1], "a c");
    EXPECT_EQ (lines[yours + 2], "a");
    EXPECT_EQ (lines[yours + 3], "B");
    EXPECT_EQ (lines[yours + 4], "-");
    EXPECT_TRUE (lines.contains ("Save these mappings as a preset..."));

    // However many files there are, the commands keep their own ids.
    for (int i = 0; i < 900; ++i)
        ASSERT_TRUE (folder().getChildFile ("m" + juce::String (i).paddedLeft ('0', 3) + ".klvnmap").replaceWithText ("<MidiMap/>"));
    menu = map().buildPresetsMenu();
    std::set<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu.menu); it.next();)
    {
        // 0 is what JUCE reports for a menu closed without a choice, so it identifies no item; -1
        // is passed over as well. For the rest, insert gives false in second when an id was
        // already seen, which exposes a clash.
        if (it.getItem().itemID != 0 && it.getItem().itemID != -1)
        {
            EXPECT_TRUE (ids.insert (it.getItem().itemID).second) << it.getItem().itemID;
        }
    }
    // 903 files are the three named ones and the 900 made in the loop; the 2 are the commands for
    // saving and for showing the folder.
    EXPECT_EQ (ids.size(), factory.size() + 903 + 2);
    EXPECT_EQ (idOf (menu.menu, "Save these mappings as a preset..."), MidiMapOverlay::saveAsPresetId);
    // File ids follow the list position: "a c", "a" and "B" take 0 to 2, m000 takes 3, and so m899
    // takes 3 + 899 = 902. The zero padding keeps the names in number order.
    EXPECT_EQ (idOf (menu.menu, "m899"), MidiMapOverlay::firstFileId + 902);

    map().presetsMenuAnswer (MidiMapOverlay::saveAsPresetId, menu);
    auto* ask = waitForDialog ("Save as a preset");
    ASSERT_NE (ask, nullptr);
    answer (*ask, "Cancel");
    map().presetsMenuAnswer (idOf (menu.menu, "m899"), menu);
    ask = waitForDialog ("Use m899?");
    ASSERT_NE (ask, nullptr);
    answer (*ask, "Use it");
    // m899 holds a bare root, so using it empties the map. The two bindings set earlier being gone
    // proves that the id led to the file.
    EXPECT_TRUE (processor->getMidiMap().bindings.empty());
}

TEST_F (MidiMapFilesTest, ALongNameIsCutWithAnEllipsisAndItsMenuKeepsASaneWidth)
{
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    // 205 characters, or 213 with the extension: far too long for a menu, yet within the 255 that
    // common file systems allow for a name.
    const auto longName = "Long " + juce::String::repeatedString ("abcdefghij", 20);
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (zarn::mapfile::write (folder().getChildFile (longName + ".klvnmap"), twoBindings));

    const auto menu = map().buildPresetsMenu();
    juce::String shown;
    for (const auto& line : outline (menu.menu))
        if (line.startsWith ("Long abcdefghij"))
            shown = line;
    EXPECT_TRUE (shown.endsWith (ellipsis)) << shown;
    // The ellipsis is a single character, so dropping one leaves the cut text, which must be an
    // unchanged beginning of the name.
    EXPECT_TRUE (longName.startsWith (shown.dropLastCharacters (1)));

    stage->click (map().presetsKey);
    ASSERT_TRUE (Stage::runUntil ([]
                                  { return zarn::uitest::menuWindows().size() == 1; }));
    // The width is taken from the menu window that a real click opened, since the built menu has
    // no size of its own.
    EXPECT_LT (zarn::uitest::menuWindows().front()->getWidth(), 560) << "the menu stays a sane width";
    Stage::saveScreenshot (*zarn::uitest::menuWindows().front(), "midi-map-menu-long-name");

    // Chosen, it offers the map of the whole name.
    clickMenuItem (menu.menu, shown);
    // The title carries the full name although the menu showed the cut one, so the choice has to
    // be resolved to the file and not by its text.
    auto* ask = waitForDialog ("Use " + longName + "?");
    ASSERT_NE (ask, nullptr);
    answer (*ask, "Cancel");
}

TEST_F (MidiMapFilesTest, UsingAFactoryPresetAsksForTheControllerInputAndTakesItsBindingsWithoutDevices)
{
    const auto knobs = midi->addInput ("Knobs", "knobs");
    midi->addInput ("Pads", "pads");
    // An empty string means the input opened; otherwise the text is the error.
    EXPECT_EQ (processor->chooseControllerInput (knobs, false), "");
    processor->setMidiMap (twoBindings, false);
    const auto preset = zarn::MidiMap::factoryPresets().front();

    stage->click (map().presetsKey);
    const auto menu = map().buildPresetsMenu();
    clickMenuItem (menu.menu, preset.name);
    auto* ask = waitForDialog ("Use " + preset.name + "?");
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->message.getText(), preset.description + "\n\nIt replaces the mappings you have now. Save them as a preset first to keep them.\n\n"
                                                            "Which MIDI input is the controller on? It becomes the controller input, and every mapping of the preset listens to it.");
    EXPECT_EQ (keyTexts (*ask), (juce::StringArray { "Use it", "Cancel" }));
    ASSERT_NE (ask->comboBox, nullptr);
    auto& box = *ask->comboBox;
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "None: CCs from the DAW track only");
    EXPECT_EQ (box.getText(), "Knobs"); // the controller input now
    // Ids count from 1 in list order: None is 1, Knobs 2, Pads 3. Picking 3 therefore moves the
    // controller input away from the current one.
    box.setSelectedId (3);
    const auto edits = processor->mappingEditCount;
    answer (*ask, "Use it");

    zarn::MidiMap expected;
    // Built from the preset's bindings alone. If the picked input were written into them, the
    // comparison below would fail.
    for (auto b : preset.bindings)
        expected.bind (b);
    EXPECT_EQ (processor->getMidiMap(), expected);
    EXPECT_EQ (processor->getControllerInput().identifier, "pads");
    // One answer changes both the controller input and the map, and the count rises by two.
    EXPECT_EQ (processor->mappingEditCount, edits + 2);

    // Cancel changes nothing.
    map().presetsMenuAnswer (2, menu);
    // Factory ids start at 1, so menu id 2 stands for the preset at index 1.
    answer (*waitForDialog ("Use " + zarn::MidiMap::factoryPresets()[1].name + "?"), "Cancel");
    EXPECT_EQ (processor->getMidiMap(), expected);
}

TEST_F (MidiMapFilesTest, ASavedPresetNamesItsInputAndAnInputThatDoesNotOpenIsReported)
{
    const auto knobs = midi->addInput ("Knobs", "knobs");
    EXPECT_EQ (processor->chooseControllerInput (knobs, false), "");
    processor->setMidiMap (twoBindings, false);

    map().savePreset();
    auto* ask = waitForDialog ("Save as a preset");
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->message.getText(), "A name for these mappings (for example the controller's):");
    EXPECT_EQ (ask->textField->getText(), "My controller");
    // The outer spaces are trimmed and the colon, which some file systems refuse, is written as
    // its hex code: ':' is 0x3A, giving "Desk%3A left".
    ask->textField->setText (" Desk: left ");
    answer (*ask, "Save");
    const auto file = folder().getChildFile ("Desk%3A left.klvnmap");
    ASSERT_TRUE (file.existsAsFile()) << folder().getFullPathName();
    auto read = zarn::mapfile::read (file);
    EXPECT_EQ (read.error, "");
    EXPECT_EQ (read.map, twoBindings);
    // The controller input at the time of saving is stored for the preset as a whole. It is
    // separate from the port of a single binding, which stays "usb-1" in the map.
    EXPECT_EQ (read.port, "knobs");
    EXPECT_EQ (read.portName, "Knobs");

    // The same name again: asked first.
    processor->setMidiMap (mapOf ({ { 0, 1, "param:decay", "decay", {}, {} } }), false);
    map().savePreset();
    waitForDialog ("Save as a preset")->textField->setText ("Desk: left");
    answer (*dialog(), "Save");
    auto* replace = waitForDialog ("Replace the preset?");
    ASSERT_NE (replace, nullptr);
    answer (*replace, "Cancel");
    EXPECT_EQ (zarn::mapfile::read (file).map, twoBindings);

    // A blank name saves nothing, silently.
    map().savePreset();
    waitForDialog ("Save as a preset")->textField->setText ("  ");
    answer (*dialog(), "Save");
    EXPECT_EQ (dialog(), nullptr);
    // Still only the first preset: neither the cancelled replacement nor the blank name added a
    // file.
    EXPECT_EQ (zarn::mapfile::presetFiles (folder()).size(), 1);

    // Used later with its input gone: the question says so and offers None.
    processor->chooseControllerInput ({}, false);
    midi->unplug ("knobs");
    const auto pads = midi->addInput ("Pads", "pads");
    const auto menu = map().buildPresetsMenu();
    map().presetsMenuAnswer (idOf (menu.menu, "Desk: left"), menu);
    ask = waitForDialog ("Use Desk: left?");
    ASSERT_NE (ask, nullptr);
    EXPECT_TRUE (ask->message.getText().endsWith ("listens to it (the one saved with the preset, Knobs, is not connected).")) << ask->message.getText();
    // With the saved input missing, None is preselected rather than some other connected input.
    EXPECT_EQ (ask->comboBox->getSelectedId(), 1);

    // The chosen input goes away before the answer: reported.
    ask->comboBox->setSelectedId (2);
    // Unplugged after the question was built, so the box still offers an input that can no longer
    // be opened.
    midi->unplug ("pads");
    answer (*ask, "Use it");
    // The bindings are taken over even though the input fails to open. The second one had port
    // "usb-1" in the file and arrives without a device.
    EXPECT_EQ (processor->getMidiMap(), mapOf ({ { 0, 74, "param:cutoff", "cutoff", {}, {} }, { 2, 20, "ui:transport.play", "play", {}, {} } }));
    auto* notice = waitForDialog ("Controller input not opened");
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->message.getText().startsWith ("Controller input could not be opened: Pads (pads).")) << notice->message.getText();
    answer (*notice, "OK");
    EXPECT_EQ (processor->getControllerInput().identifier, "");
}

TEST_F (MidiMapFilesTest, SavingWhereItsFolderCannotBeMadeSaysWhyAndWritesNothing)
{
    // A file where the Kelvane documents folder should be: the notice names
    // it, so the user knows what to move.
    processor->setMidiMap (twoBindings, false);
    // The parent of the preset folder. A plain file of that name makes it impossible to create the
    // folder below it.
    const auto blocker = folder().getParentDirectory();
    blocker.deleteRecursively();
    // The level above must exist, or the blocking file could not be written.
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));

    map().savePreset();
    waitForDialog ("Save as a preset")->textField->setText ("Desk");
    answer (*dialog(), "Save");
    auto* notice = waitForDialog ("Not saved");
    ASSERT_NE (notice, nullptr);
    // The message names two paths: the folder that was wanted and the file that stands in its way.
    EXPECT_EQ (notice->message.getText(),
               "\"Desk\": could not make the folder " + folder().getFullPathName() + " (" + blocker.getFullPathName() + " is a file, not a folder).");
    answer (*notice, "OK");
    EXPECT_EQ (blocker.loadFileAsString(), "a file where the folder should be");
}

TEST_F (MidiMapFilesTest, ClearAllAsksFirstAndKeepsTheControllerInput)
{
    const auto knobs = midi->addInput ("Knobs", "knobs");
    processor->chooseControllerInput (knobs, false);

    stage->click (map().clearKey);
    // Gives a dialog time to appear, so that finding none means something.
    Stage::settle();
    EXPECT_EQ (dialog(), nullptr); // nothing to clear

    processor->setMidiMap (twoBindings, false);
    stage->click (map().clearKey);
    auto* ask = waitForDialog ("Clear the MIDI map?");
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->message.getText(), "Every mapping goes. Export first to keep a copy.");
    EXPECT_EQ (keyTexts (*ask), (juce::StringArray { "Clear all", "Cancel" }));
    // Escape has to count as Cancel; the bindings are checked once the dialog is gone.
    stage->pressEscape();
    ASSERT_TRUE (Stage::runUntil ([this]
                                  { return dialog() == nullptr; }));
    EXPECT_EQ (processor->getMidiMap(), twoBindings);

    stage->click (map().clearKey);
    answer (*waitForDialog ("Clear the MIDI map?"), "Clear all");
    EXPECT_TRUE (processor->getMidiMap().bindings.empty());
    // Clearing removes the bindings only; the chosen input stays for the mappings that follow.
    EXPECT_EQ (processor->getControllerInput().identifier, "knobs");
}

} // namespace

TEST_F (MidiMapFilesTest, ANewerVersionsPresetOfTheNameIsNeverWrittenOverAndTheUserIsToldFirst)
{
    processor->setMidiMap (twoBindings, false);
    ASSERT_TRUE (folder().createDirectory().wasOk());
    const auto theirs = folder().getChildFile ("Desk.klvnmap");
    // The root's version is 2 and the entry has an attribute, curve, that the exports above do not
    // write. Rewriting the file from a loaded map could lose it.
    const std::string newer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MidiMap version=\"2\">\r\n"
                              "  <Map channel=\"0\" cc=\"74\" target=\"param:cutoff\" name=\"Cutoff\" curve=\"log\"/>\r\n</MidiMap>\r\n";
    ASSERT_TRUE (theirs.replaceWithData (newer.data(), newer.size()));

    // Cancel goes first. Both rounds expect "Desk (2)" to be offered, and only the second writes
    // it.
    for (const auto* key : { "Cancel", "Save beside it" })
    {
        SCOPED_TRACE (key);
        map().savePreset();
        waitForDialog ("Save as a preset")->textField->setText ("Desk");
        answer (*dialog(), "Save");
        auto* ask = waitForDialog ("Saved by a newer Kelvane");
        ASSERT_NE (ask, nullptr);
        EXPECT_EQ (ask->message.getText(),
                   "A MIDI map preset named \"Desk\" is already there, saved by a newer Kelvane (" + theirs.getFullPathName()
                       + "; format version \"2\", this version reads 1). This version does not write over it: save this one beside it, as Desk (2).klvnmap?");
        answer (*ask, key);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (theirs.loadFileAsData (bytes));
        // Checked after either answer and byte for byte, since even an equivalent rewrite of the
        // file would count as writing over it.
        EXPECT_EQ (bytes.toString().toStdString(), newer);
    }
    EXPECT_EQ (zarn::mapfile::read (folder().getChildFile ("Desk (2).klvnmap")).map, twoBindings);
}

TEST_F (MidiMapFilesTest, NamesDifferingOnlyByASlashOrADotAreTwoPresetsAndAReplaceNamesTheOneItReplaces)
{
    processor->setMidiMap (twoBindings, false);
    // ASSERT_NE returns from the enclosing function, here the lambda, which must therefore return
    // void. After such a failure the test itself goes on.
    const auto save = [this] (const juce::String& name)
    {
        map().savePreset();
        auto* ask = waitForDialog ("Save as a preset");
        ASSERT_NE (ask, nullptr);
        ask->textField->setText (name);
        answer (*ask, "Save");
    };

    const juce::String cyrillic (juce::CharPointer_UTF8 ("\xd0\x9c\xd0\xb8\xd1\x80"));
    // Each name needs a file name of its own. If the slash or the dot were simply dropped,
    // "Bass/1" and "Bass.1" would both become "Bass1" and raise the replace question.
    for (const auto& name : { juce::String ("Bass/1"), juce::String ("Bass1"), juce::String ("Bass.1"), cyrillic })
    {
        save (name);
        EXPECT_EQ (dialog(), nullptr) << name << ": nothing to replace";
    }
    const auto files = zarn::mapfile::presetFiles (folder());
    juce::StringArray names;
    for (const auto& f : files)
        names.add (zarn::mapfile::presetName (f));
    // The order is that of the encoded file names: "Bass%2F1" comes first because '%' (0x25) sorts
    // below '.' (0x2E), and that below '1' (0x31). The names themselves come back decoded.
    EXPECT_EQ (names, (juce::StringArray { "Bass/1", "Bass.1", "Bass1", cyrillic }));
    for (const auto& line : outline (map().buildPresetsMenu().menu))
        EXPECT_FALSE (line.contains ("%")) << line;

    save ("Bass/1");
    auto* replace = waitForDialog ("Replace the preset?");
    ASSERT_NE (replace, nullptr);
    // The question shows the name as the user typed it and the path as it is on disk, with the
    // slash as %2F.
    EXPECT_EQ (replace->message.getText(), "A MIDI map preset named \"Bass/1\" is already there (" + folder().getChildFile ("Bass%2F1.klvnmap").getFullPathName()
                                               + "). Replace it with these mappings?");
    answer (*replace, "Cancel");
}
