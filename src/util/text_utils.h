#pragma once
// Name=value lines, splitting and small text and set helpers. Cursors are
// a text with a 0-based byte position. Pure functions; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/string_list.h"

namespace orvex {

// The text after the first "="; without "=", the whole line when
// WholeIfNoEq, otherwise "".
std::string ValuePart(std::string_view Line, bool WholeIfNoEq);
// Finds the first line of List whose name (the text before its first "=")
// equals Name without regard to case, deletes it and returns its
// ValuePart; "" when there is none.
std::string ExtractValue(TStringList& List, std::string_view Name);

// Splits S at the first Ch. Without Ch: Left = S, Right = "", false.
bool SplitAt(std::string_view S, char Ch, std::string& Left, std::string& Right);
// SplitAt, then both parts trimmed (Trim).
bool SplitAtTrim(std::string_view S, char Ch, std::string& Left, std::string& Right);
// S without leading and trailing blanks and control characters (bytes up to
// 32).
std::string Trim(std::string_view S);
// A decimal integer with an optional sign and surrounding blanks (Trim), or
// Default when Text is anything else or out of range.
long long StrToIntDef(std::string_view Text, long long Default);

// S begins with Prefix, ASCII letters compared without regard to case.
bool StartsText(std::string_view S, std::string_view Prefix);
// Index of the first of Items equal to S without regard to ASCII case, -1
// when none.
int IndexOfText(std::string_view S, const std::vector<std::string>& Items);
// As IndexOfText with SameTextLocale.
int IndexOfTextLocale(std::string_view S, const std::vector<std::string>& Items);

inline std::string IfThenStr(bool Flag, std::string_view A, std::string_view B) {
  return std::string(Flag ? A : B);
}
inline std::string IfEmptyStr(std::string_view A, std::string_view B) {
  return std::string(A.empty() ? B : A);
}

// Every byte of S that occurs in Chars is replaced by NewChar, or deleted
// when NewChar is '\0'.
std::string ReplaceChars(std::string_view S, std::string_view Chars, char NewChar);
// Copies the bytes at Pos that belong to CharSet into Out and leaves Pos on
// the first that does not (or at the end).
void TakeWhileIn(std::string_view Text, std::size_t& Pos, std::string_view CharSet, std::string& Out);
// Appends Count bytes of Buffer; nothing when Count <= 0.
void AppendChars(std::string& S, const char* Buffer, std::ptrdiff_t Count);
// S with every line break (CR LF, or a lone CR) written as LF: the form of
// a message on a terminal or in a pipe, where the log keeps CR LF.
std::string ToLineFeeds(std::string_view S);

}  // namespace orvex
