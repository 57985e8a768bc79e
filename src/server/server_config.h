#pragma once
// The configuration of orvex-server: an INI file with a section [server],
// one section [catalogue NAME] per published catalogue and the section
// [dvLog] of the log. Read by the rules of INI profile files: section and key
// names without regard to case, names and values trimmed, lines beginning
// with ";" or "#" ignored.
//
//   [server]                      [catalogue Base]
//   bind=127.0.0.1                dir=/srv/base
//   port=211                      list=base.md5
//   allow=127.0.0.0/8; 10.0.0.0/8 priority=1
//   maxclients=256                exmask=*.tmp
//                                 relaylist=FileList.md5 (a relay: see catalogue.h)
//   maxperaddress=16
//   handshake=30
//   idle=3600
//   rescan=60
//   memory=1024
//   cache=16
//   state=/var/lib/orvex-server
//   tls_cert=server.crt           (with tls_key: this address speaks only TLS)
//   tls_key=server.key
//   tls_client_ca=clients-ca.crt  (clients must present a certificate it signed)
//   tls_client_names=site-a site-b
//   tls_min=1.3                   (or 1.2)
//
// Loading checks everything it can before the server starts, so a mistake
// is one clear error at start rather than a surprise for a client.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tls_session.h"
#include "server/allow_list.h"
#include "util/string_list.h"

namespace orvex {

// One published catalogue.
struct TCatalogueConfig {
  std::string Name;      // as written in the section header, trimmed
  std::string Dir;       // the root, absolute, without trailing "/"
  TStringList Settings;  // the section's name=value lines (trimmed), "dir" included
};

struct TServerConfig {
  std::string FileName;  // the configuration file, absolute
  std::string Bind;      // empty: every address
  int Port = 211;
  TAllowList Allow = TAllowList::Loopback();
  // Connections served at once, each on a thread of its own; a client with
  // parallel connections takes one place for each.
  int MaxClients = 256;
  // Connections from one address at once: one machine cannot take every place.
  int MaxPerAddress = 16;
  // A connection that has not sent its first complete request within this is
  // closed; a real client sends one at once.
  int HandshakeSeconds = 30;
  // An idle connection is closed after this. Long, since a client is idle
  // while it scans its own target or while its user reads the change list.
  int IdleSeconds = 3600;
  int RescanSeconds = 60;                            // how often catalogues are checked for changes
  std::int64_t MemoryBytes = std::int64_t(1) << 30;  // file contents held at once ("memory", MiB)
  std::int64_t CacheBytes = std::int64_t(16) << 20;  // small files kept per catalogue ("cache", MiB; 0: none)
  std::string StateDir;                              // lists of catalogues whose folder is not writable
  // TLS when Tls.CertFile is set; paths absolute. Only a configuration is
  // checked here: the files are read when the host starts.
  TTlsServerOptions Tls;
  bool UsesTls() const { return !Tls.CertFile.empty(); }
  std::vector<TCatalogueConfig> Catalogues;
  TStringList LogSettings;  // the lines of [dvLog]
};

// The keys of [catalogue NAME] that configure the server and are never sent
// to a client.
bool IsServerOnlyCatalogueKey(const std::string& Name);

// Reads and checks the configuration file Path (made absolute against the
// current directory). Relative "dir" and "state" values are relative to the
// configuration file's folder. Throws Exception with a text that names the
// file, and the line or key where it can, when the file cannot be read, a
// line is malformed, a section or key is unknown, a number is out of range,
// a catalogue is named twice or lacks an existing "dir", or there is none.
TServerConfig LoadServerConfig(const std::string& Path);

// Parses configuration text as LoadServerConfig does; FileName names the
// file in messages and is the base of relative paths.
TServerConfig ParseServerConfig(const std::string& Text, const std::string& FileName);

}  // namespace orvex
