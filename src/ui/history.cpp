#include "ui/history.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "util/text_compare.h"
#include "util/text_file.h"

namespace orvex {

namespace {

constexpr std::string_view kSection = "[General]";
constexpr std::string_view kKey = "IniMRU";

bool IsBlank(char C) { return C != 0 && static_cast<unsigned char>(C) <= ' '; }

bool NeedsQuotes(std::string_view Item) {
  for (char c : Item) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') return true;
  }
  return false;
}

std::string_view TrimView(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

bool IsSectionHeader(std::string_view Line) {
  Line = TrimView(Line);
  return Line.size() >= 3 && Line.front() == '[' && Line.back() == ']';
}

// Index of the IniMRU line inside [General], -1 when none; Section gets the
// index of the section header (-1 when none).
int FindKey(const TStringList& Lines, int& Section) {
  Section = -1;
  for (int i = 0; i < Lines.Count(); ++i) {
    if (Section < 0) {
      if (SameText(TrimView(Lines[i]), kSection)) Section = i;
      continue;
    }
    if (IsSectionHeader(Lines[i])) break;
    std::string_view line = Lines[i];
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && SameText(TrimView(line.substr(0, eq)), kKey)) return i;
  }
  return -1;
}

}  // namespace

std::string HistoryToCommaText(const TStringList& Items) {
  if (Items.Count() == 1 && Items[0].empty()) return "\"\"";
  std::string text;
  for (int i = 0; i < Items.Count(); ++i) {
    if (i > 0) text += ',';
    const std::string& item = Items[i];
    if (!NeedsQuotes(item)) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

void CommaTextToHistory(std::string_view Text, TStringList& Items) {
  Items.Clear();
  std::size_t p = 0, n = Text.size();
  while (p < n && IsBlank(Text[p])) ++p;
  while (p < n) {
    std::string item;
    if (Text[p] == '"') {
      ++p;
      while (p < n) {
        if (Text[p] == '"') {
          if (p + 1 < n && Text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += Text[p++];
      }
    } else {
      while (p < n && !IsBlank(Text[p]) && Text[p] != ',') item += Text[p++];
    }
    Items.Add(item);
    while (p < n && IsBlank(Text[p])) ++p;
    if (p < n && Text[p] == ',') {
      // A comma at the very end still stands for one more, empty, item.
      if (p + 1 == n) Items.Add("");
      ++p;
      while (p < n && IsBlank(Text[p])) ++p;
    }
  }
}

std::string HistoryFile() {
  std::string base = GetEnv("XDG_CONFIG_HOME");
  if (base.empty()) base = GetEnv("HOME") + "/.config";
  return IncludeTrailingPathDelimiter(base) + "Dalvere/Orvex.conf";
}

void LoadHistory(TStringList& Items) {
  Items.Clear();
  try {
    TStringList lines;
    LoadStringsFromFile(HistoryFile(), lines);
    int section = -1;
    int key = FindKey(lines, section);
    if (key < 0) return;
    const std::string& line = lines[key];
    CommaTextToHistory(line.substr(line.find('=') + 1), Items);
    while (Items.Count() > kHistoryMax) Items.Delete(Items.Count() - 1);
  } catch (const std::exception&) {
    // An unreadable history is an empty one.
    Items.Clear();
  }
}

void SaveHistory(const TStringList& Items) {
  std::string file = HistoryFile();
  TStringList lines;
  try {
    LoadStringsFromFile(file, lines);
  } catch (const std::exception&) {
    lines.Clear();  // rewritten below
  }
  std::string entry = std::string(kKey) + "=" + HistoryToCommaText(Items);
  int section = -1;
  int key = FindKey(lines, section);
  if (key >= 0) {
    lines[key] = entry;
  } else if (section >= 0) {
    lines.Insert(section + 1, entry);
  } else {
    lines.Add(std::string(kSection));
    lines.Add(entry);
  }
  ForceDirectories(ExtractFileDir(file));
  SaveStringsToFile(file, lines);
}

}  // namespace orvex
