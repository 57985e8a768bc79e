// The server-backed job against a fake sync server: the request sequence of
// a sync, the texts of its failures, the failure policies around a file the
// server lacks, and the download's effect on the target's files.
#include "sync/serv_sync.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "catalogue/list_format.h"
#include "com/byte_array.h"
#include "com/error_info.h"
#include "platform/file_system.h"
#include "platform/signals.h"
#include "remote/qx_sync.h"
#include "support/fake_sync_peer.h"
#include "sync/code_page.h"
#include "sync/line_makers.h"
#include "sync/sync_test_support.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::FakeSyncPeer;
using test::PeerReply;
using test::PeerRequest;
using test::ReadFile;
using test::ReadTree;
using test::RecordingFront;
using test::ScopedTempDir;
using test::TreeFiles;
using test::WriteFile;
using test::WriteTree;

// The peer's log must open with "create" and exactly this text, braces and upper case included.
const std::string kClass = "{45A879B4-80B3-469B-9E07-FF1C56FF9803}";

// Fixture for jobs that talk to a fake peer. A test builds a catalogue, starts a peer with it,
// then makes a job from the peer's address, in that order. The master directory is scratch space
// for computing lists; the job is given the peer as its source and gets no path to it.
class TServSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Target());
    Front = std::make_shared<RecordingFront>();
  }

  std::string Target() const { return Dir / "target"; }
  std::string Master() const { return Dir / "master"; }

  // A catalogue "CAT" serving Files (relative paths with "/"), with its list
  // in the form of ListName's extension.
  FakeSyncPeer::Catalogue Catalogue(const TreeFiles& Files, const std::string& ListName,
                                    const std::string& Settings = "master=CAT\r\n") {
    // A test may build several catalogues in a row. Files left from the last one would spoil
    // comparisons of the target with the whole master tree.
    fs::remove_all(Master());
    fs::create_directories(Master());
    WriteTree(Master(), Files);
    FakeSyncPeer::Catalogue c;
    c.Settings = Settings;
    TStringList paths;
    for (const auto& [rel, content] : Files) {
      std::string key = rel;
      // The server's names use backslashes: "sub/b.txt" is stored as "sub\b.txt", the form in
      // which the client later asks for it.
      std::replace(key.begin(), key.end(), '/', '\\');
      paths.Add(key);
      // File contents are served from this map and not from the master tree, so a test can drop a
      // file or change the list afterwards and leave the other as it was.
      c.Files[key] = content;
    }
    std::string ext = fs::path(ListName).extension().string();
    // The line makers turn the paths into list lines in place, which is why the same object's text
    // is the list below. An extension other than .csv or .sfv gets MD5 lines.
    if (ext == ".csv")
      MakeCSVLines(Master(), paths, nullptr);
    else if (ext == ".sfv")
      MakeSFVLines(Master(), paths, nullptr);
    else
      MakeMD5Lines(Master(), paths, nullptr);
    c.List = paths.Text();
    return c;
  }

  // A server-backed job for the target with a client of Peer.
  std::unique_ptr<TServSync> MakeJob(const FakeSyncPeer& Peer, const std::string& ListName,
                                     std::vector<std::string> Extra = {}) {
    // Builds the job in the order it needs: settings first, then the source. The "server=" line
    // alone gives no connection; a job without SetSource fails at its first server step.
    auto job = std::make_unique<TServSync>(Front);
    TStringList settings{"master=CAT", "dir=" + Target(), "list=" + ListName, "server=" + Peer.Address()};
    // Extra lines follow the four basic ones, so a repeated key stands second in the text.
    for (auto& line : Extra) settings.Add(line);
    job->ReadSettings(settings);
    job->SetSource(std::make_shared<TQXSync>(Peer.Address()));
    return job;
  }

  ScopedTempDir Dir;
  // Shared with the jobs, so messages of successive runs in one test pile up until the test clears
  // them.
  std::shared_ptr<RecordingFront> Front;
};

// The target needs one change (a.txt), one addition (sub/b.txt) and one deletion (gone.txt), so a
// single run covers the three operations and the log shows which of them reach the server.
TEST_F(TServSyncTest, SynchronizesTheTargetWithTheCatalogueInOneRequestSequence) {
  const TreeFiles served{{"a.txt", "abc"}, {"sub/b.txt", "bee"}};
  FakeSyncPeer peer({{"CAT", Catalogue(served, "files.md5")}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteTree(Target(), {{"a.txt", "old"}, {"gone.txt", "bye"}});
  {
    // The inner block destroys the job before the log is read: letting go of the source is what
    // brings the "free" and "closed" lines.
    auto job = MakeJob(peer, "files.md5");
    job->Synchronize();
    // The run leaves its own list file in the target, so that name is left out of the comparison.
    EXPECT_EQ(ReadTree(Target(), {"files.md5"}), served);
  }
  // The log is complete once the peer has noted the close; reading it earlier could miss the last
  // lines.
  ASSERT_TRUE(peer.WaitForLine("closed"));
  std::vector<std::string> log = peer.Log();
  // Seven lines: create, settings, list, two downloads, free, closed. A repeated or needless
  // request would change the count.
  ASSERT_EQ(log.size(), 7u) << testing::PrintToString(log);
  EXPECT_EQ(log[0], "create " + kClass);
  // A result of 0 from rfind with start 0 means "begins with". Method 1 carries the settings.
  EXPECT_EQ(log[1].rfind("invoke 1 ", 0), 0u);
  EXPECT_NE(log[1].find("master=CAT\r\n"), std::string::npos);  // the whole settings text
  // Method 2 serves both purposes: an empty name asks for the list, a path asks for that file.
  EXPECT_EQ(log[2], "invoke 2 ");                               // the list
  EXPECT_EQ(log[3], "invoke 2 a.txt");                          // changed
  EXPECT_EQ(log[4], "invoke 2 sub\\b.txt");                     // added; gone.txt is deleted locally
  EXPECT_EQ(log[5], "free 0");
  EXPECT_EQ(log[6], "closed");
}

TEST_F(TServSyncTest, CommitsTheServedListAsTheTargetsList) {
  for (std::string list : {"files.md5", "files.sfv", "files.csv"}) {
    SCOPED_TRACE(list);
    // Without a fresh target the files from the previous format would already be in place and the
    // next round would download nothing.
    fs::remove_all(Target());
    fs::create_directories(Target());
    // The set includes an empty file and one three levels deep, whose directories the run has to
    // create.
    auto catalogue =
        Catalogue({{"a.txt", "abc"}, {"empty.txt", ""}, {"d/e/f.bin", std::string(5000, 'z')}}, list);
    FakeSyncPeer peer({{"CAT", catalogue}});
    if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
    auto job = MakeJob(peer, list);
    job->Synchronize();
    // The committed list must equal the served text byte for byte, whatever its format.
    EXPECT_EQ(ReadFile(Target() + "/" + list), catalogue.List);
    EXPECT_EQ(ReadTree(Target(), {list}), ReadTree(Master()));
  }
}

// The target already holds the served files, so a name decoded wrongly would show up as an
// operation: a download for the unknown name or a deletion of the local one.
TEST_F(TServSyncTest, AServersWindows1251ListMatchesTheTargetsCyrillicNames) {
  const TreeFiles served{{"Отчёт.txt", "x"}, {"Папка/Файл.txt", "y"}};
  for (const char* codePage : {"auto", "1251"}) {
    SCOPED_TRACE(codePage);
    fs::remove_all(Target());
    WriteTree(Target(), served);
    auto catalogue = Catalogue(served, "files.md5");
    TStringList lines;
    lines.SetText(catalogue.List);
    std::vector<std::string> dropped;
    // Rewrites the lines in place from UTF-8 to Windows-1251, so the text taken next is the
    // encoded list.
    EncodeLines(lines, TCodePage::cp1251, dropped);
    catalogue.List = lines.Text();  // what a server on Windows sends
    FakeSyncPeer peer({{"CAT", catalogue}});
    if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
    // Both rounds report to the same front; messages of the first must not count in the second.
    Front->Messages.clear();
    {
      auto job = MakeJob(peer, "files.md5", {std::string("codepage=") + codePage});
      job->Synchronize();
    }
    EXPECT_TRUE(Front->OfKind(mkFileOp).empty());
    ASSERT_TRUE(peer.WaitForLine("closed"));
    // "invoke 2 " with nothing after it is the request for the list; anything longer is a
    // download, and none is due here.
    for (const auto& line : peer.Log())
      EXPECT_FALSE(line.rfind("invoke 2 ", 0) == 0 && line != "invoke 2 ") << "nothing to download: " << line;
  }
}

TEST_F(TServSyncTest, ACsvListGivesTheDownloadedFileItsTime) {
  // 500 nanoseconds are five 100-nanosecond file time units, so a time cut to whole microseconds
  // on its way to the disk would fail the exact comparison below.
  const std::int64_t when = UnixToFileTime(1262304000, 500);  // 2010-01-01, half a microsecond in
  auto catalogue = Catalogue({{"a.txt", "abc"}}, "files.csv");
  // Replaces the list made from the scratch tree, whose file has the present time. The size 3
  // matches "abc".
  catalogue.List = MakeCSVLine("a.txt", when, 3) + "\r\n";
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  auto job = MakeJob(peer, "files.csv", {"listlive=0"});
  job->Synchronize();
  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(Target() + "/a.txt", info));
  EXPECT_EQ(info.LastWrite, when);
  struct stat st {};
  ASSERT_EQ(::stat((Target() + "/a.txt").c_str(), &st), 0);
  // The access time must be more than a day past the listed one: setting the write time may not
  // drag it back to 2010.
  EXPECT_GT(st.st_atim.tv_sec, 1262304000 + 86400) << "only the last-write time comes from the list";
  // Compared by time and size again (no stored list), the file is the same.
  Front->Messages.clear();
  job->Synchronize();
  // The messages were cleared after the first run, so this one line comes from the second.
  ASSERT_EQ(Front->OfKind(mkInfo).size(), 1u);
  EXPECT_NE(Front->OfKind(mkInfo)[0].find("Изменений не обнаружено"), std::string::npos);
}

// Failures of the server's answers that end the run, with their texts.
struct RunFailureCase {
  // Becomes part of the test's name, so it may hold letters and digits but no spaces or
  // punctuation.
  const char* Name;
  std::string Catalogue;  // the catalogue the job names
  std::string List;       // what the server serves as its list ("" = empty array)
  // Compared with the whole message, not searched for in it.
  std::string Expected;
};

class TServSyncRunFailure : public TServSyncTest, public testing::WithParamInterface<RunFailureCase> {};

// The peer knows just "CAT". Two cases name another catalogue and fail on the name, so their list
// "x" does not matter; the third names "CAT" and fails on the empty list.
TEST_P(TServSyncRunFailure, EndsTheRunWithItsText) {
  const RunFailureCase& c = GetParam();
  auto catalogue = Catalogue({{"a.txt", "abc"}}, "files.md5");
  catalogue.List = c.List;
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  auto job = MakeJob(peer, "files.md5", {"master=" + c.Catalogue});
  // The text from MakeJob names master twice, first as CAT. Setting the key here makes the tested
  // name the one the run uses.
  job->Settings().SetValue("master", c.Catalogue);
  try {
    job->Synchronize();
    FAIL() << "the run went through";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), c.Expected);
  }
  EXPECT_FALSE(fs::exists(Target() + "/a.txt"));
}

INSTANTIATE_TEST_SUITE_P(Texts, TServSyncRunFailure,
                         testing::Values(RunFailureCase{"UnknownCatalogue", "NOPE", "x",
                                                        "Каталог \"NOPE\\\" не найден на сервере"},
                                         RunFailureCase{"EmptyList", "CAT", "",
                                                        "Файл-лист сервера для \"CAT\\\" пуст"},
                                         RunFailureCase{"MasterEndingInBackslash", "CAT\\", "x",
                                                        "Каталог \"CAT\\\\\" не найден на сервере"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TServSyncTest, AnErrorReplyReachesTheUser) {
  FakeSyncPeer peer({{"CAT", Catalogue({{"a.txt", "abc"}}, "files.md5")}},
                    [](const PeerRequest&, int N) -> std::optional<PeerReply> {
                      // N counts the calls from 1: the settings, the list, then the downloads.
                      // Returning nullopt leaves the answer to the peer's normal handling.
                      if (N == 1) return PeerReply::Error("Каталог заблокирован администратором");
                      return std::nullopt;
                    });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  auto job = MakeJob(peer, "files.md5");
  try {
    job->Synchronize();
    FAIL() << "the run went through";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Каталог заблокирован администратором");
  }
}

TEST_F(TServSyncTest, ACancelEndsAWaitForTheServerSilently) {
  FakeSyncPeer peer({{"CAT", Catalogue({{"a.txt", "abc"}}, "files.md5")}},
                    [](const PeerRequest&, int N) -> std::optional<PeerReply> {
                      if (N == 2) return PeerReply::Silent();  // the list never comes
                      return std::nullopt;
                    });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  auto job = MakeJob(peer, "files.md5");
  // SIGINT or SIGTERM in batch mode set this flag; the wait notices it.
  std::thread cancel([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    RequestCancel();
  });
  auto start = std::chrono::steady_clock::now();
  // EXPECT and not ASSERT: an early return here would destroy a thread that is still joinable,
  // which ends the whole process.
  EXPECT_THROW(job->Synchronize(), EAbort);
  // Joined before the reset, or a late request could set the flag again after it was cleared.
  cancel.join();
  // The flag outlives the job; left set, it would cancel the runs of later tests.
  ResetCancel();
  // The peer stays silent, so a quick end shows that the flag broke the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(GetErrorInfo().has_value());  // nothing left for the next failure
}

TEST_F(TServSyncTest, AFileMissingOnTheServerUnderPolicyZeroIsReportedAndTheRunGoesOn) {
  auto catalogue = Catalogue({{"a.txt", "abc"}, {"b.txt", "bee"}, {"c.txt", "sea"}}, "files.md5");
  catalogue.Files.erase("b.txt");  // listed, but gone
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  // The local content differs from the listed checksum, so the run tries to replace b.txt and
  // finds it gone.
  WriteFile(Target() + "/b.txt", "keep me");
  auto job = MakeJob(peer, "files.md5", {"error=0"});
  job->Synchronize();
  auto lines = Front->OfKind(mkFileOp);
  // A failed file gets its operation line too, in list order, so index 1 is b.txt.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "*File: \"CAT\\b.txt\" => \"" + Target() + "/b.txt\". Result: 0");
  EXPECT_EQ(Front->OfKind(2), std::vector<std::string>{"Файл \"CAT\\b.txt\" не найден на сервере"});
  EXPECT_EQ(ReadFile(Target() + "/c.txt"), "sea");
  EXPECT_EQ(ReadFile(Target() + "/b.txt"), "keep me");  // not truncated
  // A run with a failure commits no list: the marker says the target's is stale.
  EXPECT_TRUE(fs::exists(Target() + "/files.md5.dirty"));
}

// a.txt comes first in the list and fails, so b.txt, which the server does have, shows whether the
// run went on.
TEST_F(TServSyncTest, AFileMissingOnTheServerUnderPolicyOneStopsTheRun) {
  auto catalogue = Catalogue({{"a.txt", "abc"}, {"b.txt", "bee"}}, "files.md5");
  catalogue.Files.erase("a.txt");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  auto job = MakeJob(peer, "files.md5", {"error=1"});
  try {
    job->Synchronize();
    FAIL() << "the run went through";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Файл \"CAT\\a.txt\" не найден на сервере");
  }
  EXPECT_FALSE(fs::exists(Target() + "/a.txt"));
  EXPECT_FALSE(fs::exists(Target() + "/b.txt"));  // never reached
}

TEST_F(TServSyncTest, AFailedDownloadLeavesTheTargetFileAsItWas) {
  auto catalogue = Catalogue({{"a.txt", "new content"}}, "files.md5");
  FakeSyncPeer peer({{"CAT", catalogue}}, [](const PeerRequest&, int N) -> std::optional<PeerReply> {
    // Calls 1 and 2 are the settings and the list, so the third is the first download.
    if (N == 3) return PeerReply::HangUp();  // the download of a.txt
    return std::nullopt;
  });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteFile(Target() + "/a.txt", "old content");
  auto job = MakeJob(peer, "files.md5", {"error=0"});
  job->Synchronize();
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "old content");
  // No temporary file left behind.
  EXPECT_EQ(ReadTree(Target(), {"files.md5", "files.md5.dirty"}).size(), 1u);
  ASSERT_EQ(Front->OfKind(2).size(), 1u);
  EXPECT_NE(Front->OfKind(2)[0].find("Ошибка чтения"), std::string::npos) << Front->OfKind(2)[0];
}

// Covers an executable with unusual bits, a write-protected file and a file whose directories do
// not exist yet.
TEST_F(TServSyncTest, DownloadsOverwriteAndKeepPermissionBits) {
  auto catalogue =
      Catalogue({{"run.sh", "#!/bin/sh\n"}, {"ro.txt", "fresh"}, {"in/the/way.txt", "new"}}, "files.md5");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteFile(Target() + "/run.sh", "old");
  ::chmod((Target() + "/run.sh").c_str(), 0750);
  WriteFile(Target() + "/ro.txt", "stale");
  ::chmod((Target() + "/ro.txt").c_str(), 0444);
  auto job = MakeJob(peer, "files.md5");  // ForceCopy on by default
  job->Synchronize();
  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(Target() + "/run.sh", info));
  EXPECT_EQ(info.Mode & 0777, 0750u);
  EXPECT_EQ(ReadFile(Target() + "/run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(ReadFile(Target() + "/ro.txt"), "fresh");
  EXPECT_EQ(ReadFile(Target() + "/in/the/way.txt"), "new");
  // The note about the lifted write protection must stand in the line of ro.txt itself, not just
  // somewhere in the output.
  bool reset = false;
  for (const auto& l : Front->OfKind(mkFileOp))
    reset |= l.find("ro.txt") != std::string::npos && l.find(" [SHR Reset]") != std::string::npos;
  EXPECT_TRUE(reset);
}

// A changed file is made with its bits already; those the creation mask takes
// away (group and other write, commonly) are given back.
TEST_F(TServSyncTest, AChangedFileKeepsBitsTheMaskWouldTakeAway) {
  // Under a mask of 022, 0777 would become 0755 and 0666 would become 0644, so those two need
  // their bits restored. 0600 and 0644 lose nothing to it and must not gain anything either.
  const std::vector<std::pair<std::string, unsigned>> files = {
      {"all.sh", 0777}, {"shared.txt", 0666}, {"private.txt", 0600}, {"plain.txt", 0644}};
  TreeFiles served;
  for (const auto& [name, mode] : files) served[name] = "new " + name;
  auto catalogue = Catalogue(served, "files.md5");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  for (const auto& [name, mode] : files) {
    WriteFile(Target() + "/" + name, "old");
    ::chmod((Target() + "/" + name).c_str(), mode);
  }
  auto job = MakeJob(peer, "files.md5");
  job->Synchronize();
  for (const auto& [name, mode] : files) {
    TFileInfo info;
    ASSERT_TRUE(GetFileInfo(Target() + "/" + name, info)) << name;
    EXPECT_EQ(info.Mode & 0777, mode) << name;
    EXPECT_EQ(ReadFile(Target() + "/" + name), "new " + name);
  }
}

// Under policy 2 a write-protected file is moved aside; its protection stays
// with the backup, and the new file can be changed again in place.
TEST_F(TServSyncTest, APolicyTwoBackupLeavesTheNewFileWritable) {
  auto catalogue = Catalogue({{"ro.txt", "fresh"}}, "files.md5");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteFile(Target() + "/ro.txt", "stale");
  ::chmod((Target() + "/ro.txt").c_str(), 0444);
  // No "error" line is given: policy 2 is what the job uses by default.
  auto job = MakeJob(peer, "files.md5", {"ForceCopy=0"});
  job->Synchronize();
  EXPECT_EQ(ReadFile(Target() + "/ro.txt"), "fresh");
  EXPECT_EQ(ReadFile(Target() + "/ro.txt.bak"), "stale");
  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(Target() + "/ro.txt", info));
  // 0644 is the old 0444 plus the owner's write bit 0200.
  EXPECT_EQ(info.Mode & 0777, 0644u);
  ASSERT_TRUE(GetFileInfo(Target() + "/ro.txt.bak", info));
  EXPECT_EQ(info.Mode & 0777, 0444u);
}

TEST_F(TServSyncTest, WithoutForceCopyAWriteProtectedFileIsRefused) {
  auto catalogue = Catalogue({{"ro.txt", "fresh"}}, "files.md5");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteFile(Target() + "/ro.txt", "stale");
  ::chmod((Target() + "/ro.txt").c_str(), 0444);
  auto job = MakeJob(peer, "files.md5", {"ForceCopy=0", "error=0"});
  job->Synchronize();
  EXPECT_EQ(ReadFile(Target() + "/ro.txt"), "stale");
  // Comparing the whole vector also checks that the refusal is reported exactly once.
  EXPECT_EQ(Front->OfKind(2), std::vector<std::string>{SysErrorMessage(EACCES)});
}

TEST_F(TServSyncTest, RefusesPathsLeadingOutOfTheTarget) {
  auto catalogue = Catalogue({{"a.txt", "abc"}}, "files.md5");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  auto job = MakeJob(peer, "files.md5", {"error=0"});
  // Applying an operation needs a prepared source. The path is then passed in directly, as the
  // served list does not contain it.
  job->PrepareSource();
  EXPECT_FALSE(job->ApplyOperation("..\\escape.txt", 1));
  EXPECT_FALSE(fs::exists(Dir / "escape.txt"));
  for (const auto& l : peer.Log()) EXPECT_EQ(l.find("escape"), std::string::npos) << l;  // never asked for
}

// Two kinds of link are tried: a directory link on the way to a file, and a link in the place of
// the file itself. Not being in the catalogue, precious.txt is there to catch a deletion through
// the directory link.
TEST_F(TServSyncTest, DownloadsNeitherWriteNorDeleteThroughALinkThatLeadsOut) {
  const std::string outside = Dir / "outside";
  WriteTree(outside, {{"file.txt", "outside"}, {"precious.txt", "keep me"}, {"ro.txt", "ro"}});
  ::chmod((outside + "/ro.txt").c_str(), 0444);
  fs::create_symlink(outside, Target() + "/sub");
  fs::create_symlink(outside + "/ro.txt", Target() + "/ro.txt");
  const TreeFiles before = ReadTree(outside);
  auto catalogue =
      Catalogue({{"sub/file.txt", "served"}, {"sub/new.txt", "new"}, {"ro.txt", "served ro"}}, "files.md5");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  // Policy 0 keeps a failure under sub from ending the run before the other paths are tried.
  auto job = MakeJob(peer, "files.md5", {"error=0"});
  job->Synchronize();
  EXPECT_EQ(ReadTree(outside), before);
  TFileInfo info;
  ASSERT_TRUE(GetFileInfo(outside + "/ro.txt", info));
  // chmod follows links, so lifting the protection by path would have changed the outside file;
  // its contents alone would not show that.
  EXPECT_EQ(info.Mode & 0777, 0444u);
  // The link itself gives way to a regular file with the served content.
  EXPECT_FALSE(fs::is_symlink(Target() + "/ro.txt"));
  EXPECT_EQ(ReadFile(Target() + "/ro.txt"), "served ro");
}

TEST_F(TServSyncTest, AnAddNeverReplacesAFileTheTargetsListDidNotName) {
  auto catalogue = Catalogue({{"a.txt", "served"}, {"files.md5", "served list"}}, "files.md5");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  for (const char* policy : {"error=0", "error=2"}) {
    SCOPED_TRACE(policy);
    // Also removes the backup of the round before, so each policy starts with a.txt alone.
    fs::remove_all(Target());
    WriteTree(Target(), {{"a.txt", "mine"}});
    auto job = MakeJob(peer, "files.md5", {policy});
    job->PrepareSource();
    bool ok = job->ApplyOperation("a.txt", 1);  // an add
    // Policy 0 refuses the add and keeps the local file; policy 2 moves it aside first and then
    // downloads.
    if (std::string(policy) == "error=0") {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ReadFile(Target() + "/a.txt"), "mine");
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(ReadFile(Target() + "/a.txt"), "served");
      EXPECT_EQ(ReadFile(Target() + "/a.txt.bak"), "mine") << "only after the policy's backup";
      // The backup is noted as a file still to be deleted.
      EXPECT_EQ(job->PendingDeletes(), "a.txt.bak");
    }
  }
}

// The catalogue offers a file with the same name as the job's own list. The run must refuse that
// one path, report it once, and still download a.txt.
TEST_F(TServSyncTest, TheJobsListFileIsNeverDownloadedOver) {
  auto catalogue = Catalogue({{"a.txt", "served"}, {"files.md5", "served list"}}, "files.md5");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  auto job = MakeJob(peer, "files.md5", {"error=0"});
  job->Synchronize();
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "served");
  EXPECT_NE(ReadFile(Target() + "/files.md5"), "served list");
  EXPECT_EQ(Front->OfKind(2),
            std::vector<std::string>{"Путь \"files.md5\" указывает на служебный файл задания"});
}

TEST_F(TServSyncTest, WithoutASourceEveryServerStepFails) {
  TServSync job(Front);
  job.ReadSettings(TStringList{"master=CAT", "dir=" + Target()});
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one list.
  for (auto step :
       {+[](TServSync& J) { J.PrepareSource(); }, +[](TServSync& J) { J.ApplyOperation("a", 1); }}) {
    try {
      step(job);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Не задан интерфейс подключения к серверу");
    }
  }
}

// The server's text has a priority and the local settings name none, so the server's is the
// higher. Its master=ELSEWHERE must still lose to the local key, while exmask, which is not set
// locally, is taken over.
TEST_F(TServSyncTest, ServerSettingsWithAHigherPriorityAreTaken) {
  auto catalogue =
      Catalogue({{"a.txt", "abc"}}, "files.md5", "master=ELSEWHERE\r\npriority=9\r\nexmask=*.tmp\r\n");
  FakeSyncPeer peer({{"CAT", catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  auto job = MakeJob(peer, "files.md5");
  // Preparing the source is enough to exchange settings; no files need to be synchronized.
  job->PrepareSource();
  EXPECT_EQ(job->MasterDir(), "CAT\\");
  EXPECT_EQ(job->Settings().Values("master"), "CAT");  // a local key stays
  EXPECT_EQ(job->Settings().Values("exmask"), "*.tmp");
  // The filter must follow the new settings too, not just the stored text.
  EXPECT_EQ(job->Filter().ExMask, "*.tmp");
  EXPECT_EQ(Front->OfKind(4), std::vector<std::string>{"Сервер обновил параметры синхронизации"});
}

}  // namespace
}  // namespace orvex
