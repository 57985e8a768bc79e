// OpenSSL is opened by the first TLS context only: the programs' runs that
// speak no TLS never map it, as the dynamic loader itself reports
// (LD_DEBUG=files lists every library it maps, linked or opened later).
#include <gtest/gtest.h>

#include <filesystem>

#include "orvex_run.h"
#include "support/temp_dir.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kLoaderReport = {"LD_DEBUG=files"};

bool Maps(const RunResult& Run, const std::string& Library) {
  return Run.Err.find("file=" + Library) != std::string::npos;
}

TEST(LazyTlsE2E, OnlyATlsJobLoadsOpenSsl) {
  ScopedTempDir dir;
  const std::string master = dir / "master", target = dir / "target";
  fs::create_directories(target);
  WriteFile(master + "/a.txt", "abc");
  WriteFile(target + "/job.ini", "[source]\r\nmaster=" + master + "\r\nlist=FileList.md5\r\n");
  // A sync server's job over TLS to a loopback address nothing listens on:
  // the context is made before the connection fails.
  WriteFile(dir / "tls/job.ini",
            "[source]\r\nserver=127.1.0.1\r\nmaster=Cat\r\nlist=FileList.md5\r\ntls=1\r\n");
  struct Row {
    const char* Name;
    std::vector<std::string> Args;
    bool Tls;
  };
  const Row rows[] = {
      {"--help", {"--help"}, false},
      {"sync", {target + "/job.ini", "sync"}, false},
      {"build", {target + "/job.ini", "build"}, false},
      {"check", {target + "/job.ini", "check"}, false},
      {"a TLS job", {dir / "tls/job.ini", "sync"}, true},
  };
  for (const auto& row : rows) {
    RunResult run = RunProgram(ORVEX_BIN, row.Args, 0, 60000, {}, kLoaderReport);
    if (!row.Tls) {
      EXPECT_EQ(run.Exit, 0) << row.Name << ": " << run.Err;
    }
    // The loader's report is there at all: the C library is always mapped.
    ASSERT_TRUE(Maps(run, "libc.so.6")) << row.Name << ": " << run.Err;
    EXPECT_EQ(Maps(run, "libssl.so.3"), row.Tls) << row.Name;
    EXPECT_EQ(Maps(run, "libcrypto.so.3"), row.Tls) << row.Name;
  }
}

}  // namespace
}  // namespace orvex::test
