// The wire extensions as the two ends negotiate them: our client against our
// server (in-process, on loopback) and against a plain fake peer, with and
// without the local setting extensions=0. Every call the job makes is
// recorded, and against the plain peer the requests it received are
// compared with those of a plain sync. Then the parallel downloads: several
// connections at once, results in list order, and a server that refuses
// the extra connections as busy.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "com/byte_array.h"
#include "remote/qx_sync.h"
#include "remote/sync_serv_disp.h"
#include "server/server_host.h"
#include "server/test_client.h"
#include "support/fake_sync_peer.h"
#include "sync/line_makers.h"
#include "sync/serv_download.h"
#include "sync/serv_sync.h"
#include "sync/sync_test_support.h"
#include "sync/wire_extensions.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::FakeSyncPeer;
using test::ReadTree;
using test::RecordingFront;
using test::RunningHost;
using test::ScopedTempDir;
using test::TreeFiles;
using test::WriteTree;

// Passes every call on and records it as "ID NAME".
class TRecordingSource : public ISyncSource {
 public:
  explicit TRecordingSource(ISyncSourcePtr Inner) : FInner(std::move(Inner)) {}
  HRESULT ExchangeSettings(const std::string& Settings, std::string& Result) override {
    Record("1");
    return FInner->ExchangeSettings(Settings, Result);
  }
  HRESULT GetData(const std::string& Name, Variant& Result) override {
    Record("2 " + Name);
    return FInner->GetData(Name, Result);
  }
  HRESULT PutData(const std::string& Name, const Variant& Data) override {
    Record("3 " + Name);
    return FInner->PutData(Name, Data);
  }
  // The order inside counts. The call is recorded first, then the hook may change the server's
  // tree, then the call may wait at the meeting, and only then does the request leave. A call held
  // at the meeting therefore already shows in Calls().
  HRESULT QueryData(const std::string& Name, Variant& Result) override {
    Record("4 " + Name);
    if (BeforeQuery) BeforeQuery(Name);
    // Other queries pass straight through, so a request of another kind can't help to fill the
    // count. A source without a meeting never waits.
    if (FMeeting && (Name.rfind(kRangePrefix, 0) == 0 || Name.rfind(kBatchPrefix, 0) == 0))
      FMeeting->Arrive();
    return FInner->QueryData(Name, Result);
  }
  // Called with every QueryData name before it is passed on.
  std::function<void(const std::string&)> BeforeQuery;
  // Ranged reads and batches wait at Meeting until it has seen its count at once.
  struct TMeeting {
    explicit TMeeting(int Count) : FCount(Count) {}
    // Waits (at most 10 s) until Count callers are here at the same time;
    // once that happened, nobody waits any more.
    void Arrive() {
      // The lock covers FHere and FMet, and wait_for gives it up while a caller sleeps; otherwise
      // the next caller could not get in to be counted.
      std::unique_lock lock(FLock);
      // FHere counts the callers inside right now, not all that ever came. With Count 3, two
      // callers wait, the third makes FHere 3, sets FMet and wakes them. Had the first two timed
      // out before, each would have taken itself off again and the third would stand at 1.
      ++FHere;
      if (FHere >= FCount) FMet = true;
      FChanged.notify_all();
      // The predicate looks at FMet alone, so a wakeup by an arrival that doesn't fill the count
      // puts the caller back to sleep. The result of the wait is ignored: a run that never
      // overlaps enough still ends, slowly, and the test then fails on Met() instead of hanging.
      FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FMet; });
      --FHere;
    }
    bool Met() {
      std::lock_guard lock(FLock);
      return FMet;
    }

   private:
    const int FCount;
    std::mutex FLock;
    std::condition_variable FChanged;
    int FHere = 0;
    // Once true it stays true, which is what lets later callers through without a wait.
    bool FMet = false;
  };
  // Shared between the sources of one Connector, so that requests on different connections meet at
  // the same place.
  std::shared_ptr<TMeeting> FMeeting;
  // Returns a copy taken under the lock, so the caller may walk it while further calls are being
  // recorded.
  std::vector<std::string> Calls() {
    std::lock_guard lock(FLock);
    return FCalls;
  }

 private:
  // One source can be called from several threads at once, so the append is locked. Lines stand in
  // the order in which the calls took the lock.
  void Record(std::string Line) {
    std::lock_guard lock(FLock);
    FCalls.push_back(std::move(Line));
  }
  ISyncSourcePtr FInner;
  std::mutex FLock;
  std::vector<std::string> FCalls;
};

// Host and port have to be set before SetConnected(true), which opens the connection. The
// connection then belongs to the TQXSync and goes with it when the last shared pointer is dropped.
std::shared_ptr<TQXSync> ClientOf(const std::string& Host, int Port) {
  auto connection = std::make_unique<TSocketConnection>();
  connection->SetHost(Host);
  connection->SetPort(Port);
  connection->SetSupportCallbacks(false);
  connection->SetConnected(true);
  return std::make_shared<TQXSync>(std::move(connection));
}

// The served tree: an executable, a file of several pieces, a small one.
const TreeFiles kServed = {{"bin/tool.sh", "#!/bin/sh\necho ok\n"},
                           {"big.bin", std::string(std::size_t(kMaxPieceSize / 2 + 12345), 'b')},
                           {"sub/a.txt", "abc"}};

class WireNegotiationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTree(Master(), kServed);
    // 0750 has execute bits, which a newly written file does not get by default. That lets a test
    // tell a mode carried over the wire from one left at its default.
    chmod((Master() + "/bin/tool.sh").c_str(), 0750);
    fs::create_directories(Target());
  }
  std::string Master() const { return Dir / "master"; }
  std::string Target() const { return Dir / "target"; }

  // A job of the target; the catalogue's priority 5 makes it take every
  // setting the server sends. Connect opens each further connection.
  std::unique_ptr<TServSync> MakeJob(const ISyncSourcePtr& Source, const std::string& Extra,
                                     TSourceFactory Connect = nullptr) {
    auto job = std::make_unique<TServSync>(Front);
    TStringList settings{"master=CAT", "dir=" + Target(), "list=FileList.md5", "server=127.0.0.1"};
    // Extra is one more local settings line, such as "connections=3". An empty one is left out
    // instead of being added as a blank line.
    if (!Extra.empty()) settings.Add(Extra);
    job->ReadSettings(settings);
    // Source is the connection the job starts on, and the caller has already opened it. The
    // factory is used for further connections only, so a test can count the two apart.
    job->SetSource(Source);
    job->SetSourceFactory(std::move(Connect));
    return job;
  }
  // Opens recorded clients of Host:Port, counting them in Opened and
  // keeping them in Sources.
  TSourceFactory Connector(const std::string& Host, int Port, std::atomic<int>& Opened,
                           std::shared_ptr<TRecordingSource::TMeeting> Meeting = nullptr,
                           std::function<void(const std::string&)> BeforeQuery = nullptr) {
    // This fixture and Opened are captured by reference, so both must outlive every job that holds
    // the factory. Meeting and BeforeQuery are copied into it, but whatever the hook itself refers
    // to must live just as long.
    return [this, Host, Port, &Opened, Meeting, BeforeQuery]() -> ISyncSourcePtr {
      // Port 211 goes through the TQXSync constructor that takes a host alone; a port chosen at
      // run time needs ClientOf.
      auto source = std::make_shared<TRecordingSource>(Port == 211 ? std::make_shared<TQXSync>(Host)
                                                                   : ClientOf(Host, Port));
      // The meeting and the hook are set before anyone else can see the source, so no thread reads
      // them while they change.
      source->FMeeting = Meeting;
      source->BeforeQuery = BeforeQuery;
      // Reached only once the client has been built. A connection whose construction throws is
      // neither counted nor kept in Sources.
      ++Opened;
      std::lock_guard lock(SourcesLock);
      Sources.push_back(source);
      return source;
    };
  }

  TServerConfig OurServer() const {
    TServerConfig config;
    TCatalogueConfig cat;
    cat.Name = "CAT";
    cat.Dir = Master();
    // The settings hold priority=5 and error=0, the same two values the plain peer sends, so a job
    // behaves alike against both ends apart from the extensions.
    cat.Settings = {"dir=" + Master(), "list=cat.md5", "priority=5", "error=0"};
    config.Catalogues.push_back(cat);
    config.IdleSeconds = 30;
    return config;
  }

  FakeSyncPeer::Catalogue PlainCatalogue() const {
    FakeSyncPeer::Catalogue c;
    // No extensions line stands here, which is what makes this peer a plain one: the client finds
    // no announcement and has to keep to the plain requests.
    c.Settings = "master=CAT\r\npriority=5\r\nerror=0\r\n";
    TStringList paths;
    for (const auto& [rel, content] : kServed) {
      std::string key = rel;
      // Names on the wire use backslashes, so "bin/tool.sh" is listed and looked up as
      // "bin\tool.sh". The key of Files has to be spelled exactly as in the list, since the client
      // asks by the listed name.
      std::replace(key.begin(), key.end(), '/', '\\');
      paths.Add(key);
      c.Files[key] = content;
    }
    // Turns the bare paths into MD5 lines in place, so the text of the list can only be taken
    // afterwards.
    MakeMD5Lines(Master(), paths, nullptr);
    c.List = paths.Text();
    return c;
  }

  ScopedTempDir Dir;
  std::shared_ptr<RecordingFront> Front = std::make_shared<RecordingFront>();
  std::mutex SourcesLock;
  // Holds a share of each source, so connections stay open after the job is gone and their calls
  // can still be read. A test that waits for a connection to close has to clear this list first.
  std::vector<std::shared_ptr<TRecordingSource>> Sources;
  // What every connection was asked, in the order of the connections.
  std::vector<std::string> AllCalls() {
    std::lock_guard lock(SourcesLock);
    std::vector<std::string> calls;
    for (const auto& source : Sources)
      for (std::string& call : source->Calls()) calls.push_back(std::move(call));
    return calls;
  }
};

// Used is the set of extensions the job should end up with; an empty {} means none of them.
struct NegotiationCase {
  const char* Name;
  bool OurServer;
  const char* Local;  // a local setting line, or ""
  TWireExtensions Used;
};

class WireNegotiation : public WireNegotiationTest, public ::testing::WithParamInterface<NegotiationCase> {};

// The requests of a plain sync of kServed into an empty target, in list
// order, as the plain peer logs them.
const std::vector<std::string> kPlainPeerLog = {"create {45A879B4-80B3-469B-9E07-FF1C56FF9803}",
                                                "invoke 1 master=CAT",
                                                "invoke 2 ",
                                                "invoke 2 big.bin",
                                                "invoke 2 bin\\tool.sh",
                                                "invoke 2 sub\\a.txt"};

// Each case opens one recorded connection, runs a whole sync and then looks at it from three
// sides: the files that arrived, the calls the client made and, for the plain peer, the requests
// that reached the other end.
TEST_P(WireNegotiation, UsesWhatTheServerAnnouncesUnlessTurnedOff) {
  const NegotiationCase& c = GetParam();
  // Just one of host and peer is created per case; the other stays null, and the later checks on
  // peer depend on that.
  std::unique_ptr<RunningHost> host;
  std::unique_ptr<FakeSyncPeer> peer;
  std::atomic<int> opened{0};
  TSourceFactory connect;
  if (c.OurServer) {
    host = std::make_unique<RunningHost>(OurServer());
    connect = Connector("127.0.0.1", host->Port(), opened);
  } else {
    peer = std::make_unique<FakeSyncPeer>(
        std::map<std::string, FakeSyncPeer::Catalogue>{{"CAT", PlainCatalogue()}});
    // Where the fake peer can't run, the case is skipped with its reason and doesn't count as a
    // failure.
    if (!peer->Ok()) GTEST_SKIP() << peer->SkipReason();
    connect = Connector(peer->Address(), 211, opened);
  }
  auto source = std::static_pointer_cast<TRecordingSource>(connect());
  // The job's first connection came from the same connector and was counted. From here on opened
  // stands for extra connections only.
  opened = 0;
  {
    // The job lives in a block of its own because it shares the source. Were it still alive
    // further down, the connection would stay open and the peer would not log "closed".
    auto job = MakeJob(source, c.Local, connect);
    job->Synchronize();
    EXPECT_EQ(job->Extensions(), c.Used);
    EXPECT_EQ(job->FailedCount(), 0);
    EXPECT_LT(job->Settings().IndexOfName(kExtensionsKey), 0) << "the announcement is no setting";
    // MakeJob writes no error line, so the value has to come from the other end.
    EXPECT_EQ(job->Settings().Values("error"), "0") << "the server's settings were taken";
    // The job keeps its own list in the target, so that file is left out before the trees are
    // compared.
    EXPECT_EQ(ReadTree(Target(), {"FileList.md5"}), kServed);
  }
  struct stat st {};
  ASSERT_EQ(stat((Target() + "/bin/tool.sh").c_str(), &st), 0);
  // With modes in use the exact 0750 must arrive. Without them only the execute bits are checked,
  // since the remaining bits depend on the umask of the process.
  if (c.Used.Modes)
    EXPECT_EQ(st.st_mode & 0777, 0750u) << "the master's mode";
  else
    EXPECT_EQ(st.st_mode & 0111, 0u) << "a new file's default mode";

  // The calls must be copied out before Sources is cleared, because the records go with the
  // sources.
  std::vector<std::string> calls = AllCalls();
  source.reset();  // the client closes its connection
  Sources.clear();
  // A match counts only at the start of a call: rfind with position 0 can't find the prefix
  // further inside. "4 " thus means any QueryData and "2 big.bin" a whole download of that file.
  auto has = [&](const std::string& Prefix) {
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string& s) { return s.rfind(Prefix, 0) == 0; });
  };
  // Without ranges and modes not a single QueryData may go out, not even as a probe.
  EXPECT_EQ(has("4 "), c.Used.Ranges || c.Used.Modes) << testing::PrintToString(calls);
  EXPECT_EQ(has("2 big.bin"), !c.Used.Ranges) << testing::PrintToString(calls);
  EXPECT_EQ(has("4 " + std::string(kBatchPrefix)), c.Used.Batch) << testing::PrintToString(calls);
  if (c.Used.Ranges) {
    // The first piece of big.bin starts at 0 and the second at kFirstPieceSize. Batches replace
    // just the ranged read for the first piece; the second is a ranged read either way.
    EXPECT_EQ(has("4 " + RangeRequestName({0, kFirstPieceSize, "big.bin"})), !c.Used.Batch)
        << "with batches the first piece comes in one";
    EXPECT_TRUE(has("4 " + RangeRequestName({kFirstPieceSize, kClientPieceSize, "big.bin"})))
        << "a file of several pieces takes several ranged reads";
  }
  if (!c.Used.Parallel) {
    EXPECT_EQ(opened, 0) << "one connection only";
  }
  if (peer) {
    EXPECT_EQ(peer->Accepted(), 1);
    // The log is complete only when the connection has closed. Reading it earlier could miss a
    // late request.
    ASSERT_TRUE(peer->WaitForLine("closed")) << testing::PrintToString(peer->Log());
    std::vector<std::string> log = peer->Log();
    // Cuts the log down to the six expected requests. A shorter log is padded with empty lines, so
    // it fails the comparison and the access to log[1] stays in range.
    log.resize(kPlainPeerLog.size());
    // The settings argument carries the whole settings text: only its start is compared.
    log[1] = log[1].substr(0, kPlainPeerLog[1].size());
    EXPECT_EQ(log, kPlainPeerLog) << "a plain peer sees the requests of a plain sync";
    // Six requests and two further lines, eight in all. This catches surplus requests that the cut
    // above would have hidden.
    EXPECT_EQ(peer->Log().size(), kPlainPeerLog.size() + 2) << testing::PrintToString(peer->Log());
  }
}

// Only our server without the local extensions=0 yields extensions. The other three rows expect
// none, so either end alone can turn them off.
INSTANTIATE_TEST_SUITE_P(Table, WireNegotiation,
                         ::testing::Values(NegotiationCase{"OurServer", true, "", kAllExtensions},
                                           NegotiationCase{"OurServerTurnedOff", true, "extensions=0", {}},
                                           NegotiationCase{"PlainPeer", false, "", {}},
                                           NegotiationCase{"PlainPeerTurnedOff", false, "extensions=0", {}}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(WireNegotiationTest, APlainClientOfOurServerFindsOneExtraSettingsLineAndIsServedAsBefore) {
  RunningHost host(OurServer());
  std::shared_ptr<TQXSync> client = ClientOf("127.0.0.1", host.Port());
  std::string settings;
  ASSERT_EQ(client->ExchangeSettings("master=CAT\r\nlist=FileList.md5\r\n", settings), S_OK);
  TStringList lines;
  lines.SetText(settings);
  EXPECT_EQ(lines.Values(kExtensionsKey), ExtensionsValue(kAllExtensions));
  EXPECT_EQ(lines.Values("priority"), "5");
  // Takes the announcement out of lines. Putting it back behind the remaining text must give the
  // received text byte for byte, which proves both that nothing else changed and that the line
  // came last.
  TakeExtensions(lines);
  EXPECT_EQ(lines.Text() + std::string(kExtensionsKey) + "=" + ExtensionsValue(kAllExtensions) + "\r\n",
            settings)
      << "one line more, at the end";
  Variant data;
  ASSERT_EQ(client->GetData("sub\\a.txt", data), S_OK);
  std::string bytes;
  ByteArrayToString(data, bytes);
  EXPECT_EQ(bytes, "abc");
  ASSERT_EQ(client->GetData("big.bin", data), S_OK);
  EXPECT_EQ(ByteArrayLength(data), static_cast<std::int64_t>(kServed.at("big.bin").size()))
      << "whole, in one block";
  EXPECT_NE(client->QueryData("anything", data), S_OK) << "QueryData keeps its plain answer";
}

// Many small files: every connection has work at once.
TreeFiles ManyFiles(int Count) {
  TreeFiles files;
  // For i = 28 this gives "d1/f28.txt" with 128 bytes of 'c'. The length differs from file to
  // file, so content that lands in the wrong file shows up when the trees are compared.
  for (int i = 0; i < Count; ++i)
    files["d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt"] =
        std::string(100 + i, char('a' + i % 26));
  return files;
}

// A short list runs on fewer workers (a batch's worth each): enough files
// for five of them.
constexpr int kFilesForFiveWorkers = 600;

// The result lines' target paths, in the order they were reported.
std::vector<std::string> ReportedTargets(const RecordingFront& Front) {
  std::vector<std::string> targets;
  for (const std::string& line : Front.OfKind(mkFileOp)) {
    // The path starts four characters after the arrow, behind the opening quote, and runs up to
    // the next quote. In `=> "/t/a"` the arrow is at 0, the path at 4 and the closing quote at 8,
    // which gives a length of 8 - 0 - 4 = 4.
    std::size_t arrow = line.find("=> \"");
    targets.push_back(line.substr(arrow + 4, line.find('"', arrow + 4) - arrow - 4));
  }
  return targets;
}

TEST_F(WireNegotiationTest, DownloadsGoOverSeveralConnectionsAtOnceAndAreReportedInListOrder) {
  const TreeFiles files = ManyFiles(kFilesForFiveWorkers);
  // SetUp has filled the master with kServed. It has to go before the new tree is written, or its
  // three files would be synchronized as well and spoil the comparison.
  fs::remove_all(Master());
  WriteTree(Master(), files);
  RunningHost host(OurServer());
  std::atomic<int> opened{0};
  // Three callers must be inside QueryData together, so downloads done one after another would
  // time out here and leave Met() false.
  auto meeting = std::make_shared<TRecordingSource::TMeeting>(3);
  TSourceFactory connect = Connector("127.0.0.1", host.Port(), opened, meeting);
  auto job = MakeJob(connect(), "connections=3", connect);
  job->Synchronize();
  EXPECT_TRUE(meeting->Met()) << "three ranged reads were under way at once";
  // The count includes the job's first connection, as opened is not reset here: one own and two
  // extra.
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(job->FailedCount(), 0);
  EXPECT_EQ(ReadTree(Target(), {"FileList.md5"}), files);
  std::vector<std::string> expected;
  for (const auto& [rel, content] : files) expected.push_back(Target() + "/" + rel);
  // Paths are ordered as text, not by number: "d0/f12.txt" comes before "d0/f3.txt".
  std::sort(expected.begin(), expected.end());  // the list's order: by path
  EXPECT_EQ(ReportedTargets(*Front), expected);
}

TEST_F(WireNegotiationTest, AShortListIsCarriedByOneWorkerOnTheJobsOwnConnection) {
  const TreeFiles files = ManyFiles(40);
  fs::remove_all(Master());
  WriteTree(Master(), files);
  RunningHost host(OurServer());
  std::atomic<int> opened{0};
  TSourceFactory connect = Connector("127.0.0.1", host.Port(), opened);
  auto job = MakeJob(connect(), "connections=4", connect);
  job->Synchronize();
  // connections=4 is an upper limit, not a demand. The 1 is the job's own connection, opened by
  // the connect() call above.
  EXPECT_EQ(opened, 1) << "one batch's worth of files opens no more connections";
  EXPECT_EQ(job->FailedCount(), 0);
  EXPECT_EQ(ReadTree(Target(), {"FileList.md5"}), files);
}

TEST_F(WireNegotiationTest, OneConnectionCarriesSeveralRequestsAtOnceToAServerThatAnswersInOrder) {
  const TreeFiles files = ManyFiles(kFilesForFiveWorkers);
  fs::remove_all(Master());
  WriteTree(Master(), files);
  RunningHost host(OurServer());
  std::atomic<int> opened{0};
  // With connections=1 all four arrivals must come through the same source, so the meeting proves
  // overlapping requests on one connection rather than several connections.
  auto meeting = std::make_shared<TRecordingSource::TMeeting>(4);
  TSourceFactory connect = Connector("127.0.0.1", host.Port(), opened, meeting);
  auto job = MakeJob(connect(), "connections=1", connect);
  opened = 0;
  job->Synchronize();
  EXPECT_TRUE(meeting->Met()) << "four ranged reads were under way at once";
  EXPECT_EQ(opened, 0) << "on the one connection";
  EXPECT_EQ(job->FailedCount(), 0);
  EXPECT_EQ(ReadTree(Target(), {"FileList.md5"}), files) << "each reply reached the request it answers";
  EXPECT_EQ(ReportedTargets(*Front).size(), files.size());
}

TEST_F(WireNegotiationTest, AServerThatRefusesTheExtraConnectionsAsBusyServesTheRunOverTheOthers) {
  const TreeFiles files = ManyFiles(30);
  fs::remove_all(Master());
  WriteTree(Master(), files);
  TServerConfig config = OurServer();
  // Room for the job's own connection and one more.
  config.MaxClients = 2;
  RunningHost host(config);
  std::atomic<int> opened{0};
  TSourceFactory connect = Connector("127.0.0.1", host.Port(), opened);
  auto job = MakeJob(connect(), "connections=4", connect);
  job->Synchronize();
  EXPECT_EQ(job->FailedCount(), 0);
  EXPECT_EQ(ReadTree(Target(), {"FileList.md5"}), files);
  EXPECT_LE(opened, 2) << "the third was refused, and no fourth was tried";
}

class WireBatchFailure : public WireNegotiationTest, public ::testing::WithParamInterface<int> {};

// One file of a batch is gone from the server when the batch asks for it:
// it fails alone, with the text of a single download; under policy 0 the
// rest arrive, under policies 1 and 2 nothing after it in its batch starts.
// Result lines stay in list order.
TEST_P(WireBatchFailure, AFileThatFailsInTheMiddleOfABatchFailsAlone) {
  const int policy = GetParam();
  constexpr int kFiles = 60, kFail = 30;
  // Pads to two digits, so name(7) is "d/f07" and the order as text equals the order by number.
  // The checks below rely on this when they take a smaller index to mean earlier in the list.
  auto name = [](int I) { return std::string("d/f") + (I < 10 ? "0" : "") + std::to_string(I); };
  TreeFiles files;
  for (int i = 0; i < kFiles; ++i) files[name(i)] = "content " + std::to_string(i);
  fs::remove_all(Master());
  WriteTree(Master(), files);
  TServerConfig config = OurServer();
  // Replaces the error=0 of OurServer. The job takes the value over from the server, so the policy
  // needs no local line.
  config.Catalogues[0].Settings.SetValue("error", std::to_string(policy));
  RunningHost host(config);
  std::atomic<int> opened{0};
  // The wire spelling of the failing file: "d/f30" without its first two characters is "f30",
  // which gives "d\f30".
  const std::string failing = "d\\" + name(kFail).substr(2);
  std::atomic<bool> batchedTheFailing{false};
  TSourceFactory connect =
      Connector("127.0.0.1", host.Port(), opened, nullptr, [&](const std::string& Query) {
        // The name must have a line break on both sides, so a longer name that merely contains it
        // doesn't count.
        if (Query.rfind(kBatchPrefix, 0) != 0 || Query.find("\n" + failing + "\n") == std::string::npos)
          return;
        batchedTheFailing = true;
        // Removed after the list was published but before the batch is passed on: the client still
        // asks for the file, and the server no longer has it. A further call would do no harm, as
        // fs::remove returns false for a missing file.
        fs::remove(Master() + "/" + name(kFail));
      });
  auto job = MakeJob(connect(), "connections=1", connect);
  // Stays empty when the run ends normally; otherwise it holds the message of the exception that
  // stopped it.
  std::string stopped;
  try {
    job->Synchronize();
  } catch (const Exception& e) {
    stopped = e.Message();
  }
  EXPECT_TRUE(batchedTheFailing) << "in the middle of a batch";
  std::vector<std::string> reported = ReportedTargets(*Front);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << testing::PrintToString(reported);
  const std::string failedTarget = Target() + "/" + name(kFail);
  ASSERT_NE(std::find(reported.begin(), reported.end(), failedTarget), reported.end());
  const std::string text = "\"CAT\\" + failing + "\" не найден на сервере";
  // The text may arrive in the exception or in a message to the front, depending on the policy, so
  // both places are searched.
  bool textSeen = stopped.find(text) != std::string::npos;
  for (const auto& m : Front->Messages) textSeen = textSeen || m.Text.find(text) != std::string::npos;
  EXPECT_TRUE(textSeen) << "the text of a single download: " << stopped;
  EXPECT_EQ(stopped.empty(), policy == 0) << stopped;
  // A run that was stopped can leave the dirty marker beside the list, so both are left out.
  const TreeFiles target = ReadTree(Target(), {"FileList.md5", "FileList.md5.dirty"});
  if (policy == 0) {
    EXPECT_EQ(job->FailedCount(), 1);
    TreeFiles expected = files;
    expected.erase(name(kFail));
    EXPECT_EQ(target, expected);
    // The failed file has its result line too: 60 lines for 59 files that arrived.
    EXPECT_EQ(reported.size(), files.size());
  } else {
    EXPECT_FALSE(target.contains(name(kFail + 1))) << "the batch went no further";
    for (int i = 0; i < kFail; ++i) EXPECT_TRUE(target.contains(name(i))) << name(i);
    // Whatever else did arrive after the stop must be whole and must have been reported; no file
    // may appear in the target without its result line.
    for (const auto& [rel, content] : target) {
      EXPECT_EQ(content, files.at(rel));
      EXPECT_NE(std::find(reported.begin(), reported.end(), Target() + "/" + rel), reported.end()) << rel;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Policies, WireBatchFailure, ::testing::Values(0, 1, 2));

// Batch requests of long paths still fit into the socket's buffers while
// replies come back: a run of many files with 4,000-byte paths ends.
TEST_F(WireNegotiationTest, ManyFilesWithLongPathsArriveWithinABoundedWait) {
  std::string deep;
  // Twenty levels of 195 letters and a slash make 3,920 characters. Each name stays below the
  // usual limit of 255, and the target's own path still fits under Linux's 4,096.
  for (int level = 0; level < 20; ++level) deep += std::string(195, char('a' + level)) + "/";
  TreeFiles files;
  for (int i = 0; i < 200; ++i) files[deep + "f" + std::to_string(i)] = std::to_string(i);
  fs::remove_all(Master());
  WriteTree(Master(), files);
  // Held by pointer so that it can be destroyed while the run is still under way.
  auto host = std::make_unique<RunningHost>(OurServer());
  std::atomic<int> opened{0};
  TSourceFactory connect = Connector("127.0.0.1", host->Port(), opened);
  auto job = MakeJob(connect(), "", connect);
  // The run needs a thread of its own; called directly, a stall would block the test and the time
  // limit could not be checked.
  auto run = std::async(std::launch::async, [&] { job->Synchronize(); });
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the run stalled";
    host.reset();  // its connections close, and the run ends
  }
  // Waits for the end of the run and throws again whatever it threw. After a stall this returns
  // only because the host was closed before.
  run.get();
  EXPECT_EQ(job->FailedCount(), 0);
  EXPECT_EQ(ReadTree(Target(), {"FileList.md5"}), files);
}

TEST_F(WireNegotiationTest, ABadConnectionsValueFailsTheRunBeforeAnyDownload) {
  RunningHost host(OurServer());
  std::atomic<int> opened{0};
  TSourceFactory connect = Connector("127.0.0.1", host.Port(), opened);
  // Zero, a word and 17 each get a new connection and job, so one refusal can't influence the
  // next.
  for (const char* bad : {"connections=0", "connections=many", "connections=17"}) {
    auto job = MakeJob(connect(), bad, connect);
    try {
      job->Synchronize();
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      // The message has to name the setting, so that a user can tell which line was refused.
      EXPECT_NE(e.Message().find("connections"), std::string::npos) << e.Message();
    }
  }
  // Looked at once after all three runs: a download by any of them would have left this file
  // behind.
  EXPECT_FALSE(fs::exists(Target() + "/sub/a.txt"));
}

}  // namespace
}  // namespace orvex
