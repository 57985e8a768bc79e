// The built orvex syncing from an in-process fake sync server: a descriptor
// with "server" and "master", and "server" given on the command line, which
// turns a plain job into a server-backed one (and its removal back).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "orvex_run.h"
#include "support/fake_sync_peer.h"
#include "support/temp_dir.h"
#include "sync/line_makers.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using test::PeerReply;
using test::PeerRequest;
using Files = std::map<std::string, std::string>;

Files Tree(const std::string& Root, const std::vector<std::string>& Skip) {
  Files files;
  for (auto& e : fs::recursive_directory_iterator(Root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), Root).string();
    if (std::find(Skip.begin(), Skip.end(), rel) == Skip.end()) files[rel] = ReadFile(e.path());
  }
  return files;
}

class ClientSyncE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& [rel, content] : kServed) WriteFile(Dir / ("served/" + rel), content);
    fs::create_directories(Target());
    // The catalogue's list, made like the server would make it.
    TStringList paths;
    for (auto& [rel, content] : kServed) {
      std::string key = rel;
      std::replace(key.begin(), key.end(), '/', '\\');
      paths.Add(key);
      Catalogue.Files[key] = content;
    }
    MakeMD5Lines(Dir / "served", paths, nullptr);
    Catalogue.List = paths.Text();
    Catalogue.Settings = "master=CAT\r\n";
  }

  std::string Target() const { return Dir / "target"; }
  std::string Ini() const { return Target() + "/job.ini"; }
  Files TargetFiles() const { return Tree(Target(), {"job.ini", "FileList.md5"}); }

  const Files kServed{{"a.txt", "abc"}, {"sub/b.txt", "bee"}, {"sub/deep/c.bin", std::string(70000, 'c')}};
  ScopedTempDir Dir;
  FakeSyncPeer::Catalogue Catalogue;
};

TEST_F(ClientSyncE2E, SyncsTheTargetFromTheServersCatalogue) {
  FakeSyncPeer peer({{"CAT", Catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteFile(Target() + "/a.txt", "old");
  WriteFile(Target() + "/stale.txt", "not served");
  WriteFile(Ini(), "[source]\r\nserver=" + peer.Address() + "\r\nmaster=CAT\r\nlist=FileList.md5\r\n");
  RunResult r = RunOrvex({Ini(), "sync"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(TargetFiles(), kServed);
  EXPECT_EQ(ReadFile(Target() + "/FileList.md5"), Catalogue.List);
  ASSERT_TRUE(peer.WaitForLine("closed"));
  std::vector<std::string> log = peer.Log();
  ASSERT_EQ(log.size(), 8u) << testing::PrintToString(log);
  EXPECT_EQ(log[0], "create {45A879B4-80B3-469B-9E07-FF1C56FF9803}");
  EXPECT_EQ(log[2], "invoke 2 ");
  EXPECT_EQ(log[3], "invoke 2 a.txt");  // changed; stale.txt is deleted locally
  EXPECT_EQ(log[5], "invoke 2 sub\\deep\\c.bin");
  EXPECT_EQ(log[6], "free 0");
  EXPECT_EQ(log[7], "closed");

  // A second run asks for the list again and downloads nothing.
  r = RunOrvex({Ini(), "sync"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  // The peer logs the close after the client has gone: wait for it, bounded.
  for (int i = 0; i < 2000 && peer.Log().size() < 8u + 5u; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(peer.Log().size(), 8u + 5u);  // create, settings, list, free, closed
}

TEST_F(ClientSyncE2E, TheServerOptionSwitchesTheJobKindBothWays) {
  FakeSyncPeer peer({{"CAT", Catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  const std::string local = Dir / "local";
  WriteFile(local + "/only-local.txt", "local master");
  WriteFile(Ini(), "[source]\r\nmaster=" + local + "\r\nlist=FileList.md5\r\n");

  // A plain job: the local master.
  RunResult r = RunOrvex({Ini(), "sync"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(TargetFiles(), (Files{{"only-local.txt", "local master"}}));
  EXPECT_EQ(peer.Accepted(), 0);

  // "server" on the command line: the same job, now from the server.
  r = RunOrvex({Ini(), "sync", "-server", peer.Address(), "-master", "CAT"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(TargetFiles(), kServed);
  EXPECT_EQ(peer.Accepted(), 1);
  std::string descriptor = ReadFile(Ini());
  EXPECT_NE(descriptor.find("server=" + peer.Address()), std::string::npos) << descriptor;

  // A value cannot be empty on the command line, so "server" is cleared in
  // the descriptor: the job is a plain one again, with its local master.
  WriteFile(Ini(), "[source]\r\nmaster=" + local + "\r\nlist=FileList.md5\r\n");
  r = RunOrvex({Ini(), "sync"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(TargetFiles(), (Files{{"only-local.txt", "local master"}}));
  EXPECT_EQ(peer.Accepted(), 1);
}

TEST_F(ClientSyncE2E, PreparesAndResumesAServerBackedSync) {
  FakeSyncPeer peer({{"CAT", Catalogue}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteFile(Ini(), "[source]\r\nserver=" + peer.Address() + "\r\nmaster=CAT\r\nlist=FileList.md5\r\n");
  const std::string diff = Dir / "later.diff";
  RunResult r = RunOrvex({Ini(), "prepare", "-diff", diff});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(TargetFiles(), Files{});  // nothing applied yet
  EXPECT_EQ(ReadFile(Dir / "later.list"), Catalogue.List);
  r = RunOrvex({Ini(), "resume", "-diff", diff});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(TargetFiles(), kServed);
  EXPECT_FALSE(fs::exists(diff));
  EXPECT_EQ(ReadFile(Target() + "/FileList.md5"), Catalogue.List);
}

TEST_F(ClientSyncE2E, SigtermEndsAWaitForTheServerAsACancel) {
  FakeSyncPeer peer({{"CAT", Catalogue}}, [](const PeerRequest&, int N) -> std::optional<PeerReply> {
    if (N == 2) return PeerReply::Silent();  // the list never comes
    return std::nullopt;
  });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteFile(Ini(), "[source]\r\nserver=" + peer.Address() + "\r\nmaster=CAT\r\nlist=FileList.md5\r\n");
  const std::string err = Dir / "err.txt";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    execl(ORVEX_BIN, ORVEX_BIN, Ini().c_str(), "sync", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(peer.WaitForLine("invoke 2 "));  // waiting for the list now
  auto start = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadFile(err), "");  // a cancel reports nothing
  EXPECT_EQ(TargetFiles(), Files{});
}

TEST_F(ClientSyncE2E, AnUnreachableServerFailsTheRunWithExitCodeOne) {
  WriteFile(Ini(), "[source]\r\nserver=127.0.7.3\r\nmaster=CAT\r\nlist=FileList.md5\r\n");
  RunResult r = RunOrvex({Ini(), "sync"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("127.0.7.3"), std::string::npos) << r.Err;
  EXPECT_EQ(TargetFiles(), Files{});
}

}  // namespace
}  // namespace orvex::test
