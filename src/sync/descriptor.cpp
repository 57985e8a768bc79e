/*
 * Reads and writes job settings in two kinds of descriptor: a section of an ".ini" file, or
 * prefixed comment lines at the top of an ".sfv" file. ReadDescriptor picks the form by extension
 * alone and decodes the bytes it loaded once or twice, since the settings may name the code page
 * they are written in. The Read and Write pairs work on lines already in memory, so saving them is
 * up to the caller.
 */
#include "sync/descriptor.h"

#include "platform/file_system.h"
#include "sync/code_page.h"
#include "util/sections.h"
#include "util/text_compare.h"
#include "util/text_file.h"

namespace orvex {

namespace {

// A line of spaces only is neither, so it ends the leading block of comments.
bool IsCommentOrBlank(const std::string& Line) { return Line.empty() || Line[0] == ';'; }

}  // namespace

TDescriptorKind DescriptorKindOf(std::string_view FileName) {
  std::string ext = ExtractFileExt(std::string(FileName));
  if (SameText(ext, ".ini")) return dkIni;
  if (SameText(ext, ".sfv")) return dkSfv;
  return dkNone;
}

TDescriptorKind ReadDescriptor(const std::string& FileName, TStringList& Settings) {
  TDescriptorKind kind = DescriptorKindOf(FileName);
  if (kind == dkNone) return kind;
  std::string bytes = FileToString(FileName);
  auto readAs = [&](TCodePage CodePage) {
    TStringList lines;
    lines.SetText(DecodeText(bytes, CodePage));
    if (kind == dkIni)
      ReadSourceSection(lines, Settings);
    else
      ReadEmbeddedSettings(lines, Settings);
  };
  readAs(TCodePage::cpAuto);
  // A descriptor may name its own code page (the key and its values are
  // ASCII, so the first reading finds it). A value that names none is the
  // job's to report when it reads or writes a file.
  TCodePage own = TCodePage::cpAuto;
  // The second reading decodes the same bytes again and fills Settings anew, so values with
  // non-ASCII text come out in the named code page.
  if (TryParseCodePage(Settings.Values(kKeyCodePage), own) && own != TCodePage::cpAuto) readAs(own);
  return kind;
}

void ReadSourceSection(const TStringList& Lines, TStringList& Settings) {
  ReadSection(Lines, kSourceSection, Settings);
}

void WriteSourceSection(TStringList& Lines, const TStringList& Settings) {
  WriteSection(Lines, kSourceSection, Settings);
}

void ReadEmbeddedSettings(const TStringList& Lines, TStringList& Settings) {
  Settings.Clear();
  // Stops at the first content line; a prefixed comment further down, among the checksum entries,
  // is not taken as a setting.
  for (int i = 0; i < Lines.Count() && IsCommentOrBlank(Lines[i]); ++i) {
    std::string_view line = Lines[i];
    if (line.substr(0, kEmbeddedPrefix.size()) == kEmbeddedPrefix)
      Settings.Add(std::string(line.substr(kEmbeddedPrefix.size())));
  }
}

void WriteEmbeddedSettings(TStringList& Lines, const TStringList& Settings) {
  int comments = 0;
  while (comments < Lines.Count() && IsCommentOrBlank(Lines[comments])) ++comments;
  auto& items = Lines.Items();
  // The whole leading block goes, other comments and blank lines included, so repeated saves do
  // not pile up headers. With five such lines and two settings, five lines are erased and three
  // inserted.
  items.erase(items.begin(), items.begin() + comments);
  std::vector<TStringItem> header;
  header.reserve(Settings.Count() + 1);
  header.push_back({std::string(kGeneratorLine), 0});
  for (int i = 0; i < Settings.Count(); ++i)
    header.push_back({std::string(kEmbeddedPrefix) + Settings[i], 0});
  items.insert(items.begin(), header.begin(), header.end());
}

}  // namespace orvex
