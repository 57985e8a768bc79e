#include "sync/code_page.h"

#include <cstdint>
#include <cstring>

#include "base/exceptions.h"
#include "base/format.h"
#include "platform/charset.h"
#include "sync/sync_texts.h"
#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

bool TryParseCodePage(std::string_view Text, TCodePage& CodePage) {
  std::string value = Trim(Text);
  if (value.empty() || SameText(value, "auto"))
    CodePage = TCodePage::cpAuto;
  else if (SameText(value, "utf-8") || SameText(value, "utf8"))
    CodePage = TCodePage::cpUtf8;
  else if (value == "1251" || SameText(value, "cp1251") || SameText(value, "windows-1251"))
    CodePage = TCodePage::cp1251;
  else
    return false;
  return true;
}

TCodePage ParseCodePage(std::string_view Text) {
  // Left unset here, as it is read only after TryParseCodePage has succeeded and assigned it.
  TCodePage codePage;
  if (!TryParseCodePage(Text, codePage)) throw Exception(Format(kErrBadCodePage, {Trim(Text)}));
  return codePage;
}

bool IsUtf8Text(std::string_view Text) {
  // Lists are mostly ASCII: 32 or 8 bytes at a time while no high bit is set,
  // so auto-detection costs little on every list read.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::size_t pos = 0;
  while (pos < Text.size()) {
    if (pos + 32 <= Text.size()) {
      std::uint64_t words[4];
      std::memcpy(words, Text.data() + pos, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) == 0) {
        pos += 32;
        continue;
      }
    }
    if (pos + 8 <= Text.size()) {
      std::uint64_t word;
      std::memcpy(&word, Text.data() + pos, 8);
      if ((word & kHighBits) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(Text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (NextCodePoint(Text, pos) >= 0x110000) return false;
  }
  return true;
}

namespace {

// Appends Text converted from Windows-1251 to Out.
void Append1251(TCharsetConverter& Converter, std::string_view Text, std::string& Out) {
  std::size_t failedAt = 0;
  while (!Converter.Convert(Text, Out, failedAt)) {
    Out.push_back(Text[failedAt]);
    Text.remove_prefix(failedAt + 1);
  }
}

}  // namespace

std::string DecodeText(std::string Text, TCodePage CodePage) {
  if (CodePage == TCodePage::cpUtf8 || (CodePage == TCodePage::cpAuto && IsUtf8Text(Text))) return Text;
  TCharsetConverter converter(kCharsetCp1251, kCharsetUtf8);
  std::string out;
  out.reserve(Text.size() + Text.size() / 2);
  if (CodePage == TCodePage::cp1251) {
    Append1251(converter, Text, out);
    return out;
  }
  // Auto, and the text is not UTF-8 as a whole: line by line. A UTF-8 list
  // of another tool may name one file whose name is not UTF-8; read all as
  // Windows-1251, every other name would read as another name. A line of
  // Windows-1251 letters is almost never valid UTF-8.
  std::string_view rest = Text;
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of("\r\n");
    end = end == std::string_view::npos ? rest.size() : rest.find_first_not_of("\r\n", end);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view line = rest.substr(0, end);
    if (IsUtf8Text(line))
      out.append(line);
    else
      Append1251(converter, line, out);
    rest.remove_prefix(end);
  }
  return out;
}

void EncodeLines(TStringList& Lines, TCodePage CodePage, std::vector<std::string>& Dropped) {
  if (CodePage != TCodePage::cp1251) return;
  TCharsetConverter converter(kCharsetUtf8, kCharsetCp1251);
  auto& items = Lines.Items();
  std::size_t kept = 0;
  std::string line;
  // Compacts in place: kept is the next free slot and never passes the current item. If the second
  // of three lines is dropped, the third moves to index 1 and the list shrinks to 2.
  for (auto& item : items) {
    line.clear();
    std::size_t failedAt = 0;
    if (!converter.Convert(item.Str, line, failedAt)) {
      Dropped.push_back(std::move(item.Str));
      continue;
    }
    // The swap replaces only the text, so the entry's object slot stays with its line.
    item.Str.swap(line);
    // Skips moving an item onto itself, which could empty its string.
    if (&items[kept] != &item) items[kept] = std::move(item);
    ++kept;
  }
  items.resize(kept);
}

}  // namespace orvex
