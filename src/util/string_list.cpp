/*
 * Keeps an ordered vector of lines, each paired with an integer, and converts between that vector
 * and flat text. Name lookups go through one search for the first matching line, on which reading
 * and setting a value both build. The free functions at the end answer questions about line ends
 * straight from the text, without building a list, so their splitting rules must stay in step with
 * SetText and Text. Indices are not checked; callers pass valid ones.
 */
#include "util/string_list.h"

#include <cstring>

#include "util/text_compare.h"

namespace orvex {

TStringList::TStringList(std::initializer_list<std::string> Lines) {
  for (const auto& line : Lines) Add(line);
}

int TStringList::Add(std::string S, std::intptr_t Object) {
  FItems.push_back({std::move(S), Object});
  return Count() - 1;
}

void TStringList::Insert(int Index, std::string S, std::intptr_t Object) {
  FItems.insert(FItems.begin() + Index, TStringItem{std::move(S), Object});
}

void TStringList::Delete(int Index) { FItems.erase(FItems.begin() + Index); }

// NewIndex counts positions after the removal, so no adjustment is needed when moving down: with A
// B C D, Move(0, 2) leaves B C D, then inserts at 2 and gives B C A D.
void TStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  TStringItem item = std::move(FItems[CurIndex]);
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, std::move(item));
}

void TStringList::AddStrings(const TStringList& Other) {
  FItems.insert(FItems.end(), Other.FItems.begin(), Other.FItems.end());
}

int TStringList::IndexOf(std::string_view S) const {
  for (int i = 0; i < Count(); ++i)
    if (SameTextLocale(FItems[i].Str, S)) return i;
  return -1;
}

int TStringList::IndexOfName(std::string_view Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = FItems[i].Str;
    auto eq = line.find('=');
    // Without the npos test, substr would take a whole line lacking "=" as its name.
    if (eq != std::string::npos && SameTextLocale(std::string_view(line).substr(0, eq), Name)) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view Name) const {
  int i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// Only the first line of that name is touched. A replaced line keeps its place and its Object; an
// appended one gets Object 0.
void TStringList::SetValue(std::string_view Name, std::string_view Value) {
  int i = IndexOfName(Name);
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line;
  line.reserve(Name.size() + 1 + Value.size());
  line.append(Name).append("=").append(Value);
  if (i >= 0)
    FItems[i].Str = std::move(line);
  else
    Add(std::move(line));
}

std::string TStringList::Names(int Index) const {
  const std::string& line = FItems[Index].Str;
  auto eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int Index) const {
  const std::string& line = FItems[Index].Str;
  auto eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

std::string TStringList::Text() const {
  std::size_t size = 0;
  for (const auto& item : FItems) size += item.Str.size() + 2;
  std::string out;
  out.reserve(size);
  for (const auto& item : FItems) out.append(item.Str).append("\r\n");
  return out;
}

void TStringList::SetText(std::string_view Text) {
  // The old lines go first, so Text must not be a view into one of them.
  FItems.clear();
  std::size_t start = 0;
  const std::size_t n = Text.size();
  while (start < n) {
    std::size_t end = start;
    while (end < n && Text[end] != '\r' && Text[end] != '\n') ++end;
    Add(std::string(Text.substr(start, end - start)));
    // CR LF is consumed as a pair; taken singly, its LF would yield an extra empty line.
    if (end < n && Text[end] == '\r' && end + 1 < n && Text[end + 1] == '\n')
      end += 2;
    else if (end < n)
      end += 1;
    start = end;
  }
}

std::string TStringList::DelimitedText(std::string_view Sep) const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i) out.append(Sep);
    out.append(FItems[i].Str);
  }
  return out;
}

// Compares the strings byte for byte, case included, unlike IndexOf; Objects play no part.
bool TStringList::operator==(const TStringList& Other) const {
  if (Count() != Other.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (FItems[i].Str != Other.FItems[i].Str) return false;
  return true;
}

int LineCount(std::string_view Text) {
  // As SetText: CR LF, LF and a lone CR each end a line; a last line without
  // an end counts too.
  int lines = 0;
  const std::size_t n = Text.size();
  for (std::size_t pos = 0; pos < n; ++pos) {
    // The CR of a CR LF is passed over and its LF counted, so "a\r\nb" scores one here and one
    // more below for the unended "b".
    if (Text[pos] == '\n' || (Text[pos] == '\r' && (pos + 1 == n || Text[pos + 1] != '\n'))) ++lines;
  }
  if (n > 0 && Text[n - 1] != '\n' && Text[n - 1] != '\r') ++lines;
  return lines;
}

bool IsCrLfText(std::string_view Text) {
  const char* data = Text.data();
  const std::size_t n = Text.size();
  std::size_t pos = 0;
  while (pos < n) {
    // Each line: no CR or LF inside, then CR LF.
    const void* lf = std::memchr(data + pos, '\n', n - pos);
    if (!lf) return false;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    // The at == pos test must come first: it catches an LF with nothing before it on its line,
    // where at - 1 would lie outside the line.
    if (at == pos || data[at - 1] != '\r') return false;
    // Searches the line without its closing CR. In "a\r\r\n" it finds the CR at 1, which SetText
    // would treat as a line end of its own.
    if (std::memchr(data + pos, '\r', at - 1 - pos)) return false;
    pos = at + 1;
  }
  return true;
}

std::string CrLfText(std::string_view Text) {
  std::string out;
  // The reserve is only an estimate; text with many short LF lines outgrows it and the string
  // reallocates.
  out.reserve(Text.size() + Text.size() / 16 + 2);
  const std::size_t n = Text.size();
  std::size_t pos = 0;
  while (pos < n) {
    std::size_t end = pos;
    while (end < n && Text[end] != '\r' && Text[end] != '\n') ++end;
    out.append(Text.substr(pos, end - pos)).append("\r\n");
    if (end < n && Text[end] == '\r' && end + 1 < n && Text[end + 1] == '\n')
      end += 2;
    else if (end < n)
      end += 1;
    pos = end;
  }
  return out;
}

}  // namespace orvex
