// The interpreter: client requests build a block, hand it to the sender and
// read the reply; the serving side decodes a request completely, acts on it,
// and reuses the block for its reply. Everything a peer sends is checked
// before it is used: indices against the object table, counts against the
// payload; a refusal becomes an error reply and the serving side goes on.

#include "net/interpreter.h"

#include <algorithm>
#include <functional>

#include "base/exceptions.h"
#include "base/format.h"
#include "com/class_registry.h"
#include "net/data_dispatch.h"
#include "net/net_texts.h"
#include "util/utf16.h"

namespace orvex {

const TGUID IID_ISendDataBlock{0x87AD1043, 0x470E, 0x11D1, {0x88, 0xD5, 0x00, 0xA0, 0x24, 0x8E, 0x50, 0x91}};

namespace {

// The initial object table is 0..10 and grows by 10 slots at a time.
constexpr std::int32_t kObjectTableFirstHigh = 10;
constexpr std::int32_t kObjectTableGrowth = 10;

// Exception texts may carry bytes that are not UTF-8 (a file name, say);
// they still have to reach the peer.
std::string ToValidUtf8(const std::string& Text) {
  // A negative length marks text that is not valid UTF-8. Each byte from 0x80 up then becomes one
  // '?', so a two-byte character turns into two of them.
  if (Utf16Length(Text) >= 0) return Text;
  std::string out;
  for (unsigned char c : Text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Counts of a request must be small enough for the bytes that remain: each
// counted entry takes at least MinBytes of them.
void CheckCount(std::int32_t Count, IDataBlock& Data, std::size_t MinBytes, std::string_view What) {
  // Dividing the bytes left cannot overflow as multiplying Count could. With 20 bytes left and
  // MinBytes 8, a count of 2 passes and 3 is refused. The sign is tested first because the cast
  // would turn a negative count into a huge one.
  if (Count < 0 || static_cast<std::size_t>(Count) > BytesLeft(Data) / MinBytes)
    throw EInterpreterError(Format(kTextBadCount, {What, Count}));
}

// Calls ReleaseLookup when a served request is done with its object.
class TLookupGuard {
 public:
  TLookupGuard(std::function<void()> Release) : FRelease(std::move(Release)) {}
  ~TLookupGuard() {
    // Destructors are noexcept by default, so an exception leaving this one would end the program.
    try {
      FRelease();
    } catch (...) {
    }
  }

 private:
  std::function<void()> FRelease;
};

}  // namespace

std::string BadVariantTypeText(std::uint32_t TypeWord) { return Format(kTextBadVariantType, {TypeWord}); }

std::string InvalidActionText(std::uint32_t Action) { return Format(kTextInvalidAction, {Action}); }

std::string ObjectNotAvailableText(std::string_view ClassText) {
  return Format(kTextObjectUnavailable, {ClassText});
}

TDataBlockInterpreter::TDataBlockInterpreter(ISendDataBlockPtr Sender, std::string RegValueName)
    : FSender(std::move(Sender)), FRegValueName(std::move(RegValueName)) {}

TDataBlockInterpreter::~TDataBlockInterpreter() {
  // Proxies that outlive the interpreter must send nothing.
  for (auto it = FProxies.rbegin(); it != FProxies.rend(); ++it) (*it)->Orphan();
  // Orphaned proxies no longer call RemoveProxy, so the list is emptied here. Orphaning comes
  // before the object table is cleared because a stored object may itself hold a proxy of this
  // interpreter, which would otherwise send a request while this destructor runs.
  FProxies.clear();
  FObjects.Clear();
  FSender.reset();
}

// --- Client side.

IDataBlockPtr TDataBlockInterpreter::DeliverAndCheck(const IDataBlockPtr& Data) {
  // Read before sending, so the comparison below does not depend on what Deliver does with the
  // block.
  std::uint32_t action = ActionOf(Data->Tag());
  IDataBlockPtr reply = FSender ? FSender->Deliver(Data, true) : nullptr;
  if (!reply) throw ESocketConnectionError(kTextNoReply);
  std::uint32_t tag = reply->Tag();
  // Interpret tests for acError ahead of its try block and throws, so control never reaches the
  // checks below with an error reply and nothing is sent back.
  if (ActionOf(tag) == acError) Interpret(reply);  // raises the peer's text
  // The reply must echo the action: request 0xDA03 is answered by 0xDB03, and 0xDB02 would be
  // refused.
  if (!IsReplyTag(tag) || ActionOf(tag) != action)
    throw EInterpreterError(Format(kTextUnexpectedReply, {tag, CallMarker | action}));
  return reply;
}

Variant TDataBlockInterpreter::RequestCreateObject(std::string_view ClassName) {
  IDataBlockPtr data = NewDataBlock();
  // Sent as text because AnswerCreateObject accepts no other type; CreateByName takes a braced
  // class id or a program identifier.
  EncodeValue(*data, Variant(ClassName));
  data->SetTag(CallMarker | acCreateObject);
  IDataBlockPtr reply = DeliverAndCheck(data);
  return DecodeValue(*reply);
}

void TDataBlockInterpreter::RequestFreeObject(std::int32_t Index) {
  if (!FSender) return;
  IDataBlockPtr data = NewDataBlock();
  EncodeValue(*data, Variant(Index));
  data->SetTag(CallMarker | acFreeObject);
  // Sent without asking for a reply, since AnswerFreeObject never gives one; DeliverAndCheck would
  // fail here.
  FSender->Deliver(data, false);
}

HRESULT TDataBlockInterpreter::RequestIdsOfNames(std::int32_t Index, const std::vector<std::string>& Names,
                                                 std::vector<TDispID>& DispIDs) {
  // The request carries one name and the reply one id, so any other count is refused before
  // anything is sent.
  if (Names.size() != 1) return E_NOTIMPL;
  IDataBlockPtr data = NewDataBlock();
  EncodeValue(*data, Variant(Index));
  EncodeValue(*data, Variant(Names[0]));
  data->SetTag(CallMarker | acGetIdsOfNames);
  IDataBlockPtr reply = DeliverAndCheck(data);
  HRESULT status = DecodeValue(*reply).AsInteger();
  // AnswerIdsOfNames adds the id only after S_OK. On any other status there is nothing more to
  // decode, and DispIDs stays as it was.
  if (status == S_OK) {
    DispIDs.resize(1);
    DispIDs[0] = DecodeValue(*reply).AsInteger();
  }
  return status;
}

HRESULT TDataBlockInterpreter::RequestInvoke(std::int32_t Index, TDispID DispID, std::uint16_t Flags,
                                             TDispParams& Params, Variant* VarResult, TExcepInfo* ExcepInfo) {
  // AnswerInvoke refuses such a request anyway; testing here saves the round trip.
  if (Params.NamedArgs.size() > Params.Args.size()) return DISP_E_BADPARAMCOUNT;
  IDataBlockPtr data = NewDataBlock();
  // The order must match the decoding in AnswerInvoke. Both counts precede what they count, so the
  // peer can check them against the bytes left before it reserves memory. A call with one plain
  // argument sends seven values: index, id, flags, result wanted, 1, 0 and the argument.
  EncodeValue(*data, Variant(Index));
  EncodeValue(*data, Variant(DispID));
  EncodeValue(*data, Variant(static_cast<std::int32_t>(Flags)));
  EncodeValue(*data, Variant(VarResult != nullptr));
  EncodeValue(*data, Variant(static_cast<std::int32_t>(Params.Args.size())));
  EncodeValue(*data, Variant(static_cast<std::int32_t>(Params.NamedArgs.size())));
  for (TDispID id : Params.NamedArgs) EncodeValue(*data, Variant(id));
  for (const Variant& arg : Params.Args) EncodeValue(*data, arg);
  data->SetTag(CallMarker | acInvoke);

  IDataBlockPtr reply = DeliverAndCheck(data);
  HRESULT status = DecodeValue(*reply).AsInteger();
  if (status == DISP_E_EXCEPTION) {
    // Both values are decoded even when ExcepInfo is null, because the by-reference values and the
    // result follow them in the block.
    HRESULT scode = DecodeValue(*reply).AsInteger();
    std::string description = DecodeValue(*reply).AsString();
    if (ExcepInfo) {
      ExcepInfo->SCode = scode;
      ExcepInfo->Description = std::move(description);
    }
  }
  // Returned values carry no position; they come in argument order, one for each by-reference
  // argument. With the first and third of three arguments by reference, two values arrive and the
  // second belongs to the third argument.
  for (Variant& arg : Params.Args) {
    if (!arg.IsByRef()) continue;
    Variant value = DecodeValue(*reply);
    // A reference to a whole Variant is unwrapped first, so CopyByRef works on the caller's
    // variable and not on the reference to it.
    Variant& dest = arg.VType() == (VT_BYREF | VT_VARIANT) ? *arg.RefTarget() : arg;
    CopyByRef(value, dest);
  }
  if (VarResult) *VarResult = DecodeValue(*reply);
  return status;
}

Variant TDataBlockInterpreter::RequestServerList() {
  IDataBlockPtr data = NewDataBlock();
  data->SetTag(CallMarker | acListAppServers);
  IDataBlockPtr reply = DeliverAndCheck(data);
  return DecodeValue(*reply);
}

// CopyByRef: the returned value V lands where the argument D points (or in D
// itself when it is no reference). Writing goes into the referenced Variant
// as a whole, so a peer that returns another type than it was sent cannot
// make us write past the caller's value.
void CopyByRef(const Variant& V, Variant& Dest) {
  Variant* target = Dest.IsByRef() ? Dest.RefTarget() : nullptr;
  if (V.IsArray()) {
    if (target) {
      *target = V;
      // Made anew after the write, because the array now in the target may be of another type than
      // the one Dest referred to.
      Dest = Variant::ByRef(*target);
    } else {
      Dest = V;
    }
    return;
  }
  switch (V.VType()) {
    case VT_EMPTY:
    case VT_NULL:
      Dest = V;
      return;
    case VT_BSTR:
      // Text goes through the reference only when the argument was a text reference. The type is
      // then unchanged, so the reference need not be rebuilt.
      if (Dest.BaseType() == VT_BSTR && target)
        *target = V;
      else
        Dest = V;
      return;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      Dest = V;
      return;
    default:
      // Numbers and the other remaining types are written through a reference if there is one,
      // which is then rebuilt to fit the new value, for example when an integer argument comes
      // back as a double.
      if (Dest.IsEmpty() || !target) {
        Dest = V;
      } else {
        *target = V;
        Dest = Variant::ByRef(*target);
      }
  }
}

// --- Serving side.

void TDataBlockInterpreter::Interpret(const IDataBlockPtr& Data) {
  std::uint32_t action = ActionOf(Data->Tag());
  // Thrown outside the try block so that it reaches Interpret's caller. Inside, it would be
  // answered with another error reply, and two peers could go on answering each other's errors.
  if (action == acError) throw Exception(DecodeValue(*Data).AsString());
  try {
    switch (action) {
      case acInvoke:
        AnswerInvoke(Data);
        break;
      case acGetIdsOfNames:
        AnswerIdsOfNames(Data);
        break;
      case acCreateObject:
        AnswerCreateObject(Data);
        break;
      case acFreeObject:
        AnswerFreeObject(Data);
        break;
      case acListServers:
        AnswerServerList(Data, ResultMarker | acListServers, ListRegisteredServers(FRegValueName));
        break;
      // Both list actions yield the same names. The tags differ because DeliverAndCheck compares
      // the reply's action with the one it asked for.
      case acListAppServers:
        AnswerServerList(Data, ResultMarker | acListAppServers,
                         TClassRegistry::Instance().ListServers(FRegValueName));
        break;
      default:
        // A subclass that returns true must have sent its own reply, as nothing is sent after
        // this. The base returns false, so unknown codes end in an error reply.
        if (!CustomAction(action, Data)) throw EInterpreterError(InvalidActionText(action));
    }
  } catch (const Exception& e) {
    // The handler may have stopped halfway through reading the request or writing the reply, so
    // the payload is emptied before the text goes in.
    Data->Reset();
    EncodeValue(*Data, Variant(ToValidUtf8(e.Message())));
    Data->SetTag(ResultMarker | acError);
    if (FSender) FSender->Deliver(Data, false);
  }
}

void TDataBlockInterpreter::AnswerCreateObject(const IDataBlockPtr& Data) {
  Variant name = DecodeValue(*Data);
  if (name.VType() != VT_BSTR) throw EInterpreterError(kTextClassNameNotText);
  if (name.Text().empty()) throw EInterpreterError(kTextClassNameEmpty);
  Variant obj = CreateByName(name.Text());
  // The same block becomes the reply. It is emptied only after creation succeeded, when the name
  // is no longer needed.
  Data->Reset();
  if (obj.VType() == VT_I4) {
    // A subclass may hand out indices of its own.
    std::int32_t index = obj.AsInteger();
    // Written by hand because EncodeValue would send the index as a plain number. Index 3 goes out
    // as the bytes 09 00 00 00 03 00 00 00.
    std::uint32_t words[2] = {VT_DISPATCH, static_cast<std::uint32_t>(index)};
    for (std::uint32_t w : words) {
      std::uint8_t b[4];
      StoreLE32(b, w);
      Data->Append(b, 4);
    }
  } else {
    EncodeValue(*Data, obj);
  }
  Data->SetTag(ResultMarker | acCreateObject);
  if (FSender) FSender->Deliver(Data, false);
}

void TDataBlockInterpreter::AnswerIdsOfNames(const IDataBlockPtr& Data) {
  std::int32_t index = DecodeValue(*Data).AsInteger();
  IDispatchPtr obj = LookupObject(index);
  HRESULT status;
  std::vector<TDispID> ids;
  {
    // The inner block ends the lookup before the reply is built, and also when decoding the name
    // or the call itself throws.
    TLookupGuard guard([&] { ReleaseLookup(index, obj); });
    std::string name = DecodeValue(*Data).AsString();
    status = obj->GetIDsOfNames(GUID_NULL, {name}, 0, ids);
  }
  Data->Reset();
  EncodeValue(*Data, Variant(status));
  // The client reads an id whenever the status is S_OK, so one is sent even if the object supplied
  // none.
  if (status == S_OK) EncodeValue(*Data, Variant(ids.empty() ? DISPID_UNKNOWN : ids[0]));
  Data->SetTag(ResultMarker | acGetIdsOfNames);
  if (FSender) FSender->Deliver(Data, false);
}

void TDataBlockInterpreter::AnswerInvoke(const IDataBlockPtr& Data) {
  std::int32_t index = DecodeValue(*Data).AsInteger();
  TDispID dispID = DecodeValue(*Data).AsInteger();
  auto flags = static_cast<std::uint16_t>(DecodeValue(*Data).AsInteger());
  bool resultWanted = DecodeValue(*Data).AsBool();
  std::int32_t argCount = DecodeValue(*Data).AsInteger();
  std::int32_t namedCount = DecodeValue(*Data).AsInteger();
  // A named id is 8 bytes on the wire, an argument at least 4.
  CheckCount(namedCount, *Data, 8, kTextNamedArguments);
  // Each count is tested on its own against the same remaining bytes: with 40 left, at most 5
  // named ids and at most 10 arguments pass. Both tests come before any vector is sized by a
  // count.
  CheckCount(argCount, *Data, 4, kTextArguments);
  // A large payload could justify millions of arguments by its bytes alone, so a fixed limit
  // applies as well.
  if (argCount > kMaxInvokeArgs)
    throw EInterpreterError(Format(kTextTooManyArguments, {argCount, kMaxInvokeArgs}));
  if (namedCount > argCount) throw EInterpreterError(kTextMoreNamedThanArguments);

  TDispParams params;
  params.NamedArgs.reserve(static_cast<std::size_t>(namedCount));
  for (std::int32_t i = 0; i < namedCount; ++i) params.NamedArgs.push_back(DecodeValue(*Data).AsInteger());
  // The owned values never move once references into them are handed out.
  std::vector<Variant> values(static_cast<std::size_t>(argCount));
  // Noted from the request, because the client expects exactly these arguments back, whatever the
  // object does to params.
  std::vector<bool> byRef(values.size());
  params.Args.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    bool isByRef = false, isVarByRef = false;
    values[i] = DecodeValue(*Data, isByRef, isVarByRef);
    byRef[i] = isByRef;
    // A plain value moves into params, leaving its slot in values unused. A reference points into
    // values, which therefore has to live until the reply is encoded.
    if (!isByRef)
      params.Args[i] = std::move(values[i]);
    else if (isVarByRef)
      params.Args[i] = Variant::ByRefVariant(values[i]);
    else
      params.Args[i] = Variant::ByRef(values[i]);
  }

  // The object is looked up only after every argument has decoded, so a malformed request never
  // reaches it.
  IDispatchPtr obj = LookupObject(index);
  // Declared after obj, which it captures by reference, so it runs while obj still exists. Here it
  // lasts to the end of the method, past the sending of the reply.
  TLookupGuard guard([&] { ReleaseLookup(index, obj); });
  Variant result;
  TExcepInfo excep;
  // The object is given a place for its result even if the client wants none; resultWanted only
  // decides whether it is encoded.
  HRESULT status = obj->Invoke(dispID, GUID_NULL, 0, flags, params, &result, &excep, nullptr);

  // Nothing more is read from the request, so its block can be reused. The reply order is the one
  // RequestInvoke decodes: status, exception details if any, by-reference values, result.
  Data->Reset();
  EncodeValue(*Data, Variant(status));
  if (status == DISP_E_EXCEPTION) {
    EncodeValue(*Data, Variant(excep.SCode));
    EncodeValue(*Data, Variant(ToValidUtf8(excep.Description)));
  }
  for (std::size_t i = 0; i < values.size(); ++i)
    if (byRef[i]) EncodeValue(*Data, params.Args[i]);
  if (resultWanted) EncodeValue(*Data, result);
  Data->SetTag(ResultMarker | acInvoke);
  if (FSender) FSender->Deliver(Data, false);
}

void TDataBlockInterpreter::AnswerFreeObject(const IDataBlockPtr& Data) {
  // Never answered, so nothing can be reported either.
  try {
    // DropObject ignores an index outside the table, and a value that fails to decode ends in the
    // catch. Letting the exception out would make Interpret send an error reply that the client is
    // not waiting for.
    DropObject(DecodeValue(*Data).AsInteger());
  } catch (...) {
  }
}

void TDataBlockInterpreter::AnswerServerList(const IDataBlockPtr& Data, std::uint32_t ReplyTag,
                                             const std::vector<std::string>& Names) {
  Variant list = Variant::Null();
  // An empty list travels as Null, which avoids an array with bounds 0 to -1. Three names give
  // bounds 0 to 2.
  if (!Names.empty()) {
    TSafeArray a(VT_BSTR, {TSafeBound{0, static_cast<std::int32_t>(Names.size()) - 1}});
    for (std::size_t i = 0; i < Names.size(); ++i) a.Items()[i] = Variant(Names[i]);
    list = Variant(std::move(a));
  }
  Data->Reset();
  EncodeValue(*Data, list);
  Data->SetTag(ReplyTag);
  if (FSender) FSender->Deliver(Data, false);
}

// --- Hooks of the serving side.

Variant TDataBlockInterpreter::CreateByClassId(const TGUID& ClassID) {
  IUnknownPtr obj = TClassRegistry::Instance().CreateObject(ClassID);
  IDispatchPtr disp = QueryInterface<IDispatch>(obj);
  // The serving side calls objects only through IDispatch, so one without it is refused now and
  // not at its first call.
  if (!disp) throw EOleSysError(Format(kTextNoCallsByNumber, {GUIDToString(ClassID)}), E_NOINTERFACE);
  return Variant(disp);
}

Variant TDataBlockInterpreter::CreateByName(std::string_view ClassName) {
  TGUID classID;
  // The length test also keeps front and back from being called on an empty text.
  if (ClassName.size() >= 2 && ClassName.front() == '{' && ClassName.back() == '}') {
    classID = StringToGUID(ClassName);
  } else if (auto id = TClassRegistry::Instance().ClassIDFromProgID(ClassName)) {
    classID = *id;
  } else {
    throw EOleSysError(Format(kTextBadClassText, {ClassName}), CO_E_CLASSSTRING);
  }
  // Tested after both spellings have been resolved to a class id, so neither gets round it, and
  // before anything is created.
  if (!CanCreate(classID)) throw EInterpreterError(ObjectNotAvailableText(GUIDToString(classID)));
  return CreateByClassId(classID);
}

std::int32_t TDataBlockInterpreter::StoreObject(const Variant& Value) {
  if (!FObjects.IsArray()) FObjects = Variant(TSafeArray(VT_VARIANT, {TSafeBound{0, kObjectTableFirstHigh}}));
  TSafeArray& table = FObjects.Array();
  std::vector<Variant>& slots = table.Items();
  // The lowest empty slot is taken, so an index freed by DropObject can be given out again for
  // another object.
  auto empty = std::find_if(slots.begin(), slots.end(), [](const Variant& V) { return V.IsEmpty(); });
  auto index = static_cast<std::int32_t>(empty - slots.begin());
  // When the table is full, index equals its size: with slots 0 to 10 in use it is 11, and the new
  // high bound is 21.
  if (empty == slots.end()) table.RedimHigh(index + kObjectTableGrowth);
  // Items is fetched again and addressed by index because growing the table may move its storage,
  // which would invalidate the iterator.
  table.Items()[static_cast<std::size_t>(index)] = Value;
  return index;
}

IDispatchPtr TDataBlockInterpreter::LookupObject(std::int32_t Index) {
  IDispatchPtr obj;
  // High is inclusive, so a fresh table admits 10 and refuses 11. Before the first StoreObject
  // there is no array, and no index is valid.
  if (FObjects.IsArray() && Index >= 0 && Index <= FObjects.Array().Bound(1).High)
    obj = FObjects.Array().Items()[static_cast<std::size_t>(Index)].AsDispatch();
  if (!obj) throw EInterpreterError(Format(kTextNoObjectAtIndex, {Index}));
  return obj;
}

// Nothing to undo here: the base LookupObject takes only a pointer, which its caller holds.
void TDataBlockInterpreter::ReleaseLookup(std::int32_t, const IDispatchPtr&) {}

void TDataBlockInterpreter::DropObject(std::int32_t Index) {
  if (FObjects.IsArray() && Index >= 0 && Index <= FObjects.Array().Bound(1).High) {
    // Take the object out first: its destructor may call back into us.
    Variant gone = std::move(FObjects.Array().Items()[static_cast<std::size_t>(Index)]);
    // Cleared explicitly because StoreObject looks for empty slots and a moved-from Variant need
    // not be one. The object goes when gone leaves scope, with its slot already free.
    FObjects.Array().Items()[static_cast<std::size_t>(Index)].Clear();
  }
}

bool TDataBlockInterpreter::CanCreate(const TGUID& ClassID) {
  // An empty value name turns the check off, so any class may be created.
  return FRegValueName.empty() || TClassRegistry::Instance().HasFlag(ClassID, FRegValueName);
}

bool TDataBlockInterpreter::CustomAction(std::uint32_t, const IDataBlockPtr&) { return false; }

void TDataBlockInterpreter::AddProxy(TDataDispatch* Proxy) {
  // One entry per proxy, since RemoveProxy erases only one; a second would be left dangling.
  if (std::find(FProxies.begin(), FProxies.end(), Proxy) == FProxies.end()) FProxies.push_back(Proxy);
}

void TDataBlockInterpreter::RemoveProxy(TDataDispatch* Proxy) {
  // Proxies usually go in the reverse order of their making.
  auto it = std::find(FProxies.rbegin(), FProxies.rend(), Proxy);
  // The base of a reverse iterator lies one element after the one it refers to, so it is advanced
  // first. In a, b, c with b found, next refers to a and its base is b.
  if (it != FProxies.rend()) FProxies.erase(std::next(it).base());
}

std::vector<std::string> ListRegisteredServers(std::string_view ValueName) {
  return TClassRegistry::Instance().ListServers(ValueName);
}

}  // namespace orvex
