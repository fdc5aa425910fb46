// The one rule of the files the processor keeps in the support folder (its
// settings file with the user's scales, the default calibration, the shared
// MIDI mapping), over every state such a file is found in: plain, a link, a
// link to a file not made yet (in a folder that is there, or not), a file
// that does not read (plain or linked), a newer version's file (plain or
// linked), none at all; in a folder that may be written or not. Whatever the
// state, an instance starts, the user adds a scale, makes a calibration the
// default and shares a mapping, and then: a link is still the link it was;
// a newer version's file is as it was; what did not read is kept, byte for
// byte, beside where it was; and what was saved is where the file's path
// leads, or the user was told of that path, once.

#include "MessageSideHarness.h"

#include "state/AppFolders.h"
#include "state/Calibration.h"
#include "state/UserScales.h"
#include "support/ReadOnlyFolder.h"
#include "support/Seed.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <string>

using namespace kelvane::test;
using P = KelvaneAudioProcessor;

namespace
{
namespace fs = std::filesystem;

enum class State
{
    absent,
    plain,
    link,
    linkToNothing, // a link to a file not made yet, in a folder that is there
    linkIntoNowhere, // a link to a file in a folder that is not there
    unreadable,
    unreadableLinked,
    newer,
    newerLinked,
};

const char* const stateNames[] { "absent", "plain", "link", "link to nothing", "link into nowhere", "unreadable", "unreadable, linked", "newer", "newer, linked" };
constexpr int stateCount = 9;

bool linked (State s) { return s == State::link || s == State::linkToNothing || s == State::linkIntoNowhere || s == State::unreadableLinked || s == State::newerLinked; }
bool unreadable (State s) { return s == State::unreadable || s == State::unreadableLinked; }
bool newer (State s) { return s == State::newer || s == State::newerLinked; }
bool hasBytes (State s) { return s != State::absent && s != State::linkToNothing && s != State::linkIntoNowhere; }

std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return block.toString().toStdString();
}

const juce::String newerScales = "<Scales version=\"2\" order=\"manual\"><Scale name=\"Dorian\" mask=\"1709\" colour=\"teal\"/>"
                                 "<Folder name=\"Modes\"/><Scale name=\"Micro\" mask=\"8191\" cents=\"0 50\"/></Scales>";

/** One of the three files: its name, and its bytes in each state. */
struct Kept
{
    const char* name;
    std::string good, damaged, newer;
};

std::vector<Kept> keptFiles()
{
    juce::StringPairArray settings;
    settings.set ("showTooltips", "1");
    juce::StringPairArray newerSettings (settings);
    newerSettings.set ("userScales", newerScales);
    return {
        { "Kelvane.settings",
          zarn::folders::SettingsFile::toText (settings).toStdString(),
          "<?xml version=\"1.0\"?>\r\n<PROPERTIES><VALUE name=\"a\" val=\"1\"/",
          zarn::folders::SettingsFile::toText (newerSettings).toStdString() },
        { "Default calibration.klvncal",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KelvaneCalibration version=\"1\" name=\"Default\" cutoffLowHz=\"150\" cutoffHighHz=\"2500\" envLowOct=\"0\" envHighOct=\"1\" accentLowOct=\"0\" accentHighOct=\"2\"/>\r\n",
          "<KelvaneCalibration version=\"1\" name=\"Default\" cutoffLowHz=\"12 k\"",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KelvaneCalibration version=\"2\" name=\"Default\" cutoffLowHz=\"120\" cutoffHighHz=\"3000\" envLowOct=\"0.5\" envHighOct=\"2\" accentLowOct=\"0\" accentHighOct=\"1\" resonanceLaw=\"log\"/>\r\n" },
        { "Shared MIDI mapping.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MappingSetup port=\"\" portName=\"\" channel=\"0\"><MidiMap><Map channel=\"0\" cc=\"74\" target=\"param:cutoff\" name=\"Cutoff\"/></MidiMap></MappingSetup>\r\n",
          "<MappingSetup port=\"\" portName=\"\" channel=\"0\"><MidiMap><Map channel=",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MappingSetup version=\"3\" port=\"\" portName=\"\" channel=\"3\"><MidiMap><Map channel=\"0\" cc=\"71\" target=\"osc:/q\" name=\"Q\"/></MidiMap></MappingSetup>\r\n" },
    };
}

/** The settings folder of one round, made the current one. */
class RoundHome
{
public:
    explicit RoundHome (const juce::File& folder) : home (folder)
    {
        before = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    }
    ~RoundHome()
    {
        ::setenv ("XDG_CONFIG_HOME", before.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File home;
    juce::String before;
};
} // namespace

class SettingsLikeFiles : public MessageSideTest
{
};

TEST_F (SettingsLikeFiles, OneRuleHoldsForEveryStateOfEveryFile)
{
    const auto seed = zarn::test::campaignSeed ("KELVANE_OWN_FILES_SEED", 20260612u);
    juce::Random random ((juce::int64) seed);
    const auto files = keptFiles();
    std::map<std::string, int> seen;

    for (int round = 0; round < 36; ++round)
    {
        const RoundHome roundHome (juce::File ("~").getChildFile ("own files").getChildFile ("round " + juce::String (round)));
        const auto support = zarn::folders::support();
        const auto elsewhere = roundHome.home.getChildFile ("elsewhere");
        const auto nowhere = roundHome.home.getChildFile ("unmounted");
        ASSERT_TRUE (elsewhere.createDirectory().wasOk());
        (void) zarn::folders::takeFileNotices();

        // Every state comes up in the first rounds; random ones after.
        std::vector<State> states;
        std::string trace = "round " + std::to_string (round) + ":";
        for (size_t f = 0; f < files.size(); ++f)
        {
            const auto s = (State) (round < stateCount ? (round + (int) f * 3) % stateCount : random.nextInt (stateCount));
            states.push_back (s);
            trace += std::string (" ") + files[f].name + " " + stateNames[(int) s] + ";";
            ++seen[stateNames[(int) s]];
        }

        std::vector<juce::File> paths, ends;
        std::vector<std::string> linkTexts, before;
        for (size_t f = 0; f < files.size(); ++f)
        {
            const auto& kept = files[f];
            const auto s = states[f];
            const auto path = support.getChildFile (kept.name);
            auto end = path;
            if (linked (s))
            {
                end = (s == State::linkIntoNowhere ? nowhere : elsewhere).getChildFile (kept.name);
                // Relative and absolute links alike.
                const auto absolute = end.getFullPathName().toStdString();
                const auto text = random.nextBool() ? absolute : fs::path (absolute).lexically_relative (support.getFullPathName().toStdString()).string();
                std::error_code error;
                fs::create_symlink (text, path.getFullPathName().toStdString(), error);
                ASSERT_FALSE (error) << error.message();
            }
            const auto& bytes = unreadable (s) ? kept.damaged : newer (s) ? kept.newer
                                                                          : kept.good;
            if (hasBytes (s))
            {
                ASSERT_TRUE (end.replaceWithData (bytes.data(), bytes.size()));
            }
            paths.push_back (path);
            ends.push_back (end);
            linkTexts.push_back (linked (s) ? fs::read_symlink (path.getFullPathName().toStdString()).string() : std::string());
            before.push_back (hasBytes (s) ? bytes : std::string());
        }

        // A folder that may not be written, in some rounds: the links lead
        // out of it, to a folder that may.
        std::unique_ptr<zarn::test::ReadOnlyFolder> readOnly;
        if (round % 4 == 3)
        {
            readOnly = std::make_unique<zarn::test::ReadOnlyFolder> (support);
            if (! readOnly->holds())
            {
                std::cout << readOnly->why() << "; this round's folder may be written\n";
                readOnly.reset();
            }
        }
        if (readOnly != nullptr)
            trace += " in a folder that may not be written";
        SCOPED_TRACE (trace);

        const zarn::Calibration made { 200.0f, 2000.0f + (float) round, 0.0f, 1.0f, 0.0f, 2.0f };
        const auto scale = "Round " + juce::String (round);
        {
            const auto p = makeDriven();
            p->changeUserScales ([&] (std::vector<P::UserScale>& mine)
                                 { mine.push_back ({ scale, 1257 }); });
            (void) p->setCalibration (made, true);
            p->setMidiMap ({ { { 0, 75, "param:decay", "Decay", {}, {} } } }, true);
            p->shareMappingSetup (false);
        }

        const auto notices = zarn::folders::takeFileNotices();
        if (readOnly != nullptr)
            readOnly->release();

        for (size_t f = 0; f < files.size(); ++f)
        {
            const auto& kept = files[f];
            const auto s = states[f];
            const auto& path = paths[f];
            const auto& end = ends[f];
            SCOPED_TRACE (std::string (kept.name) + " " + stateNames[(int) s]);

            // A link is still the link it was.
            if (linked (s))
            {
                EXPECT_TRUE (path.isSymbolicLink());
                std::error_code error;
                EXPECT_EQ (fs::read_symlink (path.getFullPathName().toStdString(), error).string(), linkTexts[f]);
            }

            int toldOfIt = 0;
            for (const auto& n : notices)
                toldOfIt += n.line.contains (path.getFullPathName()) ? 1 : 0;
            const bool inReadOnly = readOnly != nullptr && ! linked (s);
            const bool endWritable = s != State::linkIntoNowhere && ! inReadOnly;

            // A newer version's calibration or mapping is as it was, and told.
            const bool newerFile = newer (s) && f > 0;
            if (newerFile)
            {
                EXPECT_EQ (bytesOf (end), before[f]);
                EXPECT_EQ (toldOfIt, 1);
                continue;
            }

            // What did not read is kept byte for byte: where it was (and
            // told), or beside it.
            if (unreadable (s))
            {
                bool keptIt = bytesOf (end) == before[f];
                for (const auto& aside : end.getParentDirectory().findChildFiles (juce::File::findFiles, false, "* (not read *)*"))
                    keptIt = keptIt || bytesOf (aside) == before[f];
                EXPECT_TRUE (keptIt);
                EXPECT_GE (toldOfIt, 1);
                if (inReadOnly)
                    continue;
            }

            if (! endWritable)
            {
                // Told once, and what was there is as it was.
                EXPECT_EQ (toldOfIt, 1);
                if (hasBytes (s))
                {
                    EXPECT_EQ (bytesOf (end), before[f]);
                }
                else
                {
                    EXPECT_FALSE (end.exists());
                }
                EXPECT_FALSE (nowhere.exists()) << "no folder made at the far end of a link";
                continue;
            }

            // Saved where the path leads.
            ASSERT_TRUE (end.existsAsFile());
            if (f == 0)
            {
                const zarn::folders::SettingsFile settings (path, zarn::folders::settingsOptions ("Kelvane"));
                const auto text = settings.getValue ("userScales");
                const auto read = zarn::userscales::read (text);
                EXPECT_FALSE (read.scales.empty());
                EXPECT_EQ (read.scales.back(), (P::UserScale { scale, 1257 }));
                if (newer (s))
                {
                    // The newer version's scales keep what this one does not know.
                    EXPECT_TRUE (text.contains ("<Scale name=\"Dorian\" mask=\"1709\" colour=\"teal\"/><Folder name=\"Modes\"/><Scale name=\"Micro\" mask=\"8191\" cents=\"0 50\"/>")) << text;
                    EXPECT_TRUE (text.startsWith ("<Scales version=\"2\" order=\"manual\">")) << text;
                }
            }
            else if (f == 1)
            {
                EXPECT_TRUE (zarn::calibration::loadDefault (path) == made);
            }
            else
            {
                const auto setup = P::MappingSetup::fromXmlFile (path);
                ASSERT_TRUE (setup.has_value());
                EXPECT_EQ (setup->bindings.size(), 1u);
            }
            if (! unreadable (s))
            {
                EXPECT_EQ (toldOfIt, 0) << "nothing to tell";
            }
        }

        // No notice twice.
        for (size_t i = 0; i < notices.size(); ++i)
            for (size_t j = i + 1; j < notices.size(); ++j)
                EXPECT_FALSE (notices[i].title == notices[j].title && notices[i].line == notices[j].line) << notices[i].line;
    }

    for (const auto& [state, count] : seen)
        std::cout << state << ": " << count << "\n";
}
