#include "sync/serv_batch.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/format.h"
#include "com/byte_array.h"
#include "sync/sync_texts.h"

namespace orvex {

TServedBatch::TServedBatch(TSourcePool::TLease Source, std::vector<std::string> Paths, TByteBudget& Replies,
                           TByteBudget& Pieces)
    : FSource(std::move(Source)), FPaths(std::move(Paths)), FReplies(Replies), FPieces(Pieces) {}

TServedPiece TServedBatch::FirstPiece(const std::string& RelPath, const std::string& Shown) {
  auto byRange = [&] { return FetchPiece(*FSource, RelPath, Shown, 0, kFirstPieceSize, &FPieces); };
  auto found = std::find(FPaths.begin() + static_cast<std::ptrdiff_t>(FNext), FPaths.end(), RelPath);
  if (found == FPaths.end()) return byRange();
  const auto index = static_cast<std::size_t>(found - FPaths.begin());
  FNext = index + 1;
  const bool covered = index >= FFrom && index < FFrom + FEntries.size();
  if (!covered && (FBroken || !FetchFrom(index))) return byRange();
  const TBatchEntry& entry = FEntries[index - FFrom];
  TServedPiece piece;
  if (entry.Status == TBatchStatus::ByRange) return byRange();
  if (entry.Status == TBatchStatus::Missing) return piece;
  if (static_cast<std::int64_t>(entry.Bytes.size()) > kFirstPieceSize)
    throw Exception(Format(kErrBadPiece, {Shown}));
  piece.Found = true;
  piece.Facts = entry.Facts;
  piece.Reply = FReply;
  piece.Data = entry.Bytes;
  return piece;
}

bool TServedBatch::FetchFrom(std::size_t Index) {
  // The last reply's files are all handed out: it goes before the next one
  // takes room.
  FReply.reset();
  FEntries.clear();
  FFrom = Index;
  TBatchRequest request{kFirstPieceSize, kBatchReplyCap, {}};
  std::size_t bytes = 0;
  for (std::size_t i = Index; i < FPaths.size() && request.Paths.size() < kMaxBatchFiles; ++i) {
    const std::string& path = FPaths[i];
    // A line break would end the path early; such a file goes alone.
    if (path.find('\n') != std::string::npos) break;
    if (!request.Paths.empty() && bytes + path.size() > kBatchRequestBytes) break;
    bytes += path.size() + 1;
    request.Paths.push_back(path);
  }
  if (request.Paths.empty()) return false;
  auto reply = std::make_shared<TPieceReply>();
  FReplies.Acquire(kBatchReplyCap, nullptr);
  reply->Lease = TBudgetLease(&FReplies, kBatchReplyCap);
  try {
    CheckSyncCall((*FSource).QueryData(BatchRequestName(request), reply->Reply));
  } catch (const EAbort&) {
    throw;
  } catch (const Exception&) {
    FBroken = true;
    return false;
  }
  if (!IsByteArray(reply->Reply) ||
      !ParseBatchReply(ByteArrayBytes(reply->Reply), request.Paths.size(), FEntries)) {
    FEntries.clear();
    FBroken = true;
    return false;
  }
  FReply = std::move(reply);
  return true;
}

}  // namespace orvex
