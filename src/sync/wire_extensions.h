#pragma once
// The extensions our sync server offers beyond the plain protocol, as both
// ends speak them. The server announces them by one extra line of its
// settings answer; the client takes that line out before it merges the
// settings and uses an extension only when the line names it in a version
// it speaks. Extension calls travel through QueryData (dispatch id 4), whose
// name argument carries the request, so a plain peer never sees a new kind
// of block, and a client facing a peer that announces nothing sends exactly
// the plain requests.
//
//   ranges    QueryData("orvex-range:OFFSET:LENGTH:PATH") -> a byte array:
//             the line "SIZE TIME\n" (the file's size and modification time
//             as a file time, when the piece was read), then at most LENGTH
//             bytes from OFFSET; Null when the server has no such file
//   modes     QueryData("orvex-modes") -> a byte array: one line
//             "OCTAL PATH\r\n" for each published file
//   parallel  the client may open more connections, each with its own object
//   pipeline  the server answers every request of a connection in the order
//             the requests came, so the client may send the next before the
//             last reply has arrived
//   batch     QueryData("orvex-batch:LENGTH:CAP\nPATH\nPATH...") -> a byte
//             array: one line for each of the first K named files (K >= 1;
//             the server stops when the reply would outgrow CAP, and the
//             client asks again for the rest), an empty line, then the bytes
//             of the found files one after the other:
//               "F SIZE TIME COUNT"  found: the first COUNT bytes (the
//                                    first LENGTH, fewer when it shrank while
//                                    read) of a file of SIZE bytes and TIME
//               "N"                  no such file (a ranged read's Null)
//               "R"                  not read now: a ranged read tells why
//             Every line ends with "\n"; paths hold no line break.
//
// Plain functions, no state.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/string_list.h"

namespace orvex {

// The settings line of the announcement: "orvex-extensions=ranges;1,...".
inline constexpr std::string_view kExtensionsKey = "orvex-extensions";
// The largest piece one ranged read returns.
inline constexpr std::int64_t kMaxPieceSize = std::int64_t(16) << 20;
inline constexpr std::string_view kRangePrefix = "orvex-range:";
inline constexpr std::string_view kModesRequest = "orvex-modes";
inline constexpr std::string_view kBatchPrefix = "orvex-batch:";
// The most files one batch request names.
inline constexpr std::size_t kMaxBatchFiles = 1024;

struct TWireExtensions {
  bool Ranges = false;
  bool Modes = false;
  bool Parallel = false;
  bool Pipeline = false;
  bool Batch = false;
  bool operator==(const TWireExtensions&) const = default;
};

// What our server offers, all of it.
inline constexpr TWireExtensions kAllExtensions{true, true, true, true, true};

// The announcement of Offered, as the value of kExtensionsKey.
std::string ExtensionsValue(const TWireExtensions& Offered);
// What an announcement names in a version this side speaks; names and
// versions it does not know are passed over.
TWireExtensions ParseExtensions(std::string_view Value);
// Removes every announcing line from Settings and returns what they name
// (nothing without one).
TWireExtensions TakeExtensions(TStringList& Settings);

struct TRangeRequest {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
  std::string Path;  // relative, as it stands in the list
};
std::string RangeRequestName(const TRangeRequest& Request);
// False when Name is not a well-formed ranged read (not one at all, a
// number that does not parse, a negative one, an empty path).
bool ParseRangeRequest(std::string_view Name, TRangeRequest& Request);

// The facts of the served file that head every piece.
struct TPieceFacts {
  std::int64_t Size = 0;
  std::int64_t Time = 0;
  bool operator==(const TPieceFacts&) const = default;
};
std::string PieceHeader(const TPieceFacts& Facts);
// Splits a ranged read's reply into the file's facts and the piece; false
// when the reply does not have that form.
bool ParsePiece(std::span<const std::uint8_t> Reply, TPieceFacts& Facts,
                std::span<const std::uint8_t>& Piece);

struct TBatchRequest {
  std::int64_t Length = 0;  // of each file's first piece
  std::int64_t Cap = 0;     // the reply's bytes of files, at most
  std::vector<std::string> Paths;
};
std::string BatchRequestName(const TBatchRequest& Request);
// False when Name is not a well-formed batch request (not one at all, a
// number that does not parse, no path, an empty one, more than
// kMaxBatchFiles).
bool ParseBatchRequest(std::string_view Name, TBatchRequest& Request);

enum class TBatchStatus { Found, Missing, ByRange };
// One file of a batch reply; Bytes is its first piece (Found only).
struct TBatchEntry {
  TBatchStatus Status = TBatchStatus::ByRange;
  TPieceFacts Facts;
  std::span<const std::uint8_t> Bytes;
};
// Appends the line of one file to a batch reply's index (Count: the bytes
// of a found file in the data).
void AppendBatchLine(std::string& Index, TBatchStatus Status, const TPieceFacts& Facts = {},
                     std::int64_t Count = 0);
// Splits a batch reply for Named files into its entries (at least one, at
// most Named; the bytes of each lie inside Reply); false when the reply
// does not have that form.
bool ParseBatchReply(std::span<const std::uint8_t> Reply, std::size_t Named,
                     std::vector<TBatchEntry>& Entries);

// One line of the modes answer.
void AppendModeLine(std::string& Text, std::uint32_t Mode, std::string_view Path);
// The modes answer as path -> the bits as sent (the client keeps only
// & 0777 of them); malformed lines are passed over.
std::unordered_map<std::string, std::uint32_t> ParseModes(std::string_view Text);

}  // namespace orvex
