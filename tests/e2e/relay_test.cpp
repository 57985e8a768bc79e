// A relay: the centre's orvex-server, a relay machine whose orvex-server
// publishes a tree that is itself the target of a sync from the centre, and
// two targets that sync from the relay. A change at the centre reaches both
// targets after one relay sync.
//
// Both servers bind port 211 on loopback addresses of their own and need
// root, as in server_sync_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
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

class RelayE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "binding port 211 needs root (the client always uses port 211)";
    WriteFile(dir / "centre/a.txt", "first");
    WriteFile(dir / "centre/sub/b.txt", "to be deleted");
    WriteFile(dir / "centre/sub/big.bin", std::string(300000, 'x'));
    fs::create_directories(dir / "relay");
  }

  // Starts a server publishing Tree as "Cat", rescanning every second.
  std::unique_ptr<ServerProcess> Start(const std::string& Name, const std::string& Tree,
                                       const std::string& Extra, std::string& Host) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      Host = RandomLoopbackAddress();
      std::string ini = dir / (Name + ".ini");
      WriteFile(ini, "[server]\nbind=" + Host + "\nidle=60\nrescan=1\n[catalogue Cat]\ndir=" + Tree + "\n" +
                         Extra + "\n");
      auto server = std::make_unique<ServerProcess>(ini, dir / (Name + ".log"));
      if (server->WaitReady(Host, 211)) return server;
    }
    ADD_FAILURE() << "orvex-server " << Name << " did not start";
    return nullptr;
  }
  // A job in Target (or, with Dir, anywhere) that syncs from Host's "Cat".
  std::string Job(const std::string& Ini, const std::string& Host, const std::string& Dir = "") {
    WriteFile(Ini, "[source]\r\nserver=" + Host + "\r\nmaster=Cat\r\nlist=FileList.md5\r\n" +
                       (Dir.empty() ? "" : "dir=" + Dir + "\r\n"));
    return Ini;
  }
  // Waits (at most 20 s) until Host's MD5 list of "Cat" is Expected.
  bool WaitForList(const std::string& Host, const std::string& Expected) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
      try {
        TestClient client(Host, 211);
        IDispatchPtr object = client.CreateSyncServer();
        DispCall(object, 1, DISPATCH_METHOD, {Variant("master=Cat\r\nlist=x.md5\r\n")});
        ByteArrayToString(DispCall(object, 2, DISPATCH_METHOD, {Variant("")}), text);
        if (text == Expected) return true;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "list of " << Host << " stayed\n" << text << "\ninstead of\n" << Expected;
    return false;
  }
  std::string CentreList() {
    std::string text;
    TestClient client(centreHost, 211);
    IDispatchPtr object = client.CreateSyncServer();
    DispCall(object, 1, DISPATCH_METHOD, {Variant("master=Cat\r\nlist=x.md5\r\n")});
    ByteArrayToString(DispCall(object, 2, DISPATCH_METHOD, {Variant("")}), text);
    return text;
  }

  ScopedTempDir dir;
  std::string centreHost, relayHost;
};

TEST_F(RelayE2E, AChangeAtTheCentreReachesBothTargetsAfterOneRelaySync) {
  auto centre = Start("centre", dir / "centre", "list=cat.md5", centreHost);
  // The relay server keeps its lists outside the tree, which its own sync
  // keeps equal to the centre's.
  auto relay = Start("relay", dir / "relay",
                     "list=" + (dir / "relay-state/cat.md5") + "\nrelaylist=FileList.md5", relayHost);
  ASSERT_TRUE(centre && relay);
  // The relay's job lives outside its tree, as a timer unit runs it.
  std::string relayJob = Job(dir / "relay.ini", centreHost, dir / "relay");
  std::vector<std::string> targets = {dir / "site-a", dir / "site-b"};
  for (const auto& target : targets) {
    fs::create_directories(target);
    Job(target + "/job.ini", relayHost);
  }

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first sync" : "after a change at the centre");
    if (round == 1) {
      WriteFile(dir / "centre/a.txt", "second, longer");
      fs::remove(dir / "centre/sub/b.txt");
      WriteFile(dir / "centre/new/c.txt", "new");
      // The centre's own rescan.
      std::string list;
      for (int i = 0; i < 200 && list.find("c.txt") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        list = CentreList();
      }
    }
    RunResult r = RunOrvex({relayJob, "sync"});
    ASSERT_EQ(r.Exit, 0) << r.Err << centre->Log();
    EXPECT_EQ(SyncedFiles(dir / "relay"), SyncedFiles(dir / "centre"));
    ASSERT_TRUE(WaitForList(relayHost, CentreList())) << relay->Log();
    for (const auto& target : targets) {
      r = RunOrvex({target + "/job.ini", "sync"});
      EXPECT_EQ(r.Exit, 0) << r.Err << relay->Log();
      EXPECT_EQ(SyncedFiles(target), SyncedFiles(dir / "centre")) << target;
      EXPECT_FALSE(fs::exists(target + "/FileList.md5.dirty"));
    }
  }
  EXPECT_EQ(relay->Stop(), 0);
  EXPECT_EQ(centre->Stop(), 0);
}

}  // namespace
}  // namespace orvex::test
