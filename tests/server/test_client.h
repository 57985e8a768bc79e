#pragma once
// A small protocol client for the server's tests: the real interpreter over
// a TCP socket, with every wait bounded so that no test can hang.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "com/dispatch.h"
#include "net/data_block_format.h"
#include "net/interpreter.h"
#include "platform/socket.h"
#include "server/server_host.h"
#include "server/sync_server.h"
#include "support/temp_dir.h"

namespace orvex::test {

class TestClient : public ISendDataBlock {
 public:
  TestClient(const std::string& Host, int Port) {
    FSocket.Connect(Host, Port);
    FInterpreter = std::make_unique<TDataBlockInterpreter>(
        ISendDataBlockPtr(static_cast<ISendDataBlock*>(this), [](ISendDataBlock*) {}), "");
  }
  ~TestClient() override {
    FInterpreter.reset();
    FSocket.Close();
  }

  IDataBlockPtr Deliver(const IDataBlockPtr& Data, bool WaitForResult) override {
    FSocket.Send(Data->RawBuffer(), Data->HeaderSize() + Data->PayloadSize());
    if (!WaitForResult) return nullptr;
    return ReadBlock(10000);
  }

  // One block, or nullptr when the server closed the connection or sent
  // nothing within TimeoutMs.
  IDataBlockPtr ReadBlock(int TimeoutMs) {
    std::uint8_t header[8];
    if (!ReadExactly(header, 8, TimeoutMs)) return nullptr;
    std::uint32_t tag;
    std::int32_t length;
    std::memcpy(&tag, header, 4);
    std::memcpy(&length, header + 4, 4);
    IDataBlockPtr block = NewDataBlock();
    block->SetTag(tag);
    block->SetPayloadSize(length);
    if (length > 0 && !ReadExactly(block->RawBuffer() + 8, length, TimeoutMs)) return nullptr;
    return block;
  }

  bool ReadExactly(void* Data, std::size_t Count, int TimeoutMs) {
    auto* bytes = static_cast<std::uint8_t*>(Data);
    while (Count > 0) {
      if (!FSocket.WaitReadable(TimeoutMs)) return false;
      std::size_t n = FSocket.Receive(bytes, Count);
      if (n == 0) return false;
      bytes += n;
      Count -= n;
    }
    return true;
  }

  // True when the server closed the connection within TimeoutMs.
  bool ClosedByServer(int TimeoutMs) {
    if (!FSocket.WaitReadable(TimeoutMs)) return false;
    std::uint8_t byte;
    try {
      return FSocket.Receive(&byte, 1) == 0;
    } catch (const std::exception&) {
      return true;  // reset
    }
  }

  IDispatchPtr CreateSyncServer() {
    Variant object = FInterpreter->RequestCreateObject(GUIDToString(kSyncServerClassId));
    EXPECT_EQ(object.VType(), VT_DISPATCH);
    return object.AsDispatch();
  }

  TDataBlockInterpreter& Interpreter() { return *FInterpreter; }
  TClientSocket& Socket() { return FSocket; }

 private:
  TClientSocket FSocket;
  std::unique_ptr<TDataBlockInterpreter> FInterpreter;
};

// A server host on 127.0.0.1 and a free port, serving on its own thread
// until the fixture goes.
class RunningHost {
 public:
  explicit RunningHost(TServerConfig Config) {
    Config.Bind = "127.0.0.1";
    Config.Port = 0;
    FHost = std::make_unique<TServerHost>(std::move(Config), FStop);
    FHost->Open();
    FThread = std::thread([this] { FHost->Serve(2000); });
  }
  ~RunningHost() { Stop(); }
  void Stop() {
    FStop.Set();
    if (FThread.joinable()) FThread.join();
  }
  int Port() const { return FHost->Port(); }
  TServerHost& Host() { return *FHost; }

 private:
  TEvent FStop;
  std::unique_ptr<TServerHost> FHost;
  std::thread FThread;
};

}  // namespace orvex::test
