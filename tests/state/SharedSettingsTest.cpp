#include "state/AppFolders.h"
#include "state/SharedSettings.h"

#include "PeerProcess.h"
#include "support/Pump.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

using namespace zarn::folders;

namespace
{
class SharedSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = juce::File ("~").getChildFile ("shared").getChildFile (info->name());
        file = folder.getChildFile ("Kelvane.settings");
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        removeLockFile (settingsLockName (file));
    }

    // One instance's view of the file, as a processor opens it.
    std::unique_ptr<SettingsFile> open() const
    {
        return std::make_unique<SettingsFile> (file, settingsOptions ("Kelvane"));
    }

    // What the file itself holds now.
    juce::StringPairArray onDisk() const
    {
        return open()->getAllProperties();
    }

    juce::File folder, file;
};
} // namespace

TEST_F (SharedSettingsTest, InstancesInOneProcessKeepEachOthersChanges)
{
    auto first = open();
    auto second = open();

    EXPECT_TRUE (setSetting (*first, "panelColour", "FF102030"));
    EXPECT_TRUE (setSetting (*second, "askUnsetScale", false));
    EXPECT_TRUE (setSetting (*first, "learnIgnoresNotes", true));

    auto disk = onDisk();
    EXPECT_EQ (disk["panelColour"], "FF102030");
    EXPECT_EQ (disk["askUnsetScale"], "0");
    EXPECT_EQ (disk["learnIgnoresNotes"], "1");
    EXPECT_EQ (first->getValue ("askUnsetScale"), "0") << "a write reads the others' changes first";

    // A key one instance removes stays removed when another writes later.
    EXPECT_TRUE (writeSettings (*first, [] (SettingsFile& s) { s.removeValue ("panelColour"); }));
    EXPECT_TRUE (setSetting (*second, "synthOrMidiExclusive", true));
    disk = onDisk();
    EXPECT_FALSE (disk.containsKey ("panelColour"));
    EXPECT_EQ (disk.size(), 3);

    EXPECT_TRUE (setSetting (*first, "mappingShareChoice", 2));
    EXPECT_TRUE (reloadSettings (*second));
    EXPECT_EQ (second->getIntValue ("mappingShareChoice"), 2);
}

TEST_F (SharedSettingsTest, WritersInOtherProcessesLoseNothing)
{
    constexpr int peers = 3;
    constexpr int each = 25;

    std::vector<std::unique_ptr<PeerProcess>> running;
    for (int p = 0; p < peers; ++p)
    {
        running.push_back (std::make_unique<PeerProcess>());
        ASSERT_TRUE (running.back()->start ({ "set", file.getFullPathName(), "peer" + juce::String (p) + "_", juce::String (each) }));
    }

    auto mine = open();
    for (int i = 0; i < each; ++i)
        ASSERT_TRUE (setSetting (*mine, "mine_" + juce::String (i), i));

    for (auto& peer : running)
    {
        EXPECT_EQ (peer->readLine(), "done");
        EXPECT_TRUE (peer->process.waitForProcessToFinish (30000));
    }

    const auto disk = onDisk();
    EXPECT_EQ (disk.size(), (peers + 1) * each);
    for (int i = 0; i < each; ++i)
    {
        EXPECT_EQ (disk["mine_" + juce::String (i)], juce::String (i));
        for (int p = 0; p < peers; ++p)
            EXPECT_EQ (disk["peer" + juce::String (p) + "_" + juce::String (i)], juce::String (i));
    }
}

TEST_F (SharedSettingsTest, WritersInTwoPluginBinariesOfOneProcessLoseNothing)
{
    // A host that loads the LV2 and the VST3 holds two copies of the
    // program's code, which share no memory; here two copies of a module
    // with the writer (tests/peer/PeerModule.cpp) write at once, each on a
    // thread of its own, as many values as the seed gives each. (One file
    // would load once: each copy has its own.)
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_BINARIES_SEED", 20260530u));
    const std::array<int, 2> counts { 30 + random.nextInt (60), 30 + random.nextInt (60) };
    using Set = int (*) (const char*, const char*, int);

    ASSERT_TRUE (folder.createDirectory().wasOk());
    std::array<Set, 2> sets {};
    for (std::size_t copy = 0; copy < sets.size(); ++copy)
    {
        const auto module = folder.getChildFile ("writer" + juce::String ((int) copy) + ".so");
        ASSERT_TRUE (juce::File (KELVANE_TEST_PEER_MODULE).copyFileTo (module));
        // Left loaded to the end of the process, as hosts leave plug-in binaries.
        auto* handle = dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        sets[copy] = reinterpret_cast<Set> (dlsym (handle, "kelvanePeerSet"));
        ASSERT_NE (sets[copy], nullptr);
    }
    ASSERT_NE ((void*) sets[0], (void*) sets[1]) << "the two copies must be two binaries";

    const auto path = file.getFullPathName().toStdString();
    std::array<int, 2> results { -1, -1 };
    std::vector<std::thread> writers;
    for (std::size_t copy = 0; copy < sets.size(); ++copy)
    {
        const auto prefix = "binary" + std::to_string (copy) + "_";
        writers.emplace_back ([&results, &sets, &path, &counts, copy, prefix]
                              { results[copy] = sets[copy] (path.c_str(), prefix.c_str(), counts[copy]); });
    }
    for (auto& writer : writers)
        writer.join();

    EXPECT_EQ (results[0], 0);
    EXPECT_EQ (results[1], 0);
    const auto disk = onDisk();
    int lost = 0;
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < counts[(std::size_t) copy]; ++i)
            if (disk["binary" + juce::String (copy) + "_" + juce::String (i)] != juce::String (i))
                ++lost;
    EXPECT_EQ (lost, 0) << "changes lost of " << counts[0] + counts[1];
    EXPECT_EQ (disk.size(), counts[0] + counts[1]);
}

TEST_F (SharedSettingsTest, AWriteWaitsWhileAnotherProcessHoldsTheFile)
{
    auto mine = open();
    ASSERT_TRUE (setSetting (*mine, "showTooltips", true));

    // Held for 600 ms (longer on a busy machine, which may keep this test
    // from starting its watch a while after the peer took the lock).
    PeerProcess peer;
    ASSERT_TRUE (peer.start ({ "hold", settingsLockName (file), juce::String ((int) zarn::sim::limitMs (600.0)) }));
    ASSERT_EQ (peer.readLine(), "held");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (setSetting (*mine, "showTooltips", false));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 400.0);
    EXPECT_EQ (onDisk()["showTooltips"], "0");
}

TEST_F (SharedSettingsTest, AnUnreadableFileKeepsTheValuesInMemory)
{
    auto mine = open();
    ASSERT_TRUE (setSetting (*mine, "userScales", "<Scales/>"));

    ASSERT_TRUE (file.replaceWithText ("this is not a settings file"));
    EXPECT_FALSE (reloadSettings (*mine));
    EXPECT_EQ (mine->getValue ("userScales"), "<Scales/>");

    // The next change writes what this instance knows, with the change.
    EXPECT_TRUE (setSetting (*mine, "askUnsetScale", true));
    const auto disk = onDisk();
    EXPECT_EQ (disk["userScales"], "<Scales/>");
    EXPECT_EQ (disk["askUnsetScale"], "1");
}

namespace
{
/** What may stand at the lock file's place in the folder every user writes
    into, put there by someone else. */
enum class Planted
{
    nothing,
    ownFile, // a lock file this user made earlier
    linkToNewFile, // a link to a file of this user's that is not there yet
    linkToOwnFile, // a link to a file of this user's
    folder,
    pipe,
    unwritableFolder, // the shared folder cannot be written into
};

const char* nameOf (Planted p)
{
    switch (p)
    {
        case Planted::nothing:
            return "nothing";
        case Planted::ownFile:
            return "a lock file of this user's";
        case Planted::linkToNewFile:
            return "a link to a file not there yet";
        case Planted::linkToOwnFile:
            return "a link to a file of this user's";
        case Planted::folder:
            return "a folder";
        case Planted::pipe:
            return "a named pipe";
        case Planted::unwritableFolder:
            return "a shared folder that cannot be written into";
    }
    return "";
}

/** Whether another open of `file` can lock it now (nobody holds it). */
bool lockableByAnother (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const bool locked = ::fcntl (descriptor, F_OFD_SETLK, &whole) == 0;
    ::close (descriptor);
    return locked;
}
} // namespace

TEST_F (SharedSettingsTest, AWritersTurnNeverOpensWhatAnotherUserPutInTheSharedFolder)
{
    // The lock files' folder is every user's: what stands at the lock file's
    // place there may be another user's link to a file of this user's (the
    // turn must neither make it nor lock it), a folder, a pipe; the folder
    // may not be writable at all. The turn is then taken beside the settings
    // file, and still excludes every other writer; the settings are written.
    const auto shared = folder.getChildFile ("shared lock files");
    const auto victim = folder.getChildFile ("victim").getChildFile ("precious.txt");
    const auto place = shared.getChildFile (settingsLockName (file));
    const auto beside = folder.getChildFile (".Kelvane.settings.lock");

    const auto plant = [&] (Planted what)
    {
        shared.setReadOnly (false);
        folder.deleteRecursively();
        ASSERT_TRUE (shared.createDirectory().wasOk());
        ASSERT_TRUE (victim.getParentDirectory().createDirectory().wasOk());
        switch (what)
        {
            case Planted::nothing:
                break;
            case Planted::ownFile:
                ASSERT_TRUE (place.create().wasOk());
                break;
            case Planted::linkToOwnFile:
                ASSERT_TRUE (victim.replaceWithText ("keep me"));
                [[fallthrough]];
            case Planted::linkToNewFile:
                ASSERT_EQ (::symlink (victim.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
                break;
            case Planted::folder:
                ASSERT_TRUE (place.createDirectory().wasOk());
                break;
            case Planted::pipe:
                ASSERT_EQ (::mkfifo (place.getFullPathName().toRawUTF8(), 0600), 0);
                break;
            case Planted::unwritableFolder:
                ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0555), 0);
                break;
        }
    };

    const auto check = [&] (Planted what)
    {
        SCOPED_TRACE (nameOf (what));
        const bool usesShared = what == Planted::nothing || what == Planted::ownFile;
        {
            const SettingsWriterTurn first (file, 0, shared);
            ASSERT_TRUE (first.isHeld());
            EXPECT_EQ (first.lockFile().getFullPathName(), (usesShared ? place : beside).getFullPathName());

            // While it is held, another writer waits.
            const SettingsWriterTurn second (file, 0, shared);
            EXPECT_EQ (second.outcome(), SettingsWriterTurn::Outcome::busy);
            EXPECT_EQ (second.lockFile().getFullPathName(), first.lockFile().getFullPathName());

            if (what == Planted::linkToNewFile)
            {
                EXPECT_FALSE (victim.exists()) << "the turn made a file through another user's link";
            }
            if (what == Planted::linkToOwnFile)
            {
                EXPECT_EQ (victim.loadFileAsString(), "keep me");
                EXPECT_TRUE (lockableByAnother (victim)) << "the turn locked a file through another user's link";
            }
        }
        EXPECT_TRUE (SettingsWriterTurn (file, 0, shared).isHeld()) << "the turn ended with its object";
    };

    // Every case once, then a random run of them, one after another.
    const Planted all[] = { Planted::nothing, Planted::ownFile, Planted::linkToNewFile, Planted::linkToOwnFile, Planted::folder, Planted::pipe, Planted::unwritableFolder };
    std::vector<Planted> order (std::begin (all), std::end (all));
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_LOCK_PLACE_SEED", 20261217u));
    for (int i = 0; i < 40; ++i)
        order.push_back (all[(size_t) random.nextInt ((int) std::size (all))]);

    // A user who may write anywhere (root) cannot be kept out of a folder.
    const bool privileged = ::geteuid() == 0;
    for (const auto what : order)
    {
        if (what == Planted::unwritableFolder && privileged)
            continue;
        plant (what);
        check (what);
    }
    shared.setReadOnly (false);
}
