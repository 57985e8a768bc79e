// THashSync: where the lists of master and target come from. A stored list
// file is used while it is fresh (and no stale-list marker stands beside
// it); otherwise the tree is walked under the filter and its files digested.
// After a clean apply the master's list becomes the target's list file, so
// the next run compares two stored lists without reading a file of either
// tree.
#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

#include "base/exceptions.h"
#include "catalogue/file_lister.h"
#include "catalogue/list_format.h"
#include "log/custom_log.h"
#include "platform/beneath_dir.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/directory_enum.h"
#include "platform/file_system.h"
#include "sync/code_page.h"
#include "sync/hash_sync.h"
#include "sync/line_makers.h"
#include "sync/sync_paths.h"
#include "sync/sync_texts.h"
#include "sync/unlistable_keys.h"
#include "util/mask.h"
#include "util/text_compare.h"
#include "util/text_file.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

constexpr std::string_view kDirtySuffix = ".dirty";
constexpr double kFileTimeUnitsPerDay = 864e9;

// A list kept in a folder of the target ("lists/files.md5") gets its folder
// on the first run, as the copies get theirs; the write then reports any
// real failure.
void MakeListDir(const std::string& ListPath) { ForceDirectories(ExtractFileDir(ListPath)); }

}  // namespace

std::string THashSync::DirtyMarkerPath(const std::string& ListPath) {
  return ListPath + std::string(kDirtySuffix);
}

TListKind THashSync::GetListKind() const { return ListKindOfName(ListPath()); }

std::unique_ptr<THashList> THashSync::CreateHashList() const { return NewHashList(GetListKind()); }

std::string THashSync::ValidateListPath(bool MustExist, bool RequireName) {
  if (RequireName && Trim(FListName).empty()) throw Exception(kErrEmptyListName);
  std::string path(Trim(ListPath()));
  if (MustExist && !FileExists(path)) throw Exception(Format(kErrFileMissing, {path}));
  if (!DirectoryExists(FFilter.Dir)) throw Exception(Format(kErrDirMissing, {FFilter.Dir}));
  return path;
}

TFileFilter THashSync::GetScanFilter() const {
  TFileFilter filter = FFilter;
  if (!FListName.empty()) {
    std::string listRel = ToListRelPath(FListName);
    AppendWithSep(filter.ExPath, listRel, ";");
    AppendWithSep(filter.ExPath, listRel + std::string(kDirtySuffix), ";");
  }
  if (IsDescriptorInTarget()) AppendWithSep(filter.ExPath, ExtractFileName(FDescriptorFile), ";");
  return filter;
}

bool THashSync::ListHasEntries(TListKind Kind, std::string_view Text) {
  // Every MD5 line is an entry; SFV skips empty and comment lines, CSV
  // empty ones.
  if (Kind == lkMD5) return !Text.empty();
  for (std::size_t pos = 0; pos < Text.size();) {
    std::size_t end = std::min(Text.find_first_of("\r\n", pos), Text.size());
    if (end > pos && !(Kind == lkSFV && Text[pos] == ';')) return true;
    pos = end + 1;
  }
  return false;
}

std::unique_ptr<TStringList> THashSync::BuildHashList(const TFileFilter& Filter, const TStringList* Names) {
  TListKind kind = GetListKind();
  std::unique_ptr<TStringList> result;
  if (Names) {
    result = std::make_unique<TStringList>(*Names);
    Notify(kStageHash, mkStage);
    switch (kind) {
      case lkMD5:
        MakeMD5Lines(Filter.Dir, *result, FFront.get());
        break;
      case lkSFV:
        MakeSFVLines(Filter.Dir, *result, FFront.get());
        break;
      case lkCSV:
        MakeCSVLines(Filter.Dir, *result, FFront.get());
        break;
    }
    return result;
  }
  Notify(kStageScan, mkStage);
  // Temporary copies a killed run left in the target are removed; a
  // master's belong to whoever writes there.
  bool isTarget = ExcludeTrailingPathDelimiter(Filter.Dir) == ExcludeTrailingPathDelimiter(FFilter.Dir);
  std::vector<std::string> temps;
  TLeftOutReport leftOut = [this](const std::string& Path, TLeftOutReason Reason, bool IsDir) {
    ReportLeftOut(Path, Reason, IsDir);
  };
  if (kind == lkCSV) {
    result = ListFilterCSV(Filter, isTarget ? &temps : nullptr, leftOut);
    if (isTarget) AddListDirTemps(temps);
    RemoveTargetTemps(Filter.Dir, temps);
    DropNamesWithoutCodePageForm(Filter.Dir, kind, *result);
    return result;
  }
  // The files are digested while the walk goes on. A name the list could
  // not hold (no form in the code page, or a line that reads back as another
  // name) stays out of the pool; it is reported after the walk, as the
  // walk's own left-out names are reported before it.
  std::exception_ptr badCodePage;
  TCodePage codePage = TCodePage::cpAuto;
  try {
    codePage = CodePage();
  } catch (...) {
    badCodePage = std::current_exception();
  }
  std::unique_ptr<TCharsetConverter> to1251;
  if (codePage == TCodePage::cp1251)
    to1251 = std::make_unique<TCharsetConverter>(kCharsetUtf8, kCharsetCp1251);
  auto readsBack = kind == lkSFV ? SFVLineReadsBack : MD5LineReadsBack;
  std::vector<std::string> noCodePageForm, noReadBack;
  std::string encoded;
  TDigestLines lines(kind, Filter.Dir);
  auto take = [&](std::string RelPath) {
    std::size_t failedAt = 0;
    encoded.clear();
    if (to1251 && !to1251->Convert(RelPath, encoded, failedAt))
      noCodePageForm.push_back(std::move(RelPath));
    else if (!readsBack(RelPath))
      noReadBack.push_back(std::move(RelPath));
    else
      lines.Add(std::move(RelPath));
  };
  ListFilterFilesTo(Filter, take, isTarget ? &temps : nullptr, leftOut);
  if (isTarget) AddListDirTemps(temps);
  RemoveTargetTemps(Filter.Dir, temps);
  if (badCodePage) std::rethrow_exception(badCodePage);
  const std::string root = IncludeTrailingPathDelimiter(Filter.Dir);
  for (const auto& path : noCodePageForm)
    ReportLeftOut(root + ToNativeRelPath(path), TLeftOutReason::lrNo1251Form);
  for (const auto& path : noReadBack)
    ReportLeftOut(root + ToNativeRelPath(path), TLeftOutReason::lrNoReadBack);
  Notify(kStageHash, mkStage);
  result = std::make_unique<TStringList>();
  lines.Finish(FFront.get(), *result);
  if (kind == lkSFV) result->Insert(0, std::string(kSFVHeader));
  return result;
}

void THashSync::AddListDirTemps(std::vector<std::string>& Temps) const {
  std::string path(Trim(ListPath()));
  if (path.empty()) return;
  const std::string dir = IncludeTrailingPathDelimiter(ExtractFileDir(path));
  TDirEnum entries(dir, false);
  TDirEntry entry;
  while (entries.Next(entry)) {
    if (entry.Kind != TEntryKind::ekFile || entry.Link || !entry.Name.starts_with(kTempFilePrefix)) continue;
    std::string temp = dir + entry.Name;
    if (std::find(Temps.begin(), Temps.end(), temp) == Temps.end()) Temps.push_back(std::move(temp));
  }
}

void THashSync::RemoveTargetTemps(const std::string& Root, const std::vector<std::string>& Temps) {
  // Resolved beneath the target: the walk follows links, and a link that
  // leads out must not make the clean-up delete a file of that name there.
  TBeneathDir root;
  if (Temps.empty() || !root.Open(Root)) return;
  const std::string prefix = IncludeTrailingPathDelimiter(Root);
  for (const auto& temp : Temps) {
    if (temp.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name;
    TFileHandle dir = root.OpenParent(std::string_view(temp).substr(prefix.size()), false, name);
    if (dir.Valid()) DeleteEntry(dir, name);
  }
}

bool THashSync::IsListFresh(const std::string& Path, bool ForMaster) const {
  TFileInfo info;
  if (Path.empty() || !GetFileInfo(Path, info) || info.Directory) return false;
  // A list whose tree an apply has changed since it was written.
  if (FileExists(DirtyMarkerPath(Path))) return false;
  if (!ForMaster && FModified) return false;
  if (FListLive < 0) return true;
  double ageDays = std::fabs(static_cast<double>(FileTimeNow() - info.LastWrite)) / kFileTimeUnitsPerDay;
  return ageDays < FListLive;
}

std::string THashSync::GetFileList(bool Rebuild, const std::string& Dir) {
  std::string path = ValidateListPath(false, false);
  if (!Dir.empty() && !path.empty()) path = IncludeTrailingPathDelimiter(Dir) + ExtractFileName(path);
  if (!Rebuild && IsListFresh(path, !Dir.empty())) {
    std::string text = ReadListFile(path);
    // A list without entries tells nothing of its tree (a hand-written .sfv
    // descriptor is one): the tree is scanned, which costs nothing when it
    // is empty.
    if (ListHasEntries(GetListKind(), text)) return text;
  }
  TFileFilter filter = GetScanFilter();
  if (!Dir.empty()) filter.Dir = Dir;
  auto result = BuildHashList(filter, nullptr);
  if (!path.empty() && path == FDescriptorFile) {
    // The target's list file is an .sfv descriptor: it stays one.
    WriteSettings(FWorkList);
    WriteEmbeddedSettings(*result, FWorkList);
    FWorkList.Clear();
  }
  if (!path.empty() && Dir.empty() && !FDryRun && (Rebuild || std::fabs(FListLive) > 0.001)) {
    MakeListDir(path);
    SaveListFile(path, *result);
    // The list describes its tree again.
    DeleteFile(DirtyMarkerPath(path));
    NotifyFmt(kStageListSaved, {result->Count(), path}, mkStage);
    FlushSettings();
  }
  return result->Text();
}

void THashSync::PrepareSource() {
  std::string master = FSettings.Values(kKeyMaster);
  // An empty value names no directory (a separator alone would be the root).
  if (master.empty()) throw Exception(Format(kErrSourceDirMissing, {master}));
  FMasterDir = IncludeTrailingPathDelimiter(master);
  if (!DirectoryExists(FMasterDir)) throw Exception(Format(kErrSourceDirMissing, {FMasterDir}));
  if (FFilter.Dir.empty()) throw Exception(kErrNoTargetDir);
  FTargetDir = IncludeTrailingPathDelimiter(FFilter.Dir);
  Notify(kStageSourceSettings, mkStage);
  if (FDescriptorFile.empty()) return;
  std::string masterCopy = FMasterDir + ExtractFileName(FDescriptorFile);
  if (masterCopy == FDescriptorFile || !FileExists(masterCopy)) return;
  TStringList theirs;
  if (ReadDescriptor(masterCopy, theirs) == dkNone || theirs.Empty()) return;
  if (MergeSettings(theirs, TMergeMode::Priority)) {
    Notify(kNoteSourceSettings, kLogNote);
    ReadSettings(FSettings);
  }
}

void THashSync::BuildLists() {
  FFailedCount = 0;
  PrepareSource();
  try {
    Notify(kStageSourceList, mkStage);
    FSourceLines = std::make_shared<const std::string>(GetFileList(false, FMasterDir));
    Notify(kStageTargetList, mkStage);
    std::string text = GetFileList(false, std::string());
    // After a clean sync the target's list file holds the master's lines.
    // Equal texts make equal lists, which the filter below thins alike, so
    // the change list is empty without a parse, a sort or a merge.
    if (text == *FSourceLines) {
      FListsEqual = true;
      return;
    }
    FSourceList = CreateHashList();
    FTargetList = CreateHashList();
    ParseListsTogether(*FSourceList, FSourceLines, *FTargetList,
                       std::make_shared<const std::string>(std::move(text)));
    // A stored or served list may name files this job's filter excludes:
    // they are left out of both sides, so no operation touches them (and a
    // committed master's list naming them reads back the same way).
    RemoveFilteredKeys(*FSourceList);
    RemoveFilteredKeys(*FTargetList);
    LeaveOutUnlistableKeys(FTargetList.get());
  } catch (...) {
    FreeLists();
    throw;
  }
}

std::unique_ptr<TStringList> THashSync::CheckList(bool ScanNew, int& Count) {
  std::string path = ValidateListPath(true, true);
  TFileFilter filter = GetScanFilter();
  auto actual = CreateHashList();
  auto stored = CreateHashList();
  stored->ParseList(ReadListFile(path));
  std::unique_ptr<TStringList> result;
  if (ScanNew) {
    result = BuildHashList(filter, nullptr);
  } else {
    TStringList names = stored->KeyList();
    result = BuildHashList(filter, &names);
  }
  actual->ParseList(result->Text());
  result->Clear();
  Notify(kStageCompare, mkStage);
  CompareHashLists(*actual, *stored, *result);
  Count = stored->Count();
  return result;
}

void THashSync::CommitList() {
  std::string path = ValidateListPath(false, false);
  // With "listlive" 0 no list is stored, but one that stands there already
  // (a "build" made it) is brought up to date: the clean run removes the
  // stale-list marker, and a job that takes this target as its master would
  // then trust a list of the tree as it was before the run.
  if (!FSourceLines || path.empty() || (std::fabs(FListLive) <= 0.001 && !FileExists(path))) return;
  MakeListDir(path);
  if (path == FDescriptorFile) {
    TStringList lines;
    lines.SetText(*FSourceLines);
    // FSettings first takes what the typed fields hold now ("del" may have
    // grown during the apply), so the descriptor written here loses nothing.
    WriteSettings(FSettings);
    ReadEmbeddedSettings(lines, FWorkList);
    // A master's list without a settings block (a scanned master's always)
    // has no settings to offer: merged, its priority 0 would outrank the
    // descriptor's own -1 and leave only the local keys.
    if (!FWorkList.Empty() && MergeSettings(FWorkList, TMergeMode::Priority)) ReadSettings(FSettings);
    WriteSettings(FWorkList);
    WriteEmbeddedSettings(lines, FWorkList);
    FWorkList.Clear();
    FModified = false;
    SaveListFile(path, lines);
  } else {
    SaveListText(path, *FSourceLines);
  }
  DeleteFile(DirtyMarkerPath(path));
}

void THashSync::LoadSourceList(const std::string& FileName) {
  // A missing .list would become an empty master list, and after the apply
  // an empty target list: refuse it rather than store a wrong list.
  if (!FileExists(FileName)) throw Exception(Format(kErrFileMissing, {FileName}));
  FSourceLines = std::make_shared<const std::string>(ReadListFile(FileName));
  if (!FSourceList) FSourceList = CreateHashList();
  FSourceList->ParseShared(FSourceLines);
  // As BuildLists does, so the deletion guard counts the target as the
  // prepare saw it.
  RemoveFilteredKeys(*FSourceList);
  LeaveOutUnlistableKeys(nullptr);
}

void THashSync::RemoveFilteredKeys(THashList& List) const {
  if (FilterExcludesNothing(FFilter)) return;
  List.RemoveKeys([this](std::string_view Key) { return FilterExcludesFile(FFilter, Key); });
}

void THashSync::LeaveOutUnlistableKeys(THashList* Target) {
  std::set<std::string> leftOut;
  RemoveUnlistableKeys(*FSourceList, Target, [&](std::string_view Key, TLeftOutReason Why) {
    leftOut.emplace(Key);
    std::string path = FMasterDir + ToNativeRelPath(Key);
    std::replace(path.begin(), path.end(), kNameBackslash, '\\');
    ReportLeftOut(path, Why);
  });
  if (leftOut.empty() || !FSourceLines) return;
  // The lines become the target's list: it names what the target holds, so
  // a later check of the target does not miss the left-out files.
  auto entry = CreateHashList();
  const std::string& text = *FSourceLines;
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    std::size_t next = end < text.size() ? end + 1 : end;
    if (end < text.size() && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    entry->ParseList(text.substr(pos, end - pos));
    if (entry->Count() != 1 || leftOut.count(std::string(entry->Key(0))) == 0)
      kept.append(text, pos, next - pos);
    pos = next;
  }
  FSourceLines = std::make_shared<const std::string>(std::move(kept));
}

}  // namespace orvex
