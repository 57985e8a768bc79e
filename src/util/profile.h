#pragma once
// Reading keys of an INI profile file (the program's own INI file), by the
// rules of profile files: section and key names compare without regard to
// case, names and values are trimmed of blanks, a value enclosed in matching
// quotes loses them, lines beginning with ";" are comments. The first
// occurrence of a section and of a key wins. Never throws: an unreadable
// file reads as an empty one.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvex {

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
