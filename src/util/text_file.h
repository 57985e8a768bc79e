#pragma once
// Whole-file reads and writes of text and string lists. Files are bytes:
// nothing is converted. Writes go to a temporary file beside the target and
// are moved into place (TAtomicFile): through a symbolic link the link's
// target is rewritten and an existing file keeps its permission bits.

#include <string>
#include <string_view>

#include "util/string_list.h"

namespace orvex {

// The whole file as one string; a file that does not exist gives an empty
// string (a dangling link counts as missing). Throws EOSError when it exists
// but cannot be read (a directory, no permission).
void FileToString(const std::string& FileName, std::string& S);
std::string FileToString(const std::string& FileName);

// Replaces List's lines by the file's, split at CR LF, LF or CR; a missing
// file gives no lines. Throws EOSError as FileToString.
void LoadStringsFromFile(const std::string& FileName, TStringList& List);

// Writes every line followed by CR LF. Throws EOSError on failure; the old
// file is then unchanged.
void SaveStringsToFile(const std::string& FileName, const TStringList& List);
// Writes the bytes of S, unchanged, in the same way.
void SaveStringToFile(const std::string& FileName, std::string_view S);

}  // namespace orvex
