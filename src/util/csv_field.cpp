/*
 * Writes and reads single fields of separated text. AddCSVField extends a line, while
 * ParseCSVField moves a caller's position through the text, one field per call, until it returns
 * true at a line's or the text's end.
 */
#include "util/csv_field.h"

#include "util/text_compare.h"

namespace orvex {

namespace {

// Without the cast, UTF-8 bytes from 128 up could be negative and count as control characters.
inline bool IsControl(char C) { return static_cast<unsigned char>(C) < 32; }

bool NeedsQuotes(std::string_view Value, char Sep, bool FirstField) {
  // An empty first field must be quoted: AddCSVField knows the first field by an empty Line, and
  // would otherwise add no separator before the second.
  if (FirstField && (Value.empty() || SameText(Value, "ID"))) return true;
  for (char c : Value)
    if (IsControl(c) || c == '"' || c == Sep) return true;
  return false;
}

}  // namespace

void AddCSVField(std::string& Line, std::string_view Value, char Sep) {
  const bool first = Line.empty();
  if (!first) Line.push_back(Sep);
  if (!NeedsQuotes(Value, Sep, first)) {
    Line.append(Value);
    return;
  }
  Line.push_back('"');
  for (char c : Value) {
    if (c == '"') Line.push_back('"');
    Line.push_back(c);
  }
  Line.push_back('"');
}

// From "a""b" the first run gives a, the doubled quote adds one, the next run gives b: a"b.
void ExtractQuoted(std::string_view Text, std::size_t& Pos, char Quote, std::string& Value) {
  Value.clear();
  while (Pos < Text.size() && Text[Pos] == Quote) {
    ++Pos;
    std::size_t end = Text.find(Quote, Pos);
    if (end == std::string_view::npos) end = Text.size();
    Value.append(Text.substr(Pos, end - Pos));
    Pos = end;
    if (Pos >= Text.size()) break;
    // A doubled quote stands for one; the second quote then opens the next run.
    if (Pos + 1 < Text.size() && Text[Pos + 1] == Quote) Value.push_back(Quote);
    ++Pos;
  }
}

bool ParseCSVField(std::string_view Text, std::size_t& Pos, char Sep, std::string& Value) {
  // Control characters before the field (a NUL too: it ends nothing here).
  while (Pos < Text.size() && Text[Pos] != Sep && IsControl(Text[Pos])) {
    if (Text[Pos++] == '\n') return true;
  }
  if (Pos >= Text.size()) return true;
  if (Text[Pos] == '"') {
    ExtractQuoted(Text, Pos, '"', Value);
  } else {
    std::size_t start = Pos;
    while (Pos < Text.size() && !IsControl(Text[Pos]) && Text[Pos] != Sep) ++Pos;
    Value.assign(Text.substr(start, Pos - start));
  }
  while (Pos < Text.size()) {
    char c = Text[Pos];
    if (c == Sep) {
      ++Pos;
      break;
    }
    // A line end stays unread, so the next call finds it and returns true.
    if (c == '\r' || c == '\n' || !IsControl(c)) break;
    ++Pos;
  }
  return false;
}

}  // namespace orvex
