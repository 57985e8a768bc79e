#pragma once
// INI-style sections inside a string list (a descriptor held line by line),
// and the most-recently-used list. A section header is a line that, trimmed,
// begins with "[" and ends with "]"; section names compare without regard
// to case (SameTextLocale). Lines are kept unchanged, comments included.

#include <string>
#include <string_view>

#include "util/string_list.h"

namespace orvex {

// The text between "[" and "]" when Line starts with "[" and ends with "]";
// otherwise "".
std::string SectionName(std::string_view Line);
// True when Line, trimmed, is a section header.
bool IsSectionHeader(std::string_view Line);
// Index of the first line that, trimmed, equals "[" + Name + "]"; -1 when
// none.
int FindSection(const TStringList& List, std::string_view Name);
// Index of the first line of the section whose header is at Section (up to
// the next header) that sets Key: its text before the first "=", trimmed,
// equals Key without regard to case (SameTextLocale); -1 when none, or when
// Section is -1.
int FindKeyLine(const TStringList& List, int Section, std::string_view Key);
// Dest := the lines after the section's header up to the next header or the
// end, unchanged; empty when there is no such section.
void ReadSection(const TStringList& List, std::string_view Name, TStringList& Dest);
// Deletes the header and the section's lines; returns the index where the
// header stood, -1 when there was none.
int DeleteSection(TStringList& List, std::string_view Name);
// Replaces the section in place (header where the old one stood, Lines after
// it); without one, "[" + Name + "]" and Lines are appended.
void WriteSection(TStringList& List, std::string_view Name, const TStringList& Lines);

// Moves Item to the top of List (found from the end, without regard to
// case); a new Item is inserted at the top, after the last line was deleted
// when List had Max or more lines.
void AddMRU(TStringList& List, std::string_view Item, int Max);

}  // namespace orvex
