// Replicas: two orvex-servers, each serving its own copy of one tree, answer
// with the same list bytes; a client whose replica dies in the middle of a
// sync fails with a clear error, and its next run, on the other replica,
// makes its target equal to the tree.
//
// Both servers bind port 211 on loopback addresses of their own and need
// root, as in server_sync_test.cpp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "com/byte_array.h"
#include "orvex_run.h"
#include "server/test_client.h"
#include "server_process.h"
#include "support/temp_dir.h"
#include "tree_files.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

class ReplicaE2E : public ::testing::Test {
 protected:
  static constexpr int kFiles = 12000;
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "binding port 211 needs root (the client always uses port 211)";
    // Enough files that the sync is still running when its replica dies: a
    // client with batches of downloads takes about 10 ms for a thousand.
    for (int i = 0; i < kFiles; ++i)
      WriteFile(dir / ("tree/d" + std::to_string(i % 30) + "/f" + std::to_string(i) + ".dat"),
                std::string(1000 + i % 700, static_cast<char>('a' + i % 26)));
    for (const char* replica : {"one", "two"})
      fs::copy(dir / "tree", dir / replica, fs::copy_options::recursive);
    // A copy keeps the times, as rsync -a or cp -a would.
    for (auto& e : fs::recursive_directory_iterator(dir / "tree")) {
      if (!e.is_regular_file()) continue;
      std::string rel = fs::relative(e.path(), dir / "tree").string();
      for (const char* replica : {"one", "two"})
        fs::last_write_time(dir / (std::string(replica) + "/" + rel), fs::last_write_time(e.path()));
    }
  }
  std::unique_ptr<ServerProcess> Start(const std::string& Name, std::string& Host) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      Host = RandomLoopbackAddress();
      std::string ini = dir / (Name + ".ini");
      WriteFile(ini, "[server]\nbind=" + Host + "\nidle=60\n[catalogue Cat]\ndir=" + (dir / Name) +
                         "\nlist=cat.md5\nkinds=sfv,csv\n");
      auto server = std::make_unique<ServerProcess>(ini, dir / (Name + ".log"));
      if (server->WaitReady(Host, 211)) return server;
    }
    ADD_FAILURE() << "orvex-server " << Name << " did not start";
    return nullptr;
  }
  // The list of Kind ("x.md5", "x.sfv", "x.csv") the server at Host serves.
  static std::string List(const std::string& Host, const std::string& Kind) {
    TestClient client(Host, 211);
    IDispatchPtr object = client.CreateSyncServer();
    DispCall(object, 1, DISPATCH_METHOD, {Variant("master=Cat\r\nlist=" + Kind + "\r\n")});
    std::string text;
    ByteArrayToString(DispCall(object, 2, DISPATCH_METHOD, {Variant("")}), text);
    return text;
  }
  ScopedTempDir dir;
};

TEST_F(ReplicaE2E, AClientWhoseReplicaDiesFailsClearlyAndConvergesOnTheOther) {
  std::string oneHost, twoHost;
  auto one = Start("one", oneHost);
  auto two = Start("two", twoHost);
  ASSERT_TRUE(one && two);
  for (const char* kind : {"x.md5", "x.sfv", "x.csv"}) {
    std::string list = List(oneHost, kind);
    EXPECT_GT(list.size(), 3000u) << kind;
    EXPECT_TRUE(list == List(twoHost, kind)) << kind << ": the replicas' lists differ";
  }

  std::string target = dir / "target";
  WriteFile(target + "/job.ini", "[source]\r\nserver=" + oneHost + "\r\nmaster=Cat\r\nlist=FileList.md5\r\n");
  ScopedTempDir io;
  pid_t pid = fork();
  if (pid == 0) {
    int err = open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    execl(ORVEX_BIN, ORVEX_BIN, (target + "/job.ini").c_str(), "sync", "-quiet", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The replica dies once the first downloads have arrived.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline && !fs::exists(target + "/d0"))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  one->Kill();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) != pid && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(WIFEXITED(status));
  std::string err = ReadFile(io / "err");
  EXPECT_EQ(WEXITSTATUS(status), 1) << err;
  // The connection was closed or reset, whichever the kernel saw first.
  EXPECT_NE(err.find("сокет"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(target + "/FileList.md5.dirty")) << "an unfinished sync marks its list stale";
  for (const auto& [rel, content] : SyncedFiles(target))
    EXPECT_EQ(content, ReadFile(dir / ("tree/" + rel))) << rel << ": no file is left half-written";

  // The next run lands on the other replica (as HAProxy would send it).
  RunResult r = RunOrvex({target + "/job.ini", "sync", "-server", twoHost});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_TRUE(SyncedFiles(target) == SyncedFiles(dir / "tree"));
  EXPECT_EQ(two->Stop(), 0);
}

}  // namespace
}  // namespace orvex::test
