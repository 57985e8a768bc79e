// The built programs as an administrator's script sees them: --help and
// --version, refused GNU-style options, every exit code, result lines on a
// pipe and -quiet, and the dry run "prepare -diff -".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "orvex_run.h"
#include "support/temp_dir.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

// Builds the trees that the table rows run the programs on. The members are public because the
// rows' callbacks and NothingWritten reach them through a reference to this class.
class CommandLineE2E : public ::testing::Test {
 public:
  std::string M() const { return Dir / "master"; }
  std::string T() const { return Dir / "target"; }
  std::string Ini() const { return T() + "/job.ini"; }

  // A master with a.txt, an empty target and a descriptor between them.
  void MakeJob(const std::string& Extra = "") {
    fs::create_directories(T());
    WriteFile(M() + "/a.txt", "abc");
    // Extra lands at the end of the [source] section, so it must consist of whole lines, each with
    // its own CRLF.
    WriteFile(Ini(), "[source]\r\nmaster=" + M() + "\r\nlist=FileList.md5\r\n" + Extra);
  }
  // "x" is a file in the master and in the target a directory holding a file
  // the filter excludes, so that copying it fails while a.txt is copied.
  void MakeFailingJob() {
    // The excluded inner.keep keeps the directory x in place even once x/inner is deleted, so the
    // file x cannot take its name. "error=0" lets the run go on past that failure.
    MakeJob("error=0\r\nexmask=*.keep\r\n");
    WriteFile(M() + "/x", "file");
    WriteFile(T() + "/x/inner", "dir");
    WriteFile(T() + "/x/inner.keep", "the user's own");
  }
  // A target equal to its master, with its list built.
  void MakeEqualJob() {
    MakeJob();
    WriteFile(T() + "/a.txt", "abc");
    // A failed ASSERT leaves only this helper, not the test; the loop over the rows looks for it
    // after Setup.
    ASSERT_EQ(RunOrvex({Ini(), "build"}).Exit, 0);
  }
  // Puts the descriptor's path in front, where the client expects it before the command.
  std::vector<std::string> Job(std::vector<std::string> Args) {
    Args.insert(Args.begin(), Ini());
    return Args;
  }

  ScopedTempDir Dir;
};

// One run of a program and what it must give. Rows are filled in by position, so the fields with
// defaults can be left off at the end; a row that names a Program but has no Check passes nullptr
// in between.
struct Row {
  std::string Name;
  // Makes the trees and returns the arguments of the program.
  std::function<std::vector<std::string>(CommandLineE2E&)> Setup;
  int Exit;
  std::string Out;  // a piece the standard output holds; "" for none at all
  std::string Err;  // a piece the standard error holds; "" for none at all
  // Further checks after the run.
  std::function<void(CommandLineE2E&)> Check = nullptr;
  std::string Program = ORVEX_BIN;
};

// Holds only for a job from MakeJob without Extra, since the descriptor is compared as a whole
// text.
void NothingWritten(CommandLineE2E& F, const std::string& Ini) {
  EXPECT_EQ(ReadFile(Ini), "[source]\r\nmaster=" + F.M() + "\r\nlist=FileList.md5\r\n")
      << "descriptor untouched";
  EXPECT_FALSE(fs::exists(F.T() + "/a.txt")) << "no sync ran";
  EXPECT_FALSE(fs::exists(F.T() + "/FileList.md5")) << "no list stored";
}

TEST_F(CommandLineE2E, HelpVersionOptionsAndEveryExitCode) {
  // A heading within the help text, enough to tell that the help was printed.
  const std::string usage = "Коды завершения:";
  // The Setup callbacks run later, one per turn of the loop, but the expected texts are built
  // here. The one that contains T() stays right because the loop recreates the directory under the
  // same path.
  std::vector<Row> rows = {
      {"--help", [](auto&) { return std::vector<std::string>{"--help"}; }, 0, usage, ""},
      {"-h with a display: no window",
       [](auto&) {
         // env sets DISPLAY for this one child and then starts the client, so the client's path is
         // an argument here and env is the row's Program.
         return std::vector<std::string>{"DISPLAY=:99", ORVEX_BIN, "-h"};
       },
       0, usage, "", nullptr, "/usr/bin/env"},
      {"--help after a command",
       [](auto& F) {
         // No job is made, so the descriptor does not exist; the help must still win over the
         // command and end with 0.
         return F.Job({"sync", "--help"});
       },
       0, usage, "", [](auto& F) { EXPECT_FALSE(fs::exists(F.T() + "/a.txt")); }},
      {"--version", [](auto&) { return std::vector<std::string>{"--version"}; }, 0, "orvex 0.2.0", ""},
      {"server --help", [](auto&) { return std::vector<std::string>{"--help"}; }, 0, usage, "", nullptr,
       ORVEX_SERVER_BIN},
      {"server --version", [](auto&) { return std::vector<std::string>{"--version"}; }, 0,
       "orvex-server 0.2.0", "", nullptr, ORVEX_SERVER_BIN},
      {"--dry-run is refused, nothing runs",
       [](auto& F) {
         F.MakeJob();
         return F.Job({"sync", "--dry-run"});
       },
       1, "", "Не верный параметр \"--dry-run\"", [](auto& F) { NothingWritten(F, F.Ini()); }},
      {"--dry-run creates no descriptor",
       [](auto& F) {
         // The descriptor is new and its settings come from the command line, so the refusal has
         // to come before anything is stored.
         return std::vector<std::string>{F.T() + "/new.ini", "sync", "-master", F.M(), "--dry-run"};
       },
       1, "", "Не верный параметр \"--dry-run\"",
       [](auto& F) { EXPECT_FALSE(fs::exists(F.T() + "/new.ini")); }},
      {"unknown command", [](auto& F) { return F.Job({"diff"}); }, 1, "", "Неизвестная команда \"diff\":\n"},
      {"bad argument",
       [](auto& F) {
         return F.Job({"sync", "master"});
       },
       1, "", "Не верный параметр \"master\""},
      {"sync applies the changes",
       [](auto& F) {
         F.MakeJob();
         return F.Job({"sync"});
       },
       0, "завершена. Изменено 1 файлов.\n", "",
       [](auto& F) { EXPECT_EQ(ReadFile(F.T() + "/a.txt"), "abc"); }},
      {"sync with nothing to change",
       [](auto& F) {
         // The master and the target hold the same a.txt and the list is built, which leaves no
         // change to find.
         F.MakeEqualJob();
         return F.Job({"sync"});
       },
       0, "Изменений не обнаружено", ""},
      {"sync -quiet",
       [](auto& F) {
         F.MakeJob();
         return F.Job({"sync", "-quiet"});
       },
       0, "", "",
       [](auto& F) {
         // With both outputs expected empty, the copied file is the proof that the sync ran.
         EXPECT_EQ(ReadFile(F.T() + "/a.txt"), "abc");
         EXPECT_EQ(ReadFile(F.Ini()).find("quiet"), std::string::npos) << "a one-run option";
       }},
      {"sync fails",
       [](auto& F) {
         return std::vector<std::string>{F.Ini(), "sync", "-master", F.M() + "/none"};
       },
       1, "", "Исходный каталог"},
      {"sync under policy 0 with a failed operation",
       [](auto& F) {
         // Three operations arise: a.txt is copied and x/inner deleted, which makes the 2 changes,
         // and copying x is the 1 failure. Exit code 3 tells this apart from a run that failed as
         // a whole.
         F.MakeFailingJob();
         return F.Job({"sync", "-run", "touch " + F.Dir / "followed"});
       },
       3, "Изменено 2 файлов.", "Не выполнено файловых операций: 1",
       [](auto& F) {
         EXPECT_EQ(ReadFile(F.T() + "/a.txt"), "abc") << "the run went on";
         // The follow-up may finish after the client has exited, so its file is awaited for up to
         // 500 times 10 ms, about 5 seconds.
         for (int i = 0; i < 500 && !fs::exists(F.Dir / "followed"); ++i) usleep(10000);
         EXPECT_TRUE(fs::exists(F.Dir / "followed")) << "policy 0 accepts failures: the follow-up starts";
       }},
      {"resume under policy 0 with a failed operation",
       [](auto& F) {
         F.MakeFailingJob();
         // This change set does not delete x/inner, so only a.txt counts as changed, against 2 in
         // the sync above.
         WriteFile(F.Dir / "c.diff", "+a.txt\r\n+x\r\n");
         // Resume works with the list beside the change set, under the same name with ".list", as
         // prepare leaves it.
         WriteFile(F.Dir / "c.list", "");
         return F.Job({"resume", "-diff", F.Dir / "c.diff"});
       },
       3, "Изменено 1 файлов.", "Не выполнено файловых операций: 1"},
      {"resume applies the change set",
       [](auto& F) {
         F.MakeJob();
         WriteFile(F.Dir / "c.diff", "+a.txt\r\n");
         WriteFile(F.Dir / "c.list", "");
         return F.Job({"resume", "-diff", F.Dir / "c.diff"});
       },
       0, "завершена. Изменено 1 файлов.\n", ""},
      {"check: equal",
       [](auto& F) {
         // The target also holds job.ini and FileList.md5, yet the count is 1: neither is counted
         // as a file of the job.
         F.MakeEqualJob();
         return F.Job({"check"});
       },
       0, "Неизменно: 1; Добавлено: 0; Удалено: 0; Изменено: 0\nВремя обработки: ", ""},
      {"check: differs",
       [](auto& F) {
         F.MakeEqualJob();
         // Changed after the list was built, so the file no longer agrees with its entry. Code 1
         // means a difference here, while a check that cannot be made gives 2.
         WriteFile(F.T() + "/a.txt", "changed");
         return F.Job({"check"});
       },
       1, "*a.txt\n", ""},
      {"check: the list cannot be read",
       [](auto& F) {
         F.MakeJob();
         return F.Job({"check"});
       },
       2, "", "FileList.md5\" не существует"},
      {"build",
       [](auto& F) {
         F.MakeJob();
         return F.Job({"build"});
       },
       0, "Список файлов \"" + T() + "/FileList.md5\" перестроен.\n", ""},
      {"prepare -diff - is a dry run",
       [](auto& F) {
         F.MakeJob();
         // The mask is a setting given on the command line; the check below shows that a dry run
         // does not store it in the descriptor.
         return F.Job({"prepare", "-diff", "-", "-exmask", "*.tmp"});
       },
       0, "+a.txt\n\nНеизменно: 0; Добавлено: 1; Удалено: 0; Изменено: 0\n", "",
       [](auto& F) {
         NothingWritten(F, F.Ini());
         // Relative to the working directory, where a "-" taken as a file name would leave the
         // change set and its list.
         EXPECT_FALSE(fs::exists("-"));
         EXPECT_FALSE(fs::exists("-.list"));
       }},
      {"prepare -diff - with nothing to change",
       [](auto& F) {
         F.MakeEqualJob();
         return F.Job({"prepare", "-diff", "-"});
       },
       0, "Изменений не обнаружено", ""},
      {"prepare without -diff writes no descriptor",
       [](auto& F) {
         return std::vector<std::string>{F.T() + "/new.ini", "prepare", "-master", F.M()};
       },
       1, "", "-diff", [](auto& F) { EXPECT_FALSE(fs::exists(F.T() + "/new.ini")); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each row starts from an empty directory, so that no list, descriptor or copied file of the
    // row before can decide its result.
    fs::remove_all(Dir.Path());
    fs::create_directories(Dir.Path());
    std::vector<std::string> args = row.Setup(*this);
    if (HasFatalFailure()) return;
    RunResult r = RunProgram(row.Program, args);
    EXPECT_EQ(r.Exit, row.Exit) << r.Err;
    // An empty piece needs its own comparison: searching for "" succeeds in any text and would let
    // unexpected output pass.
    if (row.Out.empty())
      EXPECT_EQ(r.Out, "");
    else
      EXPECT_NE(r.Out.find(row.Out), std::string::npos) << r.Out;
    if (row.Err.empty())
      EXPECT_EQ(r.Err, "");
    else
      EXPECT_NE(r.Err.find(row.Err), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find('\r'), std::string::npos) << "messages end their lines with LF";
    if (row.Check) row.Check(*this);
  }
}

}  // namespace
}  // namespace orvex::test
