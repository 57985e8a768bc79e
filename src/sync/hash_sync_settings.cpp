// THashSync: the settings and the descriptor. FSettings holds the lines as
// the user wrote them (unknown keys included); the typed fields mirror the
// keys the job interprets and are written back by WriteSettings, which leaves
// out every default ("recurse" aside, which the filter always writes).
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/exceptions.h"
#include "log/custom_log.h"
#include "platform/beneath_dir.h"
#include "platform/file_system.h"
#include "sync/hash_sync.h"
#include "sync/sync_paths.h"
#include "sync/sync_texts.h"
#include "util/mask.h"
#include "util/text_compare.h"
#include "util/text_file.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// A real number with "." as decimal separator, whatever the locale; -1 when
// the text does not convert.
double StrToListLive(std::string_view Text) {
  std::string trimmed = Trim(Text);
  std::string_view S = trimmed;
  if (!S.empty() && S.front() == '+') S.remove_prefix(1);
  double value = 0;
  // Exponent forms ("1e2") are real numbers too; hexadecimal ones are not.
  auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), value, std::chars_format::general);
  if (S.empty() || ec != std::errc() || end != S.data() + S.size() || !std::isfinite(value)) return -1;
  return value;
}

// True for an entry of "del" that names one of our backups: relative, no
// "..", ending in ".bak".
bool IsBackupEntry(std::string_view Entry) {
  if (!IsSafeRelPath(Entry)) return false;
  return Entry.size() > 4 && SameText(Entry.substr(Entry.size() - 4), ".bak");
}

// The keys WriteSettings writes. A later line of the same name never takes
// effect, but it would once the first one is deleted (a default that is not
// written): such lines are dropped, so that saving never changes what the
// settings mean.
constexpr std::string_view kWrittenKeys[] = {"dir",         "inmask",     "exmask", "exdir",
                                             "expath",      "recurse",    kKeyList, kKeyError,
                                             kKeyForceCopy, kKeyListLive, kKeyDel};

void DropShadowedLines(TStringList& List) {
  for (auto key : kWrittenKeys) {
    int first = List.IndexOfName(key);
    if (first < 0) continue;
    for (int i = List.Count() - 1; i > first; --i)
      if (SameTextLocale(List.Names(i), key)) List.Delete(i);
  }
}

}  // namespace

std::string THashSync::RunValue(std::string_view Name) const {
  int index = FRunSettings.IndexOfName(Name);
  return index >= 0 ? FRunSettings.ValueFromIndex(index) : FSettings.Values(Name);
}

std::string THashSync::ResolveDir(const std::string& Dir) const {
  if (!Dir.empty() && Dir != ".") return Dir;
  if (FDescriptorFile.empty()) return std::string();
  return ExtractFileDir(FDescriptorFile);
}

void THashSync::SetListName(const std::string& Name) {
  FListName = Name;
  bool hasDir = Name.find('/') != std::string::npos;
  if (FFilter.Dir.empty()) {
    if (!hasDir) return;
    // With no target directory to resolve it against, a relative name means
    // what it means where it was given.
    if (Name.front() != '/') FListName = ExpandFileName(Name);
    FFilter.Dir = ExtractFileDir(FListName);
    return;
  }
  std::string prefix = IncludeTrailingPathDelimiter(FFilter.Dir);
  // Cut only to a name below the directory ("dir//x" stays as it is).
  if (FListName.size() > prefix.size() && FListName.compare(0, prefix.size(), prefix) == 0 &&
      FListName[prefix.size()] != '/')
    FListName.erase(0, prefix.size());
}

std::string THashSync::ListPath() const {
  // A relative name, with a directory part or without, lies in the target
  // directory (where SetListName's cut assumes it), whatever the current
  // directory of the run.
  if (FListName.empty() || FListName.front() == '/' || FFilter.Dir.empty()) return FListName;
  return IncludeTrailingPathDelimiter(FFilter.Dir) + FListName;
}

bool THashSync::IsDescriptorInTarget() const {
  if (FDescriptorFile.empty() || FFilter.Dir.empty()) return false;
  return ExcludeTrailingPathDelimiter(FFilter.Dir) == ExtractFileDir(FDescriptorFile);
}

int THashSync::PurgePendingDeletes(std::string& List) {
  if (List.empty()) return 0;
  if (FFilter.Dir.empty()) return 0;  // nothing to resolve the entries against
  std::string kept;
  int dropped = 0;
  std::size_t pos = 0;
  // Entries are resolved beneath the target: a backup name that leads out
  // through a link is not ours to delete.
  TBeneathDir root;
  bool rootOpen = root.Open(FFilter.Dir);
  while (pos < List.size()) {
    std::string entry = ExtractToken(List, pos, ';');
    if (rootOpen && IsBackupEntry(entry)) {
      std::string name;
      TFileHandle dir = root.OpenParent(ToNativeRelPath(entry), false, name);
      TFileInfo info;
      bool ours = dir.Valid() && GetEntryInfo(dir, name, info) && (info.Regular || info.SymLink);
      if (ours && !DeleteEntry(dir, name)) {
        AppendWithSep(kept, entry, ";");
        continue;
      }
    }
    // Deleted, gone, or not one of our backups (left alone): dropped.
    ++dropped;
  }
  List = kept;
  return dropped;
}

void THashSync::ReadSettings(const TStringList& Settings) {
  LoadFileFilter(FFilter, Settings);
  FFilter.Dir = ResolveDir(FFilter.Dir);
  if (FDescriptorKind == dkSfv) {
    SetListName(ExtractFileName(FDescriptorFile));
  } else {
    std::string list = Settings.Values(kKeyList);
    SetListName(list.empty() ? ListPath() : list);
  }
  FErrorMode = static_cast<std::uint8_t>(StrToIntDef(Settings.Values(kKeyError), emBackup));
  FForceCopy = StrToIntDef(Settings.Values(kKeyForceCopy), 1) != 0;
  FDurableCopies = StrToIntDef(Settings.Values(kKeyFsync), 0) != 0;
  FListLive = StrToListLive(Settings.Values(kKeyListLive));
  FPendingDeletes = Settings.Values(kKeyDel);
  if (PurgePendingDeletes(FPendingDeletes) > 0) FModified = true;
  if (&Settings != &FSettings) FSettings = Settings;
}

void THashSync::WriteSettings(TStringList& List) {
  bool sfv = DescriptorKindOf(FDescriptorFile) == dkSfv;
  if (&List != &FSettings) List = FSettings;
  DropShadowedLines(List);
  SaveFileFilter(FFilter, List);
  if (!FDescriptorFile.empty() &&
      ExcludeTrailingPathDelimiter(FFilter.Dir) == ExtractFileDir(FDescriptorFile))
    List.SetValue(kKeyDir, "");
  if (!sfv) List.SetValue(kKeyList, FListName);
  List.SetValue(kKeyError, FErrorMode == emBackup ? std::string() : std::to_string(FErrorMode));
  List.SetValue(kKeyForceCopy, FForceCopy ? "" : "0");
  List.SetValue(kKeyListLive, FListLive >= 0 ? Format("%.2f", {FListLive}) : std::string());
  List.SetValue(kKeyDel, FPendingDeletes);
}

void THashSync::LoadDescriptor(const std::string& FileName) {
  std::string path = ExpandFileName(FileName);
  FDescriptorFile.clear();
  FDescriptorKind = ReadDescriptor(path, FSettings);
  if (FDescriptorKind == dkNone) {
    SetListName(path);
    return;
  }
  FDescriptorFile = path;
  FModified = false;
  ReadSettings(FSettings);
}

void THashSync::SaveDescriptor(const std::string& FileName) {
  std::string path = ExpandFileName(FileName);
  TDescriptorKind kind = DescriptorKindOf(path);
  // Checked before anything changes, so a refused name leaves the job as it was.
  if (kind == dkNone) throw Exception(Format(kErrUnknownDescriptor, {path}));
  FDescriptorFile = path;
  WriteSettings(FWorkList);
  TStringList lines;
  lines.SetText(ReadTextFile(path));
  if (kind == dkIni)
    WriteSourceSection(lines, FWorkList);
  else
    WriteEmbeddedSettings(lines, FWorkList);
  FWorkList.Clear();
  if (kind == dkIni)
    SaveTextFile(path, lines);
  else
    SaveListFile(path, lines);
  FModified = false;
  NotifyFmt(kNoteSettingsSaved, {path}, kLogNote);
}

void THashSync::FlushSettings() {
  if (!FDescriptorFile.empty() && FModified && !FDryRun) SaveDescriptor(FDescriptorFile);
}

bool THashSync::MergeSettings(const TStringList& Settings, TMergeMode Mode) {
  TStringList incoming = Settings;
  if (!FSettings.Empty() && Mode == TMergeMode::Override) {
    bool changed = false;
    for (int i = 0; i < incoming.Count(); ++i) {
      const std::string& line = incoming[i];
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string name(Trim(std::string_view(line).substr(0, eq)));
      std::string value(Trim(std::string_view(line).substr(eq + 1)));
      if (value == FSettings.Values(name)) continue;
      FSettings.SetValue(name, value);
      FModified = true;
      changed = true;
    }
    return changed;
  }
  if (!FSettings.Empty()) {
    long long own = StrToIntDef(FSettings.Values(kKeyPriority), IsDescriptorInTarget() ? -1 : 0);
    long long theirs = StrToIntDef(incoming.Values(kKeyPriority), 0);
    if (theirs <= own) return false;
    for (auto key : kLocalKeys) incoming.SetValue(key, FSettings.Values(key));
  }
  {
    // Normalised by an ordinary job, so the text compares with our own form.
    THashSync scratch(FFront);
    scratch.Assign(*this);
    scratch.ReadSettings(incoming);
    scratch.WriteSettings(incoming);
  }
  if (FSettings.Text() == incoming.Text()) return false;
  FSettings = std::move(incoming);
  FModified = true;
  return true;
}

}  // namespace orvex
