/*
 * Reads INI text by passing classified lines to a callback, and builds the single-key lookups on
 * that. The file variants load the whole file on every call and then search the text.
 * ReadProfileInt goes through ReadProfileString and ProfileTextToInt, falling back to its default
 * when either yields nothing usable.
 */
#include "util/profile.h"

#include <cerrno>
#include <cstdlib>

#include "platform/file_system.h"
#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

// One TProfileLine is reused for all calls, so a visitor must copy what it wants to keep; Raw also
// points into Text. Number advances on blank and comment lines too, so it matches the line's place
// in the file.
void ForEachProfileLine(std::string_view Text, const std::function<bool(const TProfileLine&)>& Visit) {
  TProfileLine line;
  for (std::size_t pos = 0; pos < Text.size();) {
    std::size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = Text.size();
    line.Number++;
    line.Raw = Text.substr(pos, end - pos);
    // CR LF counts as one break. On a last line without a break, end equals Text.size(), where
    // substr still returns an empty view, and pos moves past the end to stop the loop.
    pos = end + (Text.substr(end, 2) == "\r\n" ? 2 : 1);
    line.Text = Trim(line.Raw);
    if (line.Text.empty() || line.Text[0] == ';' || line.Text[0] == '#') continue;
    std::string_view text = line.Text;
    line.Kind = TProfileLine::plOther;
    line.Name.clear();
    line.Value.clear();
    // A line starting with "[" but lacking "]" stays plOther even when it holds "=", so "[a=b" is
    // never a key.
    if (text[0] == '[') {
      if (std::size_t close = text.find(']'); close != std::string_view::npos) {
        line.Kind = TProfileLine::plSection;
        line.Name = Trim(text.substr(1, close - 1));
      }
    } else if (std::size_t eq = text.find('='); eq != std::string_view::npos) {
      line.Kind = TProfileLine::plKey;
      line.Name = Trim(text.substr(0, eq));
      line.Value = Trim(text.substr(eq + 1));
    }
    if (!Visit(line)) return;
  }
}

std::string ProfileString(std::string_view Text, std::string_view Section, std::string_view Key,
                          std::string_view Default) {
  bool inSection = false;
  bool sectionSeen = false;
  std::string result(Default);
  ForEachProfileLine(Text, [&](const TProfileLine& Line) {
    if (Line.Kind == TProfileLine::plSection) {
      // Reaching another header while inside the section ends the search with the default still in
      // result.
      if (inSection) return false;  // the first section of that name is the one read
      inSection = !sectionSeen && SameTextLocale(Line.Name, Section);
      sectionSeen = sectionSeen || inSection;
      return true;
    }
    if (!inSection || Line.Kind != TProfileLine::plKey || !SameTextLocale(Line.Name, Key)) return true;
    std::string_view value = Line.Value;
    // The size check keeps a lone quote character as a value. A key with nothing after "=" yields
    // "", not Default.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    result = value;
    return false;
  });
  return result;
}

std::string ReadProfileString(const std::string& FileName, std::string_view Section, std::string_view Key,
                              std::string_view Default) {
  std::string text;
  if (!ReadWholeFile(FileName, text)) return std::string(Default);
  return ProfileString(text, Section, Key, Default);
}

bool ProfileTextToInt(std::string_view Text, std::int64_t& Value) {
  std::string text = Trim(Text);
  if (text.empty()) return false;
  std::size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // The base is fixed at 10 so that strtoll does not read a leading zero as octal: "010" is 10,
  // while "-0x1F" is -31.
  int base = 10;
  if (text.size() > digits + 2 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X'))
    base = 16;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, base);
  // Overflow sets errno, and trailing characters leave end short of the terminator; both are
  // rejected with Value untouched.
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  Value = v;
  return true;
}

std::int64_t ReadProfileInt(const std::string& FileName, std::string_view Section, std::string_view Key,
                            std::int64_t Default) {
  std::string text = ReadProfileString(FileName, Section, Key, "");
  std::int64_t value = 0;
  return ProfileTextToInt(text, value) ? value : Default;
}

}  // namespace orvex
