/*
 * Checks how command lines are split and quoted, how programs are started and waited for, and how
 * signals ask the process to cancel. Real children are used, made by RunProcess or by fork, and
 * the tests collect the ones left over. The cancel flag belongs to the whole process, so it is
 * reset around each use.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ScopedTempDir;

// Inside double quotes a backslash escapes a quote or another backslash but stays before other
// characters, so "a\b" keeps it. An empty pair of quotes yields an empty argument, while blanks
// alone yield none.
TEST(SplitCommandLine, SplitsLikeAShellWithoutExpansions) {
  struct {
    const char* Line;
    std::vector<std::string> Args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"prog", {"prog"}},
      {"  prog  a\tb\nc ", {"prog", "a", "b", "c"}},
      {"prog 'a b' \"c d\"", {"prog", "a b", "c d"}},
      {"prog a' 'b", {"prog", "a b"}},
      {"prog '' \"\"", {"prog", "", ""}},
      {"prog a\\ b \\'c", {"prog", "a b", "'c"}},
      {"prog 'a\\b' \"a\\b\" \"a\\\"b\" \"\\\\\"", {"prog", "a\\b", "a\\b", "a\"b", "\\"}},
      {"prog $HOME * ~ `x`", {"prog", "$HOME", "*", "~", "`x`"}},
      {"prog 'unterminated x", {"prog", "unterminated x"}},
      {"prog trailing\\", {"prog", "trailing\\"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Args) << c.Line;
}

TEST(QuoteArgument, QuotesBlanksAndEmptyArguments) {
  EXPECT_EQ(QuoteArgument("job.ini"), "job.ini");
  EXPECT_EQ(QuoteArgument("a b"), "\"a b\"");
  // Without the quotes an empty argument would vanish when the line is split again.
  EXPECT_EQ(QuoteArgument(""), "\"\"");
}

TEST(ProcessSelf, KnowsItsExecutableAndCommandLine) {
  EXPECT_EQ(ExecutablePath().front(), '/');
  // Ties the test to the name of its program; renaming that program breaks this line.
  EXPECT_EQ(ExtractFileName(ExecutablePath()), "platform_tests");
  std::vector<std::string> args = CommandLineArgs();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(CurrentCommandLine().substr(0, args[0].size()), args[0]);
  EXPECT_EQ(ProcessId(), getpid());
  EXPECT_GT(ThreadId(), 0);
}

TEST(RunProcess, AnswersStillActiveOrTheExitCode) {
  EXPECT_EQ(RunProcess("true", 10), kStillActive);
  EXPECT_EQ(RunProcess("sh -c 'exit 7'", rpWaitExit), 7);
  // A child ended by a signal answers 128 plus the signal's number, here 137, as shells do.
  EXPECT_EQ(RunProcess("sh -c 'kill -9 $$'", rpWaitExit), 128 + 9);
  EXPECT_EQ(RunProcess("/no/such/program", rpWaitExit), -1);
  EXPECT_EQ(LastOSError(), ENOENT);
  EXPECT_EQ(RunProcess("   ", 10), -1);
  // Collects children that were started without waiting, so that none stays behind as a zombie.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(RunProcess, LeaksNoDescriptorIntoTheChild) {
  ScopedTempDir dir;
  TFileHandle file = OpenForAppend(dir / "held.log", false);
  ASSERT_TRUE(file.Valid());
  // The child looks for the parent's descriptor number among its own; "test -e" exits with 1 when
  // it is not there.
  std::string probe = "sh -c 'test -e /proc/self/fd/" + std::to_string(file.Get()) + "'";
  EXPECT_EQ(RunProcess(probe, rpWaitExit), 1);
}

TEST(WaitForProcess, PassesAtOnceForNoProcessAndTimesOutOnALiveOne) {
  EXPECT_TRUE(WaitForProcess(0, 10000));
  EXPECT_TRUE(WaitForProcess(-5, 10000));
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  std::int64_t start = TickCount();
  EXPECT_FALSE(WaitForProcess(child, 300));
  // Ten milliseconds of slack for the grain of the clock.
  EXPECT_GE(TickCount() - start, 290);
  EXPECT_FALSE(WaitForProcess(child, 0));
  kill(child, SIGKILL);
  // The killed child is still a zombie here, since waitpid comes later, so a zombie must count as
  // ended.
  EXPECT_TRUE(WaitForProcess(child, 5000));
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(WaitForProcess(child, 5000));  // gone
  // Process 1 belongs to root; as a normal user it is waited for like any other.
  EXPECT_FALSE(WaitForProcess(1, 50));
}

TEST(CancelRequested, IsSetBySigintAndSigterm) {
  InstallCancelHandlers();
  for (int signal : {SIGINT, SIGTERM}) {
    ResetCancel();
    EXPECT_FALSE(CancelRequested());
    raise(signal);
    EXPECT_TRUE(CancelRequested());
  }
  ResetCancel();
}

// Runs in a child because the second signal is meant to end the process. The exit codes 3 and 4
// would show a flag that was not set or a second signal that was survived.
TEST(CancelRequested, ASecondSignalEndsTheProcess) {
  pid_t child = fork();
  if (child == 0) {
    InstallCancelHandlers();
    raise(SIGTERM);
    if (!CancelRequested()) _exit(3);
    raise(SIGTERM);
    _exit(4);  // not reached
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace orvex
