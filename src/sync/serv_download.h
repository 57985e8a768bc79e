#pragma once
// Ranged downloads from a sync server that offers the ranges extension: a
// file comes in pieces written straight into the target's temporary file,
// so neither end holds more than a piece of it, whatever the file's size. A
// file that changes on the server during its download (its size or time
// differ between pieces, or it ends early) fails with its own text.
// Plain functions; each call uses the one source it is given.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "com/variant.h"
#include "platform/file_system.h"
#include "sync/sync_source.h"
#include "sync/wire_extensions.h"
#include "util/byte_budget.h"

namespace orvex {

// The piece sizes the client asks for: the first piece of a file (most
// files end in it), and every further one: large enough that round trips
// do not count, small enough that the pieces in flight stay far below the
// memory bound.
inline constexpr std::int64_t kFirstPieceSize = std::int64_t(64) << 10;
inline constexpr std::int64_t kClientPieceSize = std::int64_t(4) << 20;
static_assert(kFirstPieceSize <= kClientPieceSize && kClientPieceSize <= kMaxPieceSize);
// The piece bytes a client has asked for and not yet written, at most (each
// takes about twice its size while its reply is decoded).
inline constexpr std::int64_t kClientPieceBudget = std::int64_t(32) << 20;
// The downloads a client keeps in flight over all its connections: as many
// first pieces as the budget holds, so that over a slow link round trips
// stop counting while the memory bound stays.
inline constexpr int kClientRequestWindow = static_cast<int>(kClientPieceBudget / kFirstPieceSize);

// A reply that holds piece bytes, with its share of the client's budget;
// the pieces of a batch share one.
struct TPieceReply {
  Variant Reply;
  TBudgetLease Lease;
};

struct TServedPiece {
  bool Found = false;  // false: the server has no such file (Null)
  TPieceFacts Facts;
  std::shared_ptr<TPieceReply> Reply;  // what holds the bytes
  std::span<const std::uint8_t> Data;  // inside Reply
  std::span<const std::uint8_t> Bytes() const { return Found ? Data : std::span<const std::uint8_t>(); }
};

// One ranged read of at most Length bytes of RelPath from Offset, leased
// from Budget (when given) before it is asked for. Throws the server's or
// the transport's text (EAbort for a cancel), and kErrBadPiece naming Shown
// for a reply of another form.
TServedPiece FetchPiece(ISyncSource& Source, const std::string& RelPath, const std::string& Shown,
                        std::int64_t Offset, std::int64_t Length, TByteBudget* Budget);

// Pieces of one file asked for ahead of the one being written, when the
// budget has room.
inline constexpr std::size_t kPiecesAhead = 2;

// Writes First (the piece at offset 0) into File, then fetches and writes
// the rest of the file through Source, in order, with up to kPiecesAhead
// pieces in flight. 0; the errno value of a failed
// write; or EIO with ErrorText (a failed call, the file changed on the
// server). Shown is the file's name in texts. EAbort passes.
int WriteServedFile(ISyncSource& Source, const std::string& RelPath, const std::string& Shown,
                    TServedPiece& First, const TFileHandle& File, TByteBudget* Budget,
                    std::string& ErrorText);

}  // namespace orvex
