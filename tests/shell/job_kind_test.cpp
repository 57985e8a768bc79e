// EnsureJobKind: the "server" setting decides between a plain and a
// server-backed job; the replacement carries settings, descriptor and front,
// and a failure to reach the server leaves the old job as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "remote/qx_sync.h"
#include "shell/job_control.h"
#include "support/fake_sync_peer.h"
#include "support/temp_dir.h"
#include "sync/serv_sync.h"

namespace orvex {
namespace {

using test::FakeSyncPeer;
using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

class EnsureJobKindTest : public ::testing::Test {
 protected:
  std::string Ini() const { return Dir / "job.ini"; }
  ScopedTempDir Dir;
  std::shared_ptr<TDefSyncFront> Front = std::make_shared<TDefSyncFront>();
};

TEST_F(EnsureJobKindTest, TheServerSettingMakesTheJobServerBackedAndBack) {
  FakeSyncPeer peer({{"CAT", {"master=CAT\r\n", "", {}}}});
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteFile(Ini(), "[source]\r\nmaster=CAT\r\nexmask=*.tmp\r\n");
  TJobControl control(Front);
  TStringList params{"server=" + peer.Address()};
  control.LoadJob(Ini(), &params);
  const THashSync* plain = &control.Sync();
  ASSERT_EQ(dynamic_cast<const TServSync*>(plain), nullptr);

  control.EnsureJobKind();
  auto* served = dynamic_cast<TServSync*>(&control.Sync());
  ASSERT_NE(served, nullptr);
  ASSERT_NE(served->Source(), nullptr);
  EXPECT_EQ(served->Settings().Values("exmask"), "*.tmp");
  EXPECT_EQ(served->DescriptorFile(), Ini());
  EXPECT_EQ(served->Front(), Front);
  EXPECT_FALSE(served->Modified());
  // The merged option was written back when the old job went.
  EXPECT_NE(ReadFile(Ini()).find("server=" + peer.Address()), std::string::npos) << ReadFile(Ini());
  EXPECT_EQ(peer.Accepted(), 1);

  // Same kind: nothing changes, no second client.
  control.EnsureJobKind();
  EXPECT_EQ(&control.Sync(), served);
  // A dropped source (the window's server field changed) is made anew.
  served->SetSource(nullptr);
  control.EnsureJobKind();
  EXPECT_EQ(&control.Sync(), served);
  EXPECT_NE(served->Source(), nullptr);
  ASSERT_TRUE(peer.WaitForLine("free 0"));  // the old client said goodbye
  EXPECT_EQ(peer.Accepted(), 2);

  // Cleared: a plain job again.
  control.Sync().Settings().SetValue("server", "  ");
  control.EnsureJobKind();
  EXPECT_EQ(dynamic_cast<const TServSync*>(&control.Sync()), nullptr);
  EXPECT_EQ(control.Sync().Settings().Values("exmask"), "*.tmp");
  EXPECT_EQ(control.Sync().Front(), Front);
}

TEST_F(EnsureJobKindTest, AConnectionTheServerClosedIsMadeAnew) {
  std::atomic<int> creates{0};
  FakeSyncPeer peer({{"CAT", {"master=CAT\r\n", "", {}}}},
                    [&](const test::PeerRequest& R, int) -> std::optional<test::PeerReply> {
                      // The first connection is given up right after the object was made.
                      if (R.Tag == 0xDA04 && creates++ == 0)
                        return test::PeerReply::Raw(
                            test::Le32(0xDB04) + test::Le32(8) + test::Le32(9) + test::Le32(0), true);
                      return std::nullopt;
                    });
  if (!peer.Ok()) GTEST_SKIP() << peer.SkipReason();
  WriteFile(Ini(), "[source]\r\nmaster=CAT\r\nserver=" + peer.Address() + "\r\n");
  TJobControl control(Front);
  control.LoadJob(Ini(), nullptr);
  control.EnsureJobKind();
  auto* served = dynamic_cast<TServSync*>(&control.Sync());
  ASSERT_NE(served, nullptr);
  auto* first = dynamic_cast<TQXSync*>(served->Source().get());
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(peer.WaitForLine("hung up"));
  for (int i = 0; i < 500 && first->Usable(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  control.EnsureJobKind();  // the next run connects anew instead of failing
  EXPECT_EQ(&control.Sync(), served);
  auto* second = dynamic_cast<TQXSync*>(served->Source().get());
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->Usable());
  EXPECT_EQ(peer.Accepted(), 2);
}

TEST_F(EnsureJobKindTest, AnUnreachableServerLeavesTheOldJob) {
  WriteFile(Ini(), "[source]\r\nmaster=CAT\r\nserver=127.0.7.3\r\n");
  TJobControl control(Front);
  control.LoadJob(Ini(), nullptr);
  const THashSync* before = &control.Sync();
  EXPECT_THROW(control.EnsureJobKind(), ESocketConnectionError);
  EXPECT_EQ(&control.Sync(), before);
  EXPECT_EQ(dynamic_cast<const TServSync*>(before), nullptr);
  EXPECT_EQ(control.Sync().Settings().Values("server"), "127.0.7.3");
}

}  // namespace
}  // namespace orvex
