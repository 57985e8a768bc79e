/*
 * Converts a list of paths to and from one line of comma-text, and keeps that line under a key in
 * a sectioned text file. Loading and saving both read the whole file into lines and find the key
 * through FindSection and FindKeyLine, which lets saving replace or add one entry and write the
 * other lines back. The list belongs to the caller; nothing is remembered here between calls.
 */
#include "ui/history.h"

#include "platform/file_system.h"
#include "platform/process.h"
#include "util/sections.h"
#include "util/text_file.h"

namespace orvex {

namespace {

constexpr std::string_view kSection = "General";
constexpr std::string_view kKey = "IniMRU";

// NUL is not a blank here, so the parser keeps it as item text. The cast stops UTF-8 bytes,
// negative where char is signed, from passing as control characters.
bool IsBlank(char C) { return C != 0 && static_cast<unsigned char>(C) <= ' '; }

bool NeedsQuotes(std::string_view Item) {
  for (char c : Item) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',') return true;
  }
  return false;
}

}  // namespace

std::string HistoryToCommaText(const TStringList& Items) {
  // Without this case a lone empty item would give the same text as an empty list.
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
      // The item a "b" is stored as "a ""b""".
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// Each pass reads one item, then at most one comma with the blanks around it: a b,"c,d" gives a, b
// and c,d. A quote that is not closed runs to the end of the text.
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
    int key = FindKeyLine(lines, FindSection(lines, kSection), kKey);
    if (key < 0) return;
    const std::string& line = lines[key];
    // Cut at the first equals sign, so a path may contain others.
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
  int section = FindSection(lines, kSection);
  int key = FindKeyLine(lines, section, kKey);
  if (key >= 0) {
    lines[key] = entry;
  } else if (section >= 0) {
    // Placed right under the section line, so the entry cannot land in a later section.
    lines.Insert(section + 1, entry);
  } else {
    lines.Add("[" + std::string(kSection) + "]");
    lines.Add(entry);
  }
  ForceDirectories(ExtractFileDir(file));
  SaveStringsToFile(file, lines);
}

}  // namespace orvex
