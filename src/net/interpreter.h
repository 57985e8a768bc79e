#pragma once
// TDataBlockInterpreter: turns calls on remote objects into request blocks
// and their replies into results (client side), and answers the requests of
// the peer against a table of local objects (serving side). It never touches
// a socket: finished blocks go to its sender (ISendDataBlock).
//
// One thread at a time; no locks. Proxies (TDataDispatch) made by this
// interpreter may outlive it: they then send nothing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/dispatch.h"
#include "com/guid.h"
#include "com/variant.h"
#include "net/data_block.h"
#include "net/send_data_block.h"

namespace orvex {

class TDataDispatch;

// Messages of the protocol layer (each written once, here).
std::string BadVariantTypeText(std::uint32_t TypeWord);  // "...: 000D"
std::string InvalidActionText(std::uint32_t Action);     // "...: 51"
std::string ObjectNotAvailableText(std::string_view ClassText);

class TDataBlockInterpreter {
 public:
  // RegValueName: the class flag that marks a class as available through
  // this connection ("Sockets" for a socket connection); empty allows every
  // registered class.
  TDataBlockInterpreter(ISendDataBlockPtr Sender, std::string RegValueName);
  virtual ~TDataBlockInterpreter();
  TDataBlockInterpreter(const TDataBlockInterpreter&) = delete;
  TDataBlockInterpreter& operator=(const TDataBlockInterpreter&) = delete;

  // --- Client requests. Each raises the peer's text as Exception for an
  // error reply, EInterpreterError for a malformed reply, and
  // ESocketConnectionError when the sender returns no reply.

  // 0xDA04: creates an object of ClassName (braced class id or program
  // identifier) at the peer; returns its proxy (VT_DISPATCH) or whatever
  // else the reply holds.
  Variant RequestCreateObject(std::string_view ClassName);
  // 0xDA05: tells the peer to drop object Index; does not wait.
  void RequestFreeObject(std::int32_t Index);
  // 0xDA03 for exactly one name; E_NOTIMPL without sending for any other
  // count. DispIDs receives the id when the status is S_OK.
  HRESULT RequestIdsOfNames(std::int32_t Index, const std::vector<std::string>& Names,
                            std::vector<TDispID>& DispIDs);
  // 0xDA02: invokes DispID of object Index. By-reference arguments get their
  // values after the call; VarResult (when given) the result; ExcepInfo
  // (when given) the peer's status code and description for
  // DISP_E_EXCEPTION. Returns the peer's status.
  HRESULT RequestInvoke(std::int32_t Index, TDispID DispID, std::uint16_t Flags, TDispParams& Params,
                        Variant* VarResult, TExcepInfo* ExcepInfo);
  // 0xDA12: the peer's application servers: Null or an array of texts.
  Variant RequestServerList();

  // --- Serving side.

  // Acts on an incoming request and sends its reply through the sender
  // (free-object requests get none). An error reply (action 1) raises its
  // text as Exception and answers nothing. A request that fails with an
  // Exception is answered with an error reply carrying its message; other
  // exceptions pass on.
  void Interpret(const IDataBlockPtr& Data);

  // Proxy registry: each proxy registers once and unregisters when it goes.
  void AddProxy(TDataDispatch* Proxy);
  void RemoveProxy(TDataDispatch* Proxy);

  // --- The value codec (data_block_format.h, docs/protocol.md).

  // Appends the encoding of Value. An object reference is stored in the
  // object table and travels as its index. Throws EInterpreterError for a
  // value that cannot be encoded (VT_UNKNOWN, a by-reference VT_DISPATCH, a
  // plain VT_VARIANT, a base type above 17, text that is not UTF-8).
  void EncodeValue(IDataBlock& Data, const Variant& Value);
  // Takes one encoded value. IsByRef / IsVarByRef tell whether the type word
  // had VT_BYREF / was exactly VT_BYREF; the result is never by reference.
  // An object reference becomes a TDataDispatch bound to this interpreter.
  // Throws EInterpreterError for a truncated or malformed value, naming the
  // problem; allocates no more than the payload can justify.
  Variant DecodeValue(IDataBlock& Data, bool& IsByRef, bool& IsVarByRef);
  Variant DecodeValue(IDataBlock& Data);

  // The object table (empty, or an array of variants [0 .. high]).
  const Variant& Objects() const { return FObjects; }
  const ISendDataBlockPtr& Sender() const { return FSender; }

 protected:
  // Hooks of the serving side.
  virtual Variant CreateByClassId(const TGUID& ClassID);
  virtual Variant CreateByName(std::string_view ClassName);
  virtual std::int32_t StoreObject(const Variant& Value);
  virtual IDispatchPtr LookupObject(std::int32_t Index);
  virtual void ReleaseLookup(std::int32_t Index, const IDispatchPtr& Obj);
  virtual void DropObject(std::int32_t Index);
  virtual bool CanCreate(const TGUID& ClassID);
  virtual bool CustomAction(std::uint32_t Action, const IDataBlockPtr& Data);

 private:
  friend class TValueEncoder;
  friend class TValueDecoder;

  IDataBlockPtr DeliverAndCheck(const IDataBlockPtr& Data);
  void AnswerCreateObject(const IDataBlockPtr& Data);
  void AnswerIdsOfNames(const IDataBlockPtr& Data);
  void AnswerInvoke(const IDataBlockPtr& Data);
  void AnswerFreeObject(const IDataBlockPtr& Data);
  void AnswerServerList(const IDataBlockPtr& Data, std::uint32_t ReplyTag,
                        const std::vector<std::string>& Names);

  std::vector<TDataDispatch*> FProxies;
  Variant FObjects;
  ISendDataBlockPtr FSender;
  std::string FRegValueName;
};

// The write-back of a by-reference argument: Dest takes the value V that
// came back from the peer (see the .cpp for the rules by kind).
void CopyByRef(const Variant& V, Variant& Dest);

// Program identifiers of the registered classes with flag ValueName set
// (every registered application server when ValueName is empty).
std::vector<std::string> ListRegisteredServers(std::string_view ValueName);

}  // namespace orvex
