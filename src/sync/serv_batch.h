#pragma once
// TServedBatch: the first pieces of a run of files, fetched with batch
// requests (the batch extension) on one connection and handed out in the
// files' order, so one worker carries many downloads with one round trip.
// A reply covers as many of the files as its cap allows; the first piece
// of a file it does not cover is asked for with the files after it. A file
// the server did not read in the batch, or one a batch request cannot name,
// is fetched by a ranged read of its own, which gives its failure the text
// of a single download; so does every file after a batch call that failed.
//
// Threads: one worker uses it; the budgets are shared.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sync/hash_sync.h"
#include "sync/serv_download.h"
#include "sync/source_pool.h"
#include "sync/wire_extensions.h"
#include "util/byte_budget.h"

namespace orvex {

// The most consecutive downloads one worker carries as a batch.
inline constexpr std::size_t kBatchFiles = 128;
// The file bytes of one batch reply, at most, and the path bytes of one
// batch request: the requests in flight on a connection (kBatchDepth of
// them) stay below a socket's receive buffer, so a sender never blocks
// holding the connection while the server waits for its replies to be
// read (over TLS the reader needs the same lock).
inline constexpr std::int64_t kBatchReplyCap = std::int64_t(1) << 20;
inline constexpr std::size_t kBatchRequestBytes = std::size_t(8) << 10;
// The batch replies a client holds at once, at most: a budget of its own,
// since a worker holding a reply may wait for room for further pieces.
inline constexpr std::int64_t kClientBatchBudget = std::int64_t(32) << 20;
// Batch requests one connection carries at once.
inline constexpr int kBatchDepth = 8;

class TServedBatch : public THashSync::TTransferBatch {
 public:
  // Paths: the batch's files (relative, as the list names them) in order.
  // Replies: the budget batch replies lease from; Pieces: the one ranged
  // reads lease from.
  TServedBatch(TSourcePool::TLease Source, std::vector<std::string> Paths, TByteBudget& Replies,
               TByteBudget& Pieces);

  // The connection the batch's files are fetched on.
  ISyncSource& Source() const { return *FSource; }

  // The first piece of RelPath, one of the batch's files not handed out
  // yet. Shown names it in texts. Throws what FetchPiece throws, and
  // kErrBadPiece for a batch reply's piece longer than asked.
  TServedPiece FirstPiece(const std::string& RelPath, const std::string& Shown);

 private:
  // Asks for the first pieces of the files from FPaths[Index] on; false
  // when the call failed or its reply had another form.
  bool FetchFrom(std::size_t Index);

  TSourcePool::TLease FSource;
  std::vector<std::string> FPaths;
  TByteBudget& FReplies;
  TByteBudget& FPieces;
  std::shared_ptr<TPieceReply> FReply;  // the last batch reply
  std::vector<TBatchEntry> FEntries;    // its files: FPaths[FFrom] on
  std::size_t FFrom = 0;
  std::size_t FNext = 0;  // the first of FPaths not handed out
  bool FBroken = false;   // a batch call failed: the rest go by ranges
};

}  // namespace orvex
