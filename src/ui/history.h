#pragma once
// The descriptor history of the main window: at most ten paths, newest
// first, kept in $XDG_CONFIG_HOME/Dalvere/Orvex.conf (~/.config/... when the
// variable is unset), section [General], key IniMRU, as comma-text:
// items joined by ","; an item with a blank, a control character, a double
// quote or a comma in double quotes with inner quotes doubled; a history
// whose only item is empty as "". Main thread only.

#include <string>
#include <string_view>

#include "util/string_list.h"

namespace orvex {

inline constexpr int kHistoryMax = 10;

// The comma-text of Items (see the file comment).
std::string HistoryToCommaText(const TStringList& Items);
// Items := the items of Text: split at commas and at blanks outside double
// quotes, quotes removed and inner ones undoubled, blanks after a comma
// skipped.
void CommaTextToHistory(std::string_view Text, TStringList& Items);

// The history file (see the file comment).
std::string HistoryFile();
// Items := the stored history; empty when the file or the key is missing or
// cannot be read. Never throws.
void LoadHistory(TStringList& Items);
// Stores Items, creating the folder when needed; other lines of the file are
// kept. Throws EOSError when the file cannot be written.
void SaveHistory(const TStringList& Items);

}  // namespace orvex
