/*
 * Edits INI sections held as lines of a string list, and keeps a most-recently-used list.
 * FindSection locates a header, and the section then runs to the next line that IsSectionHeader
 * accepts or to the end of the list. WriteSection is built on DeleteSection, whose returned index
 * tells it where to put the new text.
 */
#include "util/sections.h"

#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

std::string SectionName(std::string_view Line) {
  if (Line.size() < 2 || Line.front() != '[' || Line.back() != ']') return "";
  return std::string(Line.substr(1, Line.size() - 2));
}

bool IsSectionHeader(std::string_view Line) {
  std::string trimmed = Trim(Line);
  // "[]" names no section: a header needs a character between its brackets.
  return trimmed.size() >= 3 && trimmed.front() == '[' && trimmed.back() == ']';
}

int FindSection(const TStringList& List, std::string_view Name) {
  // Only the list line is trimmed, not the text inside its brackets, so "[ Main ]" is not found
  // under the name "Main".
  std::string header = "[" + std::string(Name) + "]";
  for (int i = 0; i < List.Count(); ++i)
    if (SameTextLocale(Trim(List[i]), header)) return i;
  return -1;
}

int FindKeyLine(const TStringList& List, int Section, std::string_view Key) {
  // This lets the result of FindSection be passed in unchecked.
  if (Section < 0) return -1;
  for (int i = Section + 1; i < List.Count() && !IsSectionHeader(List[i]); ++i) {
    std::string_view line = List[i];
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && SameTextLocale(Trim(line.substr(0, eq)), Key)) return i;
  }
  return -1;
}

void ReadSection(const TStringList& List, std::string_view Name, TStringList& Dest) {
  // Dest must be a different list from List, because it is emptied before List is searched.
  Dest.Clear();
  int index = FindSection(List, Name);
  if (index < 0) return;
  for (int i = index + 1; i < List.Count() && !IsSectionHeader(List[i]); ++i)
    Dest.Add(List[i], List.Objects(i));
}

int DeleteSection(TStringList& List, std::string_view Name) {
  int index = FindSection(List, Name);
  if (index < 0) return -1;
  int end = index + 1;
  while (end < List.Count() && !IsSectionHeader(List[end])) ++end;
  auto& items = List.Items();
  items.erase(items.begin() + index, items.begin() + end);
  return index;
}

void WriteSection(TStringList& List, std::string_view Name, const TStringList& Lines) {
  int index = DeleteSection(List, Name);
  std::string header = "[" + std::string(Name) + "]";
  if (index < 0) {
    List.Add(header);
    List.AddStrings(Lines);
    return;
  }
  auto& items = List.Items();
  items.insert(items.begin() + index, TStringItem{header, 0});
  // begin() is taken afresh because the header's insertion may have reallocated the items. Lines
  // must not be List itself.
  items.insert(items.begin() + index + 1, Lines.Items().begin(), Lines.Items().end());
}

void AddMRU(TStringList& List, std::string_view Item, int Max) {
  for (int i = List.Count() - 1; i >= 0; --i) {
    if (SameTextLocale(List[i], Item)) {
      // The existing line moves up with its own spelling; Item's letter case is not taken over.
      List.Move(i, 0);
      return;
    }
  }
  // At most one line goes per call: with Max 3, adding "d" to a, b, c gives d, a, b.
  if (List.Count() > 0 && List.Count() >= Max) List.Delete(List.Count() - 1);
  List.Insert(0, std::string(Item));
}

}  // namespace orvex
