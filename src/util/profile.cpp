#include "util/profile.h"

#include <cerrno>
#include <cstdlib>

#include "platform/file_system.h"
#include "util/text_compare.h"

namespace orvex {

namespace {

std::string_view Trim(std::string_view S) {
  const char* blanks = " \t\r\n\v\f";
  auto first = S.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = S.find_last_not_of(blanks);
  return S.substr(first, last - first + 1);
}

}  // namespace

std::string ProfileString(std::string_view Text, std::string_view Section, std::string_view Key,
                          std::string_view Default) {
  bool inSection = false;
  bool sectionSeen = false;
  std::size_t pos = 0;
  while (pos <= Text.size()) {
    std::size_t end = Text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Trim(Text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      auto close = line.find(']');
      if (close == std::string_view::npos) continue;
      if (inSection) break;  // the first section of that name is the one read
      inSection = !sectionSeen && SameTextLocale(Trim(line.substr(1, close - 1)), Section);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (!SameTextLocale(Trim(line.substr(0, eq)), Key)) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return std::string(Default);
}

std::string ReadProfileString(const std::string& FileName, std::string_view Section, std::string_view Key,
                              std::string_view Default) {
  std::string text;
  if (!ReadWholeFile(FileName, text)) return std::string(Default);
  return ProfileString(text, Section, Key, Default);
}

bool ProfileTextToInt(std::string_view Text, std::int64_t& Value) {
  std::string text(Trim(Text));
  if (text.empty()) return false;
  std::size_t digits = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  int base = 10;
  if (text.size() > digits + 2 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X'))
    base = 16;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, base);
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
