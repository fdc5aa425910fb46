/*
 * Checks the folder and file helpers of zarn::folders on real files: where settings live, the
 * single move out of the old places, replacing a file whole, writing only new files, and the
 * reasons given when a folder cannot be made. The move tests fill old places, run the move and
 * compare both the files and the reported lines, with a flag carrying the once-only rule from call
 * to call. Where a wait is tested, a second process holds the lock. The tests of new files run
 * once for each value of an atomic that makes this file's own renameat2 and link fail on demand.
 */
#include "state/AppFolders.h"

#include "PeerProcess.h"
#include "support/Pump.h"
#include "support/Seed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <unistd.h>

using zarn::folders::MoveSetup;

namespace
{
/** Which ways of renaming without replacing the file system seems to lack,
    for the tests of the ways that remain: the program's calls of renameat2
    and link end here. */
enum class Lacks
{
    nothing,
    renameNoReplace, // renameat2 says EINVAL, as older file systems do
    hardLinks, // and link says EPERM, as FAT and some FUSE mounts do
};
// Atomic because the two functions below can be called from any thread; WriteNew sets it before
// each of its tests and puts it back afterwards.
std::atomic<Lacks> lacks { Lacks::nothing };
} // namespace

// Carries the C library's name and signature, so the program's calls are bound to this definition
// first and can be refused or passed on.
extern "C" int renameat2 (int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept
{
    // hardLinks is refused here as well, so that mode takes away both ways. A rename without flags
    // still goes through in each mode.
    if (lacks.load() != Lacks::nothing && flags != 0)
    {
        errno = EINVAL;
        return -1;
    }
    using Real = int (*) (int, const char*, int, const char*, unsigned int);
    // RTLD_NEXT finds the definition that comes after this one, the C library's; a plain lookup by
    // name could find this function again and recurse without end. The static keeps the result
    // after the first call.
    static const auto real = reinterpret_cast<Real> (::dlsym (RTLD_NEXT, "renameat2"));
    return real (fromDir, from, toDir, to, flags);
}

extern "C" int link (const char* from, const char* to) noexcept
{
    // Under renameNoReplace this still works, which leaves hard links as a way to create a file
    // without replacing one.
    if (lacks.load() == Lacks::hardLinks)
    {
        errno = EPERM;
        return -1;
    }
    using Real = int (*) (const char*, const char*);
    static const auto real = reinterpret_cast<Real> (::dlsym (RTLD_NEXT, "link"));
    return real (from, to);
}

namespace
{
juce::File home()
{
    return juce::File ("~");
}

// Makes missing parent folders first, so a test can name a deep path at once. It returns void
// because ASSERT_TRUE needs that, and a failure there leaves only this helper, not the calling
// test.
void write (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (text));
}

// Every test gets its own old places, support folder and lock, so the tests
// can run side by side in separate processes.
class SettingsMoveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = home().getChildFile ("move").getChildFile (info->name());
        // Both old places hold a file called Kelvane.settings, so the standalone one must arrive
        // as Standalone.settings or the two would collide. Data lies one level inside its own
        // Kelvane folder, which lets the tests see whether the emptied parent goes too.
        setup.from.dataFolder = root.getChildFile ("old/Kelvane/Data");
        setup.from.standaloneSettings = root.getChildFile ("old/.Kelvane/Kelvane.settings");
        setup.supportFolder = root.getChildFile ("config/Orvenel/Kelvane");
        // A lock name is shared between processes, so the process id keeps two runs of the same
        // test from waiting for each other.
        setup.lockName = "Kelvane_test_move_" + juce::String (info->name()) + "_" + juce::String ((int) ::getpid());
    }

    void TearDown() override
    {
        root.deleteRecursively();
        removeLockFile (setup.lockName);
    }

    // Hands over the fixture's own flag, so a second call in one test behaves like a second call
    // in one process, while the next test starts afresh.
    juce::StringArray move()
    {
        return zarn::folders::moveOldFiles (setup, done);
    }

    // Builds the whole reported line, full paths included, so a change in the wording or in either
    // path fails the comparison.
    juce::String moved (const juce::File& from, const juce::File& to) const
    {
        return "Settings moved: " + from.getFullPathName() + " -> " + to.getFullPathName();
    }

    juce::String gone (const juce::File& folder) const
    {
        return "Settings move: the old folder " + folder.getFullPathName() + " was empty and is gone";
    }

    juce::File data (const char* name) const { return setup.from.dataFolder.getChildFile (name); }
    juce::File target (const char* name) const { return setup.supportFolder.getChildFile (name); }

    juce::File root;
    MoveSetup setup;
    // Becomes true once a move has been carried out, even if no file had to move, and stays false
    // when the lock could not be had, so that a later call tries again.
    std::atomic<bool> done { false };
};
} // namespace

TEST (Folders, SupportFolderAndSettingsFilesLiveUnderTheConfigHome)
{
    // The variable belongs to the whole process and other tests read it, so its value is set again
    // at the end.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto configHome = home().getChildFile ("xdg-config");
    ::setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);

    const auto expected = configHome.getChildFile ("Orvenel/Kelvane");
    const auto processorFile = zarn::folders::settingsOptions ("Kelvane").getDefaultFile();
    // This has to come before the first call of support(), which creates the folder; after it, the
    // check could no longer tell who made it.
    EXPECT_FALSE (configHome.exists()) << "naming the settings file creates nothing";

    EXPECT_EQ (zarn::folders::support(), expected);
    EXPECT_TRUE (expected.isDirectory());
    EXPECT_EQ (processorFile, expected.getChildFile ("Kelvane.settings"));
    EXPECT_EQ (zarn::folders::settingsOptions ("Standalone").getDefaultFile(), expected.getChildFile ("Standalone.settings"));

    const auto options = zarn::folders::settingsOptions ("Kelvane");
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    // JUCE saves this many milliseconds after a change, and a null processLock means that it takes
    // no lock between processes around loading and saving.
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.processLock, nullptr);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.commonToAllUsers);

    // Without XDG_CONFIG_HOME, or with a relative one, the default applies.
    ::setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    EXPECT_EQ (zarn::folders::support(), home().getChildFile (".config/Orvenel/Kelvane"));
    ::unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (zarn::folders::support(), home().getChildFile (".config/Orvenel/Kelvane"));

    ::setenv ("XDG_CONFIG_HOME", saved.toRawUTF8(), 1);
    configHome.deleteRecursively();
}

TEST (Folders, OldPlacesAreWhereAnOlderBuildKeptItsSettings)
{
    // The paths are spelled out here because they must go on matching folders already on users'
    // disks; with other names the old settings would not be found.
    const auto old = zarn::folders::oldPlaces();
    EXPECT_EQ (old.dataFolder, home().getChildFile ("Kelvane/Data"));
    EXPECT_EQ (old.standaloneSettings, home().getChildFile (".Kelvane/Kelvane.settings"));
}

TEST_F (SettingsMoveTest, MovesEveryFileOnceAndRemovesTheEmptiedFolders)
{
    write (data ("Kelvane.settings"), "processor");
    write (data ("Default calibration.klvncal"), "calibration");
    write (setup.from.standaloneSettings, "window");

    const auto lines = move();

    EXPECT_EQ (target ("Kelvane.settings").loadFileAsString(), "processor");
    EXPECT_EQ (target ("Default calibration.klvncal").loadFileAsString(), "calibration");
    EXPECT_EQ (target ("Standalone.settings").loadFileAsString(), "window");
    EXPECT_FALSE (setup.from.standaloneSettings.exists());
    EXPECT_FALSE (setup.from.dataFolder.exists());
    EXPECT_FALSE (setup.from.dataFolder.getParentDirectory().exists());

    // Five lines for three files and two folders: Data goes first and then its parent, which is
    // empty only once Data is gone. No line is expected for the .Kelvane folder.
    juce::StringArray expected { moved (data ("Default calibration.klvncal"), target ("Default calibration.klvncal")),
                                 moved (data ("Kelvane.settings"), target ("Kelvane.settings")),
                                 moved (setup.from.standaloneSettings, target ("Standalone.settings")),
                                 gone (setup.from.dataFolder),
                                 gone (setup.from.dataFolder.getParentDirectory()) };
    // The order in which a folder lists its files depends on the file system, so both lists are
    // sorted the same way before they are compared.
    auto sorted = lines;
    sorted.sort (false);
    expected.sort (false);
    EXPECT_EQ (sorted, expected);

    // Once per process: files that turn up later stay where they are.
    write (data ("Kelvane.settings"), "later");
    // The first call set the flag, so this one reports nothing, although write() has just made the
    // old folder again with a file in it.
    EXPECT_TRUE (move().isEmpty());
    EXPECT_EQ (data ("Kelvane.settings").loadFileAsString(), "later");
    EXPECT_EQ (target ("Kelvane.settings").loadFileAsString(), "processor");
}

TEST_F (SettingsMoveTest, KeepsAFileThatIsThereAlreadyAndTheFoldersThatStillHoldTheOldOne)
{
    // The two texts differ so that the checks can tell which file survived on each side.
    write (target ("Kelvane.settings"), "current");
    write (data ("Kelvane.settings"), "older");

    const auto lines = move();

    EXPECT_EQ (target ("Kelvane.settings").loadFileAsString(), "current");
    EXPECT_EQ (data ("Kelvane.settings").loadFileAsString(), "older");
    // Comparing the whole list also shows that no folder was reported as gone: the old file still
    // lies in Data, so neither Data nor its parent may be removed.
    EXPECT_EQ (lines, juce::StringArray ("Settings move: " + target ("Kelvane.settings").getFullPathName() + " is there already; "
                                         + data ("Kelvane.settings").getFullPathName() + " left where it is"));

    // Nothing was moved, yet the move is done for this process.
    EXPECT_TRUE (move().isEmpty());
}

TEST_F (SettingsMoveTest, NeverRemovesAFolderThatStillHoldsAnything)
{
    struct Leftover
    {
        const char* path;
        bool folder;
    };
    // A check for emptiness that skipped hidden entries, counted only files or did not look into
    // subfolders would take Data for empty in at least one of these cases.
    const Leftover leftovers[] = { { ".DS_Store", false }, { ".cache", true }, { "Presets", true }, { "Presets/.keep", false } };

    for (const auto& left : leftovers)
    {
        SCOPED_TRACE (left.path);
        root.deleteRecursively();
        // Without this reset, each turn after the first would find the move already done and
        // return no lines.
        done = false;

        write (data ("Kelvane.settings"), "processor");
        const auto leftover = data (left.path);
        if (left.folder)
            ASSERT_TRUE (leftover.createDirectory().wasOk());
        else
            write (leftover, "the user's");

        const auto lines = move();

        EXPECT_EQ (target ("Kelvane.settings").loadFileAsString(), "processor");
        EXPECT_TRUE (leftover.exists()) << "neither moved nor deleted";
        EXPECT_FALSE (target (left.path).exists());
        EXPECT_TRUE (setup.from.dataFolder.isDirectory());
        // A single line means that the leftover is not mentioned and that no folder is reported as
        // removed.
        EXPECT_EQ (lines, juce::StringArray (moved (data ("Kelvane.settings"), target ("Kelvane.settings"))));
    }
}

TEST_F (SettingsMoveTest, WithNothingToMoveOnlyCreatesTheSupportFolder)
{
    EXPECT_TRUE (move().isEmpty());
    EXPECT_TRUE (setup.supportFolder.isDirectory());
    // The move leaves no marker on disk; that it has run is known only from the flag in memory.
    EXPECT_EQ (setup.supportFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // The old places were never made in this test, and looking for them must not create them.
    EXPECT_FALSE (setup.from.dataFolder.getParentDirectory().exists());
}

TEST_F (SettingsMoveTest, ALockHeldByAnotherProcessStopsTheMoveUntilTheNextCall)
{
    write (data ("Kelvane.settings"), "processor");

    PeerProcess peer;
    ASSERT_TRUE (peer.start ({ "hold", setup.lockName, "30000" }));
    // Waiting for this word makes sure that the peer has the lock before the move is tried;
    // otherwise the move could get there first.
    ASSERT_EQ (peer.readLine(), "held");

    // Shortens the wait for this test; the reported line names 5 s all the same.
    setup.lockWaitMs = 200;
    EXPECT_EQ (move(), juce::StringArray ("Settings move: another Kelvane held the lock for 5 s; not moved this time"));
    EXPECT_FALSE (done);
    EXPECT_TRUE (data ("Kelvane.settings").existsAsFile());
    // The support folder is made only once the lock is held, so a move that gave up leaves no
    // trace.
    EXPECT_FALSE (setup.supportFolder.exists());

    ASSERT_TRUE (peer.process.kill());
    // The system frees the lock when its holder ends, so the test waits for that end before it
    // tries again.
    ASSERT_TRUE (peer.process.waitForProcessToFinish (5000));

    // Looks for one line among several, since the emptied folders are reported too.
    EXPECT_TRUE (move().contains (moved (data ("Kelvane.settings"), target ("Kelvane.settings"))));
    EXPECT_TRUE (done);
}

// The one test of the process-wide entry point: the real lock name, the real
// wait and the process's own once-only flag.
TEST (SettingsMove, WaitsFiveSecondsForTheLockThenMovesAtTheNextCallAndOnlyOnce)
{
    const auto old = zarn::folders::oldPlaces();
    // Works out the path from XDG_CONFIG_HOME, which must be set for this test. Asking support()
    // instead would create the folder.
    const auto supportFile = [] (const char* name) { return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {})).getChildFile ("Orvenel/Kelvane").getChildFile (name); };
    write (old.dataFolder.getChildFile ("Kelvane.settings"), "processor");
    write (old.standaloneSettings, "window");

    {
        // The peer lives only in this block, because the call after it needs the lock to be free.
        PeerProcess peer;
        ASSERT_TRUE (peer.start ({ "hold", "Orvenel_Kelvane_SettingsMove", "30000" }));
        ASSERT_EQ (peer.readLine(), "held");

        const auto start = juce::Time::getMillisecondCounterHiRes();
        zarn::folders::moveOldFiles();
        const auto waited = juce::Time::getMillisecondCounterHiRes() - start;

        // The lower bound leaves 100 ms for timer differences below the 5 s wait; the upper one
        // allows extra time for a busy machine.
        EXPECT_GE (waited, 4900.0);
        EXPECT_LT (waited, 5000.0 + zarn::sim::limitMs (3000.0));
        EXPECT_TRUE (old.dataFolder.getChildFile ("Kelvane.settings").existsAsFile());
        EXPECT_FALSE (supportFile ("Kelvane.settings").exists());
    }

    // The call that timed out left the flag unset, so this one moves the files and sets it for the
    // rest of the process. A second test of this entry point in the same process would find the
    // move already done.
    zarn::folders::moveOldFiles();
    EXPECT_EQ (supportFile ("Kelvane.settings").loadFileAsString(), "processor");
    EXPECT_EQ (supportFile ("Standalone.settings").loadFileAsString(), "window");
    EXPECT_FALSE (old.dataFolder.getParentDirectory().exists());

    write (old.dataFolder.getChildFile ("Kelvane.settings"), "later");
    zarn::folders::moveOldFiles();
    EXPECT_EQ (old.dataFolder.getChildFile ("Kelvane.settings").loadFileAsString(), "later");
    EXPECT_EQ (supportFile ("Kelvane.settings").loadFileAsString(), "processor");
}

TEST (Folders, ReplaceWithTextWritesTheWholeFileOrNothing)
{
    const auto dir = home().getChildFile ("replace");
    const auto file = dir.getChildFile ("a.txt");
    write (file, "before");

    EXPECT_TRUE (zarn::folders::replaceWithText (file, "one\ntwo\r\nthree"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // Line ends are made uniform: the lone \n after "one" becomes \r\n, and the \r\n after "two"
    // stays as it is instead of turning into \r\r\n.
    EXPECT_EQ (bytes.toString(), "one\r\ntwo\r\nthree");

    EXPECT_FALSE (zarn::folders::replaceWithText (dir, "x")) << "a folder in the way";
    EXPECT_TRUE (dir.isDirectory());
    // The one entry is a.txt from the write above.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "no partial file left behind";

    dir.deleteRecursively();
}

// Runs each test under one value of Lacks. TearDown also runs after a failed assertion, so the
// refusals do not reach the tests that follow.
class WriteNew : public ::testing::TestWithParam<Lacks>
{
protected:
    void SetUp() override { lacks = GetParam(); }
    void TearDown() override { lacks = Lacks::nothing; }
};

// The values go from every way working, to no rename without replacing, to no hard links either,
// so the same promises are checked on each way that is left.
INSTANTIATE_TEST_SUITE_P (OnEveryFileSystem,
                          WriteNew,
                          ::testing::Values (Lacks::nothing, Lacks::renameNoReplace, Lacks::hardLinks),
                          [] (const ::testing::TestParamInfo<Lacks>& param) -> std::string
                          {
                              // GoogleTest needs a distinct name of letters, digits or underscores
                              // for each value. Without a default label the compiler can warn when
                              // an enumerator is added here.
                              switch (param.param)
                              {
                                  case Lacks::nothing:
                                      return "WithEveryWay";
                                  case Lacks::renameNoReplace:
                                      return "WithoutRenameNoReplace";
                                  case Lacks::hardLinks:
                                      return "WithoutRenameNoReplaceOrHardLinks";
                              }
                              return "Unknown";
                          });

TEST_P (WriteNew, WritesOnlyWhereNoFileIs)
{
    using zarn::folders::NewFile;
    const auto dir = home().getChildFile ("new");
    // The folder has the same name for all three parameters, so files left by a run that stopped
    // early would make the first write find its name taken.
    dir.deleteRecursively();
    ASSERT_TRUE (dir.createDirectory().wasOk());
    const auto children = [&dir]
    { return dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); };
    // The zero in the middle catches a writer that treats the data as text: it would stop after
    // four of the six bytes.
    const char bytes[] = { 'M', 'T', 'h', 'd', 0, 1 };

    // Nothing there: written whole, and no partial file left beside it.
    const auto fresh = dir.getChildFile ("a.mid");
    EXPECT_EQ (zarn::folders::writeNewWithData (fresh, bytes, sizeof bytes), NewFile::written);
    juce::MemoryBlock back;
    ASSERT_TRUE (fresh.loadFileAsData (back));
    EXPECT_EQ (back, juce::MemoryBlock (bytes, sizeof bytes));
    // A null pointer is accepted when the size is 0, and an empty file is still created.
    EXPECT_EQ (zarn::folders::writeNewWithData (dir.getChildFile ("empty.mid"), nullptr, 0), NewFile::written);
    EXPECT_EQ (dir.getChildFile ("empty.mid").getSize(), 0);

    // A file there (also one just written) is left as it is.
    const auto mine = dir.getChildFile ("mine.mid");
    write (mine, "mine");
    EXPECT_EQ (zarn::folders::writeNewWithData (mine, bytes, sizeof bytes), NewFile::alreadyThere);
    EXPECT_EQ (mine.loadFileAsString(), "mine");
    EXPECT_EQ (zarn::folders::writeNewWithData (fresh, "x", 1), NewFile::alreadyThere);
    // Still six bytes; the refused write would have left one.
    EXPECT_EQ (fresh.getSize(), (juce::int64) sizeof bytes);

    // A link at the name is never written through, dangling or not.
    const auto target = dir.getChildFile ("target.mid");
    const auto link = dir.getChildFile ("link.mid");
    // The target does not exist, so a check that follows links would call the name free, and an
    // ordinary open for writing would create the target.
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    // Either of the other two outcomes will do; what counts is that nothing was written.
    EXPECT_NE (zarn::folders::writeNewWithData (link, bytes, sizeof bytes), NewFile::written);
    EXPECT_FALSE (target.exists()) << "nothing made through the link";
    EXPECT_TRUE (link.isSymbolicLink());

    // A folder in the way, or a folder that cannot be written into: failed,
    // and nothing left behind.
    const auto folder = dir.getChildFile ("folder.mid");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // Counted just before the call, so the check after it does not depend on how many files the
    // steps above have made.
    const auto before = children();
    EXPECT_EQ (zarn::folders::writeNewWithData (folder, bytes, sizeof bytes), NewFile::failed);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (children(), before) << "no partial file left behind";
    // Root may write whatever the folder's mode says, so for root the write would succeed and the
    // expectation would fail.
    if (::geteuid() != 0)
    {
        ASSERT_TRUE (folder.setReadOnly (true));
        EXPECT_EQ (zarn::folders::writeNewWithData (folder.getChildFile ("in.mid"), bytes, sizeof bytes), NewFile::failed);
        folder.setReadOnly (false);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    }
    dir.deleteRecursively();
}

TEST_P (WriteNew, NeverReplacesAFileInRandomFolders)
{
    // Random names, some already there: each write makes exactly the files
    // that were missing, with the new bytes, and leaves every other as it was.
    using zarn::folders::NewFile;
    juce::Random random ((juce::int64) zarn::test::campaignSeed ("KELVANE_NEWFILE_SEED", 20261217u));
    const auto dir = home().getChildFile ("new-random");
    for (int run = 0; run < 20; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));
        dir.deleteRecursively();
        ASSERT_TRUE (dir.createDirectory().wasOk());
        // A model of the folder: each name with the text its file must hold at the end.
        std::map<juce::String, juce::String> expected;
        for (int i = 0; i < 12; ++i)
        {
            // Twelve turns share eight names, f0 to f7, so at least four turns in each run meet a
            // name that is already taken.
            const auto name = "f" + juce::String (random.nextInt (8)) + ".mid";
            const auto text = "run " + juce::String (run) + " write " + juce::String (i);
            // About one turn in three puts a file there by other means, but only under a free
            // name, so that it does not overwrite what an earlier turn left.
            if (random.nextInt (3) == 0 && expected.count (name) == 0)
            {
                write (dir.getChildFile (name), "there " + juce::String (i));
                expected[name] = "there " + juce::String (i);
                continue;
            }
            const auto outcome = zarn::folders::writeNewWithData (dir.getChildFile (name), text.toRawUTF8(), (std::size_t) text.getNumBytesAsUTF8());
            // The expected outcome is worked out before the name is added below; the other way
            // round, each write would count as alreadyThere.
            EXPECT_EQ (outcome, expected.count (name) == 0 ? NewFile::written : NewFile::alreadyThere) << name;
            // emplace keeps an existing entry, the same rule the files follow. If turns 2 and 9
            // both write f3, the model and the file both keep "write 2".
            expected.emplace (name, text);
        }
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), (int) expected.size()) << "no partial file left behind";
        for (const auto& [name, text] : expected)
            EXPECT_EQ (dir.getChildFile (name).loadFileAsString(), text) << name;
    }
    dir.deleteRecursively();
}

TEST (Folders, AFolderThatCannotBeMadeSaysWhy)
{
    const auto root = home().getChildFile ("make");
    root.deleteRecursively();
    const auto deep = root.getChildFile ("a/b/c");

    // An empty text means success, and the two missing parents are made on the way.
    EXPECT_EQ (zarn::folders::makeFolder (deep), "");
    EXPECT_TRUE (deep.isDirectory());
    EXPECT_EQ (zarn::folders::makeFolder (deep), "") << "already there";

    // A file where the folder, or one of its parents, should be.
    const auto file = root.getChildFile ("file");
    write (file, "x");
    EXPECT_EQ (zarn::folders::makeFolder (file), "could not make the folder " + file.getFullPathName() + " (" + file.getFullPathName() + " is a file, not a folder)");
    const auto under = file.getChildFile ("x/y");
    // The reason names the part of the path that is in the way, here two levels above the folder
    // asked for, since neither x nor y exists.
    EXPECT_EQ (zarn::folders::makeFolder (under), "could not make the folder " + under.getFullPathName() + " (" + file.getFullPathName() + " is a file, not a folder)");

    // A parent the user may not write into (root may write anywhere).
    if (::geteuid() != 0)
    {
        const auto locked = root.getChildFile ("locked");
        ASSERT_TRUE (locked.createDirectory().wasOk());
        ASSERT_TRUE (locked.setReadOnly (true));
        // The text names the folder that was asked for, not the locked parent, and gives the
        // system's reason in brackets.
        EXPECT_EQ (zarn::folders::makeFolder (locked.getChildFile ("in")), "could not make the folder " + locked.getChildFile ("in").getFullPathName() + " (permission denied)");
        locked.setReadOnly (false);
    }
    root.deleteRecursively();
}
