#pragma once
// TServSync: the sync job whose master is a catalogue of a sync server. It
// keeps everything of THashSync about the target, the descriptor, the
// comparison and the apply loop, and replaces the three places where the
// master is touched: its settings come from the server (PrepareSource), its
// list comes from the server on every run (GetFileList for FMasterDir), and
// files are downloaded instead of copied (ApplyOperation, FetchFile).
//
// FMasterDir is the catalogue name + "\": the prefix of master paths in
// messages and the key that tells the master's list request from the
// target's, never a local path. The job reaches the server only through its
// sync source (FSource), set by the front end; the source's failures arrive
// as exceptions with the server's or the transport's text. With a server
// that offers parallel downloads (and a source factory from the front end)
// the downloads of one run go over up to "connections" connections at once,
// on the apply pool's workers (with the batch extension each worker
// carries a batch of downloads whose first pieces come with one request);
// results are still reported in list order on the job's thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "sync/hash_sync.h"
#include "sync/serv_batch.h"
#include "sync/source_pool.h"
#include "sync/sync_source.h"
#include "sync/wire_extensions.h"
#include "util/byte_budget.h"

namespace orvex {

class TServSync : public THashSync {
 public:
  explicit TServSync(ISyncFrontPtr Front = nullptr);

  // The job's server interface; the front end sets it after construction
  // and clears it when the "server" setting changes. Assign does not carry
  // it over.
  const ISyncSourcePtr& Source() const { return FSource; }
  void SetSource(ISyncSourcePtr Value);
  // How the job opens more connections to the same server (with the same
  // TLS settings); without one it keeps its one source.
  void SetSourceFactory(TSourceFactory Value) { FSourceFactory = std::move(Value); }

  // Throws "Не задан интерфейс подключения к серверу" without a source.
  void CheckSource() const;

  // The extensions the server announced and this run uses (none with the
  // local setting extensions=0); known after PrepareSource.
  const TWireExtensions& Extensions() const { return FExtensions; }

  // The master's list (Dir equal to FMasterDir) from the server; anything
  // else as THashSync. Throws the empty-list text when the server has none.
  std::string GetFileList(bool Rebuild, const std::string& Dir) override;
  // FMasterDir, FTargetDir, and the server's settings for the catalogue,
  // merged when their priority is higher. Throws when the server does not
  // know the catalogue.
  void PrepareSource() override;
  // Also closes the connections opened for the run's downloads.
  void FreeLists() override;
  // Downloads for an add or a change, deletes as THashSync.
  bool ApplyOperation(const std::string& RelPath, int Code) override;
  // The connections the run may use at once: "connections" with a server
  // that offers parallel downloads, else 1.
  int ParallelOperations() const override;
  // With the batch extension kBatchFiles downloads, whose first pieces come
  // with one request; else 1: a download waits on the server, not on the
  // directory, so each one takes a worker (and a connection) of its own.
  std::size_t TransferBatchSize() const override;
  std::size_t EntriesPerWorker() const override;
  // A batch of downloads may span directories: it waits on the server.
  bool BatchesKeepToOneDirectory() const override { return false; }
  // With the batch extension a TServedBatch on one of the run's connections.
  std::unique_ptr<TTransferBatch> BeginTransferBatch(
      const std::vector<std::pair<std::string, int>>& Entries) override;
  // A download on the batch's connection, or on one of the run's.
  TTransferResult TransferConcurrently(const std::string& RelPath, int Code, TTransferBatch* Batch) override;
  // Nothing: a download does its own policy-2 backup.
  void CompleteTransfer(const std::string& RelPath, int Code, TTransferResult& Result) override;
  bool CompletesFailedTransfers() const override { return false; }

 protected:
  // The download step: fetches RelPath (whole, or with the ranges
  // extension its first piece) before the target is touched, then writes it
  // into a temporary file beside Target that is moved into place, so a file
  // the server lacks or a failed download leaves Target as it was. With a
  // CSV list the file gets the list's modification time; with the modes
  // extension the master's permission bits. Line gets the result line; on
  // failure ErrorText (or ErrorCode, an errno value) says why. Batch, when
  // given, holds the first piece (From is its connection).
  bool FetchFile(ISyncSource& From, const std::string& Source, const std::string& Target,
                 const std::string& RelPath, bool Changed, std::string& Line, int& ErrorCode,
                 std::string& ErrorText, TServedBatch* Batch = nullptr);

  ISyncSourcePtr FSource;

 private:
  // Writes the content into the opened temporary file; 0, or an errno value
  // (EIO with ErrorText set when the failure has a text of its own).
  using TWriteContent = std::function<int(const TFileHandle& File, std::string& ErrorText)>;
  // Writes the content into place at Target; 0 or the errno value of the
  // step that failed (ErrorText as Write leaves it).
  int WriteTarget(const std::string& Target, const std::string& RelPath, bool Changed, std::string& Line,
                  const TWriteContent& Write, std::string& ErrorText);
  // The permission bits WriteTarget gives the file: the master's with the
  // modes extension; otherwise a changed file keeps its own (Old, when it
  // is a regular file), and a new one gets the default (false).
  bool NewFileMode(const std::string& RelPath, bool Exists, const TFileInfo& Old, std::uint32_t& Mode) const;

  TSourceFactory FSourceFactory;
  // The run's connections (FSource first), from PrepareSource to FreeLists.
  std::unique_ptr<TSourcePool> FPool;
  // The pieces the run's downloads have in flight, and the batch replies.
  TByteBudget FPieceBudget;
  TByteBudget FBatchBudget;
  TWireExtensions FExtensions;
  // With the modes extension: asks for the master's modes once a run, at
  // its first download (a run with nothing to download never asks). Throws
  // the call's failure; the next download asks again.
  void EnsureModes(ISyncSource& From);

  // Relative path -> the master's permission bits (modes extension); filled
  // under FModesLock, read after EnsureModes.
  std::unordered_map<std::string, std::uint32_t> FModes;
  std::mutex FModesLock;
  bool FModesKnown = false;
};

}  // namespace orvex
