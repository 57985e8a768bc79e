/*
 * Plays the server's side of the block protocol over FakePeer connections. Serve reads a block,
 * logs it as a line, asks the override for a reply, falls back to Answer, and sends the result,
 * until the client is gone or a reply ends the connection. Answer works on state kept between
 * requests: dispatch id 1 selects the catalogue that id 2 then reads from, so a client has to send
 * id 1 first. The log is filled by the connection threads and read by the tests, under FLock.
 */
#include "support/fake_sync_peer.h"

#include <chrono>
#include <thread>

#include "com/byte_array.h"
#include "com/hresult.h"
#include "net/data_block.h"
#include "net/data_block_format.h"
#include "net/interpreter.h"
#include "util/string_list.h"

namespace orvex::test {

namespace {

const char* const kSyncServerClass = "{45A879B4-80B3-469B-9E07-FF1C56FF9803}";

std::uint32_t ReadLe32(const std::string& S, std::size_t At) {
  // Each byte passes through uint8_t because a signed char of 0xFF would otherwise spread ones
  // over the higher bits. S must hold at least At + 4 bytes.
  return static_cast<std::uint8_t>(S[At]) | static_cast<std::uint8_t>(S[At + 1]) << 8 |
         static_cast<std::uint8_t>(S[At + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(S[At + 3])) << 24;
}

}  // namespace

std::string Le32(std::uint32_t Value) {
  std::string s(4, '\0');
  // The lowest byte goes first: 0xDB01 becomes 01 DB 00 00.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((Value >> (8 * i)) & 0xFF);
  return s;
}

// -1 stands for a payload too short to hold an id, so a log line can still be made from it.
int PeerRequest::DispID() const { return Values.size() > 1 ? Values[1].AsInteger() : -1; }

std::vector<Variant> PeerRequest::CallArgs() const {
  // index, id, flags, result wanted, argument count, named count, named ids, arguments
  std::vector<Variant> args;
  if (Values.size() < 6) return args;
  // Six fixed values come first, then the ids of the named arguments. With one named argument,
  // Values[6] is its id and the arguments start at 7.
  std::size_t first = 6 + static_cast<std::size_t>(Values[5].AsInteger());
  // Arguments travel last first, so walking back from the end restores call order: with 8 values
  // and no named ids it takes Values[7], then Values[6].
  for (std::size_t i = Values.size(); i > first; --i) args.push_back(Values[i - 1]);
  return args;
}

PeerReply PeerReply::Block(std::uint32_t Tag, std::vector<Variant> Values) {
  PeerReply r;
  r.Tag = Tag;
  r.Values = std::move(Values);
  return r;
}

PeerReply PeerReply::Error(const std::string& Text) { return Block(ResultMarker | acError, {Variant(Text)}); }

PeerReply PeerReply::DispatchException(const std::string& Text, bool WantResult) {
  std::vector<Variant> values{Variant(DISP_E_EXCEPTION), Variant(E_FAIL), Variant(Text)};
  // The null fills the place of the result, which a reply has only when the caller asked for one;
  // WantResult must match the request.
  if (WantResult) values.push_back(Variant::Null());
  return Block(ResultMarker | acInvoke, std::move(values));
}

PeerReply PeerReply::Raw(std::string Bytes, bool CloseAfter) {
  PeerReply r;
  // Serve sends these bytes as they are and ignores Tag and Values, so a test can send a block
  // that is malformed or cut short.
  r.Kind = kRaw;
  r.CloseAfter = CloseAfter;
  r.Bytes = std::move(Bytes);
  return r;
}

PeerReply PeerReply::Silent() {
  PeerReply r;
  r.Kind = kSilent;
  return r;
}

PeerReply PeerReply::HangUp() {
  PeerReply r;
  r.Kind = kHangUp;
  return r;
}

// FPeer must stay the last member: a client may reach Serve before this constructor returns. Being
// last it is also destroyed first, which joins the workers while the log and the catalogues still
// exist.
FakeSyncPeer::FakeSyncPeer(std::map<std::string, Catalogue> Catalogues, TOverride Override, int Port)
    : FCatalogues(std::move(Catalogues)),
      FOverride(std::move(Override)),
      FPeer(Port, [this](PeerConnection& c) { Serve(c); }) {}

std::vector<std::string> FakeSyncPeer::Log() {
  std::lock_guard<std::mutex> guard(FLock);
  return FLog;
}

void FakeSyncPeer::Record(std::string Line) {
  std::lock_guard<std::mutex> guard(FLock);
  FLog.push_back(std::move(Line));
}

bool FakeSyncPeer::WaitForLine(const std::string& Line, int TimeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    // Searches the whole log each time, so a line recorded before the call counts too. The
    // deadline is checked after the search, which therefore runs at least once.
    for (const auto& l : Log())
      if (l == Line) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string FakeSyncPeer::Describe(const Variant& V) {
  // Binary content is logged by size alone: three bytes give "<3 bytes>".
  if (IsByteArray(V)) return "<" + std::to_string(ByteArrayBytes(V).size()) + " bytes>";
  if (V.IsNull()) return "<null>";
  return V.AsString();
}

namespace {

// The codec of the peer's side. Proxies it makes are never called.
TDataBlockInterpreter& Codec() {
  // One codec per thread, so connections served at the same time share no decoding state and need
  // no lock.
  thread_local TDataBlockInterpreter codec(nullptr, "");
  return codec;
}

}  // namespace

bool ReadPeerBlock(PeerConnection& Connection, PeerRequest& Request, int TimeoutMs) {
  std::string header;
  if (!Connection.ReadExact(header, 8, TimeoutMs)) return false;
  std::uint32_t length = ReadLe32(header, 4);
  std::string payload;
  // The limit of 2^30 stops a garbled length from causing a huge allocation and keeps the size,
  // header included, within the int that LoadFrom takes. Header and payload each get the full
  // TimeoutMs.
  if (length > (1u << 30) || !Connection.ReadExact(payload, length, TimeoutMs)) return false;
  std::string whole = header + payload;
  TDataBlock block;
  block.LoadFrom(whole.data(), static_cast<int>(whole.size()), true);
  Request.Tag = block.Tag();
  // Drops the values of an earlier block when the caller reuses its request.
  Request.Values.clear();
  while (block.Remaining() > 0) Request.Values.push_back(Codec().DecodeValue(block));
  return true;
}

bool WritePeerBlock(PeerConnection& Connection, std::uint32_t Tag, const std::vector<Variant>& Values) {
  TDataBlock out;
  for (const auto& v : Values) {
    if (v.VType() == VT_DISPATCH) {
      // An object of ours: its index in our table, which is always 0.
      std::string ref = Le32(VT_DISPATCH) + Le32(0);
      out.Append(ref.data(), static_cast<int>(ref.size()));
    } else {
      Codec().EncodeValue(out, v);
    }
  }
  out.SetTag(Tag);
  return Connection.Write(std::string(reinterpret_cast<const char*>(out.RawBuffer()),
                                      static_cast<std::size_t>(out.HeaderSize() + out.PayloadSize())));
}

void FakeSyncPeer::Serve(PeerConnection& Connection) {
  // n numbers the requests of this connection for the override; those answered with silence or raw
  // bytes count as well.
  for (int n = 0;; ++n) {
    PeerRequest request;
    if (!ReadPeerBlock(Connection, request)) {
      // Also logged when no request comes within the default timeout of ReadPeerBlock or when a
      // block is cut short.
      Record("closed");
      return;
    }
    std::string line;
    switch (ActionOf(request.Tag)) {
      case acCreateObject:
        line = "create " + Describe(request.Values.at(0));
        break;
      case acInvoke: {
        line = "invoke " + std::to_string(request.DispID());
        std::string args;
        for (const auto& a : request.CallArgs()) args += (args.empty() ? "" : "|") + Describe(a);
        // The space is added even without arguments, so such a call is logged as "invoke 3 " and a
        // test has to match it exactly.
        line += " " + args;
        break;
      }
      case acFreeObject:
        line = "free " + Describe(request.Values.at(0));
        break;
      case acGetIdsOfNames:
        line = "ids " + Describe(request.Values.at(1));
        break;
      default:
        line = "other " + std::to_string(request.Tag);
    }
    // Recorded before the reply goes out, so a client that has its answer finds the request in the
    // log.
    Record(line);

    std::optional<PeerReply> reply;
    // When the override replies, Answer does not run at all: an overridden id 1 leaves the
    // selected catalogue as it was.
    if (FOverride) reply = FOverride(request, n);
    if (!reply) reply = Answer(request);
    switch (reply->Kind) {
      case PeerReply::kSilent:
        continue;
      case PeerReply::kHangUp:
        Connection.Close();
        Record("hung up");
        return;
      case PeerReply::kRaw:
        Connection.Write(reply->Bytes);
        if (reply->CloseAfter) {
          Connection.Close();
          Record("hung up");
          return;
        }
        continue;
      case PeerReply::kValues:
        break;
    }
    // A failed write is not checked here; with the client gone, the next read fails and ends the
    // loop.
    if (reply->Tag != 0) WritePeerBlock(Connection, reply->Tag, reply->Values);  // 0: nothing to send
  }
}

PeerReply FakeSyncPeer::Answer(const PeerRequest& Request) {
  switch (ActionOf(Request.Tag)) {
    case acCreateObject:
      // The class id is compared as text, braces and letter case included.
      if (Describe(Request.Values.at(0)) != kSyncServerClass)
        return PeerReply::Error("Класс не зарегистрирован");
      return PeerReply::Block(ResultMarker | acCreateObject, {Variant(IDispatchPtr())});
    case acFreeObject:
      // Tag 0 makes Serve send nothing: releasing an object gets no reply.
      return PeerReply::Block(0, {});
    case acInvoke:
      break;
    default:
      return PeerReply::Error("Неизвестный запрос");
  }
  const bool wantResult = Request.Values.at(3).AsBool();
  std::vector<Variant> args = Request.CallArgs();
  Variant result;
  switch (Request.DispID()) {
    case 1: {
      TStringList settings;
      settings.SetText(args.at(0).AsString());
      // The name is kept even if no catalogue has it. The reply is then an empty settings text,
      // and a following id 2 gets null.
      FCurrent = settings.Values("master");
      auto it = FCatalogues.find(FCurrent);
      result = Variant(it == FCatalogues.end() ? std::string() : it->second.Settings);
      break;
    }
    case 2: {
      auto it = FCatalogues.find(FCurrent);
      std::string name = args.at(0).AsString();
      if (it == FCatalogues.end()) {
        result = Variant::Null();
      } else if (name.empty()) {
        result = MakeByteArray(it->second.List);
      } else {
        auto file = it->second.Files.find(name);
        // A missing file is answered with null, while an existing file without content still goes
        // out as a byte array.
        result = file == it->second.Files.end() ? Variant::Null() : MakeByteArray(file->second);
      }
      break;
    }
    case 3:
      break;
    case 4:
      result = Variant::Null();
      break;
    default:
      return PeerReply::Block(ResultMarker | acInvoke, {Variant(DISP_E_MEMBERNOTFOUND), Variant()});
  }
  std::vector<Variant> values{Variant(S_OK)};
  // The result is sent only on request; otherwise the reply is the status alone.
  if (wantResult) values.push_back(result);
  return PeerReply::Block(ResultMarker | acInvoke, std::move(values));
}

}  // namespace orvex::test
