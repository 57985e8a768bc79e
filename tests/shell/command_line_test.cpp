#include "shell/command_line.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/exceptions.h"
#include "platform/clock.h"

namespace orvex {
namespace {

struct GrammarCase {
  std::vector<std::string> Args;  // without the executable
  std::string Descriptor;
  std::string Command;
  std::vector<std::string> Params;  // the name=value lines in order
  std::string Error;                // the argument named by the error, when one is raised
};

class ParseCommandLineTest : public testing::TestWithParam<GrammarCase> {};

TEST_P(ParseCommandLineTest, FollowsTheGrammar) {
  const GrammarCase& c = GetParam();
  std::vector<std::string> args{"/opt/orvex/orvex"};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  std::string descriptor = "stale", command = "stale";
  TStringList params;
  if (!c.Error.empty()) {
    try {
      ParseCommandLine(args, descriptor, command, params);
      FAIL() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Не верный параметр \"" + c.Error + "\"");
    }
    return;
  }
  ParseCommandLine(args, descriptor, command, params);
  EXPECT_EQ(descriptor, c.Descriptor);
  EXPECT_EQ(command, c.Command);
  std::vector<std::string> lines;
  for (int i = 0; i < params.Count(); ++i) lines.push_back(params[i]);
  EXPECT_EQ(lines, c.Params);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    testing::Values(
        GrammarCase{{}, "", "", {}, ""}, GrammarCase{{"job.ini"}, "job.ini", "", {}, ""},
        GrammarCase{{"job.ini", "sync", "-verbose"}, "job.ini", "sync", {"verbose=1"}, ""},
        GrammarCase{{"job.ini", "sync", "-del-"}, "job.ini", "sync", {"del=0"}, ""},
        GrammarCase{{"job.ini", "sync", "-del+", "-master", "\\\\srv\\share"},
                    "job.ini",
                    "sync",
                    {"del=1", "master=\\\\srv\\share"},
                    ""},
        // "/" begins an absolute path, so it is a value
        GrammarCase{
            {"job.ini", "sync", "-master", "/srv/share"}, "job.ini", "sync", {"master=/srv/share"}, ""},
        GrammarCase{{"job.ini", "-wait", "1234,60"}, "job.ini", "", {"wait=1234,60"}, ""},
        GrammarCase{{"-x", "sync"}, "-x", "sync", {}, ""},
        GrammarCase{{"job.ini", "sync", "master"}, "", "", {}, "master"},
        GrammarCase{{"job.ini", "sync", "-a", "1", "master"}, "", "", {}, "master"},
        GrammarCase{{"job.ini", "SYNC"}, "job.ini", "SYNC", {}, ""},
        GrammarCase{{"prog -a -b", "run", "-wait", "4711"}, "prog -a -b", "run", {"wait=4711"}, ""},
        // a switch: no next argument, an empty one, or another option
        GrammarCase{{"job.ini", "sync", "-x"}, "job.ini", "sync", {"x=1"}, ""},
        GrammarCase{{"job.ini", "sync", "-x", "-y", "v"}, "job.ini", "sync", {"x=1", "y=v"}, ""},
        // the same name twice (case aside) keeps the last value in place
        GrammarCase{
            {"job.ini", "sync", "-a", "1", "-b", "2", "-A", "3"}, "job.ini", "sync", {"A=3", "b=2"}, ""},
        // a lone "-" takes the next argument whatever it is
        GrammarCase{{"job.ini", "sync", "-", "-v"}, "job.ini", "sync", {"=-v"}, ""},
        GrammarCase{{"job.ini", "sync", "-"}, "job.ini", "sync", {}, ""},
        // a lone "-" after an option is its value: standard output
        GrammarCase{{"job.ini", "prepare", "-diff", "-"}, "job.ini", "prepare", {"diff=-"}, ""},
        GrammarCase{{"job.ini", "prepare", "-diff", "-", "-x"}, "job.ini", "prepare", {"diff=-", "x=1"}, ""},
        // an option right after the descriptor: no command
        GrammarCase{{"job.ini", "-a", "b"}, "job.ini", "", {"a=b"}, ""},
        GrammarCase{{"job.ini", "/path", "-a", "b"}, "job.ini", "/path", {"a=b"}, ""},
        GrammarCase{{"job.ini", "sync", "-Файл", "значение"}, "job.ini", "sync", {"Файл=значение"}, ""},
        // GNU-style options are refused wherever they stand, even as a value
        GrammarCase{{"job.ini", "sync", "--dry-run"}, "", "", {}, "--dry-run"},
        GrammarCase{{"job.ini", "sync", "-master", "/m", "--delete"}, "", "", {}, "--delete"},
        GrammarCase{{"--dry-run", "sync"}, "", "", {}, "--dry-run"},
        GrammarCase{{"job.ini", "--"}, "", "", {}, "--"},
        GrammarCase{{"job.ini", "sync", "-", "--v"}, "", "", {}, "--v"}));

TEST(FindInfoRequest, FindsTheFirstHelpOrVersionAnywhere) {
  struct {
    std::vector<std::string> Args;
    TInfoRequest Expected;
  } rows[] = {
      {{"orvex"}, TInfoRequest::irNone},
      {{"orvex", "--help"}, TInfoRequest::irHelp},
      {{"orvex", "-h"}, TInfoRequest::irHelp},
      {{"orvex", "--version"}, TInfoRequest::irVersion},
      {{"orvex", "job.ini", "sync", "--version", "--help"}, TInfoRequest::irVersion},
      {{"orvex", "job.ini", "sync", "-master", "/m", "--help"}, TInfoRequest::irHelp},
      {{"orvex", "ls --help", "run"}, TInfoRequest::irNone},
      {{"orvex", "job.ini", "sync", "-help"}, TInfoRequest::irNone},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Args.back());
    EXPECT_EQ(FindInfoRequest(row.Args), row.Expected);
  }
}

// The empty argument in option position is an error naming the empty text;
// the table above cannot hold its expectation, so here it is.
TEST(ParseCommandLine, EmptyArgumentInOptionPositionIsInvalid) {
  std::string d, c;
  TStringList p;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"orvex", "job.ini", "sync", ""}, {"orvex", "job.ini", "sync", "-x", "", "-z"}}) {
    try {
      ParseCommandLine(args, d, c, p);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Не верный параметр \"\"");
    }
  }
}

TEST(ParseCommandLine, CutsLongNamesKeepsLongValues) {
  std::string longName(100000, 'n');
  std::string longValue(100000, 'v');
  std::string d, c;
  TStringList p;
  ParseCommandLine({"orvex", "job.ini", "sync", "-" + longName, longValue}, d, c, p);
  ASSERT_EQ(p.Count(), 1);
  EXPECT_EQ(p.Names(0), std::string(255, 'n'));
  EXPECT_EQ(p.ValueFromIndex(0), longValue);
  // Cut at a character, never inside one.
  std::string cyrillic;
  for (int i = 0; i < 300; ++i) cyrillic += "ж";
  p.Clear();
  ParseCommandLine({"orvex", "job.ini", "sync", "-" + cyrillic + "+"}, d, c, p);
  EXPECT_EQ(p.Names(0).size(), 255u * 2);
  EXPECT_EQ(p.ValueFromIndex(0), "1");
}

TEST(TryStrToInt, ReadsDecimalsOnly) {
  struct {
    const char* Text;
    bool Ok;
    int Value;
  } cases[] = {{"4711", true, 4711},
               {" 60 ", true, 60},
               {"-5", true, -5},
               {"+7", true, 7},
               {"", false, 0},
               {"x", false, 0},
               {"12a", false, 0},
               {"0x10", false, 0},
               {"2147483647", true, 2147483647},
               {"2147483648", false, 0},
               {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    int v = -1;
    EXPECT_EQ(TryStrToInt(c.Text, v), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(v, c.Value);
    }
  }
}

// A child that lives until killed.
class SleepingChild {
 public:
  SleepingChild() {
    FPid = fork();
    if (FPid == 0) {
      pause();
      _exit(0);
    }
  }
  ~SleepingChild() {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  int Pid() const { return FPid; }

 private:
  pid_t FPid;
};

TEST(WaitForParamProcess, WithoutWaitDoesNothing) {
  TStringList params{"a=1"};
  WaitForParamProcess(params, "cmd");
  EXPECT_EQ(params.Count(), 1);
}

TEST(WaitForParamProcess, TimesOutWithTheMessageAndTheCommandLine) {
  SleepingChild child;
  TStringList params{"Wait=" + std::to_string(child.Pid()) + ",1", "x=1"};
  std::int64_t start = TickCount();
  try {
    WaitForParamProcess(params, "orvex job.ini sync -wait 1");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), std::string(kTextWaitFailed) + "orvex job.ini sync -wait 1");
  }
  EXPECT_GE(TickCount() - start, 900);
  ASSERT_EQ(params.Count(), 1);  // "wait" was taken out
  EXPECT_EQ(params[0], "x=1");
}

TEST(WaitForParamProcess, PassesAtOnceForNoProcess) {
  // Values that name no process to wait for: a pid that does not convert
  // (0), a negative one, and a pid that has ended.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  for (std::string value :
       {std::string("abc"), std::string("-3,1"), std::to_string(gone) + ",5", std::string(",")}) {
    SCOPED_TRACE(value);
    TStringList params{"wait=" + value};
    std::int64_t start = TickCount();
    EXPECT_NO_THROW(WaitForParamProcess(params, "cmd"));
    EXPECT_LT(TickCount() - start, 1000);
  }
}

TEST(WaitForParamProcess, WaitsUntilTheProcessEnds) {
  pid_t child = fork();
  if (child == 0) {
    usleep(200 * 1000);
    _exit(0);
  }
  // Our own child stays a zombie until reaped; reap it from a second child
  // would be overkill: a zombie has ended, and pidfd reports that.
  TStringList params{"wait=" + std::to_string(child) + ",10"};
  std::int64_t start = TickCount();
  EXPECT_NO_THROW(WaitForParamProcess(params, "cmd"));
  EXPECT_LT(TickCount() - start, 5000);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace orvex
