#include "server/server_config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_system.h"
#include "util/exceptions.h"
#include "util/format.h"
#include "util/text_compare.h"

namespace orvex {

namespace {

const char kTextConfigUnreadable[] = "Не удалось прочитать конфигурацию сервера \"%s\": %s";
const char kTextConfigBadLine[] = "Конфигурация \"%s\", строка %d: не верная строка \"%s\"";
const char kTextConfigUnknownSection[] = "Конфигурация \"%s\", строка %d: неизвестная секция [%s]";
const char kTextConfigUnknownKey[] = "Конфигурация \"%s\": неизвестный ключ \"%s\" в секции [server]";
const char kTextConfigBadNumber[] =
    "Конфигурация \"%s\": ключ \"%s\" должен быть целым числом от %d до %d, а не \"%s\"";
const char kTextConfigNoCatalogueName[] = "Конфигурация \"%s\", строка %d: у каталога нет имени";
const char kTextConfigDuplicate[] = "Конфигурация \"%s\": каталог \"%s\" описан дважды";
const char kTextConfigNoDir[] = "Конфигурация \"%s\": у каталога \"%s\" не задан ключ dir";
const char kTextConfigDirMissing[] = "Конфигурация \"%s\": каталог \"%s\": директория \"%s\" не существует";
const char kTextConfigNoCatalogues[] =
    "Конфигурация \"%s\": не описан ни один каталог ([catalogue ИМЯ] с ключом dir)";
const char kTextConfigStateMissing[] = "Конфигурация \"%s\": папку state \"%s\" не удалось создать";
const char kTextConfigInvalid[] = "Конфигурация \"%s\": %s";
const char kTextConfigBadBind[] = "Конфигурация \"%s\": bind должен быть IP-адресом, а не \"%s\"";
const char kTextConfigBadKinds[] =
    "Конфигурация \"%s\": каталог \"%s\": не верный вид списка \"%s\" в kinds (md5, sfv, csv)";

const char kTextConfigTlsNeeds[] = "Конфигурация \"%s\": ключ %s требует ключа %s";
const char kTextConfigTlsMin[] = "Конфигурация \"%s\": tls_min должен быть 1.2 или 1.3, а не \"%s\"";

const char* const kServerKeys[] = {"bind",      "port",    "allow",   "maxclients",    "maxperaddress",
                                   "handshake", "idle",    "rescan",  "state",         "memory",
                                   "tls_cert",  "tls_key", "tls_min", "tls_client_ca", "tls_client_names"};

std::string Trim(std::string_view S) {
  std::size_t b = 0, e = S.size();
  while (b < e && (S[b] == ' ' || S[b] == '\t')) ++b;
  while (e > b && (S[e - 1] == ' ' || S[e - 1] == '\t')) --e;
  return std::string(S.substr(b, e - b));
}

int ParseNumber(const std::string& FileName, const std::string& Key, const std::string& Value, int Min,
                int Max) {
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(Value.c_str(), &end, 10);
  if (Value.empty() || *end != '\0' || errno != 0 || value < Min || value > Max)
    throw Exception(Format(kTextConfigBadNumber, {FileName, Key, Min, Max, Value}));
  return static_cast<int>(value);
}

// A path of the configuration, relative to the configuration file's folder.
std::string ResolveConfigPath(const std::string& FileName, const std::string& Value) {
  if (Value.empty() || Value[0] == '/') return ExcludeTrailingPathDelimiter(Value);
  return ExcludeTrailingPathDelimiter(IncludeTrailingPathDelimiter(ExtractFileDir(FileName)) + Value);
}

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

}  // namespace

bool IsServerOnlyCatalogueKey(const std::string& Name) {
  return SameText(Name, "dir") || SameText(Name, "kinds") || SameText(Name, "relaylist");
}

TServerConfig ParseServerConfig(const std::string& Text, const std::string& FileName) {
  TServerConfig config;
  config.FileName = FileName;
  TStringList lines;
  lines.SetText(Text);

  enum class Where { None, Server, Log, Catalogue, Skip } where = Where::None;
  TStringList serverKeys;
  TCatalogueConfig* catalogue = nullptr;
  for (int i = 0; i < lines.Count(); ++i) {
    std::string line = Trim(lines[i]);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    int lineNo = i + 1;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3)
        throw Exception(Format(kTextConfigBadLine, {FileName, lineNo, lines[i]}));
      std::string section = Trim(std::string_view(line).substr(1, line.size() - 2));
      std::string name;
      catalogue = nullptr;
      if (SameText(section, "server")) {
        where = Where::Server;
      } else if (SameText(section, "dvLog")) {
        where = Where::Log;
      } else if (IsCatalogueHeader(section, name)) {
        if (name.empty()) throw Exception(Format(kTextConfigNoCatalogueName, {FileName, lineNo}));
        for (const auto& other : config.Catalogues)
          if (SameTextLocale(other.Name, name))
            throw Exception(Format(kTextConfigDuplicate, {FileName, name}));
        config.Catalogues.push_back({name, "", {}});
        catalogue = &config.Catalogues.back();
        where = Where::Catalogue;
      } else if (SameText(section, "catalogue")) {
        throw Exception(Format(kTextConfigNoCatalogueName, {FileName, lineNo}));
      } else {
        throw Exception(Format(kTextConfigUnknownSection, {FileName, lineNo, section}));
      }
      continue;
    }
    std::size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || where == Where::None)
      throw Exception(Format(kTextConfigBadLine, {FileName, lineNo, lines[i]}));
    std::string key = Trim(std::string_view(line).substr(0, eq));
    std::string value = Trim(std::string_view(line).substr(eq + 1));
    switch (where) {
      case Where::Server: {
        bool known = false;
        for (const char* k : kServerKeys) known = known || SameText(key, k);
        if (!known) throw Exception(Format(kTextConfigUnknownKey, {FileName, key}));
        serverKeys.SetValue(key, value.empty() ? std::string(" ") : value);
        break;
      }
      case Where::Log:
        config.LogSettings.SetValue(key, value);
        break;
      case Where::Catalogue:
        catalogue->Settings.SetValue(key, value);
        break;
      default:
        break;
    }
  }

  // A key set to an empty value stands as " " above, so that it counts as given.
  auto serverValue = [&](const char* Key, bool& Given) {
    int index = serverKeys.IndexOfName(Key);
    Given = index >= 0;
    return Given ? Trim(serverKeys.ValueFromIndex(index)) : std::string();
  };
  bool given = false;
  config.Bind = serverValue("bind", given);
  if (std::string v = serverValue("port", given); given)
    config.Port = ParseNumber(FileName, "port", v, 1, 65535);
  if (std::string v = serverValue("maxclients", given); given)
    config.MaxClients = ParseNumber(FileName, "maxclients", v, 1, 100000);
  if (std::string v = serverValue("maxperaddress", given); given)
    config.MaxPerAddress = ParseNumber(FileName, "maxperaddress", v, 1, 100000);
  if (std::string v = serverValue("handshake", given); given)
    config.HandshakeSeconds = ParseNumber(FileName, "handshake", v, 1, 86400);
  if (std::string v = serverValue("idle", given); given)
    config.IdleSeconds = ParseNumber(FileName, "idle", v, 1, 86400 * 7);
  if (std::string v = serverValue("rescan", given); given)
    config.RescanSeconds = ParseNumber(FileName, "rescan", v, 0, 86400 * 7);
  if (std::string v = serverValue("memory", given); given)
    config.MemoryBytes = std::int64_t(ParseNumber(FileName, "memory", v, 16, 1 << 20)) << 20;
  if (std::string v = serverValue("allow", given); given) {
    try {
      config.Allow = TAllowList::Parse(v);
    } catch (const Exception& e) {
      throw Exception(Format(kTextConfigInvalid, {FileName, e.Message()}));
    }
  }
  if (std::string v = serverValue("state", given); given && !v.empty()) {
    config.StateDir = ResolveConfigPath(FileName, v);
    if (!ForceDirectories(config.StateDir))
      throw Exception(Format(kTextConfigStateMissing, {FileName, config.StateDir}));
  }
  auto tlsPath = [&](const char* Key) {
    std::string v = serverValue(Key, given);
    return v.empty() ? v : ResolveConfigPath(FileName, v);
  };
  config.Tls.CertFile = tlsPath("tls_cert");
  config.Tls.KeyFile = tlsPath("tls_key");
  config.Tls.ClientCAFile = tlsPath("tls_client_ca");
  {
    std::string names = serverValue("tls_client_names", given);
    for (std::size_t pos = 0; pos < names.size();) {
      std::size_t end = names.find_first_of(";, \t", pos);
      if (end == std::string::npos) end = names.size();
      if (end > pos) config.Tls.ClientNames.push_back(names.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  if (std::string v = serverValue("tls_min", given); given && v != "1.3") {
    if (v != "1.2") throw Exception(Format(kTextConfigTlsMin, {FileName, v}));
    config.Tls.AllowTls12 = true;
  }
  struct TNeed {
    bool Missing;
    const char* Key;
    const char* Needed;
  };
  const TNeed needs[] = {
      {!config.Tls.CertFile.empty() && config.Tls.KeyFile.empty(), "tls_cert", "tls_key"},
      {config.Tls.CertFile.empty() && !config.Tls.KeyFile.empty(), "tls_key", "tls_cert"},
      {config.Tls.CertFile.empty() && !config.Tls.ClientCAFile.empty(), "tls_client_ca", "tls_cert"},
      {config.Tls.ClientCAFile.empty() && !config.Tls.ClientNames.empty(), "tls_client_names",
       "tls_client_ca"},
  };
  for (const TNeed& need : needs)
    if (need.Missing) throw Exception(Format(kTextConfigTlsNeeds, {FileName, need.Key, need.Needed}));
  if (!config.Bind.empty()) {
    TPeerAddress address;
    std::string lower = FoldText(config.Bind);
    if (lower != "*" && lower != "any" && !TPeerAddress::Parse(config.Bind, address))
      throw Exception(Format(kTextConfigBadBind, {FileName, config.Bind}));
  }

  for (auto& cat : config.Catalogues) {
    std::string dir = cat.Settings.Values("dir");
    if (dir.empty()) throw Exception(Format(kTextConfigNoDir, {FileName, cat.Name}));
    cat.Dir = ResolveConfigPath(FileName, dir);
    if (!DirectoryExists(cat.Dir))
      throw Exception(Format(kTextConfigDirMissing, {FileName, cat.Name, cat.Dir}));
    std::string kinds = cat.Settings.Values("kinds");
    std::size_t pos = 0;
    while (pos <= kinds.size()) {
      std::size_t end = kinds.find_first_of(";, ", pos);
      if (end == std::string::npos) end = kinds.size();
      std::string kind = Trim(std::string_view(kinds).substr(pos, end - pos));
      pos = end + 1;
      if (!kind.empty() && !SameText(kind, "md5") && !SameText(kind, "sfv") && !SameText(kind, "csv"))
        throw Exception(Format(kTextConfigBadKinds, {FileName, cat.Name, kind}));
    }
  }
  if (config.Catalogues.empty()) throw Exception(Format(kTextConfigNoCatalogues, {FileName}));
  return config;
}

TServerConfig LoadServerConfig(const std::string& Path) {
  std::string fileName = ExpandFileName(Path);
  std::string text;
  if (!ReadWholeFile(fileName, text)) {
    int code = LastOSError();
    throw Exception(Format(kTextConfigUnreadable, {fileName, SysErrorMessage(code)}));
  }
  return ParseServerConfig(text, fileName);
}

}  // namespace orvex
