/*
 * Moves whole files to and from strings, with the list forms leaving line splitting and joining to
 * TStringList.
 */
#include "util/text_file.h"

#include <cerrno>

#include "platform/file_system.h"

namespace orvex {

void FileToString(const std::string& FileName, std::string& S) {
  if (ReadWholeFile(FileName, S)) return;
  // Taken first, before later calls can change the system's error state.
  int code = LastOSError();
  S.clear();
  // ENOTDIR means a parent in the path is no directory, so the file cannot exist.
  if (code == ENOENT || code == ENOTDIR) return;
  RaiseOSError(code, FileName);
}

std::string FileToString(const std::string& FileName) {
  std::string s;
  FileToString(FileName, s);
  return s;
}

void LoadStringsFromFile(const std::string& FileName, TStringList& List) {
  std::string text;
  FileToString(FileName, text);
  List.SetText(text);
}

void SaveStringsToFile(const std::string& FileName, const TStringList& List) {
  SaveStringToFile(FileName, List.Text());
}

void SaveStringToFile(const std::string& FileName, std::string_view S) {
  TAtomicFile file(FileName);
  file.Write(S);
  file.Commit();
}

}  // namespace orvex
