// The built orvex on input as users bring it: lists made by other tools,
// names a list form cannot carry, first-time layouts, descriptors in odd
// places. Each row is one case that once lost or withheld data; it sets up
// fresh trees, runs orvex as a user would and checks what is on disk after.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "orvex_run.h"
#include "support/temp_dir.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// One row's temporary world: a master and a target tree side by side.
struct World {
  // One directory holds both trees and also the files a row needs outside them, such as change
  // sets and the marker of a started command.
  ScopedTempDir Dir;
  std::string M() const { return Dir / "master"; }
  std::string T() const { return Dir / "target"; }
  // The job file lies inside the target tree, so comparisons of the target have to skip "job.ini".
  // Rows that need the target absent write their job directly under Dir instead.
  std::string Ini() const { return T() + "/job.ini"; }

  // Both roots are made even for empty maps, so a row can name a target that exists but holds
  // nothing. Keys may contain folders, as in "sub/b.txt".
  void Make(const Files& Master, const Files& Target = {}) const {
    fs::create_directories(M());
    fs::create_directories(T());
    for (auto& [k, v] : Master) WriteFile(M() + "/" + k, v);
    for (auto& [k, v] : Target) WriteFile(T() + "/" + k, v);
  }
  // Every regular file below Root but those named in Skip.
  static Files Tree(const std::string& Root, const std::vector<std::string>& Skip = {}) {
    Files files;
    // A missing root reads as an empty tree, so a target that was never made shows up as a failed
    // comparison and not as an exception from the iterator.
    if (!fs::exists(Root)) return files;
    for (auto& e : fs::recursive_directory_iterator(Root)) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), Root).string();
      // Skip is matched against the whole relative path: "job.ini" leaves out the one at the root,
      // while "sub/job.ini" would still be reported.
      if (std::find(Skip.begin(), Skip.end(), rel) == Skip.end()) files[rel] = ReadFile(e.path());
    }
    return files;
  }
  int Shell(const std::string& Command) const {
    // The result is the raw status from system(), not an exit code. It is compared with 0, which
    // means that cd and the command both succeeded.
    return std::system(("cd '" + Dir.Path().string() + "' && " + Command).c_str());
  }
};

// The test calls Setup, runs orvex with the arguments it returns, compares the exit code with Exit
// and then hands the same world to Check. Setup may itself run orvex to prepare a state.
struct Row {
  const char* Name;
  // Builds the world and returns the arguments of the run.
  std::function<std::vector<std::string>(World&)> Setup;
  int Exit;
  std::function<void(World&, const RunResult&)> Check;
};

// Serves as master, as target and as expected result, with one file at each of three depths.
const Files kTree = {{"a.txt", "abc"}, {"sub/b.txt", "bee"}, {"sub/deep/c.txt", "sea"}};

const Row kRows[] = {
    {"a master list written by find . -exec md5sum names the same files",
     [](World& W) -> std::vector<std::string> {
       W.Make(kTree, kTree);
       // find prints names as "./a.txt", the form under test. The list is written outside the
       // master and moved in afterwards, because the shell creates the output file before find
       // starts and find would otherwise list it too.
       EXPECT_EQ(
           W.Shell(
               "cd master && find . -type f -exec md5sum {} + > ../list.md5 && mv ../list.md5 FileList.md5"),
           0);
       WriteFile(W.Ini(), "[source]\r\nmaster=" + W.M() + "\r\nlist=FileList.md5\r\n");
       return {W.Ini(), "sync"};
     },
     0,
     [](World& W, const RunResult& R) {
       EXPECT_EQ(World::Tree(W.T(), {"job.ini", "FileList.md5"}), kTree) << "an equal target is unchanged";
       EXPECT_NE(R.Out.find("Изменений не обнаружено"), std::string::npos) << R.Out;
       EXPECT_EQ(ReadFile(W.Ini()).find("del="), std::string::npos) << "nothing was moved aside";
     }},
    {"a name the MD5 form cannot carry is left out with a warning, and the rest is copied",
     [](World& W) -> std::vector<std::string> {
       // The name that cannot be carried starts with a space. The two others, one of them in a
       // folder, show that the sync goes on past it.
       W.Make({{" lead.txt", "1"}, {"a.txt", "2"}, {"z/z.txt", "3"}});
       WriteFile(W.Ini(), "[source]\r\nmaster=" + W.M() + "\r\nlist=FileList.md5\r\n");
       return {W.Ini(), "sync"};
     },
     0,
     [](World& W, const RunResult& R) {
       EXPECT_EQ(World::Tree(W.T(), {"job.ini", "FileList.md5"}), (Files{{"a.txt", "2"}, {"z/z.txt", "3"}}));
       EXPECT_NE(R.Err.find("Файл \"" + W.M() + "/ lead.txt\" пропущен: "), std::string::npos) << R.Err;
       EXPECT_NE(R.Err.find("Пропущено имен, которые нельзя записать в список: 1"), std::string::npos)
           << R.Err;
       // A second run meets the list and target the first one left; the skipped name must not turn
       // it into a failure.
       RunResult again = RunOrvex({W.Ini(), "sync"});
       EXPECT_EQ(again.Exit, 0) << again.Err;
     }},
    {"a name the SFV form cannot carry, at any depth, is left out with a warning",
     [](World& W) -> std::vector<std::string> {
       // Two names are unfit for different reasons: one ends in a space, one level down, and one
       // starts with the semicolon that opens an SFV comment. Hence the count of 2 in the check.
       W.Make({{"sub/tail.txt ", "1"}, {"sub/z.txt", "2"}, {";semi", "3"}});
       WriteFile(W.Ini(), "[source]\r\nmaster=" + W.M() + "\r\nlist=FileList.sfv\r\n");
       return {W.Ini(), "sync"};
     },
     0,
     [](World& W, const RunResult& R) {
       EXPECT_EQ(World::Tree(W.T(), {"job.ini", "FileList.sfv"}), (Files{{"sub/z.txt", "2"}}));
       EXPECT_NE(R.Err.find(W.M() + "/sub/tail.txt \" пропущен: "), std::string::npos) << R.Err;
       EXPECT_NE(R.Err.find(W.M() + "/;semi\" пропущен: "), std::string::npos) << R.Err;
       EXPECT_NE(R.Err.find("Пропущено имен, которые нельзя записать в список: 2"), std::string::npos)
           << R.Err;
     }},
    {"an .sfv descriptor in its target keeps its settings at its first clean sync",
     [](World& W) -> std::vector<std::string> {
       W.Make({{"a.txt", "1"}}, {{"logs/keep.log", "mine"}});
       // The settings are written as SFV comment lines, so this one file is both the job and the
       // list. The check therefore looks for the settings and for the entry of a.txt in the same
       // text.
       WriteFile(W.T() + "/job.sfv", "; $master=" + W.M() + "\r\n; $exdir=logs\r\n; $error=0\r\n");
       return {W.T() + "/job.sfv", "sync"};
     },
     0,
     [](World& W, const RunResult&) {
       std::string sfv = ReadFile(W.T() + "/job.sfv");
       EXPECT_NE(sfv.find("; $exdir=logs\r\n"), std::string::npos) << sfv;
       EXPECT_NE(sfv.find("; $error=0\r\n"), std::string::npos) << sfv;
       EXPECT_NE(sfv.find("a.txt "), std::string::npos) << sfv;
       WriteFile(W.M() + "/b.txt", "2");  // the next run scans the target again
       RunResult again = RunOrvex({W.T() + "/job.sfv", "sync", "-listlive", "0"});
       EXPECT_EQ(again.Exit, 0) << again.Err;
       EXPECT_EQ(ReadFile(W.T() + "/logs/keep.log"), "mine") << "exdir still protects it";
     }},
    {"resume -diff with a file that is no change list keeps it and its .list",
     [](World& W) -> std::vector<std::string> {
       W.Make({{"a.txt", "1"}});
       WriteFile(W.Ini(), "[source]\r\nmaster=" + W.M() + "\r\n");
       // The first character, "p", is what orvex is expected to reject as an operation symbol. A
       // real change set starts its lines with one, as "+a.txt" does in the next rows.
       WriteFile(W.Dir / "notes.txt", "plain notes\r\n");
       WriteFile(W.Dir / "notes.list", "precious\r\n");
       return {W.Ini(), "resume", "-diff", W.Dir / "notes.txt"};
     },
     1,
     [](World& W, const RunResult& R) {
       EXPECT_NE(R.Err.find("Не известный символ файловой операции: p"), std::string::npos) << R.Err;
       EXPECT_EQ(ReadFile(W.Dir / "notes.txt"), "plain notes\r\n");
       EXPECT_EQ(ReadFile(W.Dir / "notes.list"), "precious\r\n");
     }},
    {"resume that fails before its first file operation keeps the change set",
     [](World& W) -> std::vector<std::string> {
       W.Make({{"a.txt", "1"}});
       // The / binds tighter than +, so the path is joined before the text around it. "gone" is
       // never created, which makes the run fail before it can copy anything.
       WriteFile(W.Ini(), "[source]\r\nmaster=" + W.Dir / "gone" + "\r\n");
       WriteFile(W.Dir / "set.diff", "+a.txt\r\n");
       WriteFile(W.Dir / "set.list", "");
       return {W.Ini(), "resume", "-diff", W.Dir / "set.diff"};
     },
     1,
     [](World& W, const RunResult&) {
       EXPECT_TRUE(fs::exists(W.Dir / "set.diff"));
       EXPECT_TRUE(fs::exists(W.Dir / "set.list"));
     }},
    {"resume into a target that does not exist yet creates it and commits the list",
     [](World& W) -> std::vector<std::string> {
       W.Make({{"a.txt", "abc"}});
       // Make has created the target, so it is removed again; with dir= pointing at "new" below
       // it, two levels are missing. The job file must then lie outside the target.
       fs::remove_all(W.T());
       WriteFile(W.Dir / "job.ini",
                 "[source]\r\nmaster=" + W.M() + "\r\ndir=" + W.T() + "/new\r\nlist=FileList.md5\r\n");
       WriteFile(W.Dir / "set.diff", "+a.txt\r\n");
       // This is the MD5 digest of "abc", the content of a.txt in the master, so the list entry
       // agrees with the file to be copied.
       WriteFile(W.Dir / "set.list", "900150983CD24FB0D6963F7D28E17F72 *a.txt\r\n");
       return {W.Dir / "job.ini", "resume", "-diff", W.Dir / "set.diff"};
     },
     0,
     [](World& W, const RunResult&) {
       // Nothing is skipped here, so a leftover such as a stale-list marker would fail the
       // comparison as well.
       EXPECT_EQ(World::Tree(W.T() + "/new"),
                 (Files{{"a.txt", "abc"}, {"FileList.md5", "900150983CD24FB0D6963F7D28E17F72 *a.txt\r\n"}}));
       EXPECT_FALSE(fs::exists(W.Dir / "set.diff"));
     }},
    {"a list name with a directory part lies in the target, whatever the current directory",
     [](World& W) -> std::vector<std::string> {
       // An equal target: the first run writes the list, into a folder not there yet.
       W.Make({{"a.txt", "abc"}}, {{"a.txt", "abc"}});
       WriteFile(W.Ini(), "[source]\r\nmaster=" + W.M() + "\r\nlist=lists/files.md5\r\n");
       return {W.Ini(), "sync"};
     },
     0,
     [](World& W, const RunResult&) {
       EXPECT_EQ(ReadFile(W.T() + "/lists/files.md5"), "900150983CD24FB0D6963F7D28E17F72 *a.txt\r\n");
       EXPECT_EQ(ReadFile(W.T() + "/a.txt"), "abc");
     }},
    {"with listlive=0 a clean sync leaves no stale-list marker",
     [](World& W) -> std::vector<std::string> {
       W.Make({{"a.txt", "abc"}, {"b.txt", "new"}}, {{"a.txt", "abc"}});
       WriteFile(W.Ini(), "[source]\r\nmaster=" + W.M() + "\r\nlist=FileList.md5\r\nlistlive=0\r\n");
       // The build gives the target a list before the sync under test starts, leaving b.txt as the
       // one file to add.
       EXPECT_EQ(RunOrvex({W.Ini(), "build"}).Exit, 0);
       return {W.Ini(), "sync"};
     },
     0,
     [](World& W, const RunResult&) {
       // Shows that the sync did change the target, so the missing marker below is not just the
       // result of a run with nothing to do.
       EXPECT_EQ(ReadFile(W.T() + "/b.txt"), "new");
       EXPECT_FALSE(fs::exists(W.T() + "/FileList.md5.dirty"));
     }},
    {"a line [] inside [source] ends nothing",
     [](World& W) -> std::vector<std::string> {
       W.Make({{"a.txt", "abc"}});
       // Were "[]" taken as a new section, the master= line after it would no longer belong to
       // [source] and the sync would have no master.
       WriteFile(W.Ini(), "[source]\r\n[]\r\nmaster=" + W.M() + "\r\n");
       return {W.Ini(), "sync"};
     },
     0, [](World& W, const RunResult&) { EXPECT_EQ(ReadFile(W.T() + "/a.txt"), "abc"); }},
    {"policy 0 with failed operations still starts the follow-up, and the exit code says so",
     [](World& W) -> std::vector<std::string> {
       // A directory stands where the master has a file, holding a file the
       // filter excludes: that add fails.
       W.Make({{"x", "file"}, {"a.txt", "abc"}}, {{"x/inner/deep.keep", "in the way"}});
       WriteFile(W.Ini(), "[source]\r\nmaster=" + W.M() + "\r\nerror=0\r\nexmask=*.keep\r\n");
       return {W.Ini(), "sync", "-run", "touch " + W.Dir / "started"};
     },
     3,
     [](World& W, const RunResult&) {
       EXPECT_EQ(ReadFile(W.T() + "/a.txt"), "abc");
       bool started = false;
       // The follow-up command may finish after orvex has exited, so its file is polled for: 500
       // waits of 10 ms, about 5 seconds at most.
       for (int i = 0; i < 500 && !(started = fs::exists(W.Dir / "started")); ++i) usleep(10000);
       EXPECT_TRUE(started);
     }},
};

TEST(RealInputE2E, EachCaseEndsWithItsDataKept) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.Name);
    // A new world for each row keeps one row's files from reaching the next. The checks are
    // EXPECTs, so a failing row does not stop those after it, and Check runs even when the exit
    // code is wrong.
    World world;
    std::vector<std::string> args = row.Setup(world);
    RunResult r = RunOrvex(args);
    EXPECT_EQ(r.Exit, row.Exit) << r.Err;
    row.Check(world, r);
  }
}

// The copy of the program that a self-replacing sync moved aside goes at the
// next start, whatever that start does.
TEST(RealInputE2E, TheProgramsBackupGoesAtEveryStart) {
  const std::vector<std::vector<std::string>> starts = {{}, {"true", "run"}, {"/nonexistent.ini", "check"}};
  for (const auto& args : starts) {
    SCOPED_TRACE(args.empty() ? "no command" : args[1]);
    World world;
    std::string program = world.Dir / "bin/orvex";
    // A private copy is run so that the ".bak" file can be placed beside the running program
    // without touching the build's own folder.
    WriteFile(program, ReadFile(ORVEX_BIN));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    WriteFile(program + ".bak", "the old program");
    RunResult r = RunProgram(program, args);
    // 127 is what RunProgram's child returns when execv fails. Other codes are accepted, since
    // these starts differ in how they end.
    EXPECT_NE(r.Exit, 127) << r.Err;
    EXPECT_FALSE(fs::exists(program + ".bak"));
  }
}

// A failed batch run logs its error before the job goes (and saves its
// descriptor), as a run that fails at start-up does.
TEST(RealInputE2E, TheErrorOfAFailedRunIsLoggedBeforeTheDescriptorIsSaved) {
  World world;
  world.Make({{"a.txt", "abc"}});
  std::string log = world.Dir / "orvex.log";
  WriteFile(world.Dir / "config/Dalvere/orvex.ini", "[dvLog]\r\nfile=" + log + "\r\nlevel=4\r\n");
  WriteFile(world.Ini(), "[source]\r\nmaster=" + world.Dir / "gone" + "\r\n");
  const char* old = getenv("XDG_CONFIG_HOME");
  // The value is copied because setenv may invalidate the pointer from getenv. After that, old
  // serves just to tell whether the variable was set.
  std::string saved = old ? old : "";
  // RunOrvex passes no settings of its own, so the variable is set in the test process and
  // inherited by the child. It is put back before the first assertion, so that a failure cannot
  // leave it changed for later tests.
  setenv("XDG_CONFIG_HOME", (world.Dir / "config").c_str(), 1);
  RunResult r = RunOrvex({world.Ini(), "sync", "-error", "0"});  // the option makes the job save
  if (old)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(r.Exit, 1);
  std::string text = ReadFile(log);
  std::size_t error = text.find("ERROR: "), save = text.find("Настройки сохранены в ");
  ASSERT_NE(error, std::string::npos) << text;
  // Needed before the comparison: npos is the largest size_t, so a missing save line would let the
  // order check pass.
  ASSERT_NE(save, std::string::npos) << text;
  EXPECT_LT(error, save) << text;
}

// On a file system out of inodes the user reads the real cause, not "No
// such file or directory" from a step that assumed the directory was made.
TEST(RealInputE2E, AFailedMkdirReportsItsRealCause) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  World world;
  world.Make({{"d1/d2/d3/d4/d5/f.txt", "x"}});
  // Five nested directories cannot fit into four inodes, so creating them must fail part of the
  // way down. The mount covers the target folder that Make has just created.
  if (mount("tmpfs", world.T().c_str(), "tmpfs", 0, "size=256k,nr_inodes=4") != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here: " << strerror(errno);
  // Unmounts on any way out of the test. It is declared after world and so destroyed first, which
  // frees the folder before the temporary directory goes; MNT_DETACH works even if something still
  // uses the mount.
  struct Unmount {
    std::string Path;
    ~Unmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{world.T()};
  // The job lies outside the mount, so it takes none of the few inodes there.
  WriteFile(world.Dir / "job.ini",
            "[source]\r\nmaster=" + world.M() + "\r\ndir=" + world.T() + "\r\nlist=FileList.md5\r\n");
  RunResult r = RunOrvex({world.Dir / "job.ini", "sync"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find(strerror(ENOSPC)), std::string::npos) << r.Err;
  // ENOENT would be the follow-on error of using a directory whose creation had failed, so its
  // text must not appear at all.
  EXPECT_EQ(r.Err.find(strerror(ENOENT)), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace orvex::test
