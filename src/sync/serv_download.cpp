#include "sync/serv_download.h"

#include <cerrno>

#include "base/exceptions.h"
#include "base/format.h"
#include "com/byte_array.h"
#include "sync/sync_texts.h"

namespace orvex {

std::span<const std::uint8_t> TServedPiece::Bytes() const {
  if (!Found) return {};
  return ByteArrayBytes(Reply).subspan(DataOffset);
}

TServedPiece FetchPiece(ISyncSource& Source, const std::string& RelPath, const std::string& Shown,
                        std::int64_t Offset, std::int64_t Length, TByteBudget* Budget) {
  TServedPiece piece;
  if (Budget) {
    Budget->Acquire(Length, nullptr);
    piece.Lease = TBudgetLease(Budget, Length);
  }
  CheckSyncCall(Source.QueryData(RangeRequestName({Offset, Length, RelPath}), piece.Reply));
  if (piece.Reply.IsNull()) return piece;
  std::span<const std::uint8_t> bytes;
  if (!IsByteArray(piece.Reply) || !ParsePiece(ByteArrayBytes(piece.Reply), piece.Facts, bytes) ||
      static_cast<std::int64_t>(bytes.size()) > Length)
    throw Exception(Format(kErrBadPiece, {Shown}));
  piece.Found = true;
  piece.DataOffset = ByteArrayBytes(piece.Reply).size() - bytes.size();
  return piece;
}

int WriteServedFile(ISyncSource& Source, const std::string& RelPath, const std::string& Shown,
                    TServedPiece& First, const TFileHandle& File, TByteBudget* Budget,
                    std::string& ErrorText) {
  std::span<const std::uint8_t> bytes = First.Bytes();
  TServedPiece next;  // holds the bytes of every piece after the first
  std::int64_t done = 0;
  for (;;) {
    if (!WriteAll(File.Get(), bytes.data(), bytes.size())) return LastOSError();
    done += static_cast<std::int64_t>(bytes.size());
    if (done >= First.Facts.Size) break;
    // Written: neither memory nor the budget holds a piece while the next
    // one comes.
    First.Reply.Clear();
    First.Lease.Reset();
    next = TServedPiece();
    try {
      next = FetchPiece(Source, RelPath, Shown, done, kClientPieceSize, Budget);
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& e) {
      ErrorText = e.Message();
      return EIO;
    }
    // Gone, grown, shrunk or rewritten since the first piece: the pieces
    // would not make one version of the file.
    if (!next.Found || !(next.Facts == First.Facts) || next.Bytes().empty()) {
      ErrorText = Format(kErrChangedOnServer, {Shown});
      return EIO;
    }
    bytes = next.Bytes();
  }
  if (done != First.Facts.Size) {
    ErrorText = Format(kErrChangedOnServer, {Shown});
    return EIO;
  }
  return 0;
}

}  // namespace orvex
