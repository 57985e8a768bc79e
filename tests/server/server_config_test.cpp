/*
 * Checks how INI text becomes a TServerConfig, which values stand in for absent keys, and what
 * message each mistake raises. The fixture makes a temporary directory with two catalogue folders,
 * and Parse passes the text along with a file name inside that directory, so relative paths
 * resolve there although no INI file is written. ErrorOf turns a raised Exception into its
 * message, which lets the table of mistakes look for a telling fragment. LoadServerConfig is
 * called just for a file that does not exist.
 */
#include "server/server_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/exceptions.h"
#include "support/temp_dir.h"

namespace orvex {
namespace {

using test::ScopedTempDir;

class ServerConfigTest : public ::testing::Test {
 protected:
  // Both folders must exist before Parse runs, because a catalogue whose dir is absent is an
  // error, as the "dir=missing" row shows.
  void SetUp() override {
    mkdir((dir / "base").c_str(), 0777);
    mkdir((dir / "docs").c_str(), 0777);
  }
  TServerConfig Parse(const std::string& Text) { return ParseServerConfig(Text, dir / "orvex-server.ini"); }
  // The message of the exception Text raises ("" when it raises none).
  std::string ErrorOf(const std::string& Text) {
    // Only Exception is turned into text; an exception of an unrelated type leaves this helper and
    // fails the test.
    try {
      Parse(Text);
    } catch (const Exception& e) {
      return e.Message();
    }
    return {};
  }
  ScopedTempDir dir;
};

TEST_F(ServerConfigTest, ReadsServerAndCatalogues) {
  // The text mixes CR LF with LF, section names in different case and blanks around keys and
  // values. "[CATALOGUE  Docs Tree ]" must yield "Docs Tree": outer blanks go, the inner one
  // stays.
  TServerConfig config = Parse(
      "; comment\r\n"
      "[Server]\r\n"
      "  Bind = 127.0.0.2 \r\n"
      "port=2110\r\n"
      "allow=10.0.0.0/8; 127.0.0.1\r\n"
      "maxclients=5\r\n"
      "maxperaddress=3\r\n"
      "handshake=10\r\n"
      "idle=30\r\n"
      "rescan=0\r\n"
      "memory=64\r\n"
      "cache=0\r\n"
      "state=state\r\n"
      "[catalogue Base]\r\n"
      "dir=base\r\n"
      "list = base.md5\r\n"
      "priority=1\r\n"
      "exmask=*.tmp\r\n"
      "[CATALOGUE  Docs Tree ]\n"
      "dir=" +
      (dir / "docs") +
      "/\n"
      "[dvLog]\n"
      "file=server.log\n");
  EXPECT_EQ(config.Bind, "127.0.0.2");
  EXPECT_EQ(config.Port, 2110);
  EXPECT_EQ(config.MaxClients, 5);
  EXPECT_EQ(config.MaxPerAddress, 3);
  EXPECT_EQ(config.HandshakeSeconds, 10);
  EXPECT_EQ(config.IdleSeconds, 30);
  // Zero is a valid value for rescan and cache, whereas maxclients, maxperaddress and handshake
  // refuse it.
  EXPECT_EQ(config.RescanSeconds, 0);
  // The memory key counts in MiB: 64 becomes 64 * 1048576 = 67108864 bytes.
  EXPECT_EQ(config.MemoryBytes, 64 << 20);
  EXPECT_EQ(config.CacheBytes, 0);
  EXPECT_EQ(config.StateDir, dir / "state");
  TPeerAddress peer;
  ASSERT_TRUE(TPeerAddress::Parse("10.9.8.7", peer));
  EXPECT_TRUE(config.Allow.Allows(peer));
  ASSERT_EQ(config.Catalogues.size(), 2u);
  EXPECT_EQ(config.Catalogues[0].Name, "Base");
  EXPECT_EQ(config.Catalogues[0].Dir, dir / "base");
  // Unlike dir, list is kept as written and not joined to any folder.
  EXPECT_EQ(config.Catalogues[0].Settings.Values("list"), "base.md5");
  EXPECT_EQ(config.Catalogues[0].Settings.Values("priority"), "1");
  EXPECT_EQ(config.Catalogues[1].Name, "Docs Tree");
  // This dir was given as an absolute path with a trailing slash; it is not prefixed again and the
  // slash is dropped.
  EXPECT_EQ(config.Catalogues[1].Dir, dir / "docs");
  EXPECT_EQ(config.LogSettings.Values("file"), "server.log");
}

TEST_F(ServerConfigTest, DefaultsAreSafe) {
  TServerConfig config = Parse("[catalogue base]\ndir=base\n");
  EXPECT_EQ(config.Bind, "");
  EXPECT_EQ(config.Port, 211);
  EXPECT_EQ(config.MaxClients, 256);
  EXPECT_GT(config.IdleSeconds, 0);
  EXPECT_EQ(config.MaxPerAddress, 16);
  EXPECT_EQ(config.HandshakeSeconds, 30);
  TPeerAddress local, remote;
  ASSERT_TRUE(TPeerAddress::Parse("127.0.0.1", local));
  ASSERT_TRUE(TPeerAddress::Parse("192.168.0.10", remote));
  EXPECT_TRUE(config.Allow.Allows(local));
  EXPECT_FALSE(config.Allow.Allows(remote));  // the protocol has no login
}

TEST_F(ServerConfigTest, MistakesAreClearErrors) {
  struct Row {
    const char* Text;
    const char* Expected;  // a part of the message
  } rows[] = {
      {"", "не описан ни один каталог"},
      {"[server]\nport=211\n", "не описан ни один каталог"},
      {"[server]\nport=70000\n[catalogue a]\ndir=base\n", "port"},
      {"[server]\nport=abc\n[catalogue a]\ndir=base\n", "port"},
      {"[server]\nmaxclients=0\n[catalogue a]\ndir=base\n", "maxclients"},
      {"[server]\nmaxperaddress=0\n[catalogue a]\ndir=base\n", "maxperaddress"},
      {"[server]\nhandshake=0\n[catalogue a]\ndir=base\n", "handshake"},
      {"[server]\nbind=somehost\n[catalogue a]\ndir=base\n", "somehost"},
      {"[server]\nallow=10.0.0.0/40\n[catalogue a]\ndir=base\n", "10.0.0.0/40"},
      {"[server]\nprot=211\n[catalogue a]\ndir=base\n", "prot"},
      {"[catalog a]\ndir=base\n", "catalog a"},
      {"[catalogue]\ndir=base\n", "нет имени"},
      {"[catalogue a]\nlist=a.md5\n", "dir"},
      {"[catalogue a]\ndir=missing\n", "missing"},
      {"[catalogue a]\ndir=base\n[catalogue A]\ndir=docs\n", "дважды"},
      {"[catalogue a]\ndir=base\nkinds=md5,crc\n", "crc"},
      {"[catalogue a]\ndir=base\njust a line\n", "строка 3"},
      {"dir=base\n", "строка 1"},
      // CR LF ends one line, not two.
      {"[catalogue a]\r\ndir=base\r\n\r\nbad\r\n", "строка 4"},
      // Given but empty is given: a port must be a number.
      {"[server]\nport=\n[catalogue a]\ndir=base\n", "port"},
      {"[server]\ntls_cert=s.crt\n[catalogue a]\ndir=base\n", "tls_key"},
      {"[server]\ntls_key=s.key\n[catalogue a]\ndir=base\n", "tls_cert"},
      {"[server]\ntls_client_ca=ca.crt\n[catalogue a]\ndir=base\n", "tls_cert"},
      {"[server]\ntls_cert=s.crt\ntls_key=s.key\ntls_client_names=a\n[catalogue a]\ndir=base\n",
       "tls_client_ca"},
      {"[server]\ntls_cert=s.crt\ntls_key=s.key\ntls_min=1.1\n[catalogue a]\ndir=base\n", "1.1"},
  };
  for (const Row& row : rows) {
    std::string message = ErrorOf(row.Text);
    EXPECT_NE(message.find(row.Expected), std::string::npos) << row.Text << " -> " << message;
    // An empty message has already failed the check above, since no Expected is empty, so a second
    // failure would add nothing.
    if (!message.empty()) {
      EXPECT_NE(message.find("orvex-server.ini"), std::string::npos) << message;
    }
  }
}

TEST_F(ServerConfigTest, TlsPathsAreRelativeToTheConfigurationAndNamesAreSplit) {
  TServerConfig plain = Parse("[catalogue a]\ndir=base\n");
  EXPECT_FALSE(plain.UsesTls());
  // None of the relative TLS files is created, so parsing must succeed without them.
  TServerConfig config = Parse(
      "[server]\ntls_cert=tls/s.crt\ntls_key=/etc/s.key\ntls_client_ca=ca.crt\n"
      "tls_client_names=site-a, site-b;site-c\ntls_min=1.2\n[catalogue a]\ndir=base\n");
  EXPECT_TRUE(config.UsesTls());
  EXPECT_EQ(config.Tls.CertFile, dir / "tls/s.crt");
  EXPECT_EQ(config.Tls.KeyFile, "/etc/s.key");
  EXPECT_EQ(config.Tls.ClientCAFile, dir / "ca.crt");
  // Commas and semicolons both separate names, and the blank after a comma is trimmed.
  EXPECT_EQ(config.Tls.ClientNames, (std::vector<std::string>{"site-a", "site-b", "site-c"}));
  EXPECT_TRUE(config.Tls.AllowTls12);
  EXPECT_FALSE(Parse("[server]\ntls_cert=s\ntls_key=k\n[catalogue a]\ndir=base\n").Tls.AllowTls12)
      << "TLS 1.3 only by default";
}

TEST_F(ServerConfigTest, MissingFileIsAnError) {
  try {
    LoadServerConfig(dir / "nothing.ini");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("nothing.ini"), std::string::npos);
  }
}

// Keys match regardless of case, as "DIR" shows.
TEST(IsServerOnlyCatalogueKey, KeepsServerPathsAway) {
  EXPECT_TRUE(IsServerOnlyCatalogueKey("dir"));
  EXPECT_TRUE(IsServerOnlyCatalogueKey("DIR"));
  EXPECT_TRUE(IsServerOnlyCatalogueKey("kinds"));
  EXPECT_FALSE(IsServerOnlyCatalogueKey("list"));
  EXPECT_FALSE(IsServerOnlyCatalogueKey("priority"));
}

}  // namespace
}  // namespace orvex
