#include "sync/wire_extensions.h"

#include <charconv>

#include "util/text_compare.h"
#include "util/text_utils.h"

namespace orvex {

namespace {

// The version of each extension this build speaks.
constexpr std::string_view kRangesName = "ranges";
constexpr std::string_view kModesName = "modes";
constexpr std::string_view kParallelName = "parallel";
constexpr std::string_view kPipelineName = "pipeline";
constexpr std::string_view kVersion = "1";

// A whole non-negative decimal number; false for anything else.
bool ParseCount(std::string_view Text, std::int64_t& Value) {
  if (Text.empty()) return false;
  auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return error == std::errc() && end == Text.data() + Text.size() && Value >= 0;
}

}  // namespace

std::string ExtensionsValue(const TWireExtensions& Offered) {
  std::string value;
  auto add = [&](bool On, std::string_view Name) {
    if (!On) return;
    if (!value.empty()) value += ',';
    value.append(Name).append(";").append(kVersion);
  };
  add(Offered.Ranges, kRangesName);
  add(Offered.Modes, kModesName);
  add(Offered.Parallel, kParallelName);
  add(Offered.Pipeline, kPipelineName);
  return value;
}

TWireExtensions ParseExtensions(std::string_view Value) {
  TWireExtensions named;
  while (!Value.empty()) {
    std::size_t comma = Value.find(',');
    std::string_view item = Value.substr(0, comma);
    Value = comma == std::string_view::npos ? std::string_view() : Value.substr(comma + 1);
    std::size_t semi = item.find(';');
    if (semi == std::string_view::npos) continue;
    std::string name = Trim(item.substr(0, semi));
    if (Trim(item.substr(semi + 1)) != kVersion) continue;
    if (name == kRangesName) named.Ranges = true;
    if (name == kModesName) named.Modes = true;
    if (name == kParallelName) named.Parallel = true;
    if (name == kPipelineName) named.Pipeline = true;
  }
  return named;
}

TWireExtensions TakeExtensions(TStringList& Settings) {
  TWireExtensions named;
  for (int i = Settings.Count() - 1; i >= 0; --i) {
    if (!SameText(Trim(Settings.Names(i)), kExtensionsKey)) continue;
    TWireExtensions line = ParseExtensions(Settings.ValueFromIndex(i));
    named.Ranges = named.Ranges || line.Ranges;
    named.Modes = named.Modes || line.Modes;
    named.Parallel = named.Parallel || line.Parallel;
    named.Pipeline = named.Pipeline || line.Pipeline;
    Settings.Delete(i);
  }
  return named;
}

std::string RangeRequestName(const TRangeRequest& Request) {
  std::string name(kRangePrefix);
  name.append(std::to_string(Request.Offset)).append(":").append(std::to_string(Request.Length));
  name.append(":").append(Request.Path);
  return name;
}

bool ParseRangeRequest(std::string_view Name, TRangeRequest& Request) {
  if (Name.substr(0, kRangePrefix.size()) != kRangePrefix) return false;
  Name.remove_prefix(kRangePrefix.size());
  std::size_t first = Name.find(':');
  if (first == std::string_view::npos) return false;
  std::size_t second = Name.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  if (!ParseCount(Name.substr(0, first), Request.Offset) ||
      !ParseCount(Name.substr(first + 1, second - first - 1), Request.Length))
    return false;
  Request.Path = std::string(Name.substr(second + 1));
  return !Request.Path.empty();
}

std::string PieceHeader(const TPieceFacts& Facts) {
  return std::to_string(Facts.Size) + " " + std::to_string(Facts.Time) + "\n";
}

bool ParsePiece(std::span<const std::uint8_t> Reply, TPieceFacts& Facts,
                std::span<const std::uint8_t>& Piece) {
  // The header is short: a reply without its end early on is not a piece.
  std::string_view text(reinterpret_cast<const char*>(Reply.data()), std::min<std::size_t>(Reply.size(), 64));
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  std::size_t space = text.find(' ');
  if (space == std::string_view::npos || space > end) return false;
  if (!ParseCount(text.substr(0, space), Facts.Size) ||
      !ParseCount(text.substr(space + 1, end - space - 1), Facts.Time))
    return false;
  Piece = Reply.subspan(end + 1);
  return true;
}

void AppendModeLine(std::string& Text, std::uint32_t Mode, std::string_view Path) {
  char octal[16];
  auto [end, error] = std::to_chars(octal, octal + sizeof octal, Mode & 07777, 8);
  Text.append(octal, end).append(" ").append(Path).append("\r\n");
}

std::unordered_map<std::string, std::uint32_t> ParseModes(std::string_view Text) {
  std::unordered_map<std::string, std::uint32_t> modes;
  while (!Text.empty()) {
    std::size_t eol = Text.find('\n');
    std::string_view line = Text.substr(0, eol);
    Text = eol == std::string_view::npos ? std::string_view() : Text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 >= line.size()) continue;
    std::uint32_t mode = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + space, mode, 8);
    if (error != std::errc() || end != line.data() + space || mode > 07777) continue;
    modes[std::string(line.substr(space + 1))] = mode;
  }
  return modes;
}

}  // namespace orvex
