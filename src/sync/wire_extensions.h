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
//
// Plain functions, no state.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/string_list.h"

namespace orvex {

// The settings line of the announcement: "orvex-extensions=ranges;1,...".
inline constexpr std::string_view kExtensionsKey = "orvex-extensions";
// The largest piece one ranged read returns.
inline constexpr std::int64_t kMaxPieceSize = std::int64_t(16) << 20;
inline constexpr std::string_view kRangePrefix = "orvex-range:";
inline constexpr std::string_view kModesRequest = "orvex-modes";

struct TWireExtensions {
  bool Ranges = false;
  bool Modes = false;
  bool Parallel = false;
  bool Pipeline = false;
  bool operator==(const TWireExtensions&) const = default;
};

// What our server offers, all of it.
inline constexpr TWireExtensions kAllExtensions{true, true, true, true};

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

// One line of the modes answer.
void AppendModeLine(std::string& Text, std::uint32_t Mode, std::string_view Path);
// The modes answer as path -> the bits as sent (the client keeps only
// & 0777 of them); malformed lines are passed over.
std::unordered_map<std::string, std::uint32_t> ParseModes(std::string_view Text);

}  // namespace orvex
