/*
 * Checks the log sinks against real outputs: log files in a temporary folder are read back, and a
 * viewer record is compared field by field. The rules come first (which levels pass, where a
 * configured file goes), then the sinks that apply them, then TMultiLog, which holds several sinks
 * and hands out named children. Files are read while their sink is still open in several tests, so
 * a line must have reached the file by the time DoWrite returns. The viewer test swaps an
 * environment variable of the whole process and puts it back at its end.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "log/file_log.h"
#include "log/win_log.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "sync/sync_front.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

// The low byte is the severity, accepted up to the filter's; the bits above it are categories, and
// one in common is enough. Filter 260 is 0x104: level 0x105 has severity 5, over 4, but shares bit
// 0x100 and passes, while 0x205 shares nothing and fails. 0xFF against 0xFE fails although they
// share low bits, since those are not categories.
TEST(LevelAccepted, BySeverityOrSharedCategory) {
  struct Case {
    std::uint32_t Level, Filter;
    bool Accepted;
  } cases[] = {
      {4, 4, true},        {5, 4, false},        {0, 0, true},
      {2, 2, true},        {3, 2, false},        {0x105, 260, true},  // category bit 8 in common
      {0x205, 260, false}, {0x0FF, 0xFE, false}, {0xFF, 0xFF, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Level << " / " << c.Filter);
    EXPECT_EQ(LevelAccepted(c.Level, c.Filter), c.Accepted);
  }
}

// Level 5 is over the sink's 4, so "dropped" must leave no trace. An empty source leaves out its
// brackets as well, not only the name.
TEST(TFileLog, WritesTimeSourceAndTextWithCrLf) {
  ScopedTempDir dir;
  TFileLog log(dir / "a.log", loShareWrite, 4, "");
  ASSERT_TRUE(log.IsOpen());
  log.DoWrite("hello", "orvex", 4);
  log.DoWrite("no source", "", 2);
  log.DoWrite("dropped", "orvex", 5);
  std::string text = ReadFile(dir.Path() / "a.log");
  // regex_match has to cover the whole text, so an extra line, a bare LF or a missing final CRLF
  // fails the test too.
  std::regex form(
      "\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] \\[orvex\\] hello\r\n"
      "\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] no source\r\n");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
}

TEST(TFileLog, AppendsUnlessTruncating) {
  ScopedTempDir dir;
  WriteFile(dir / "a.log", "old\r\n");
  { TFileLog(dir / "a.log", loShareWrite, 4, "").DoWrite("x", "", 4); }
  // The unnamed sink is destroyed at the end of its statement, so the file is closed before this
  // read and before the next sink opens it. The first five bytes are the old line with its CRLF.
  EXPECT_EQ(ReadFile(dir.Path() / "a.log").substr(0, 5), "old\r\n");
  { TFileLog(dir / "a.log", loTruncate, 4, "").DoWrite("y", "", 4); }
  std::string text = ReadFile(dir.Path() / "a.log");
  EXPECT_EQ(text.find("old"), std::string::npos);
  EXPECT_NE(text.find("] y\r\n"), std::string::npos);
}

// The first sink opens without loShareWrite, and that alone shuts out the second, even though the
// second offers to share. The line written afterwards shows that the first sink still works after
// the refused open.
TEST(TFileLog, ExclusiveSinkRefusesASecondWriter) {
  ScopedTempDir dir;
  TFileLog first(dir / "a.log", 0, 4, "");
  ASSERT_TRUE(first.IsOpen());
  TFileLog second(dir / "a.log", loTruncate | loShareWrite, 4, "");
  EXPECT_FALSE(second.IsOpen());
  first.DoWrite("kept", "", 4);
  EXPECT_NE(ReadFile(dir.Path() / "a.log").find("kept"), std::string::npos);
}

TEST(TFileLog, MissingFolderMeansNoFile) {
  ScopedTempDir dir;
  TMultiLog multi(4, "orvex");
  EXPECT_EQ(multi.AddFileLog(dir / "no/such/a.log", 2, 4), nullptr);
  EXPECT_EQ(multi.Count(), 0);
}

// An empty value means no file, and "." means the program's own path with ".log" added. A bare
// name goes beside the program, but a value with a slash is taken as it stands, so "logs/sync.log"
// stays relative to the current folder.
TEST(LoadLogConfig, PlacesTheFileAsTheValueSays) {
  EXPECT_EQ(LogFilePath("", "/opt/o/orvex"), "");
  EXPECT_EQ(LogFilePath(".", "/opt/o/orvex"), "/opt/o/orvex.log");
  EXPECT_EQ(LogFilePath("sync.log", "/opt/o/orvex"), "/opt/o/sync.log");
  EXPECT_EQ(LogFilePath("logs/sync.log", "/opt/o/orvex"), "logs/sync.log");
  EXPECT_EQ(LogFilePath("/var/log/o.log", "/opt/o/orvex"), "/var/log/o.log");
}

TEST(LoadLogConfig, ReadsLevelAndOptions) {
  ScopedTempDir dir;
  // The section is matched without regard to case, spaces around a key and its value are dropped,
  // and the file key of another section must not be picked up.
  WriteFile(dir / "orvex.ini",
            "[other]\r\nfile=wrong.log\r\n[DVLOG]\r\n file = . \r\nlevel=260\r\noptions=4\r\n");
  TMultiLog multi(4, "orvex");
  LoadLogConfig(multi, dir / "orvex.ini", dir / "orvex");
  ASSERT_EQ(multi.Count(), 1);
  auto file = std::dynamic_pointer_cast<TFileLog>(multi.Log(0));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->FileName(), dir / "orvex.log");
  EXPECT_EQ(file->GetLevel(), 260u);
  EXPECT_EQ(file->Options(), 4u);
}

TEST(LoadLogConfig, FallsBackToDefaults) {
  ScopedTempDir dir;
  WriteFile(dir / "orvex.ini", "[dvLog]\nfile=x.log\nlevel=high\noptions=\n");
  TMultiLog multi(4, "orvex");
  LoadLogConfig(multi, dir / "orvex.ini", dir / "orvex");
  ASSERT_EQ(multi.Count(), 1);
  // "high" is not a number and the options value is empty, so both fall back, to 4 and 2, while
  // the file name is still used.
  EXPECT_EQ(multi.Log(0)->GetLevel(), 4u);
  EXPECT_EQ(std::dynamic_pointer_cast<TFileLog>(multi.Log(0))->Options(), 2u);
  TMultiLog none(4, "orvex");
  LoadLogConfig(none, dir / "missing.ini", dir / "orvex");
  // The length 13 is given because the first byte is NUL, where a plain C string would end.
  // Neither this broken file nor the missing one may add a sink or throw.
  WriteFile(dir / "bad.ini", std::string("\0\xff[dvLog\nfile", 13));
  LoadLogConfig(none, dir / "bad.ini", dir / "orvex");
  EXPECT_EQ(none.Count(), 0);
}

TEST(TWinLog, RecordHasTheFixedLayout) {
  std::string r = BuildViewerRecord("text", "src", 0x102, 7, 9, 1.5);
  // A header of 44 bytes, then the source and the text with no terminators: 44 + 3 + 4 = 51.
  ASSERT_EQ(r.size(), 44u + 3 + 4);
  // Reads a little-endian word. The cast to unsigned char keeps a byte of 0x80 or more from being
  // sign-extended over the higher bytes.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(r[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(r[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(r[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(r[at + 3])) << 24;
  };
  EXPECT_EQ(u32(0), 7u);
  EXPECT_EQ(u32(4), 9u);
  // The double fills bytes 8 to 15, low half first, so the upper word of 1.5 is found at 12.
  EXPECT_EQ(u32(12), 0x3FF80000u);  // 1.5 as a little-endian double
  EXPECT_EQ(u32(16), 12u);          // severity 2
  // Two pairs of length and start, the starts counted from the end of the header: source 3 at 0,
  // text 4 at 3.
  EXPECT_EQ(u32(24), 3u);
  EXPECT_EQ(u32(28), 0u);
  EXPECT_EQ(u32(32), 4u);
  EXPECT_EQ(u32(36), 3u);
  EXPECT_EQ(u32(40), 0x102u);
  EXPECT_EQ(r.substr(44), "srctext");
  // The viewer's codes do not rise with severity, and category bits play no part: 0x105 gives the
  // code of severity 5.
  const std::uint32_t codes[][2] = {{0, 6}, {1, 8}, {2, 12}, {3, 13}, {4, 7}, {0x105, 7}};
  for (auto c : codes) EXPECT_EQ(ViewerSeverity(c[0]), c[1]);
}

TEST(TWrapLog, WritesThroughItsParentWithItsName) {
  ScopedTempDir dir;
  auto multi = std::make_shared<TMultiLog>(4, "orvex");
  multi->AddFileLog(dir / "a.log", 2, 4);
  ILogPtr child;
  ASSERT_EQ(multi->CreateChild("net", child), kLogOk);
  EXPECT_EQ(child->Write("from child", 4), kLogOk);
  EXPECT_EQ(child->SetLevel(1), kLogNotSupported);
  EXPECT_EQ(child->GetLevel(), 4u);
  // The answer is a mask, all ones for yes and 0 for no, so a comparison with 1 would fail. The
  // child has no level of its own: it refuses SetLevel and reports its parent's 4.
  EXPECT_EQ(child->IsEnabled(4), 0xFFFFFFFFu);
  EXPECT_EQ(child->IsEnabled(5), 0u);
  EXPECT_NE(ReadFile(dir.Path() / "a.log").find("] [net] from child\r\n"), std::string::npos);
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// A viewer: a datagram socket bound at $XDG_RUNTIME_DIR/TDebugWindow.
class FakeViewer {
 public:
  explicit FakeViewer(const std::string& Path) : FPath(Path) {
    FFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path holds only 108 bytes on Linux, so the temporary folder's path has to be short.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Path.c_str());
    EXPECT_EQ(bind(FFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~FakeViewer() {
    close(FFd);
    // Closing a socket leaves its file in the folder, and a later bind to the same path would then
    // fail, as it would for the second viewer in the test below.
    unlink(FPath.c_str());
  }
  // The next datagram, or "" when none arrives within a second.
  std::string Receive() {
    pollfd p{FFd, POLLIN, 0};
    if (poll(&p, 1, 1000) != 1) return "";
    std::string buffer(65536, '\0');
    ssize_t n = recv(FFd, buffer.data(), buffer.size(), 0);
    // recv returns one whole datagram, so the length is that of a single record; an error (-1)
    // becomes an empty string.
    buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buffer;
  }

 private:
  std::string FPath;
  int FFd;
};

TEST(TWinLog, FindsAViewerStartedLaterAndDropsAGoneOne) {
  ScopedTempDir dir;
  const char* old = getenv("XDG_RUNTIME_DIR");
  // Copied before setenv, which may invalidate the pointer from getenv. After that, old serves
  // only to tell whether the variable was set.
  std::string saved = old ? old : "";
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  {
    TWinLog log(4, "");
    EXPECT_FALSE(log.Enabled(4));  // no viewer yet
    // Lost for good, not queued: the first record the viewer receives below is "seen".
    log.DoWrite("lost", "orvex", 4);
    {
      FakeViewer viewer(dir / "TDebugWindow");
      EXPECT_TRUE(log.Enabled(4));
      EXPECT_FALSE(log.Enabled(5));
      log.DoWrite("seen", "orvex", 4);
      std::string record = viewer.Receive();
      ASSERT_EQ(record.size(), 44u + 5 + 4);
      EXPECT_EQ(record.substr(44), "orvexseen");
      log.DoWrite("filtered", "orvex", 5);
      // Waits the full second, as only the timeout can show that nothing was sent.
      EXPECT_EQ(viewer.Receive(), "");
    }
    EXPECT_FALSE(log.Enabled(4));  // the viewer went away
    FakeViewer again(dir / "TDebugWindow");
    // The same sink has to connect anew here, since its earlier viewer is gone.
    log.DoWrite("back", "", 2);
    EXPECT_EQ(again.Receive().substr(44), "back");
  }
  // A variable that was unset is removed again, because set to empty is not the same as unset.
  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

TEST(TMultiLog, LevelIsTheLargestSeverityWithAllCategories) {
  TMultiLog multi(4, "orvex");
  EXPECT_EQ(multi.GetLevel(), 0u);
  EXPECT_FALSE(multi.Enabled(0));
  EXPECT_EQ(multi.SetLevel(9), kLogNotSupported);
  EXPECT_EQ(multi.AddLog(nullptr), -1);
  EXPECT_EQ(multi.AddLog(std::make_shared<TCustomLog>(0x102, "")), 0);
  EXPECT_EQ(multi.AddLog(std::make_shared<TCustomLog>(0x405, "")), 1);
  // Largest severity, max(2, 5) = 5, joined with the categories 0x100 and 0x400. Without sinks the
  // level was 0, whatever the constructor was given.
  EXPECT_EQ(multi.GetLevel(), 0x505u);
  EXPECT_TRUE(multi.Enabled(5));
  EXPECT_TRUE(multi.Enabled(0x109));  // category 0x100 of the first sink
  EXPECT_FALSE(multi.Enabled(0x209));
  EXPECT_EQ(multi.Reserved1(1, 2), -1);
  EXPECT_EQ(multi.Reserved2(1), -1);
}

TEST(TFileLog, SetFileNameReopensOnlyForAnotherName) {
  ScopedTempDir dir;
  TFileLog log("", loShareWrite, 4, "");
  EXPECT_FALSE(log.IsOpen());
  // With no file open, even severity 0 is refused.
  EXPECT_FALSE(log.Enabled(0));
  log.SetFileName(dir / "a.log");
  EXPECT_TRUE(log.IsOpen());
  log.DoWrite("one", "", 4);
  log.SetFileName(dir / "a.log");  // the same name: nothing happens
  log.SetFileName(dir / "b.log");
  log.DoWrite("two", "", 4);
  EXPECT_NE(ReadFile(dir.Path() / "a.log").find("one"), std::string::npos);
  EXPECT_EQ(ReadFile(dir.Path() / "a.log").find("two"), std::string::npos);
  EXPECT_NE(ReadFile(dir.Path() / "b.log").find("two"), std::string::npos);
  log.SetFileName("");
  EXPECT_FALSE(log.IsOpen());
}

TEST(TFileLog, ReadOnlyLogFileGetsItsWritePermissionBack) {
  ScopedTempDir dir;
  WriteFile(dir / "ro.log", "");
  ASSERT_EQ(chmod((dir / "ro.log").c_str(), 0444), 0);
  TFileLog log(dir / "ro.log", loShareWrite, 4, "");
  EXPECT_TRUE(log.IsOpen());
  // Root can open a read-only file anyway, so this check, not IsOpen, shows that the permission
  // was restored.
  EXPECT_FALSE(IsReadOnly(dir / "ro.log"));
}

}  // namespace
}  // namespace orvex
