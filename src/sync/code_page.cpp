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

std::string DecodeText(std::string Text, TCodePage CodePage) {
  if (CodePage == TCodePage::cpUtf8 || (CodePage == TCodePage::cpAuto && IsUtf8Text(Text))) return Text;
  TCharsetConverter converter(kCharsetCp1251, kCharsetUtf8);
  std::string out;
  out.reserve(Text.size() + Text.size() / 2);
  std::string_view rest = Text;
  std::size_t failedAt = 0;
  while (!converter.Convert(rest, out, failedAt)) {
    out.push_back(rest[failedAt]);
    rest.remove_prefix(failedAt + 1);
  }
  return out;
}

void EncodeLines(TStringList& Lines, TCodePage CodePage, std::vector<std::string>& Dropped) {
  if (CodePage != TCodePage::cp1251) return;
  TCharsetConverter converter(kCharsetUtf8, kCharsetCp1251);
  auto& items = Lines.Items();
  std::size_t kept = 0;
  std::string line;
  for (auto& item : items) {
    line.clear();
    std::size_t failedAt = 0;
    if (!converter.Convert(item.Str, line, failedAt)) {
      Dropped.push_back(std::move(item.Str));
      continue;
    }
    item.Str.swap(line);
    if (&items[kept] != &item) items[kept] = std::move(item);
    ++kept;
  }
  items.resize(kept);
}

}  // namespace orvex
