#pragma once
// The change list: relative paths with an operation code in each entry's
// object slot, and its file form, the .diff file: one line per entry, the
// operation symbol followed directly by the path, CR LF after each line.

#include <string>
#include <string_view>

#include "util/string_list.h"

namespace orvex {

enum TFileOperation : int {
  foAdd = 1,     // "+": only the master has the file; copy it
  foDelete = 2,  // "-": only the target has it; delete it
  foChange = 3,  // "*": both have it with different digests; overwrite
};

// Counts of a change list: Unchanged at index 0, then indexed by code.
struct TChangeCounts {
  int Unchanged = 0;
  int Added = 0;
  int Deleted = 0;
  int Changed = 0;
  int& operator[](int Index);
};

// "+", "-" or "*" for codes 1, 2, 3; any other code throws Exception
// "Не известный код файловой операции: %d".
char OpSymbol(int Code);
// The code for "+", "-" or "*"; anything else throws Exception
// "Не известный символ файловой операции: %s" naming Symbol (one character,
// which may be a multi-byte UTF-8 sequence).
int OpFromSymbol(std::string_view Symbol);

// The lines of Changes' .diff file: each entry's symbol followed by its
// path. An entry with an unknown code throws.
TStringList ChangeListLines(const TStringList& Changes);
// Writes Changes as a .diff file, replacing it. An entry with an unknown
// code throws before anything is written; file errors throw EOSError.
void SaveChangeList(const TStringList& Changes, const std::string& FileName);
// Clears Changes and fills it from a .diff file: empty lines are skipped,
// the path is the whole rest of the line after the symbol. An unknown symbol
// throws, leaving the entries read so far; file errors throw EOSError.
void LoadChangeList(TStringList& Changes, const std::string& FileName);
// LoadChangeList of a .diff text (lines ended by CR LF, LF or CR).
void ParseChangeList(TStringList& Changes, std::string_view Text);

// Puts each entry's symbol in front of its text, in place, and counts the
// entries by code. Counts.Unchanged comes in holding the reference count (the
// files the target has) and leaves as reference - deleted - changed.
void CountChanges(TStringList& Changes, TChangeCounts& Counts);

// The text shown before applying and after checking: every entry line (with
// its symbol, as CountChanges leaves it) followed by CR LF, then CR LF and
// "Неизменно: %d; Добавлено: %d; Удалено: %d; Изменено: %d". Changes the
// list it is given (the symbols stay), so call it on a copy.
std::string ChangeSummary(TStringList& Changes, int ReferenceCount);

}  // namespace orvex
