// The built orvex against the built orvex-server over TLS: each pairing of
// plain and TLS ends, client certificates, and every certificate the client
// or the server must refuse, with the error each run ends with. The
// certificates are made here, with the openssl command, in the test's own
// folder: a small authority, an unrelated one, an expired certificate, one
// for another address.
//
// Server-backed runs bind port 211 on a loopback address of their own and
// need root, as in server_sync_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "orvex_run.h"
#include "server_process.h"
#include "support/temp_dir.h"
#include "tree_files.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

const char kOpenssl[] = "/usr/bin/openssl";

// Keys and certificates in one folder, made with the openssl command.
class TestPki {
 public:
  explicit TestPki(std::string Dir) : FDir(std::move(Dir)) {}
  std::string Crt(const std::string& Name) const { return FDir + "/" + Name + ".crt"; }
  std::string Key(const std::string& Name) const { return FDir + "/" + Name + ".key"; }

  void Authority(const std::string& Name) {
    Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         Key(Name), "-out", Crt(Name), "-subj", "/CN=" + Name, "-days", "30"});
  }
  // A certificate for CommonName signed by Ca, valid for Days (negative:
  // expired), with the subject alternative names San ("IP:127.0.0.1").
  void Issue(const std::string& Name, const std::string& Ca, const std::string& CommonName,
             const std::string& San, int Days = 30) {
    std::string csr = FDir + "/" + Name + ".csr", ext = FDir + "/" + Name + ".ext";
    Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", Key(Name),
         "-out", csr, "-subj", "/CN=" + CommonName});
    WriteFile(ext, San.empty() ? "basicConstraints=CA:FALSE\n" : "subjectAltName=" + San + "\n");
    Run({"x509", "-req", "-in", csr, "-CA", Crt(Ca), "-CAkey", Key(Ca), "-CAcreateserial", "-days",
         std::to_string(Days), "-extfile", ext, "-out", Crt(Name)});
  }

 private:
  void Run(const std::vector<std::string>& Args) {
    RunResult r = RunProgram(kOpenssl, Args, 0, 60000);
    ASSERT_EQ(r.Exit, 0) << r.Err;
    for (const auto& arg : Args)
      if (arg.size() > 4 && arg.compare(arg.size() - 4, 4, ".key") == 0) chmod(arg.c_str(), 0600);
  }
  std::string FDir;
};

class TlsSyncE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "binding port 211 needs root (the client always uses port 211)";
    if (access(kOpenssl, X_OK) != 0) GTEST_SKIP() << "the openssl command makes the certificates";
    WriteFile(Cat() + "/a.txt", "abc");
    WriteFile(Cat() + "/sub/b.txt", std::string(200000, 'b'));
    pki.Authority("ca");
    pki.Authority("other-ca");
    pki.Issue("site-a", "ca", "site-a", "");
    pki.Issue("site-b", "ca", "site-b", "");
    pki.Issue("stranger", "other-ca", "site-a", "");
  }
  std::string Cat() const { return dir / "cat"; }

  // Starts the server with the [server] lines ServerLines; "HOST" in them
  // stands for its address. The server certificates are made for that
  // address: "server", "expired" and "elsewhere" (for another address).
  void StartServer(const std::string& ServerLines, const std::string& CatalogueLines = "") {
    for (int attempt = 0; attempt < 20; ++attempt) {
      host = RandomLoopbackAddress();
      pki.Issue("server", "ca", "orvex-server", "IP:" + host);
      pki.Issue("expired", "ca", "orvex-server", "IP:" + host, -1);
      pki.Issue("elsewhere", "ca", "orvex-server", "IP:127.0.0.254");
      WriteFile(dir / "server.ini", "[server]\nbind=" + host + "\nidle=60\n" + ServerLines +
                                        "\n[catalogue Cat]\ndir=" + Cat() + "\nlist=cat.md5\n" +
                                        CatalogueLines + "\n");
      server = std::make_unique<ServerProcess>(dir / "server.ini", dir / "server.log");
      if (server->WaitReady(host, 211)) return;
    }
    FAIL() << "orvex-server did not start: " << server->Log();
  }
  std::string ServerTls(const std::string& Cert) const {
    return "tls_cert=" + pki.Crt(Cert) + "\ntls_key=" + pki.Key(Cert) + "\n";
  }
  std::string ClientTls(const std::string& Ca, const std::string& Identity = "") const {
    std::string lines = "tls=1\r\ntls_ca=" + pki.Crt(Ca) + "\r\n";
    if (!Identity.empty())
      lines += "tls_cert=" + pki.Crt(Identity) + "\r\ntls_key=" + pki.Key(Identity) + "\r\n";
    return lines;
  }
  // A fresh target with a descriptor that syncs it from the catalogue.
  std::string Job(const std::string& Name, const std::string& Extra) {
    std::string target = dir / ("targets/" + Name);
    fs::create_directories(target);
    WriteFile(target + "/job.ini",
              "[source]\r\nserver=" + host + "\r\nmaster=Cat\r\nlist=FileList.md5\r\n" + Extra);
    return target;
  }

  ScopedTempDir dir;
  TestPki pki{dir / ""};
  std::string host;
  std::unique_ptr<ServerProcess> server;
};

TEST_F(TlsSyncE2E, EachPairingSyncsOrFailsWithItsCause) {
  struct Case {
    const char* Name;
    std::string Server;               // [server] lines
    std::string Client;               // descriptor lines
    std::vector<std::string> Errors;  // in the client's standard error; none: the sync succeeds
    std::string ServerLog;            // in the server's log, when not empty
  };
  // The client certificate lines need the authority files, which exist now.
  const std::string clientCA = "tls_client_ca=" + pki.Crt("ca") + "\n";
  const Case cases[] = {
      {"plain to plain", "", "", {}, ""},
      {"TLS to TLS", ServerTls("server"), ClientTls("ca"), {}, ""},
      {"TLS to TLS with the server's own certificate as tls_ca",
       ServerTls("server"),
       ClientTls("server"),
       {},
       ""},
      {"TLS to TLS with a client certificate",
       ServerTls("server") + clientCA,
       ClientTls("ca", "site-a"),
       {},
       ""},
      {"TLS to TLS with a client name that is allowed",
       ServerTls("server") + clientCA + "tls_client_names=site-x, site-a\n",
       ClientTls("ca", "site-a"),
       {},
       ""},
      {"TLS client to a plain server", "", ClientTls("ca"), {"TLS", "не использует TLS"}, ""},
      {"plain client to a TLS server",
       ServerTls("server"),
       "",
       {"только подключения TLS", "tls=1"},
       "клиент не использует TLS"},
      {"a server certificate of another authority",
       ServerTls("server"),
       ClientTls("other-ca"),
       {"сертификат сервера", "unable to get local issuer certificate"},
       "alert"},
      {"an expired server certificate",
       ServerTls("expired"),
       ClientTls("ca"),
       {"сертификат сервера", "certificate has expired"},
       ""},
      {"a server certificate for another address",
       ServerTls("elsewhere"),
       ClientTls("ca"),
       {"сертификат сервера", "IP address mismatch"},
       ""},
      {"a client certificate of another authority",
       ServerTls("server") + clientCA,
       ClientTls("ca", "stranger"),
       {"не принял сертификат клиента", "unknown ca"},
       "сертификат клиента не принят"},
      {"no client certificate where one is required",
       ServerTls("server") + clientCA,
       ClientTls("ca"),
       {"не принял сертификат клиента", "certificate required"},
       "did not return a certificate"},
      {"a client name that is not allowed",
       ServerTls("server") + clientCA + "tls_client_names=site-a\n",
       ClientTls("ca", "site-b"),
       {"не принял сертификат клиента"},
       "tls_client_names"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    StartServer(c.Server);
    std::string target = Job("t" + std::to_string(index++), c.Client);
    RunResult r = RunOrvex({target + "/job.ini", "sync"});
    if (c.Errors.empty()) {
      EXPECT_EQ(r.Exit, 0) << r.Err << server->Log();
      EXPECT_EQ(SyncedFiles(target), SyncedFiles(Cat()));
    } else {
      EXPECT_EQ(r.Exit, 1) << r.Err;
      for (const auto& text : c.Errors)
        EXPECT_NE(r.Err.find(text), std::string::npos) << text << "\n" << r.Err;
      EXPECT_TRUE(SyncedFiles(target).empty()) << "nothing changes in the target";
    }
    if (!c.ServerLog.empty()) {
      // The server may read the client's last alert a moment after the client ended.
      for (int i = 0; i < 200 && server->Log().find(c.ServerLog) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_NE(server->Log().find(c.ServerLog), std::string::npos) << server->Log();
    }
    EXPECT_EQ(server->Stop(), 0);
    EXPECT_EQ(server->Log().find("BEGIN"), std::string::npos) << "no key material in the log";
  }
}

TEST_F(TlsSyncE2E, ASettingsAnswerCarryingTlsZeroLeavesTheClientOnTls) {
  // The catalogue's priority is higher, so its settings are taken, except
  // the client's own TLS keys.
  StartServer(ServerTls("server"), "priority=5\ntls=0\ntls_ca=" + pki.Crt("other-ca") + "\nexmask=*.log\n");
  std::string target = Job("t", ClientTls("ca"));
  RunResult r = RunOrvex({target + "/job.ini", "sync"});
  ASSERT_EQ(r.Exit, 0) << r.Err << server->Log();
  std::string descriptor = ReadFile(target + "/job.ini");
  EXPECT_NE(descriptor.find("exmask=*.log"), std::string::npos) << descriptor;
  EXPECT_NE(descriptor.find("tls=1"), std::string::npos) << descriptor;
  EXPECT_NE(descriptor.find("tls_ca=" + pki.Crt("ca")), std::string::npos) << descriptor;
  EXPECT_EQ(descriptor.find("tls=0"), std::string::npos) << descriptor;
  // The next run still speaks TLS to the TLS-only server.
  WriteFile(Cat() + "/new.txt", "new");
  r = RunOrvex({target + "/job.ini", "sync", "-listlive", "0"});
  EXPECT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(server->Log().find("не использует TLS"), std::string::npos) << server->Log();
}

// Over TLS a connection reads its replies under the lock it sends with:
// batch requests of long paths, with replies of many bytes coming back,
// must not fill the buffers so that each end waits for the other.
TEST_F(TlsSyncE2E, ManyFilesWithLongPathsArriveWithinABoundedWait) {
  std::string deep;
  for (int level = 0; level < 19; ++level) deep += std::string(199, char('a' + level)) + "/";
  for (int i = 0; i < 200; ++i)
    WriteFile(Cat() + "/" + deep + "f" + std::to_string(i), std::string(60000, char('a' + i % 26)));
  StartServer(ServerTls("server"));
  std::string target = Job("t", ClientTls("ca"));
  RunResult r = RunProgram(ORVEX_BIN, {target + "/job.ini", "sync"}, 0, 60000);
  ASSERT_EQ(r.Exit, 0) << r.Err << server->Log();
  EXPECT_EQ(SyncedFiles(target).size(), 202u) << "with the two of every test";
  EXPECT_TRUE(SyncedFiles(target) == SyncedFiles(Cat()));
}

// Checks that need no server.
class TlsSettingsE2E : public ::testing::Test {
 protected:
  ScopedTempDir dir;
};

TEST_F(TlsSettingsE2E, TheServerRefusesAPrivateKeyOthersMayRead) {
  if (access(kOpenssl, X_OK) != 0) GTEST_SKIP() << "the openssl command makes the certificates";
  TestPki pki(dir / "");
  pki.Authority("ca");
  pki.Issue("server", "ca", "orvex-server", "IP:127.0.0.1");
  fs::create_directories(dir / "cat");
  WriteFile(dir / "server.ini",
            "[server]\nbind=127.0.0.1\ntls_cert=server.crt\ntls_key=server.key\n"
            "[catalogue Cat]\ndir=cat\n");
  RunResult ok = RunProgram(ORVEX_SERVER_BIN, {"--check", dir / "server.ini"});
  EXPECT_EQ(ok.Exit, 0) << ok.Err;
  chmod((dir / "server.key").c_str(), 0640);
  RunResult r = RunProgram(ORVEX_SERVER_BIN, {"--check", dir / "server.ini"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_NE(r.Err.find("chmod 600"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("0640"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Err.find("BEGIN"), std::string::npos) << "no key material in a message";
}

TEST_F(TlsSettingsE2E, BadClientTlsSettingsFailBeforeAnyConnection) {
  // 127.0.0.1:211 need not listen: each run fails before it connects.
  struct Case {
    std::string Lines;
    std::string Error;
  };
  const Case cases[] = {
      {"tls=yes\r\n", "Не верное значение tls=\"yes\""},
      {"tls=1\r\ntls_ca=" + (dir / "missing.crt") + "\r\n", "missing.crt"},
      {"tls=1\r\ntls_cert=" + (dir / "missing.crt") + "\r\n", "не задан закрытый ключ"},
  };
  fs::create_directories(dir / "t");
  for (const Case& c : cases) {
    WriteFile(dir / "t/job.ini", "[source]\r\nserver=127.0.0.1\r\nmaster=Cat\r\n" + c.Lines);
    RunResult r = RunOrvex({dir / "t/job.ini", "sync"});
    EXPECT_EQ(r.Exit, 1) << c.Lines;
    EXPECT_NE(r.Err.find(c.Error), std::string::npos) << c.Lines << r.Err;
  }
}

}  // namespace
}  // namespace orvex::test
