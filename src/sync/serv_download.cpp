#include "sync/serv_download.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>

#include "base/exceptions.h"
#include "base/format.h"
#include "com/byte_array.h"
#include "sync/sync_texts.h"

namespace orvex {

TServedPiece FetchPiece(ISyncSource& Source, const std::string& RelPath, const std::string& Shown,
                        std::int64_t Offset, std::int64_t Length, TByteBudget* Budget) {
  TServedPiece piece;
  piece.Reply = std::make_shared<TPieceReply>();
  if (Budget) {
    Budget->Acquire(Length, nullptr);
    piece.Reply->Lease = TBudgetLease(Budget, Length);
  }
  Variant& reply = piece.Reply->Reply;
  CheckSyncCall(Source.QueryData(RangeRequestName({Offset, Length, RelPath}), reply));
  if (reply.IsNull()) return piece;
  if (!IsByteArray(reply) || !ParsePiece(ByteArrayBytes(reply), piece.Facts, piece.Data) ||
      static_cast<std::int64_t>(piece.Data.size()) > Length)
    throw Exception(Format(kErrBadPiece, {Shown}));
  piece.Found = true;
  return piece;
}

int WriteServedFile(ISyncSource& Source, const std::string& RelPath, const std::string& Shown,
                    TServedPiece& First, const TFileHandle& File, TByteBudget* Budget,
                    std::string& ErrorText) {
  const TPieceFacts facts = First.Facts;
  const std::int64_t size = facts.Size;
  std::int64_t asked = static_cast<std::int64_t>(First.Bytes().size());  // where the next piece starts
  struct TAhead {
    std::int64_t Length;
    std::future<TServedPiece> Piece;
  };
  // On an early return its futures wait for the calls in flight.
  std::deque<TAhead> ahead;
  // Asks for the next piece on a thread of its own. Without Wait only when
  // the budget has room now: a download that waited for room while holding
  // pieces could starve the others.
  auto askNext = [&](bool Wait) {
    // What is left of the file may be less than a piece.
    const std::int64_t length = std::min(kClientPieceSize, size - asked);
    TBudgetLease lease;
    if (Budget) {
      if (Wait)
        Budget->Acquire(length, nullptr);
      else if (!Budget->TryAcquire(length))
        return false;
      lease = TBudgetLease(Budget, length);
    }
    ahead.push_back({length, std::async(std::launch::async, [&Source, &RelPath, &Shown, offset = asked,
                                                             lease = std::move(lease)]() mutable {
                       TServedPiece piece =
                           FetchPiece(Source, RelPath, Shown, offset, kClientPieceSize, nullptr);
                       piece.Reply->Lease = std::move(lease);
                       return piece;
                     })});
    asked += length;
    return true;
  };
  std::span<const std::uint8_t> bytes = First.Bytes();
  TServedPiece next;  // holds the bytes of every piece after the first
  std::int64_t done = 0;
  for (;;) {
    // The server reads and sends the next pieces while this one is written.
    while (asked < size && ahead.size() < kPiecesAhead && askNext(false)) {
    }
    if (!WriteAll(File.Get(), bytes.data(), bytes.size())) return LastOSError();
    done += static_cast<std::int64_t>(bytes.size());
    if (done >= size) break;
    // Written: neither memory nor the budget holds it while the next comes.
    First = TServedPiece();
    next = TServedPiece();
    if (ahead.empty()) askNext(true);  // holding no piece now, it may wait for room
    const std::int64_t expected = ahead.front().Length;
    try {
      next = ahead.front().Piece.get();
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& e) {
      ErrorText = e.Message();
      return EIO;
    }
    ahead.pop_front();
    // Gone, grown, shrunk or rewritten since the first piece: the pieces
    // would not make one version of the file.
    if (!next.Found || !(next.Facts == facts) || static_cast<std::int64_t>(next.Bytes().size()) != expected) {
      ErrorText = Format(kErrChangedOnServer, {Shown});
      return EIO;
    }
    bytes = next.Bytes();
  }
  if (done != size) {
    ErrorText = Format(kErrChangedOnServer, {Shown});
    return EIO;
  }
  return 0;
}

}  // namespace orvex
