// The program without its window module: the batch commands work as ever,
// also on a display, and a window start ends with one clear error that
// names the module, changing nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "orvex_run.h"
#include "support/temp_dir.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

constexpr char kNoModule[] = "Окно недоступно: не удалось загрузить модуль окон";
const std::vector<std::string> kOnDisplay = {"DISPLAY=:99"};
// A build without windows has no module to miss: it never looks for one.
#ifdef ORVEX_WITH_UI
constexpr bool kWithWindows = true;
#else
constexpr bool kWithWindows = false;
#endif

// A copy of the program in a bin/ of its own, where no module lies beside
// it nor in the install tree's lib/orvex.
class WindowModuleE2E : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(Dir / "prefix/bin");
    fs::copy_file(ORVEX_BIN, Program);
    fs::create_directories(T());
    WriteFile(M() + "/a.txt", "abc");
    WriteFile(M() + "/sub/b.txt", "defg");
    WriteFile(Ini(), "[source]\r\nmaster=" + M() + "\r\nlist=FileList.md5\r\n");
  }
  std::string M() const { return Dir / "master"; }
  std::string T() const { return Dir / "target"; }
  std::string Ini() const { return T() + "/job.ini"; }
  RunResult Run(const std::vector<std::string>& Args, const std::string& Stdin = {}) {
    return RunProgram(Program, Args, 0, 120000, Stdin, kOnDisplay);
  }

  ScopedTempDir Dir;
  std::string Program = Dir / "prefix/bin/orvex";
};

TEST_F(WindowModuleE2E, BatchCommandsRunWithoutTheModule) {
  RunResult sync = Run({Ini(), "sync"});
  ASSERT_EQ(sync.Exit, 0) << sync.Err;
  EXPECT_EQ(ReadFile(T() + "/sub/b.txt"), "defg");
  RunResult build = Run({Ini(), "build"});
  EXPECT_EQ(build.Exit, 0) << build.Err;
  RunResult check = Run({Ini(), "check"});
  EXPECT_EQ(check.Exit, 0) << check.Err;
  WriteFile(T() + "/a.txt", "changed");
  EXPECT_EQ(Run({Ini(), "check"}).Exit, 1);
  for (const RunResult* r : {&sync, &build, &check})
    EXPECT_EQ(r->Err.find(kNoModule), std::string::npos) << r->Err;
}

// A verbose run on a display wants the windows' dialogs; without them it
// says so once and goes on in the terminal, as it does without a display.
TEST_F(WindowModuleE2E, VerboseRunFallsBackToTheTerminal) {
  if (!kWithWindows) GTEST_SKIP() << "the build has no windows (ORVEX_WITH_UI=OFF)";
  RunResult r = Run({Ini(), "sync", "-verbose"}, "y\n");
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(ReadFile(T() + "/a.txt"), "abc");
  std::size_t first = r.Err.find(kNoModule);
  ASSERT_NE(first, std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find(kNoModule, first + 1), std::string::npos) << r.Err;
}

TEST_F(WindowModuleE2E, WindowStartWithoutAUsableModuleFails) {
  if (!kWithWindows) GTEST_SKIP() << "the build has no windows (ORVEX_WITH_UI=OFF)";
  struct Case {
    std::string Name;
    std::string Planted;  // a file put where the module is looked for; "" for none
    std::string Content;
    std::string Named;  // the module path the error names
  };
  const std::vector<Case> cases = {
      {"absent", "", "", "prefix/lib/orvex/liborvex_ui.so"},
      {"not a module, beside", "prefix/bin/liborvex_ui.so", "not an ELF file", "prefix/bin/liborvex_ui.so"},
      {"empty, in the install tree", "prefix/lib/orvex/liborvex_ui.so", "",
       "prefix/lib/orvex/liborvex_ui.so"},
  };
  WriteFile(Program + ".bak", "the program a sync replaced");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Planted.empty()) WriteFile(Dir / c.Planted, c.Content);
    RunResult r = Run({});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find(kNoModule), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(Dir / c.Named), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
    // Nothing the start would have done happened: the replaced program's
    // copy is still there.
    EXPECT_TRUE(fs::exists(Program + ".bak"));
    if (!c.Planted.empty()) fs::remove(Dir / c.Planted);
  }
}

}  // namespace
}  // namespace orvex::test
