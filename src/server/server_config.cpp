/*
 * Turns INI text into a checked TServerConfig, or throws at the first fault it meets.
 * LoadServerConfig reads the file and hands its text to ParseServerConfig, which works in two
 * stages. While walking the lines it opens catalogues and only stores keys; afterwards it runs the
 * stored [server] values through kServerKeys, checks what those keys need of one another, and then
 * checks the folder and kinds of each catalogue. Config.FileName has to be set before a key's
 * parser runs, since parsers resolve paths and word errors with it. Checking touches the disk:
 * folders are looked up and the state folder is created.
 */
#include "server/server_config.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/file_system.h"
#include "server/server_texts.h"
#include "util/profile.h"
#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

int ParseNumber(const std::string& FileName, const std::string& Key, const std::string& Value, int Min,
                int Max) {
  // strtol reports overflow only through errno and does not clear it on success, so a value left
  // by an earlier call would reject a good number.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(Value.c_str(), &end, 10);
  // Empty text needs its own test: strtol then leaves end at the terminator, as after a full
  // parse, and returns 0, which "rescan" and "cache" would accept. With "12x" end stops at the x,
  // so trailing text is refused. The range is compared as long, before the cast to int could cut
  // the value.
  if (Value.empty() || *end != '\0' || errno != 0 || value < Min || value > Max)
    throw Exception(Format(kTextConfigBadNumber, {FileName, Key, Min, Max, Value}));
  return static_cast<int>(value);
}

// A path of the configuration, relative to the configuration file's folder.
std::string ResolveConfigPath(const std::string& FileName, const std::string& Value) {
  if (Value.empty() || Value[0] == '/') return ExcludeTrailingPathDelimiter(Value);
  // With the file /etc/orvex/server.conf, "tls/a.crt" becomes /etc/orvex/tls/a.crt, whatever the
  // current directory is.
  return ExcludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(ExtractFileDir(FileName)) + Value);
}

// Sets Name only when it returns true. The bare word "catalogue" gives false, so the caller tests
// for it separately to report a missing name; "cataloguebase" gives false too and ends as an
// unknown section.
bool IsCatalogueHeader(const std::string& Section, std::string& Name) {
  // "catalogue" followed by at least one blank and the name.
  const std::string_view word = "catalogue";
  if (Section.size() <= word.size() || !SameText(std::string_view(Section).substr(0, word.size()), word))
    return false;
  char next = Section[word.size()];
  if (next != ' ' && next != '\t') return false;
  Name = Trim(std::string_view(Section).substr(word.size()));
  return true;
}

// A key of [server] with its parser, which checks Value and stores it in
// Config (Config.FileName names the file and is the base of paths). A key
// not given keeps the default TServerConfig holds.
struct TServerKey {
  std::string_view Name;
  // A plain function pointer, so the lambdas in the table cannot capture: whatever a parser needs
  // must come through its arguments.
  void (*Parse)(TServerConfig& Config, std::string_view Key, const std::string& Value);
};

// The field and its range are template arguments, so each table row gets a function of its own
// that fits TServerKey::Parse.
template <auto Field, int Min, int Max>
void ParseIntKey(TServerConfig& Config, std::string_view Key, const std::string& Value) {
  Config.*Field = ParseNumber(Config.FileName, std::string(Key), Value, Min, Max);
}

// A file of TLS: empty stays empty (none).
template <auto Field>
void ParseTlsPathKey(TServerConfig& Config, std::string_view, const std::string& Value) {
  // CheckServerKeys takes an empty path as "not given", so "tls_cert=" has the same effect as
  // leaving the key out.
  Config.Tls.*Field = Value.empty() ? Value : ResolveConfigPath(Config.FileName, Value);
}

// In this order their values are checked.
const TServerKey kServerKeys[] = {
    {"bind", [](TServerConfig& Config, std::string_view, const std::string& Value) { Config.Bind = Value; }},
    {"port", ParseIntKey<&TServerConfig::Port, 1, 65535>},
    {"maxclients", ParseIntKey<&TServerConfig::MaxClients, 1, 100000>},
    {"maxperaddress", ParseIntKey<&TServerConfig::MaxPerAddress, 1, 100000>},
    {"handshake", ParseIntKey<&TServerConfig::HandshakeSeconds, 1, 86400>},
    {"idle", ParseIntKey<&TServerConfig::IdleSeconds, 1, 86400 * 7>},
    {"rescan", ParseIntKey<&TServerConfig::RescanSeconds, 0, 86400 * 7>},
    {"memory",
     [](TServerConfig& Config, std::string_view Key, const std::string& Value) {
       // Widened before the shift from MiB to bytes: the upper limit, 1048576 MiB, is 2^40 bytes
       // and would overflow an int.
       Config.MemoryBytes = std::int64_t(ParseNumber(Config.FileName, std::string(Key), Value, 16, 1 << 20))
                            << 20;
     }},
    {"cache",
     [](TServerConfig& Config, std::string_view Key, const std::string& Value) {
       Config.CacheBytes = std::int64_t(ParseNumber(Config.FileName, std::string(Key), Value, 0, 1 << 20))
                           << 20;
     }},
    {"allow",
     [](TServerConfig& Config, std::string_view, const std::string& Value) {
       try {
         Config.Allow = TAllowList::Parse(Value);
       } catch (const Exception& e) {
         // Rethrown so that the message also names the configuration file.
         throw Exception(Format(kTextConfigInvalid, {Config.FileName, e.Message()}));
       }
     }},
    {"state",
     [](TServerConfig& Config, std::string_view, const std::string& Value) {
       if (Value.empty()) return;
       Config.StateDir = ResolveConfigPath(Config.FileName, Value);
       // The folder is created here if need be, so merely parsing a configuration with "state" can
       // change the disk.
       if (!ForceDirectories(Config.StateDir))
         throw Exception(Format(kTextConfigStateMissing, {Config.FileName, Config.StateDir}));
     }},
    {"tls_cert", ParseTlsPathKey<&TTlsServerOptions::CertFile>},
    {"tls_key", ParseTlsPathKey<&TTlsServerOptions::KeyFile>},
    {"tls_client_ca", ParseTlsPathKey<&TTlsServerOptions::ClientCAFile>},
    {"tls_client_names",
     [](TServerConfig& Config, std::string_view, const std::string& Value) {
       for (std::size_t pos = 0; pos < Value.size();) {
         std::size_t end = Value.find_first_of(";, \t", pos);
         if (end == std::string::npos) end = Value.size();
         // Neighbouring separators give empty pieces, which are skipped: in "site-a; site-b" the
         // ";" at 6 ends the first name, the blank at 7 yields nothing, and the second name starts
         // at 8.
         if (end > pos) Config.Tls.ClientNames.push_back(Value.substr(pos, end - pos));
         pos = end + 1;
       }
     }},
    {"tls_min",
     [](TServerConfig& Config, std::string_view, const std::string& Value) {
       if (Value == "1.3") return;
       if (Value != "1.2") throw Exception(Format(kTextConfigTlsMin, {Config.FileName, Value}));
       Config.Tls.AllowTls12 = true;
     }},
};

// What the keys of [server] require of one another.
void CheckServerKeys(const TServerConfig& Config) {
  struct TNeed {
    bool Missing;
    const char* Key;
    const char* Needed;
  };
  // The first row that applies is the one reported. A client CA given with a key but no
  // certificate is therefore reported as "tls_key" needing "tls_cert".
  const TNeed needs[] = {
      {!Config.Tls.CertFile.empty() && Config.Tls.KeyFile.empty(), "tls_cert", "tls_key"},
      {Config.Tls.CertFile.empty() && !Config.Tls.KeyFile.empty(), "tls_key", "tls_cert"},
      {Config.Tls.CertFile.empty() && !Config.Tls.ClientCAFile.empty(), "tls_client_ca", "tls_cert"},
      {Config.Tls.ClientCAFile.empty() && !Config.Tls.ClientNames.empty(), "tls_client_names",
       "tls_client_ca"},
  };
  for (const TNeed& need : needs)
    if (need.Missing) throw Exception(Format(kTextConfigTlsNeeds, {Config.FileName, need.Key, need.Needed}));
  if (!Config.Bind.empty()) {
    // Parsed only to check the text; the address is discarded and Config.Bind stays as written,
    // including "*" and "any" in any case.
    TPeerAddress address;
    std::string lower = FoldText(Config.Bind);
    if (lower != "*" && lower != "any" && !TPeerAddress::Parse(Config.Bind, address))
      throw Exception(Format(kTextConfigBadBind, {Config.FileName, Config.Bind}));
  }
}

// The catalogue's "dir" made absolute and existing, its "kinds" known.
void CheckCatalogue(const std::string& FileName, TCatalogueConfig& Catalogue) {
  std::string dir = Catalogue.Settings.Values("dir");
  if (dir.empty()) throw Exception(Format(kTextConfigNoDir, {FileName, Catalogue.Name}));
  Catalogue.Dir = ResolveConfigPath(FileName, dir);
  if (!DirectoryExists(Catalogue.Dir))
    throw Exception(Format(kTextConfigDirMissing, {FileName, Catalogue.Name, Catalogue.Dir}));
  std::string kinds = Catalogue.Settings.Values("kinds");
  std::size_t pos = 0;
  // An empty "kinds" passes: its single piece is empty and is skipped. For "md5;sfv" the pieces
  // end at 3 and 7, and pos then becomes 8, past the size, which ends the loop.
  while (pos <= kinds.size()) {
    std::size_t end = kinds.find_first_of(";, ", pos);
    if (end == std::string::npos) end = kinds.size();
    std::string kind = Trim(std::string_view(kinds).substr(pos, end - pos));
    pos = end + 1;
    if (!kind.empty() && !SameText(kind, "md5") && !SameText(kind, "sfv") && !SameText(kind, "csv"))
      throw Exception(Format(kTextConfigBadKinds, {FileName, Catalogue.Name, kind}));
  }
}

}  // namespace

bool IsServerOnlyCatalogueKey(const std::string& Name) {
  return SameText(Name, "dir") || SameText(Name, "kinds") || SameText(Name, "relaylist");
}

TServerConfig ParseServerConfig(const std::string& Text, const std::string& FileName) {
  TServerConfig config;
  config.FileName = FileName;
  enum class Where { None, Server, Log, Catalogue } where = Where::None;
  // The value of each key of [server], by its place in kServerKeys; the last
  // one given wins.
  std::optional<std::string> serverValues[std::size(kServerKeys)];
  // Points into config.Catalogues, whose elements may move when it grows. That is sound because
  // each section header resets it, and it is set again only after the push_back.
  TCatalogueConfig* catalogue = nullptr;
  ForEachProfileLine(Text, [&](const TProfileLine& Line) {
    if (Line.Text.front() == '[') {
      // The length test refuses "[]"; a lone "[" already fails the test for "]".
      if (Line.Text.back() != ']' || Line.Text.size() < 3)
        throw Exception(Format(kTextConfigBadLine, {FileName, Line.Number, Line.Raw}));
      std::string section = Trim(std::string_view(Line.Text).substr(1, Line.Text.size() - 2));
      std::string name;
      catalogue = nullptr;
      if (SameText(section, "server")) {
        where = Where::Server;
      } else if (SameText(section, "dvLog")) {
        where = Where::Log;
      } else if (IsCatalogueHeader(section, name)) {
        if (name.empty()) throw Exception(Format(kTextConfigNoCatalogueName, {FileName, Line.Number}));
        // A repeated catalogue is an error, while a repeated [server] or [dvLog] simply continues
        // the earlier one.
        for (const auto& other : config.Catalogues)
          if (SameTextLocale(other.Name, name))
            throw Exception(Format(kTextConfigDuplicate, {FileName, name}));
        config.Catalogues.push_back({name, "", {}});
        catalogue = &config.Catalogues.back();
        where = Where::Catalogue;
      } else if (SameText(section, "catalogue")) {
        throw Exception(Format(kTextConfigNoCatalogueName, {FileName, Line.Number}));
      } else {
        throw Exception(Format(kTextConfigUnknownSection, {FileName, Line.Number, section}));
      }
      return true;
    }
    // This also refuses a key that stands before the first section header.
    if (Line.Kind != TProfileLine::plKey || Line.Name.empty() || where == Where::None)
      throw Exception(Format(kTextConfigBadLine, {FileName, Line.Number, Line.Raw}));
    if (where == Where::Server) {
      auto known = std::find_if(std::begin(kServerKeys), std::end(kServerKeys),
                                [&](const TServerKey& Key) { return SameText(Line.Name, Key.Name); });
      if (known == std::end(kServerKeys))
        throw Exception(Format(kTextConfigUnknownKey, {FileName, Line.Name}));
      // Only stored here, so an earlier bad value is never parsed when a later line replaces it:
      // "port=0" followed by "port=211" is accepted.
      serverValues[known - std::begin(kServerKeys)] = Line.Value;
    } else {
      (where == Where::Log ? config.LogSettings : catalogue->Settings).SetValue(Line.Name, Line.Value);
    }
    return true;
  });

  // One pass over the keys, in the table's order, so that of several bad
  // values the first one there is named; a key not given keeps its default.
  for (std::size_t i = 0; i < std::size(kServerKeys); ++i)
    if (serverValues[i]) kServerKeys[i].Parse(config, kServerKeys[i].Name, *serverValues[i]);
  CheckServerKeys(config);
  // Runs after the [server] checks, so a fault there is reported before a missing catalogue
  // folder.
  for (TCatalogueConfig& catalogue : config.Catalogues) CheckCatalogue(FileName, catalogue);
  if (config.Catalogues.empty()) throw Exception(Format(kTextConfigNoCatalogues, {FileName}));
  return config;
}

TServerConfig LoadServerConfig(const std::string& Path) {
  // Made absolute first, because relative paths in the configuration are resolved against this
  // name's folder.
  std::string fileName = ExpandFileName(Path);
  std::string text;
  if (!ReadWholeFile(fileName, text)) {
    // Fetched before the message is built, since other calls could overwrite the system's last
    // error.
    int code = LastOSError();
    throw Exception(Format(kTextConfigUnreadable, {fileName, SysErrorMessage(code)}));
  }
  return ParseServerConfig(text, fileName);
}

}  // namespace orvex
