#pragma once
// TStringList: the program's universal container, an ordered list of text
// lines, each with an object slot for a small integer. Descriptors, settings,
// command-line parameters, list lines and change lists are all held in one.
//
// Name=value operations follow the "values semantics" of settings lists: the
// name of a line is the text before its first "=", compared without regard
// to case (SameTextLocale) and never trimmed; a line without "=" has no name
// and is carried along unchanged. Not thread-safe; copyable and movable.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

struct TStringItem {
  std::string Str;
  std::intptr_t Object = 0;
};

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> Lines);

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const std::string& operator[](int Index) const { return FItems[Index].Str; }
  std::string& operator[](int Index) { return FItems[Index].Str; }
  std::intptr_t Objects(int Index) const { return FItems[Index].Object; }
  void SetObject(int Index, std::intptr_t Object) { FItems[Index].Object = Object; }

  // Appends a line; returns its index.
  int Add(std::string S, std::intptr_t Object = 0);
  void Insert(int Index, std::string S, std::intptr_t Object = 0);
  void Delete(int Index);
  void Clear() { FItems.clear(); }
  // Moves the line at CurIndex so that it ends up at NewIndex.
  void Move(int CurIndex, int NewIndex);
  void AddStrings(const TStringList& Other);

  // Index of the first line equal to S without regard to case, -1 when none.
  int IndexOf(std::string_view S) const;

  // Values semantics (see the file comment).
  int IndexOfName(std::string_view Name) const;
  // The text after the first "=" of the first line named Name; empty when none.
  std::string Values(std::string_view Name) const;
  // Non-empty Value: replaces the named line in place, or appends Name=Value.
  // Empty Value: deletes the named line.
  void SetValue(std::string_view Name, std::string_view Value);
  // The part before the first "=" (empty for a line without "=").
  std::string Names(int Index) const;
  // The part after the first "=" (empty for a line without "=").
  std::string ValueFromIndex(int Index) const;

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines by those of Text, split at CR LF, LF or CR; a final
  // line break does not add an empty line. Objects are 0.
  void SetText(std::string_view Text);
  // The lines joined by Sep (no trailing separator).
  std::string DelimitedText(std::string_view Sep) const;

  std::vector<TStringItem>& Items() { return FItems; }
  const std::vector<TStringItem>& Items() const { return FItems; }

  bool operator==(const TStringList& Other) const;

 private:
  std::vector<TStringItem> FItems;
};

// The number of lines SetText makes of Text.
int LineCount(std::string_view Text);
// True when Text is already in the form Text() writes: every line, the last
// one included, ended by CR LF (or no line at all).
bool IsCrLfText(std::string_view Text);
// The text Text() gives after SetText(Text): every line end (CR LF, LF or a
// lone CR) made CR LF, and one added after a last line that has none.
std::string CrLfText(std::string_view Text);

}  // namespace orvex
