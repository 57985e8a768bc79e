/*
 * Converts between change entries, whose operation code sits in the Object slot, and lines that
 * start with the operation's symbol. Saving builds the lines through OpSymbol; loading from a file
 * or a text shares FillChangeList, which reverses this through OpFromSymbol. CountChanges and
 * ChangeSummary prepare the list for display and alter it on the way.
 */
#include "sync/change_list.h"

#include "base/exceptions.h"
#include "base/format.h"
#include "sync/sync_texts.h"
#include "util/text_compare.h"
#include "util/text_file.h"

namespace orvex {

int& TChangeCounts::operator[](int Index) {
  switch (Index) {
    case foAdd:
      return Added;
    case foDelete:
      return Deleted;
    case foChange:
      return Changed;
    // Every code other than the three operations lands on Unchanged, so callers must reject
    // unknown codes beforehand.
    default:
      return Unchanged;
  }
}

char OpSymbol(int Code) {
  switch (Code) {
    case foAdd:
      return '+';
    case foDelete:
      return '-';
    case foChange:
      return '*';
  }
  throw Exception(Format(kTextUnknownCode, {Code}));
}

int OpFromSymbol(std::string_view Symbol) {
  if (Symbol == "+") return foAdd;
  if (Symbol == "-") return foDelete;
  if (Symbol == "*") return foChange;
  throw Exception(Format(kTextUnknownSymbol, {Symbol}));
}

TStringList ChangeListLines(const TStringList& Changes) {
  TStringList lines;
  lines.Items().reserve(Changes.Items().size());
  for (const auto& item : Changes.Items()) {
    std::string line(1, OpSymbol(static_cast<int>(item.Object)));
    line.append(item.Str);
    lines.Add(std::move(line));
  }
  return lines;
}

void SaveChangeList(const TStringList& Changes, const std::string& FileName) {
  // The lines are complete before the file is touched, so a bad code cannot leave a half-written
  // file.
  SaveStringsToFile(FileName, ChangeListLines(Changes));
}

namespace {

void FillChangeList(TStringList& Changes, TStringList& Lines) {
  Changes.Clear();
  for (auto& item : Lines.Items()) {
    if (item.Str.empty()) continue;
    std::size_t symbolEnd = 0;
    // Takes one whole character rather than one byte, so that an unknown multi-byte symbol appears
    // intact in the error. "+a.txt" splits into code foAdd and path "a.txt".
    NextCodePoint(item.Str, symbolEnd);
    const int code = OpFromSymbol(std::string_view(item.Str).substr(0, symbolEnd));
    // The whole rest is the path: a path cut short could name another file.
    Changes.Add(item.Str.substr(symbolEnd), code);
  }
}

}  // namespace

void LoadChangeList(TStringList& Changes, const std::string& FileName) {
  TStringList lines;
  LoadStringsFromFile(FileName, lines);
  FillChangeList(Changes, lines);
}

void ParseChangeList(TStringList& Changes, std::string_view Text) {
  TStringList lines;
  lines.SetText(Text);
  FillChangeList(Changes, lines);
}

void CountChanges(TStringList& Changes, TChangeCounts& Counts) {
  // Unchanged is not reset here because it carries the caller's reference count.
  Counts.Added = Counts.Deleted = Counts.Changed = 0;
  for (auto& item : Changes.Items()) {
    const int code = static_cast<int>(item.Object);
    // OpSymbol throws on an unknown code before the count below could credit it to Unchanged.
    // Entries already handled keep their symbols, and a second pass over the same list would add
    // another symbol to each.
    item.Str.insert(item.Str.begin(), OpSymbol(code));
    ++Counts[code];
  }
  // Added files are not part of the reference count: from 10 files with 2 deleted, 3 changed and 4
  // added, 5 remain unchanged.
  Counts.Unchanged -= Counts.Deleted + Counts.Changed;
}

std::string ChangeSummary(TStringList& Changes, int ReferenceCount) {
  TChangeCounts counts;
  counts.Unchanged = ReferenceCount;
  CountChanges(Changes, counts);
  std::string text = Changes.Text();
  text.append("\r\n");
  text.append(Format(kTextChangeSummary, {counts.Unchanged, counts.Added, counts.Deleted, counts.Changed}));
  return text;
}

}  // namespace orvex
