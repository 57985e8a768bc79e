// Fuzzes the texts of the wire extensions that come from the other end: a
// ranged-read or batch request (the server's side), a piece's header, a
// batch reply and the modes answer (the client's side). A request that parses must read back the same
// after it is written again; nothing may crash or read out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "sync/wire_extensions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace orvex;
  std::string_view text(reinterpret_cast<const char*>(Data), Size);
  TRangeRequest request;
  if (ParseRangeRequest(text, request)) {
    if (request.Offset < 0 || request.Length < 0 || request.Path.empty()) std::abort();
    TRangeRequest back;
    if (!ParseRangeRequest(RangeRequestName(request), back) || back.Offset != request.Offset ||
        back.Length != request.Length || back.Path != request.Path)
      std::abort();
  }
  TBatchRequest batch;
  if (ParseBatchRequest(text, batch)) {
    if (batch.Length < 0 || batch.Cap < 0 || batch.Paths.empty() || batch.Paths.size() > kMaxBatchFiles)
      std::abort();
    TBatchRequest back;
    if (!ParseBatchRequest(BatchRequestName(batch), back) || back.Length != batch.Length ||
        back.Cap != batch.Cap || back.Paths != batch.Paths)
      std::abort();
  }
  std::vector<TBatchEntry> entries;
  if (ParseBatchReply({Data, Size}, kMaxBatchFiles, entries)) {
    if (entries.empty() || entries.size() > kMaxBatchFiles) std::abort();
    for (const TBatchEntry& entry : entries)
      if (!entry.Bytes.empty() &&
          (entry.Bytes.data() < Data || entry.Bytes.data() + entry.Bytes.size() > Data + Size))
        std::abort();
  }
  TPieceFacts facts;
  std::span<const std::uint8_t> piece;
  if (ParsePiece({Data, Size}, facts, piece) && (piece.size() > Size || facts.Size < 0 || facts.Time < 0))
    std::abort();
  for (const auto& [path, mode] : ParseModes(text))
    if (path.empty() || mode > 07777) std::abort();
  return 0;
}
