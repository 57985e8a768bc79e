#pragma once
// The "codepage" setting: in which code page the texts the job reads from
// disk or receives from a server (list files, .diff and .list files,
// descriptors, the server's list) are written, and in which the lists it
// stores are written. Inside the program every text is UTF-8; conversion
// happens here, at the file and wire boundary, through the C library.
//
//   auto   (default) a text that is valid UTF-8 is UTF-8; in any other,
//          each line that is valid UTF-8 is UTF-8 and the others are
//          Windows-1251; written texts are UTF-8
//   utf-8  texts are taken and written as they are
//   1251   texts are Windows-1251 both ways
//
// Safe from any thread (each call converts with its own converter).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/string_list.h"

namespace orvex {

enum class TCodePage : std::uint8_t {
  cpAuto,
  cpUtf8,
  cp1251,
};

// The code page a "codepage" value names: empty or "auto", "utf-8" (or
// "utf8"), "1251" (or "cp1251", "windows-1251"), any letter case, blanks
// around ignored; false for anything else.
bool TryParseCodePage(std::string_view Text, TCodePage& CodePage);
// As TryParseCodePage; throws Exception kErrBadCodePage naming Text instead
// of returning false.
TCodePage ParseCodePage(std::string_view Text);

// True when all of Text is valid UTF-8.
bool IsUtf8Text(std::string_view Text);

// Text as read or received, made UTF-8: converted from Windows-1251 for
// cp1251, and for cpAuto each line that is not valid UTF-8; otherwise
// unchanged. A
// byte that has no character in Windows-1251 (0x98) is kept as it is.
std::string DecodeText(std::string Text, TCodePage CodePage);

// Lines about to be written, in the code page: for cp1251 each line is
// converted in place, and a line with a character that has no Windows-1251
// form is taken out and its UTF-8 text appended to Dropped, in order. Other
// code pages leave Lines as they are.
void EncodeLines(TStringList& Lines, TCodePage CodePage, std::vector<std::string>& Dropped);

}  // namespace orvex
