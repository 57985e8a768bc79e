#pragma once
// Reading INI profile files (the program's own INI file, the server's
// configuration) by the rules of profile files: lines end with CR LF, LF or
// CR; blank lines and lines beginning with ";" or "#" are comments; a line
// beginning with "[" and holding a "]" heads a section; any other line with
// "=" is a key and its value; names and values are trimmed (Trim). Section
// and key names compare without regard to case.
//
// ProfileString and its kin read one key, the first occurrence of a section
// and of a key winning, a value in matching quotes losing them; they never
// throw (an unreadable file reads as an empty one). ForEachProfileLine gives
// every line to a reader that wants them all, with its number, so that it
// can be strict.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvex {

// One line of a profile text that is not a comment.
struct TProfileLine {
  enum TKind { plSection, plKey, plOther };
  TKind Kind = plOther;
  int Number = 0;        // 1-based
  std::string_view Raw;  // the line as it stands
  std::string Text;      // the line, trimmed
  std::string Name;      // plSection: between "[" and the first "]"; plKey: before the first "="; trimmed
  std::string Value;     // plKey: after the first "=", trimmed
};

// Calls Visit for each line of Text that is not a comment, in order, until
// it returns false.
void ForEachProfileLine(std::string_view Text, const std::function<bool(const TProfileLine&)>& Visit);

// The value of Key in Section of the profile text Text, or Default.
std::string ProfileString(std::string_view Text, std::string_view Section, std::string_view Key,
                          std::string_view Default);
// As ProfileString, read from the file FileName.
std::string ReadProfileString(const std::string& FileName, std::string_view Section, std::string_view Key,
                              std::string_view Default);
// The value as an integer (decimal, or hexadecimal after "0x"; an optional
// sign); Default when the key is missing or its value is not an integer.
std::int64_t ReadProfileInt(const std::string& FileName, std::string_view Section, std::string_view Key,
                            std::int64_t Default);
// Text as an integer as ReadProfileInt reads it; false when it is none.
bool ProfileTextToInt(std::string_view Text, std::int64_t& Value);

}  // namespace orvex
