// The built orvex against the built orvex-server: server-backed syncs of
// MD5, SFV and CSV catalogues, settings that the server's priority imposes,
// an unknown catalogue, a file gone after its list was built, names that
// try to leave the catalogue, the server's start and stop, and what the
// wire extensions bring: a file over 2 GiB, a file that changes while it
// downloads, an executable that arrives as one.
//
// The client never changes port 211, so each test runs its own server on a
// loopback address of its own and needs root to bind it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "com/byte_array.h"
#include "orvex_run.h"
#include "server/test_client.h"
#include "server_process.h"
#include "support/temp_dir.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

Files Tree(const std::string& Root, const std::vector<std::string>& Skip) {
  Files files;
  if (!fs::exists(Root)) return files;
  for (auto& e : fs::recursive_directory_iterator(Root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), Root).string();
    bool skip = false;
    for (const auto& s : Skip) skip = skip || rel == s || rel.rfind(s, 0) == 0;
    if (!skip) files[rel] = ReadFile(e.path());
  }
  return files;
}

std::int64_t MTimeNs(const std::string& Path) {
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) return -1;
  return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

class ServerSyncE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "binding port 211 needs root (the client always uses port 211)";
    Files catalogue = {{"a.txt", "abc"},
                       {"sub/b.txt", "hello"},
                       {"sub/deeper/c.txt", std::string(300000, 'c')},
                       {"Файл.txt", "по-русски"}};
    for (auto& [k, v] : catalogue) WriteFile(Cat() + "/" + k, v);
    fs::create_directories(dir / "target");
  }
  std::string Cat() const { return dir / "cat"; }
  std::string Target() const { return dir / "target"; }

  // Starts orvex-server on a loopback address of its own, port 211,
  // publishing Cat() as "Cat" with the catalogue settings Lines.
  void StartServer(const std::string& Lines, const std::string& ServerLines = "") {
    for (int attempt = 0; attempt < 20; ++attempt) {
      host = RandomLoopbackAddress();
      WriteFile(dir / "server.ini", "[server]\nbind=" + host + "\nidle=60\n" + ServerLines +
                                        "\n[catalogue Cat]\ndir=" + Cat() + "\n" + Lines + "\n");
      server = std::make_unique<ServerProcess>(dir / "server.ini", dir / "server.log");
      if (server->WaitReady(host, 211)) return;
    }
    FAIL() << "orvex-server did not start: " << server->Log();
  }
  // A descriptor in Dir that syncs Dir from the server's catalogue Master.
  std::string Descriptor(const std::string& Dir, const std::string& Master, const std::string& Extra = "") {
    std::string ini = Dir + "/job.ini";
    WriteFile(ini, "[source]\r\nserver=" + host + "\r\nmaster=" + Master + "\r\n" + Extra);
    return ini;
  }
  // Runs orvex DESCRIPTOR sync.
  RunResult Sync(const std::string& Ini, std::vector<std::string> Extra = {}) {
    std::vector<std::string> args = {Ini, "sync"};
    args.insert(args.end(), Extra.begin(), Extra.end());
    return RunOrvex(args);
  }
  Files CatFiles() const { return Tree(Cat(), {"cat.", ".orvex-list", ".orvex-stored-lists"}); }
  Files TargetFiles(const std::string& Dir) const { return Tree(Dir, {"job.ini", "FileList."}); }

  ScopedTempDir dir;
  std::string host;
  std::unique_ptr<ServerProcess> server;
};

TEST_F(ServerSyncE2E, SyncsMD5AndSFVCataloguesAndASecondRunChangesNothing) {
  StartServer("list=cat.md5\nkinds=sfv");
  for (const std::string list : {"FileList.md5", "FileList.sfv"}) {
    std::string target = Target() + "/" + list;
    fs::create_directories(target);
    WriteFile(target + "/stale.txt", "not in the catalogue");
    std::string ini = Descriptor(target, "Cat", "list=" + list + "\r\n");
    RunResult r = Sync(ini);
    ASSERT_EQ(r.Exit, 0) << list << "\n" << r.Err << server->Log();
    EXPECT_EQ(TargetFiles(target), CatFiles()) << list;
    std::string stored = ReadFile(target + "/" + list);
    EXPECT_NE(stored.find("a.txt"), std::string::npos) << stored;
    std::int64_t before = MTimeNs(target + "/a.txt");
    r = Sync(ini);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(MTimeNs(target + "/a.txt"), before) << "nothing is downloaded twice";
    EXPECT_EQ(TargetFiles(target), CatFiles());
  }
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

TEST_F(ServerSyncE2E, CSVDownloadsTakeTheListTimesSoTheNextScanFindsNothing) {
  // listlive=0: the target is scanned every time, by time and size. It
  // comes from the catalogue: a descriptor in its target has priority -1,
  // so the server's settings replace its own.
  StartServer("list=cat.csv\nlistlive=0");
  std::string ini = Descriptor(Target(), "Cat", "list=FileList.csv\r\n");
  RunResult r = Sync(ini);
  ASSERT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(TargetFiles(Target()), CatFiles());
  for (const char* name : {"a.txt", "sub/deeper/c.txt", "Файл.txt"}) {
    // The list carries 100-ns units.
    EXPECT_EQ(MTimeNs(Target() + "/" + name) / 100, MTimeNs(Cat() + "/" + name) / 100) << name;
  }
  // Same size, same time, other bytes: only a download would put them back.
  std::int64_t mtime = MTimeNs(Target() + "/a.txt");
  WriteFile(Target() + "/a.txt", "xyz");
  struct timespec times[2] = {{mtime / 1000000000, mtime % 1000000000},
                              {mtime / 1000000000, mtime % 1000000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Target() + "/a.txt").c_str(), times, 0), 0);
  r = Sync(ini);
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "xyz") << "the second sync found a change";
}

// The running program, replaced from the server, is moved aside first; the
// new one gets the master's mode, so it starts.
TEST_F(ServerSyncE2E, TheReplacedRunningProgramStillStarts) {
  std::string program = ReadFile(ORVEX_BIN);
  WriteFile(Cat() + "/bin/orvex", program);
  ASSERT_EQ(chmod((Cat() + "/bin/orvex").c_str(), 0755), 0);
  StartServer("list=cat.md5");
  WriteFile(Target() + "/bin/orvex", program + std::string(1, '\0'));
  ASSERT_EQ(chmod((Target() + "/bin/orvex").c_str(), 0755), 0);
  std::string ini = Descriptor(Target(), "Cat", "list=FileList.md5\r\n");
  RunResult r = RunProgram(Target() + "/bin/orvex", {ini, "sync"});
  ASSERT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(ReadFile(Target() + "/bin/orvex"), program);
  struct stat st {};
  ASSERT_EQ(stat((Target() + "/bin/orvex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  r = RunProgram(Target() + "/bin/orvex", {ini, "check"});
  EXPECT_NE(r.Exit, 127) << "the new program starts";
  EXPECT_FALSE(fs::exists(Target() + "/bin/orvex.bak")) << "and deletes the old one";
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

TEST_F(ServerSyncE2E, TheServersHigherPriorityReplacesTheTargetsSettings) {
  WriteFile(Cat() + "/skip.log", "server log");
  StartServer("list=cat.md5\npriority=5\nexmask=*.log\nerror=0");
  WriteFile(Target() + "/own.log", "the target's own log");
  std::string ini = Descriptor(Target(), "Cat", "list=FileList.md5\r\nexmask=*.bak\r\n");
  RunResult r = Sync(ini);
  ASSERT_EQ(r.Exit, 0) << r.Err << server->Log();
  std::string descriptor = ReadFile(ini);
  EXPECT_NE(descriptor.find("exmask=*.log"), std::string::npos) << descriptor;
  EXPECT_NE(descriptor.find("error=0"), std::string::npos) << descriptor;
  EXPECT_NE(descriptor.find("master=Cat"), std::string::npos) << "local keys stay the target's";
  EXPECT_NE(descriptor.find("server=" + host), std::string::npos);
  EXPECT_FALSE(fs::exists(Target() + "/skip.log"))
      << "the server does not publish what its filter leaves out";
  EXPECT_EQ(ReadFile(Target() + "/own.log"), "the target's own log") << "now left out of the target's scan";
  EXPECT_EQ(ReadFile(Target() + "/a.txt"), "abc");
}

TEST_F(ServerSyncE2E, AnUnknownCatalogueFailsTheRun) {
  StartServer("list=cat.md5");
  std::string ini = Descriptor(Target(), "Nope", "list=FileList.md5\r\n");
  RunResult r = Sync(ini);
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("Каталог \"Nope\\\" не найден на сервере"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(Target() + "/a.txt"));
}

TEST_F(ServerSyncE2E, AFileGoneAfterTheListWasBuiltIsReportedAndTheRunGoesOn) {
  // rescan=0: the list stays as it was built at start. The policy comes from
  // the server: a descriptor in its target has priority -1, so the
  // catalogue's settings replace its "error".
  StartServer("list=cat.md5\nerror=0", "rescan=0");
  std::string first = Target() + "/first";
  fs::create_directories(first);
  RunResult r = Sync(Descriptor(first, "Cat", "list=FileList.md5\r\n"));
  ASSERT_EQ(r.Exit, 0) << r.Err;
  fs::remove(Cat() + "/sub/b.txt");
  std::string second = Target() + "/second";
  fs::create_directories(second);
  r = Sync(Descriptor(second, "Cat", "list=FileList.md5\r\nerror=0\r\n"));
  EXPECT_EQ(r.Exit, 3) << "a failed download is not success";
  EXPECT_NE(r.Err.find("Файл \"Cat\\sub\\b.txt\" не найден на сервере"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(second + "/a.txt"), "abc") << "policy 0 goes on";
  EXPECT_TRUE(ReadFile(second + "/sub/deeper/c.txt") == std::string(300000, 'c'));
  EXPECT_FALSE(fs::exists(second + "/sub/b.txt"));
}

TEST_F(ServerSyncE2E, NamesThatLeaveTheCatalogueAreRefusedAndLogged) {
  WriteFile(dir / "secret.txt", "secret");
  ASSERT_EQ(symlink((dir / "secret.txt").c_str(), (Cat() + "/link.txt").c_str()), 0);
  StartServer("list=cat.md5");
  TestClient client(host, 211);
  IDispatchPtr object = client.CreateSyncServer();
  DispCall(object, 1, DISPATCH_METHOD, {Variant("master=Cat\r\nlist=x.md5\r\n")});
  DispCall(object, 2, DISPATCH_METHOD, {Variant("")});
  for (const char* name : {"..\\secret.txt", "sub\\..\\..\\secret.txt", "../secret.txt", "/etc/passwd",
                           "\\etc\\passwd", "link.txt", "sub\\..\\a.txt"}) {
    EXPECT_TRUE(DispCall(object, 2, DISPATCH_METHOD, {Variant(name)}).IsNull()) << name;
  }
  std::string bytes;
  ByteArrayToString(DispCall(object, 2, DISPATCH_METHOD, {Variant("sub\\b.txt")}), bytes);
  EXPECT_EQ(bytes, "hello");
  server->Stop();
  // The first refusal is written; those that follow within its second are
  // counted, the count written at the latest when the server stops.
  std::string log = server->Log();
  EXPECT_NE(log.find("..\\secret.txt"), std::string::npos) << log;
  EXPECT_NE(log.find("еще отказов"), std::string::npos) << log;
}

// A peer's names reach the log escaped and cut, so it can neither forge a
// line nor fill the disk.
TEST_F(ServerSyncE2E, APeerCannotForgeOrFloodTheLog) {
  StartServer("list=cat.md5");
  TestClient client(host, 211);
  IDispatchPtr object = client.CreateSyncServer();
  DispCall(object, 1, DISPATCH_METHOD, {Variant("master=Cat\r\nlist=x.md5\r\n")});
  const std::string forged = "x\r\n[21:00:00.000] [orvex-server] FORGED";
  EXPECT_TRUE(DispCall(object, 2, DISPATCH_METHOD, {Variant(forged)}).IsNull());
  // Once a second later, so that this one is written too.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::string huge(4 << 20, 'n');
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(DispCall(object, 2, DISPATCH_METHOD, {Variant(huge)}).IsNull());
  EXPECT_EQ(server->Stop(), 0);
  std::string log = server->Log();
  EXPECT_EQ(log.find("\n[21:00:00.000]"), std::string::npos) << log;
  EXPECT_NE(log.find("x\\r\\n[21:00:00.000] [orvex-server] FORGED"), std::string::npos) << log;
  EXPECT_NE(log.find(std::to_string(4 << 20)), std::string::npos) << "the full length is noted";
  EXPECT_LT(log.size(), 16u << 10);
}

// A link leading out of the catalogue publishes nothing of what lies
// beyond it, so clients sync what the catalogue holds; it is logged once,
// not at every rescan.
TEST_F(ServerSyncE2E, ALinkOutOfTheCatalogueIsNeitherListedNorServed) {
  WriteFile(dir / "etc/shadow", "root:$6$secret");
  fs::create_directory_symlink(dir / "etc", Cat() + "/etclink");
  StartServer("list=cat.md5", "rescan=1");
  RunResult r = Sync(Descriptor(Target(), "Cat", "list=FileList.md5\r\n"));
  EXPECT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(TargetFiles(Target()), CatFiles());
  EXPECT_FALSE(fs::exists(Target() + "/etclink"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // two rescans
  EXPECT_EQ(server->Stop(), 0);
  std::string log = server->Log();
  std::size_t first = log.find("etclink");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("etclink", first + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("shadow"), std::string::npos) << log;
}

TEST_F(ServerSyncE2E, AddressesOutsideTheAllowListCannotSync) {
  StartServer("list=cat.md5", "allow=10.0.0.0/8");
  RunResult r = Sync(Descriptor(Target(), "Cat", "list=FileList.md5\r\n"));
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("Адрес 127."), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("не входит в список разрешённых адресов сервера"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(Target() + "/a.txt"));
  server->Stop();
  EXPECT_NE(server->Log().find("allow"), std::string::npos) << server->Log();
}

TEST_F(ServerSyncE2E, SighupReloadsTheConfigurationAndABadOneKeepsTheOld) {
  StartServer("list=cat.md5");
  WriteFile(dir / "new/n.txt", "from the new catalogue");
  std::string config = ReadFile(dir / "server.ini");
  std::string logFile = dir / "file.log";
  WriteFile(dir / "server.ini", config + "[catalogue New]\ndir=" + (dir / "new") +
                                    "\nlist=new.md5\n[dvLog]\nfile=" + logFile + "\n");
  server->Signal(SIGHUP);
  ASSERT_TRUE(server->WaitLog("перечитана: каталогов 2")) << server->Log();
  // The file gets each line just after standard error does.
  auto fileHas = [&](const std::string& Piece) {
    for (int i = 0; i < 500 && ReadFile(logFile).find(Piece) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadFile(logFile).find(Piece) != std::string::npos;
  };
  EXPECT_TRUE(fileHas("перечитана: каталогов 2")) << "the new [dvLog] is taken";
  std::string first = Target() + "/first";
  fs::create_directories(first);
  RunResult r = Sync(Descriptor(first, "New", "list=FileList.md5\r\n"));
  ASSERT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(ReadFile(first + "/n.txt"), "from the new catalogue");

  // As logrotate does it: the file moved away, then SIGHUP.
  fs::rename(logFile, logFile + ".1");
  WriteFile(dir / "server.ini", config + "[catalogue New]\ndir=" + (dir / "none") + "\n");
  server->Signal(SIGHUP);
  ASSERT_TRUE(server->WaitLog("не перечитана")) << server->Log();
  EXPECT_TRUE(fileHas("не перечитана")) << "the log file is opened anew";
  EXPECT_EQ(ReadFile(logFile + ".1").find("не перечитана"), std::string::npos);
  std::string second = Target() + "/second";
  fs::create_directories(second);
  r = Sync(Descriptor(second, "New", "list=FileList.md5\r\n"));
  EXPECT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(ReadFile(second + "/n.txt"), "from the new catalogue") << "the old configuration still serves";
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

// 50 clients at once against a catalogue of 1,000 files: every target ends
// equal to the catalogue, and the server's memory stays bounded.
TEST_F(ServerSyncE2E, FiftyClientsAtOnceAllEndEqualToTheCatalogue) {
  for (int i = 0; i < 1000; ++i)
    WriteFile(Cat() + "/load/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".dat",
              std::string(100 + (i * 37) % 4000, static_cast<char>('a' + i % 26)));
  // All fifty come from one address, each with up to 4 connections.
  StartServer("list=cat.md5", "maxclients=210\nmaxperaddress=210");
  // The first client meets the list being built; it is not one of the fifty.
  RunResult warm = Sync(Descriptor(Target(), "Cat", "list=FileList.md5\r\n"));
  ASSERT_EQ(warm.Exit, 0) << warm.Err;
  const int kClients = 50;
  std::vector<std::thread> runs;
  std::vector<RunResult> results(kClients);
  for (int i = 0; i < kClients; ++i) {
    std::string target = dir / ("t" + std::to_string(i));
    fs::create_directories(target);
    std::string ini = Descriptor(target, "Cat", "list=FileList.md5\r\n");
    runs.emplace_back([&results, i, ini] { results[i] = RunOrvex({ini, "sync"}); });
  }
  for (auto& run : runs) run.join();
  Files expected = CatFiles();
  ASSERT_EQ(expected.size(), 1004u);
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(results[i].Exit, 0) << i << ": " << results[i].Err;
    EXPECT_TRUE(TargetFiles(dir / ("t" + std::to_string(i))) == expected) << "client " << i;
  }
  long peakKb = server->PeakMemoryKb();
  EXPECT_GT(peakKb, 0);
  EXPECT_LT(peakKb, 512 * 1024) << "peak memory of the server in KiB";
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

// A request header announcing the largest request, and nothing after it:
// the server's memory follows the bytes that arrived, not the announcement.
TEST_F(ServerSyncE2E, HeaderOnlyRequestsTakeNoMemory) {
  StartServer("list=cat.md5", "maxclients=200\nmaxperaddress=200");
  const int kSockets = 100;
  std::vector<std::unique_ptr<TClientSocket>> sockets;
  const std::uint8_t header[8] = {0x02, 0xDA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};  // invoke, 16 MiB
  for (int i = 0; i < kSockets; ++i) {
    sockets.push_back(std::make_unique<TClientSocket>());
    sockets.back()->Connect(host, 211);
    sockets.back()->Send(header, sizeof header);
  }
  // The server reads each header as it comes; give the last ones a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  long peakKb = server->PeakMemoryKb();
  EXPECT_GT(peakKb, 0);
  EXPECT_LT(peakKb, 100 * 1024) << "peak memory of the server in KiB";
  sockets.clear();
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

// Silent connections cannot lock the server out, not even for their own
// address: a real client from it still syncs.
TEST_F(ServerSyncE2E, TwoHundredSilentSocketsDoNotKeepARealClientOut) {
  StartServer("list=cat.md5");
  std::vector<std::unique_ptr<TClientSocket>> silent;
  for (int i = 0; i < 200; ++i) {
    silent.push_back(std::make_unique<TClientSocket>());
    silent.back()->Connect(host, 211);
  }
  RunResult r = Sync(Descriptor(Target(), "Cat", "list=FileList.md5\r\n"));
  EXPECT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(TargetFiles(Target()), CatFiles());
  silent.clear();
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

TEST(ServerProgram, ABadConfigurationIsExitCodeOne) {
  ScopedTempDir dir;
  struct Row {
    const char* Config;  // nullptr: no file at all
    const char* Expected;
  } rows[] = {{nullptr, "missing.ini"},
              {"[server]\nport=0\n[catalogue a]\ndir=/\n", "port"},
              {"[server]\n", "каталог"},
              {"[catalogue a]\ndir=/no/such/dir\n", "/no/such/dir"}};
  for (const Row& row : rows) {
    std::string path = dir / "missing.ini";
    if (row.Config) WriteFile(path, row.Config);
    RunResult r = RunProgram(ORVEX_SERVER_BIN, {path}, 0, 10000);
    EXPECT_EQ(r.Exit, 1) << r.Err;
    EXPECT_NE(r.Err.find(row.Expected), std::string::npos) << r.Err;
  }
  RunResult check = RunProgram(ORVEX_SERVER_BIN, {"--check", dir / "missing.ini"}, 0, 10000);
  EXPECT_EQ(check.Exit, 1);
}

TEST(ServerProgram, SigtermStopsItWithExitCodeZero) {
  if (geteuid() != 0) GTEST_SKIP() << "binding port 211 needs root";
  ScopedTempDir dir;
  WriteFile(dir / "cat/a.txt", "abc");
  std::unique_ptr<ServerProcess> server;
  std::string host;
  for (int attempt = 0; attempt < 20 && !server; ++attempt) {
    host = RandomLoopbackAddress();
    WriteFile(dir / "s.ini", "[server]\nbind=" + host + "\n[catalogue c]\ndir=" + (dir / "cat") + "\n");
    server = std::make_unique<ServerProcess>(dir / "s.ini", dir / "log");
    if (!server->WaitReady(host, 211)) server.reset();
  }
  ASSERT_TRUE(server) << "orvex-server did not start";
  TestClient idle(host, 211);  // an idle client does not hold the stop up
  idle.CreateSyncServer();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server->Stop(), 0) << server->Log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

// A file of Size bytes whose every 4 KiB block is filled with its own
// offset (8 bytes, repeated), written in large pieces so it is quick.
void WriteOffsetFile(const std::string& Path, std::int64_t Size) {
  constexpr std::int64_t kBlock = 4096, kChunk = std::int64_t(8) << 20;
  fs::create_directories(fs::path(Path).parent_path());
  int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << Path;
  std::vector<std::uint64_t> chunk(kChunk / 8);
  for (std::int64_t at = 0; at < Size; at += kChunk) {
    for (std::int64_t block = 0; block < kChunk / kBlock; ++block)
      std::fill_n(chunk.begin() + block * (kBlock / 8), kBlock / 8, std::uint64_t(at + block * kBlock));
    std::int64_t n = std::min(kChunk, Size - at);
    ASSERT_EQ(write(fd, chunk.data(), n), n);
  }
  close(fd);
}

// The first block of the file at Path that does not hold its own offset
// (or does not end where Size says); -1 when every one does.
std::int64_t FirstWrongBlock(const std::string& Path, std::int64_t Size) {
  constexpr std::int64_t kBlock = 4096, kChunk = std::int64_t(8) << 20;
  int fd = open(Path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  std::vector<std::uint64_t> chunk(kChunk / 8);
  std::int64_t at = 0;
  for (;;) {
    ssize_t n = read(fd, chunk.data(), kChunk);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n / 8; ++i)
      if (chunk[i] != std::uint64_t((at + i * 8) / kBlock * kBlock)) {
        close(fd);
        return (at + i * 8) / kBlock;
      }
    at += n;
  }
  close(fd);
  return at == Size ? -1 : at / kBlock;
}

TEST_F(ServerSyncE2E, AFileOverTwoGibibytesArrivesInPiecesEqualToTheMaster) {
  const std::int64_t size = (std::int64_t(2) << 30) + 4096 + 100;
  WriteOffsetFile(Cat() + "/big/over2g.bin", size);
  StartServer("list=cat.csv");  // by time and size: no digest of 2 GiB
  std::string ini = Descriptor(Target(), "Cat", "list=FileList.csv\r\n");
  RunResult r = Sync(ini);
  ASSERT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(fs::file_size(Target() + "/big/over2g.bin"), std::uintmax_t(size));
  EXPECT_EQ(FirstWrongBlock(Target() + "/big/over2g.bin", size), -1);
  // A plain client still meets the one-block limit, with its text.
  fs::remove(Target() + "/big/over2g.bin");
  r = Sync(ini, {"-extensions", "0"});
  EXPECT_NE(r.Exit, 0);
  EXPECT_NE(r.Err.find("2 ГиБ"), std::string::npos) << r.Err;
  EXPECT_FALSE(fs::exists(Target() + "/big/over2g.bin"));
  fs::remove(Cat() + "/big/over2g.bin");  // 2 GiB less to clean up later
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

TEST_F(ServerSyncE2E, AFileChangedOnTheServerDuringItsDownloadFailsAndTheOldFileStays) {
  const std::string master = Cat() + "/changing.bin";
  WriteOffsetFile(master, std::int64_t(128) << 20);
  StartServer("list=cat.csv");
  WriteFile(Target() + "/changing.bin", "the old file");
  std::string ini = Descriptor(Target(), "Cat", "list=FileList.csv\r\n");
  // The master's time moves on and on while the client runs: its pieces
  // cannot all see the same time.
  std::atomic<bool> done{false};
  std::thread toucher([&] {
    struct stat st {};
    stat(master.c_str(), &st);
    for (long step = 1; !done && step < 600000; ++step) {
      struct timespec times[2] = {{st.st_mtim.tv_sec + step, 0}, {st.st_mtim.tv_sec + step, 0}};
      utimensat(AT_FDCWD, master.c_str(), times, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  RunResult r = Sync(ini);
  done = true;
  toucher.join();
  EXPECT_NE(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Err.find("изменился на сервере во время загрузки"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadFile(Target() + "/changing.bin"), "the old file");
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

TEST_F(ServerSyncE2E, AnExecutableAddedThroughTheServerStarts) {
  WriteFile(Cat() + "/bin/hello.sh", "#!/bin/sh\nexit 7\n");
  ASSERT_EQ(chmod((Cat() + "/bin/hello.sh").c_str(), 0755), 0);
  StartServer("list=cat.md5");
  std::string ini = Descriptor(Target(), "Cat", "list=FileList.md5\r\n");
  RunResult r = Sync(ini);
  ASSERT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(RunProgram(Target() + "/bin/hello.sh", {}).Exit, 7);
  EXPECT_EQ(server->Stop(), 0) << server->Log();
}

}  // namespace
}  // namespace orvex::test
