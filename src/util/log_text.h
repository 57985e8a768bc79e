#pragma once
// Text from outside (a peer's names and messages) made safe for one log
// line: nobody can start a forged line or flood the log through it. Pure
// functions; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

// The longest outside text a log line carries, in characters.
inline constexpr std::size_t kMaxLoggedTextChars = 512;

// Text with control characters escaped: "\r", "\n", "\t", and "\xNN" for the
// other C0 and C1 controls, DEL and every byte that is not valid UTF-8; a
// backslash stays as it is (relative names are full of them). A text longer
// than kMaxLoggedTextChars characters is cut there and followed by a note of
// its full length in characters.
std::string EscapeForLog(std::string_view Text);

}  // namespace orvex
