// The built program: exit codes, messages and the log, run as a user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

// Code stays -1 when the program was ended by a signal instead of exiting.
struct TResult {
  int Code = -1;
  std::string Out, Err;
};

// Runs Program with Args in the working directory Dir and captures output.
// Started directly, not through a shell: arguments may be 100,000 bytes.
TResult RunProgram(const std::string& Program, const std::vector<std::string>& Args,
                   const ScopedTempDir& Dir) {
  // The capture files lie in the program's own working directory and are removed before returning,
  // so a test finds only what the program left there.
  std::string out = Dir / ".out", err = Dir / ".err";
  pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, which skips the exit handlers and stream buffers copied from
    // the test program. 126 and 127 set a failed chdir or exec apart from the codes 0 and 1 the
    // tests expect.
    if (chdir(Dir.Path().c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard input is /dev/null, so a read ends at once instead of waiting on a terminal.
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    // The pointers borrow the strings of Program and Args, which outlive the call; execv needs the
    // closing null pointer.
    std::vector<char*> argv{const_cast<char*>(Program.c_str())};
    for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(Program.c_str(), argv.data());
    _exit(127);
  }
  TResult r;
  int status = 0;
  // The output is read only after the program has ended, so its own messages are complete.
  waitpid(pid, &status, 0);
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Out = ReadFile(out);
  r.Err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

TResult RunOrvex(const std::vector<std::string>& Args, const ScopedTempDir& Dir) {
  return RunProgram(ORVEX_BIN, Args, Dir);
}

TEST(OrvexProgram, ExitCodesAndMessages) {
  ScopedTempDir dir;
  struct {
    std::vector<std::string> Args;
    int Code;
    // Compared as a prefix, so an empty text leaves the error output unchecked and the row tests
    // the code alone.
    std::string ErrStart;
  } cases[] = {
      {{"job.ini", "diff"}, 1, "Неизвестная команда \"diff\":\n"},
      {{"job.ini", "sync", "master"}, 1, "Не верный параметр \"master\""},
      {{"job.ini", "sync", "-a", ""}, 1, "Не верный параметр \"\""},
      {{"true", "run"}, 0, ""},
      {{"true", "RUN", "-wait", "0"}, 0, ""},
      {{"/no/such/program", "run"}, 1, "Системная ошибка. Код: 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    TResult r = RunOrvex(c.Args, dir);
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Err.substr(0, c.ErrStart.size()), c.ErrStart) << r.Err;
  }
  // The echoed command line begins with the path the program was started by, which depends on the
  // build and so does not fit the table.
  TResult unknown = RunOrvex({"job.ini", "diff"}, dir);
  EXPECT_NE(unknown.Err.find(std::string(ORVEX_BIN) + " job.ini diff"), std::string::npos) << unknown.Err;
}

TEST(OrvexProgram, RunStartsTheCommand) {
  ScopedTempDir dir;
  TResult r = RunOrvex({"touch FILE", "run"}, dir);
  EXPECT_EQ(r.Code, 0);
  // The relative name lands in dir because the started command inherits the working directory.
  // Polls for up to 3 seconds (300 times 10 ms).
  for (int i = 0; i < 300 && !FileExists(dir / "FILE"); ++i) usleep(10000);
  EXPECT_TRUE(FileExists(dir / "FILE"));
}

TEST(OrvexProgram, WaitTimesOutOnALiveProcessAndPassesADeadOne) {
  ScopedTempDir dir;
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  std::int64_t start = TickCount();
  // The value is a process id and a limit in seconds. The check allows 900 ms instead of the full
  // 1000 to leave room for clock granularity.
  TResult r = RunOrvex({"touch FILE", "run", "-wait", std::to_string(child) + ",1"}, dir);
  EXPECT_GE(TickCount() - start, 900);
  EXPECT_EQ(r.Code, 1);
  // A result of 0 from rfind with start position 0 means that the text begins with this message.
  EXPECT_EQ(r.Err.rfind("Программа синхронизации не смогла дождаться завершения процесса в соответствии с "
                        "параметрами: \n",
                        0),
            0u)
      << r.Err;
  EXPECT_NE(r.Err.find("-wait " + std::to_string(child) + ",1"), std::string::npos);
  // No file means the wait comes before the command, and a failed wait keeps the command from
  // starting.
  EXPECT_FALSE(FileExists(dir / "FILE"));
  // The child must be reaped as well as killed, so that its id names no process in the second run.
  // That run has a limit of 30 seconds and must finish in under 10, which shows it did not wait
  // the limit out.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  start = TickCount();
  r = RunOrvex({"touch FILE", "run", "-wait", std::to_string(child) + ",30"}, dir);
  EXPECT_LT(TickCount() - start, 10000);
  EXPECT_EQ(r.Code, 0);
}

TEST(OrvexProgram, HeadlessStartWithoutCommandPrintsUsage) {
  ScopedTempDir dir;
  // env drops both display variables and then turns into the program itself, so the exit code is
  // the program's own.
  TResult r = RunProgram("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", ORVEX_BIN}, dir);
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(r.Out.find("sync"), std::string::npos);
}

TEST(OrvexProgram, HugeArgumentNeitherCrashesNorHangs) {
  ScopedTempDir dir;
  // Stays below the 128 KiB Linux allows for a single argument; a longer one would make execv
  // itself fail. The three calls put it in the place of an option, of the descriptor, and of an
  // option's name and value.
  std::string huge(100000, 'a');
  EXPECT_EQ(RunOrvex({"job.ini", "sync", huge}, dir).Code, 1);
  EXPECT_EQ(RunOrvex({huge, "diff"}, dir).Code, 1);
  EXPECT_EQ(RunOrvex({"true", "run", "-" + huge, huge}, dir).Code, 0);
}

// A copy of orvex in its own folder, with an orvex.ini beside it.
class OrvexCopyTest : public testing::Test {
 protected:
  // The INI file is looked for beside the executable, so each test gets a private copy and leaves
  // the build folder alone.
  void SetUp() override {
    FExe = FDir / "bin/orvex";
    fs::create_directories(FDir.Path() / "bin");
    fs::copy_file(ORVEX_BIN, FExe);
    fs::permissions(FExe, fs::perms::owner_all);
  }
  void WriteIni(const std::string& Text) { WriteFile(FDir / "bin/orvex.ini", Text); }
  TResult Run(const std::vector<std::string>& Args) { return RunProgram(FExe, Args, FDir); }

  ScopedTempDir FDir;
  std::string FExe;
};

TEST_F(OrvexCopyTest, WritesTheStartLineBesideTheExecutable) {
  // With "." the log takes the program's name and lies beside the executable, not in the working
  // directory, which is the folder above.
  WriteIni("[dvLog]\r\nfile=.\r\n");
  EXPECT_EQ(Run({"true", "run"}).Code, 0);
  std::string log = ReadFile(FDir / "bin/orvex.log");
  std::regex line(
      "\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] \\[orvex\\] Orvex started at "
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n");
  // regex_match has to cover the whole file, so this also proves that nothing but the start line
  // was written.
  EXPECT_TRUE(std::regex_match(log, line)) << log;
  // Appended by default.
  EXPECT_EQ(Run({"job.ini", "diff"}).Code, 1);
  log = ReadFile(FDir / "bin/orvex.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;  // start, start, ERROR (2 lines)
  // The message has a bare "\n" on standard error; in the log the same break is "\r\n".
  EXPECT_NE(log.find("] [orvex] ERROR: Неизвестная команда \"diff\":\r\n"), std::string::npos) << log;
}

TEST_F(OrvexCopyTest, LevelAndOptionsAct) {
  // A bare file name is placed beside the executable too, although the program runs in the folder
  // above.
  WriteIni("[dvLog]\nfile=sync.log\nlevel=2\n");
  EXPECT_EQ(Run({"true", "run"}).Code, 0);
  EXPECT_TRUE(FileExists(FDir / "bin/sync.log"));
  EXPECT_EQ(ReadFile(FDir / "bin/sync.log"), "");  // the start line is at level 4

  WriteIni("[dvLog]\nfile=sync.log\noptions=4\n");
  EXPECT_EQ(Run({"true", "run"}).Code, 0);
  EXPECT_EQ(Run({"true", "run"}).Code, 0);
  std::string log = ReadFile(FDir / "bin/sync.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;  // truncated at each start
}

TEST_F(OrvexCopyTest, WithoutAnIniBesideItReadsTheUserConfiguration) {
  // Each INI file names a different log, so the log that grows tells which configuration was read.
  WriteFile(FDir / "config/Dalvere/orvex.ini", "[dvLog]\nfile=" + (FDir / "user.log") + "\n");
  TResult r = RunProgram("/usr/bin/env", {"XDG_CONFIG_HOME=" + (FDir / "config"), FExe, "true", "run"}, FDir);
  EXPECT_EQ(r.Code, 0);
  EXPECT_NE(ReadFile(FDir / "user.log").find("Orvex started at"), std::string::npos);
  // An INI file beside the executable wins.
  WriteIni("[dvLog]\nfile=.\n");
  r = RunProgram("/usr/bin/env", {"XDG_CONFIG_HOME=" + (FDir / "config"), FExe, "true", "run"}, FDir);
  EXPECT_NE(ReadFile(FDir / "bin/orvex.log").find("Orvex started at"), std::string::npos);
  std::string user = ReadFile(FDir / "user.log");
  // Still the one line of the first run: the user's INI file was not used in the second.
  EXPECT_EQ(std::count(user.begin(), user.end(), '\n'), 1);
}

TEST_F(OrvexCopyTest, ASecondProgramDoesNotShareAnExclusiveLog) {
  WriteIni("[dvLog]\nfile=.\noptions=0\n");
  // The first program holds the log while it waits for a process.
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  pid_t first = fork();
  if (first == 0) {
    // Started by hand because RunProgram would block until the program ends, and it has to be
    // alive while the second one runs.
    execl(FExe.c_str(), FExe.c_str(), "true", "run", "-wait", (std::to_string(child) + ",20").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The start line in the file shows that the first program has opened the log; starting the
  // second one earlier would leave open which of them gets it.
  for (int i = 0; i < 500 && ReadFile(FDir / "bin/orvex.log").empty(); ++i) usleep(10000);
  // Being shut out of the log does not change the outcome: the unknown command still gives 1.
  EXPECT_EQ(Run({"job.ini", "diff"}).Code, 1);
  // Ending the child releases the first program from its wait. It is reaped before the log is
  // read, so nothing more can be added by then.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  waitpid(first, nullptr, 0);
  std::string log = ReadFile(FDir / "bin/orvex.log");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;  // only the first program's start line
}

TEST_F(OrvexCopyTest, BadConfigurationFallsBackQuietly) {
  const char* inis[] = {
      "[dvLog]\nfile=missing-folder/x/orvex.log\n",  // relative to the current folder, missing
      "[dvLog\nfile=.\n",                            // no section header
      "\xff\xfe\0[dvLog]\nfile",                     // binary garbage
      "[dvLog]\nfile=.\nlevel=many\noptions=x\n",    // values that do not convert
  };
  for (const char* ini : inis) {
    WriteIni(ini);
    TResult r = Run({"true", "run"});
    // A bad log setting must not disturb the command: "true" still gives 0 and nothing is printed.
    EXPECT_EQ(r.Code, 0);
    EXPECT_EQ(r.Err, "");
  }
  // The last one still writes with the defaults.
  EXPECT_NE(ReadFile(FDir / "bin/orvex.log").find("Orvex started at"), std::string::npos);
}

}  // namespace
}  // namespace orvex
