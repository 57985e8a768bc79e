#include "sync/descriptor.h"

#include "platform/file_system.h"
#include "util/text_compare.h"
#include "util/text_file.h"

namespace orvex {

namespace {

bool IsCommentOrBlank(const std::string& Line) { return Line.empty() || Line[0] == ';'; }

std::string_view TrimView(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ') S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ') S.remove_suffix(1);
  return S;
}

// A line that, trimmed, starts with "[" and ends with "]" with something
// between: the header of the next section.
bool IsSectionHeader(const std::string& Line) {
  std::string_view t = TrimView(Line);
  return t.size() > 2 && t.front() == '[' && t.back() == ']';
}

int FindSectionHeader(const TStringList& Lines, std::string_view Name) {
  std::string header = "[" + std::string(Name) + "]";
  for (int i = 0; i < Lines.Count(); ++i)
    if (SameTextLocale(TrimView(Lines[i]), header)) return i;
  return -1;
}

// One past the last line of the section whose header stands at Header.
int SectionEnd(const TStringList& Lines, int Header) {
  int end = Header + 1;
  while (end < Lines.Count() && !IsSectionHeader(Lines[end])) ++end;
  return end;
}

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
  TStringList lines;
  LoadStringsFromFile(FileName, lines);
  if (kind == dkIni) ReadSourceSection(lines, Settings);
  else ReadEmbeddedSettings(lines, Settings);
  return kind;
}

void ReadSourceSection(const TStringList& Lines, TStringList& Settings) {
  Settings.Clear();
  int header = FindSectionHeader(Lines, kSourceSection);
  if (header < 0) return;
  int end = SectionEnd(Lines, header);
  for (int i = header + 1; i < end; ++i) Settings.Add(Lines[i]);
}

void WriteSourceSection(TStringList& Lines, const TStringList& Settings) {
  std::vector<TStringItem> section;
  section.reserve(Settings.Count() + 1);
  section.push_back({"[" + std::string(kSourceSection) + "]", 0});
  for (int i = 0; i < Settings.Count(); ++i) section.push_back({Settings[i], 0});
  auto& items = Lines.Items();
  int header = FindSectionHeader(Lines, kSourceSection);
  if (header < 0) {
    items.insert(items.end(), section.begin(), section.end());
    return;
  }
  int end = SectionEnd(Lines, header);
  items.erase(items.begin() + header, items.begin() + end);
  items.insert(items.begin() + header, section.begin(), section.end());
}

void ReadEmbeddedSettings(const TStringList& Lines, TStringList& Settings) {
  Settings.Clear();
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
  items.erase(items.begin(), items.begin() + comments);
  std::vector<TStringItem> header;
  header.reserve(Settings.Count() + 1);
  header.push_back({std::string(kGeneratorLine), 0});
  for (int i = 0; i < Settings.Count(); ++i) header.push_back({std::string(kEmbeddedPrefix) + Settings[i], 0});
  items.insert(items.begin(), header.begin(), header.end());
}

}  // namespace orvex
