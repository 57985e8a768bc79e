/*
 * Builds and reads the texts by which the two ends of a sync connection agree on extensions and
 * carry their requests and replies. Where a form has a builder and a parser, both stand here and
 * have to change together, since nothing else ties their separators and field order. The request
 * and reply parsers return false on the first malformed field and may then leave their outputs
 * partly filled; the announcement and mode parsers skip what they cannot read. Parsed pieces are
 * views into the caller's reply, so that buffer must outlive them.
 */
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
constexpr std::string_view kBatchName = "batch";
constexpr std::string_view kVersion = "1";

// A whole non-negative decimal number; false for anything else.
bool ParseCount(std::string_view Text, std::int64_t& Value) {
  // from_chars accepts no leading blank or plus sign and reports overflow as an error. Comparing
  // the end pointer refuses trailing text, so "12x" fails instead of giving 12.
  if (Text.empty()) return false;
  auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return error == std::errc() && end == Text.data() + Text.size() && Value >= 0;
}

}  // namespace

std::string ExtensionsValue(const TWireExtensions& Offered) {
  std::string value;
  auto add = [&](bool On, std::string_view Name) {
    if (!On) return;
    // The comma goes before each item but the first: Ranges and Batch alone give
    // "ranges;1,batch;1".
    if (!value.empty()) value += ',';
    value.append(Name).append(";").append(kVersion);
  };
  add(Offered.Ranges, kRangesName);
  add(Offered.Modes, kModesName);
  add(Offered.Parallel, kParallelName);
  add(Offered.Pipeline, kPipelineName);
  add(Offered.Batch, kBatchName);
  return value;
}

TWireExtensions ParseExtensions(std::string_view Value) {
  TWireExtensions named;
  while (!Value.empty()) {
    std::size_t comma = Value.find(',');
    std::string_view item = Value.substr(0, comma);
    // The item is cut off before any continue below, so a skipped item still moves the loop
    // forward.
    Value = comma == std::string_view::npos ? std::string_view() : Value.substr(comma + 1);
    std::size_t semi = item.find(';');
    if (semi == std::string_view::npos) continue;
    std::string name = Trim(item.substr(0, semi));
    // Versions are compared as text, not as numbers: " 1 " passes after trimming, while "01" or
    // "2" leaves the flag unset.
    if (Trim(item.substr(semi + 1)) != kVersion) continue;
    if (name == kRangesName) named.Ranges = true;
    if (name == kModesName) named.Modes = true;
    if (name == kParallelName) named.Parallel = true;
    if (name == kPipelineName) named.Pipeline = true;
    if (name == kBatchName) named.Batch = true;
  }
  return named;
}

TWireExtensions TakeExtensions(TStringList& Settings) {
  TWireExtensions named;
  // Deleting a line shifts the later ones down, so the walk runs from the end and no index is
  // skipped.
  for (int i = Settings.Count() - 1; i >= 0; --i) {
    if (!SameText(Trim(Settings.Names(i)), kExtensionsKey)) continue;
    TWireExtensions line = ParseExtensions(Settings.ValueFromIndex(i));
    // Several announcing lines add up: a flag set by one is not cleared by another.
    named.Ranges = named.Ranges || line.Ranges;
    named.Modes = named.Modes || line.Modes;
    named.Parallel = named.Parallel || line.Parallel;
    named.Pipeline = named.Pipeline || line.Pipeline;
    named.Batch = named.Batch || line.Batch;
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
  // Only the first two colons separate fields, so a path may hold colons itself: after the prefix,
  // "0:100:a:b" gives offset 0, length 100 and path "a:b".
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
  // Two non-negative 64-bit numbers take at most 19 digits each; with the space and the line feed
  // that is 40 bytes, so a header fits the 64 searched.
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  std::size_t space = text.find(' ');
  // A space after the line feed belongs to the file's bytes, not to the header.
  if (space == std::string_view::npos || space > end) return false;
  if (!ParseCount(text.substr(0, space), Facts.Size) ||
      !ParseCount(text.substr(space + 1, end - space - 1), Facts.Time))
    return false;
  // The piece may be empty, when the reply ends with its header.
  Piece = Reply.subspan(end + 1);
  return true;
}

std::string BatchRequestName(const TBatchRequest& Request) {
  std::string name(kBatchPrefix);
  name.append(std::to_string(Request.Length)).append(":").append(std::to_string(Request.Cap));
  // The line feed stands before each path, not after it; a trailing one would read as an empty
  // path and be refused.
  for (const std::string& path : Request.Paths) name.append("\n").append(path);
  return name;
}

bool ParseBatchRequest(std::string_view Name, TBatchRequest& Request) {
  if (Name.substr(0, kBatchPrefix.size()) != kBatchPrefix) return false;
  Name.remove_prefix(kBatchPrefix.size());
  std::size_t colon = Name.find(':');
  std::size_t eol = Name.find('\n');
  // A colon beyond the first line feed is part of a path, so the header lacks its second number.
  if (colon == std::string_view::npos || eol == std::string_view::npos || colon > eol) return false;
  if (!ParseCount(Name.substr(0, colon), Request.Length) ||
      !ParseCount(Name.substr(colon + 1, eol - colon - 1), Request.Cap))
    return false;
  Request.Paths.clear();
  // Here eol is the line feed before the next path. For the last path the search finds none,
  // substr takes the rest and the loop ends.
  while (eol != std::string_view::npos) {
    Name.remove_prefix(eol + 1);
    eol = Name.find('\n');
    std::string_view path = Name.substr(0, eol);
    if (path.empty() || Request.Paths.size() == kMaxBatchFiles) return false;
    Request.Paths.emplace_back(path);
  }
  return true;
}

void AppendBatchLine(std::string& Index, TBatchStatus Status, const TPieceFacts& Facts, std::int64_t Count) {
  switch (Status) {
    case TBatchStatus::Found:
      Index.append("F ").append(std::to_string(Facts.Size)).append(" ").append(std::to_string(Facts.Time));
      Index.append(" ").append(std::to_string(Count)).append("\n");
      break;
    case TBatchStatus::Missing:
      Index.append("N\n");
      break;
    case TBatchStatus::ByRange:
      Index.append("R\n");
      break;
  }
}

bool ParseBatchReply(std::span<const std::uint8_t> Reply, std::size_t Named,
                     std::vector<TBatchEntry>& Entries) {
  Entries.clear();
  std::string_view text(reinterpret_cast<const char*>(Reply.data()), Reply.size());
  std::vector<std::int64_t> counts;
  std::int64_t data = 0;  // the data bytes the index names
  std::size_t at = 0;     // where the next index line starts
  for (;;) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string_view::npos) return false;
    std::string_view line = text.substr(at, eol - at);
    at = eol + 1;
    // The empty line ends the index, and at already points to the first data byte. Testing this
    // before the Named limit lets a reply hold exactly Named entries.
    if (line.empty()) break;
    if (Entries.size() == Named) return false;
    TBatchEntry entry;
    std::int64_t count = 0;
    if (line == "N") {
      entry.Status = TBatchStatus::Missing;
    } else if (line == "R") {
      entry.Status = TBatchStatus::ByRange;
    } else {
      if (line.substr(0, 2) != "F ") return false;
      line.remove_prefix(2);
      std::size_t first = line.find(' ');
      std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
      // Bounding count by the reply's size, with the running total checked after each line, keeps
      // the sum below from overflowing.
      if (second == std::string_view::npos || !ParseCount(line.substr(0, first), entry.Facts.Size) ||
          !ParseCount(line.substr(first + 1, second - first - 1), entry.Facts.Time) ||
          !ParseCount(line.substr(second + 1), count) || count > entry.Facts.Size ||
          count > static_cast<std::int64_t>(Reply.size()))
        return false;
      entry.Status = TBatchStatus::Found;
    }
    data += count;
    if (data > static_cast<std::int64_t>(Reply.size())) return false;
    counts.push_back(count);
    Entries.push_back(entry);
  }
  // The data must fill the rest exactly, which keeps every subspan below in range. For "F 10 7
  // 3\nN\n\nabc" the index takes 12 of 15 bytes, and the 3 left match the count.
  if (Entries.empty() || static_cast<std::int64_t>(Reply.size() - at) != data) return false;
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    const auto count = static_cast<std::size_t>(counts[i]);
    Entries[i].Bytes = Reply.subspan(at, count);
    at += count;
  }
  return true;
}

void AppendModeLine(std::string& Text, std::uint32_t Mode, std::string_view Path) {
  char octal[16];
  // The mask leaves at most four octal digits, so the buffer always suffices and the error needs
  // no check. Mode 0100644 is written as "644".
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
    // Only the first space separates, so a path may contain spaces; a line without a path is
    // skipped.
    if (space == std::string_view::npos || space + 1 >= line.size()) continue;
    std::uint32_t mode = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + space, mode, 8);
    if (error != std::errc() || end != line.data() + space || mode > 07777) continue;
    // For a path named twice the later line wins.
    modes[std::string(line.substr(space + 1))] = mode;
  }
  return modes;
}

}  // namespace orvex
