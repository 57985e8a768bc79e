// Fuzzes the sync server object behind the serving interpreter: any block is
// answered or refused, and no name reaches a file outside the catalogue.
// The object (index 0) has chosen the catalogue before each input, so
// GetData requests meet the real path checks.

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/exceptions.h"
#include "com/byte_array.h"
#include "net/data_block.h"
#include "net/interpreter.h"
#include "server/catalogue.h"
#include "server/sync_server.h"

namespace {

using namespace orvex;

// Remembers every reply, so that a served file can be checked.
class TCollect : public ISendDataBlock {
 public:
  IDataBlockPtr Deliver(const IDataBlockPtr& Data, bool) override {
    Last = Data;
    return nullptr;
  }
  IDataBlockPtr Last;
};

std::filesystem::path gRoot;

void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(gRoot, ignored);
}

std::shared_ptr<TServerContext> MakeContext() {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/orvex-fuzz-server.XXXXXX";
  fs::path root = gRoot = mkdtemp(pattern);
  std::atexit(RemoveRoot);
  fs::create_directories(root / "cat/sub");
  std::ofstream(root / "cat/a.txt") << "inside";
  std::ofstream(root / "cat/sub/b.txt") << "inside too";
  std::ofstream(root / "secret.txt") << "SECRET";
  fs::create_symlink(root / "secret.txt", root / "cat/link.txt");
  TCatalogueConfig config;
  config.Name = "Cat";
  config.Dir = (root / "cat").string();
  config.Settings.Add("list=cat.md5");
  auto context = std::make_shared<TServerContext>();
  context->Catalogues.push_back(std::make_shared<TCatalogue>(config, ""));
  context->Catalogues.back()->Refresh(nullptr);
  return context;
}

void Invoke(TDataBlockInterpreter& Server, TDispID Id, const std::string& Text) {
  auto block = std::make_shared<TDataBlock>();
  for (std::int32_t v : {0, Id, 1}) Server.EncodeValue(*block, Variant(v));
  Server.EncodeValue(*block, Variant(true));
  Server.EncodeValue(*block, Variant(std::int32_t(1)));
  Server.EncodeValue(*block, Variant(std::int32_t(0)));
  Server.EncodeValue(*block, Variant(Text));
  block->SetTag(CallMarker | acInvoke);
  Server.Interpret(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  static std::shared_ptr<TServerContext> context = MakeContext();
  static auto registration = RegisterSyncServer(context);
  if (Size > INT_MAX) return 0;
  auto sender = std::make_shared<TCollect>();
  TDataBlockInterpreter server(sender, "Sockets");
  auto create = std::make_shared<TDataBlock>();
  server.EncodeValue(*create, Variant(GUIDToString(kSyncServerClassId)));
  create->SetTag(CallMarker | acCreateObject);
  server.Interpret(create);
  Invoke(server, 1, "master=Cat\r\nlist=x.md5\r\n");

  auto block = std::make_shared<TDataBlock>();
  try {
    block->LoadFrom(Data, static_cast<int>(Size), false);
    server.Interpret(block);
  } catch (const Exception&) {
    return 0;
  }
  // No reply may carry the bytes of the file outside the catalogue (a
  // request that holds them itself may get them echoed in its by-ref values).
  std::string_view request(reinterpret_cast<const char*>(Data), Size);
  if (sender->Last && request.find("SECRET") == std::string_view::npos) {
    const std::uint8_t* raw = sender->Last->RawBuffer();
    std::string reply(reinterpret_cast<const char*>(raw), 8 + sender->Last->PayloadSize());
    if (reply.find("SECRET") != std::string::npos) std::abort();
  }
  return 0;
}
