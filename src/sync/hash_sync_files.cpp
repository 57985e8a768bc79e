// THashSync: the text files the job reads and writes, converted at the
// disk's edge according to the "codepage" setting. Inside, every text is
// UTF-8; a list written in Windows-1251 leaves out, with the warning of the
// left-out names, each entry whose name that code page cannot hold.
#include "base/exceptions.h"
#include "base/format.h"
#include "platform/file_system.h"
#include "sync/change_list.h"
#include "sync/hash_sync.h"
#include "sync/sync_paths.h"
#include "sync/sync_texts.h"
#include "util/text_file.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// Where a left-out entry of the target's lists lies.
std::string TreePathOf(const std::string& Root, std::string_view RelPath) {
  return IncludeTrailingPathDelimiter(Root) + ToNativeRelPath(RelPath);
}

}  // namespace

TCodePage THashSync::CodePage() const { return ParseCodePage(RunValue(kKeyCodePage)); }

std::string THashSync::ReadTextFile(const std::string& Path) const {
  TCodePage codePage = CodePage();
  return DecodeText(FileToString(Path), codePage);
}

std::string THashSync::ReadListFile(const std::string& Path) const {
  std::string text = ReadTextFile(Path);
  CheckListText(text, Path);
  return text;
}

void THashSync::SaveTextFile(const std::string& Path, const TStringList& Lines) {
  TStringList encoded = Lines;
  std::vector<std::string> dropped;
  EncodeLines(encoded, CodePage(), dropped);
  if (!dropped.empty()) throw Exception(Format(kErrNo1251Form, {dropped.front()}));
  SaveStringsToFile(Path, encoded);
}

void THashSync::SaveListFile(const std::string& Path, const TStringList& Lines) {
  if (CodePage() != TCodePage::cp1251) {
    SaveStringsToFile(Path, Lines);
    return;
  }
  TStringList encoded = Lines;
  std::vector<std::string> dropped;
  EncodeLines(encoded, CodePage(), dropped);
  auto entry = CreateHashList();
  for (const auto& line : dropped) {
    entry->ParseList(line);
    // A settings line of an .sfv list is no entry: it cannot be left out.
    if (entry->Empty() || entry->Key(0).empty()) throw Exception(Format(kErrNo1251Form, {line}));
    ReportLeftOut(TreePathOf(FFilter.Dir, entry->Key(0)), TLeftOutReason::lrNo1251Form);
  }
  SaveStringsToFile(Path, encoded);
}

void THashSync::SaveListText(const std::string& Path, std::string_view Text) {
  if (CodePage() == TCodePage::cp1251) {
    TStringList lines;
    lines.SetText(Text);
    SaveListFile(Path, lines);
    return;
  }
  // What SaveListFile would write of the lines, without making them.
  if (IsCrLfText(Text)) {
    SaveStringToFile(Path, Text);
  } else {
    SaveStringToFile(Path, CrLfText(Text));
  }
}

void THashSync::DropNamesWithoutCodePageForm(const std::string& Root, TListKind Kind, TStringList& Lines) {
  // Only Windows-1251 lacks a form for some names: in the others every line
  // stays, and the lines are not copied to find that out.
  if (CodePage() != TCodePage::cp1251) return;
  TStringList encoded = Lines;
  std::vector<std::string> dropped;
  EncodeLines(encoded, CodePage(), dropped);
  if (dropped.empty()) return;
  auto entry = NewHashList(Kind);
  std::size_t next = 0;
  auto& items = Lines.Items();
  std::size_t out = 0;
  // Dropped keeps the order of Lines, so one pass finds them.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (next < dropped.size() && items[i].Str == dropped[next]) {
      ++next;
      std::string_view key = items[i].Str;
      if (Kind == lkCSV) {
        entry->ParseList(items[i].Str);
        key = entry->Empty() ? std::string_view() : entry->Key(0);
      }
      ReportLeftOut(TreePathOf(Root, key), TLeftOutReason::lrNo1251Form);
      continue;
    }
    if (out != i) items[out] = std::move(items[i]);
    ++out;
  }
  items.resize(out);
}

void THashSync::SaveChangeSet(const TStringList& Changes, std::string_view SourceLines,
                              const std::string& DiffFile, const std::string& ListFile) {
  TStringList lines = ChangeListLines(Changes);
  std::vector<std::string> dropped;
  EncodeLines(lines, CodePage(), dropped);
  for (const auto& line : dropped)
    ReportLeftOut(TreePathOf(FFilter.Dir, std::string_view(line).substr(1)), TLeftOutReason::lrNo1251Form);
  SaveStringsToFile(DiffFile, lines);
  SaveListText(ListFile, SourceLines);
}

}  // namespace orvex
