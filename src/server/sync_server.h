#pragma once
// TSyncServer: the sync server object that a client creates through the
// socket protocol and calls by dispatch id:
//
//   1 ExchangeSettings(settings text) -> the catalogue's settings text, or
//     "" for a catalogue the server does not publish; the object remembers
//     the catalogue named by "master" and the list kind of "list"
//   2 GetData("") -> the catalogue's list as bytes, in the client's kind
//     GetData(relative path) -> the file's bytes, or Null when the catalogue
//     publishes no such file (refusals are logged)
//   4 QueryData(name) -> the extensions of sync/wire_extensions.h: a piece
//     of a published file (the same checks as GetData), the files' modes
//   3 PutData, and QueryData with any other name -> a "not supported"
//     dispatch exception
//
// The settings answer carries the announcement of the extensions as one
// extra line.
//
// Failures are dispatch exceptions whose description reaches the user.
// Each connection makes its own objects; one object is used by one
// connection thread at a time, and all of them share the catalogues.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "com/class_registry.h"
#include "com/dispatch.h"
#include "server/catalogue.h"
#include "server/refusal_log.h"
#include "sync/wire_extensions.h"
#include "util/byte_budget.h"

namespace orvex {

// The class id under which TSyncServer is registered for socket use.
extern const TGUID kSyncServerClassId;  // {45A879B4-80B3-469B-9E07-FF1C56FF9803}

// What every sync server object of one server shares.
struct TServerContext {
  explicit TServerContext(std::int64_t MemoryBytes = std::int64_t(1) << 30) : Budget(MemoryBytes) {}
  // Replaced as a whole by a reload, under CataloguesLock; the host's own
  // thread, the only one that replaces it, reads it without the lock.
  std::vector<TCataloguePtr> Catalogues;
  mutable std::mutex CataloguesLock;
  TByteBudget Budget;
  TRefusalLog Refusals;
  const TEvent* Stop = nullptr;
  // Set when the server speaks only TLS.
  TTlsContextPtr Tls;

  // The catalogue named Name (trimmed, without regard to case); empty when none.
  TCataloguePtr Find(std::string_view Name) const;
};

// What the connection thread tells the objects it calls about the request
// at hand: who asks (for the log) and where a file's memory lease is kept
// until the reply has been sent.
struct TRequestContext {
  std::string Peer;
  TBudgetLease Lease;
  // What the connection has done so far, for its closing log line.
  std::string Catalogue;
  std::int64_t FilesServed = 0;
  std::int64_t BytesServed = 0;
  // The context of the calling thread's request; nullptr outside one.
  static TRequestContext*& Current();
};

// The largest file that fits into one reply block with its value header.
inline constexpr std::int64_t kMaxServedFileSize = 0x7FFFFFFF - 8 - 64;

class TSyncServer : public IDispatch {
 public:
  explicit TSyncServer(std::shared_ptr<TServerContext> Context);

  HRESULT GetIDsOfNames(const TGUID& IID, const std::vector<std::string>& Names, std::uint32_t Locale,
                        std::vector<TDispID>& DispIDs) override;
  HRESULT Invoke(TDispID DispID, const TGUID& IID, std::uint32_t Locale, std::uint16_t Flags,
                 TDispParams& Params, Variant* VarResult, TExcepInfo* ExcepInfo, unsigned* ArgErr) override;

  // The operations behind the dispatch ids; they throw Exception.
  std::string ExchangeSettings(const std::string& Settings);
  Variant GetData(const std::string& Name);
  Variant QueryData(const std::string& Name);

 private:
  // The published file Name opened for reading; an invalid handle when it
  // is refused (logged). Throws when it cannot be read. Root: as for
  // TCatalogue::OpenServedFile.
  TFileHandle OpenPublished(const std::string& Name, const TFileHandle& Root);
  // The content of the opened file File (closed afterwards) as a byte array.
  Variant ReadServedFile(TFileHandle& File, const std::string& Name);
  // A piece of the published file of Range, headed by the file's facts;
  // Null when it is refused.
  Variant ReadRange(const TRangeRequest& Range);
  // The first pieces of the files of Batch, in order, as far as its cap
  // allows; each file under the rules of a ranged read.
  Variant ReadBatch(const TBatchRequest& Batch);
  // Takes Count bytes of the memory budget for the request at hand, until
  // its reply has been sent.
  void LeaseBytes(std::int64_t Count);
  // Reads up to Count bytes of File at its position into Data; the count
  // read (short at the end of the file). Throws when reading fails.
  std::int64_t ReadFully(TFileHandle& File, std::uint8_t* Data, std::int64_t Count, const std::string& Name);
  // Counts bytes served to the request's connection (a file's first bytes
  // with NewFile, for its count of files).
  void CountServed(std::int64_t Bytes, bool NewFile);
  // Logs that the file Name was refused (at most once a second per peer).
  void LogRefusal(const std::string& Name, const std::string& Reason);

  std::shared_ptr<TServerContext> FContext;
  TCataloguePtr FCatalogue;
  TListKind FKind = lkCSV;
};

// Registers TSyncServer under kSyncServerClassId with the "Sockets" flag,
// its objects sharing Context, for the lifetime of the result.
std::unique_ptr<TScopedClassRegistration> RegisterSyncServer(const std::shared_ptr<TServerContext>& Context);

}  // namespace orvex
