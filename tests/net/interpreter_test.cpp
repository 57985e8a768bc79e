// The interpreter's two sides against each other in one process: a client
// interpreter wired to a serving one through in-memory senders, with every
// block passing through its wire bytes.

#include "net/interpreter.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "com/byte_array.h"
#include "com/class_registry.h"
#include "net/data_dispatch.h"
#include "net/memory_link.h"

namespace orvex {
namespace {

using test::Hex;
using test::TMemoryLink;
using test::TWiredPair;
using test::Unhex;

const char kEchoClass[] = "{6A1C0C55-3E7B-4C2B-9C21-000000000001}";
const char kHiddenClass[] = "{6A1C0C55-3E7B-4C2B-9C21-000000000002}";

// The served test object. Members: 1 "Echo" returns its last argument;
// 2 "Twice" doubles a by-reference integer and appends "!" to a by-reference
// text; 3 "Fail" raises a dispatch exception but still sets its result;
// 4 "Child" returns a new object of its own kind.
class TEchoObject : public IDispatch {
 public:
  // Counts the served objects in existence. Tests compare it with absolute numbers, so each test
  // has to release its objects before the next one starts.
  static int Alive;
  TEchoObject() { ++Alive; }
  ~TEchoObject() override { --Alive; }

  HRESULT GetTypeInfoCount(unsigned& Count) override { return Count = 0, S_OK; }
  HRESULT GetTypeInfo(unsigned, std::uint32_t, IUnknownPtr&) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const TGUID&, const std::vector<std::string>& Names, std::uint32_t,
                        std::vector<TDispID>& DispIDs) override {
    // The position in this list plus one is the dispatch id: "Twice" at position 1 has id 2,
    // matching the switch in Invoke. The two must be changed together.
    static const char* names[] = {"Echo", "Twice", "Fail", "Child"};
    for (int i = 0; i < 4; ++i)
      if (Names.at(0) == names[i]) {
        DispIDs.assign(1, i + 1);
        return S_OK;
      }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(TDispID DispID, const TGUID&, std::uint32_t, std::uint16_t, TDispParams& Params,
                 Variant* VarResult, TExcepInfo* ExcepInfo, unsigned*) override {
    switch (DispID) {
      case 1:
        // COM passes arguments in reverse order, so Args[0] is the last one the caller wrote.
        if (Params.Args.empty()) return DISP_E_BADPARAMCOUNT;
        *VarResult = Params.Args[0].Deref();
        return S_OK;
      case 2:
        // Deref reaches the referenced variable, or the argument itself when it is passed by
        // value. Both are changed here, but only references are carried back to the caller.
        for (Variant& arg : Params.Args) {
          Variant& target = arg.Deref();
          if (target.VType() == VT_I4)
            target = Variant(target.AsInteger() * 2);
          else if (target.VType() == VT_BSTR)
            target = Variant(target.Text() + "!");
        }
        return S_OK;
      case 3:
        // The record and the result are both filled before the failure is returned, so a test can
        // see that the reply carries the two together.
        ExcepInfo->SCode = E_FAIL;
        ExcepInfo->Description = "Каталог \"X\" не найден";
        *VarResult = Variant(std::int32_t(99));
        return DISP_E_EXCEPTION;
      case 4:
        *VarResult = Variant(IDispatchPtr(std::make_shared<TEchoObject>()));
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};
int TEchoObject::Alive = 0;

class InterpreterTest : public ::testing::Test {
 protected:
  // This class carries the flag that the default pair asks for, while FHidden below is registered
  // without flags. Both stand before FPair, so they are registered before the pair is built and
  // removed after it is destroyed.
  TScopedClassRegistration FEcho{{StringToGUID(kEchoClass),
                                  "OrvexTest.Echo",
                                  [] { return std::make_shared<TEchoObject>(); },
                                  {"Sockets"}}};
  TScopedClassRegistration FHidden{
      {StringToGUID(kHiddenClass), "OrvexTest.Hidden", [] { return std::make_shared<TEchoObject>(); }, {}}};
  TWiredPair FPair;

  IDispatchPtr CreateEcho() { return FPair.Client->RequestCreateObject(kEchoClass).AsDispatch(); }

  // Raw bytes of the last block the server sent.
  std::vector<std::uint8_t> LastServerBlock() { return FPair.ServerLink->Sent.back(); }

  // Sends Wire (a request, as raw bytes) to the server and returns the
  // server's one reply, decoded into its tag and first value.
  std::pair<std::uint32_t, Variant> Serve(const std::string& Wire) {
    auto bytes = Unhex(Wire);
    auto block = std::make_shared<TDataBlock>();
    // Loaded without the length check because some wire texts do not match their length field: the
    // invoke rows further down say 0x30 = 48 where 46 bytes follow. A checked load would refuse
    // them before Interpret saw them.
    block->LoadFrom(bytes.data(), static_cast<int>(bytes.size()), false);
    // Counted beforehand so that a missing reply and a surplus one both show up.
    std::size_t before = FPair.ServerLink->Sent.size();
    FPair.Server->Interpret(block);
    EXPECT_EQ(FPair.ServerLink->Sent.size(), before + 1) << "one reply";
    std::vector<std::uint8_t> reply = LastServerBlock();
    TDataBlock r;
    r.LoadFrom(reply.data(), static_cast<int>(reply.size()), true);
    // The client decodes the value, so it is read by the same code that reads a real reply.
    return {r.Tag(), FPair.Client->DecodeValue(r)};
  }
};

TEST_F(InterpreterTest, CreatesAnObjectAndCallsItByDispatchId) {
  IDispatchPtr echo = CreateEcho();
  ASSERT_TRUE(echo);
  EXPECT_EQ(TEchoObject::Alive, 1);
  EXPECT_EQ(DispCall(echo, 1, DISPATCH_METHOD, {Variant("Файл")}), Variant("Файл"));
  // A large payload has to survive the trip through the wire bytes in both directions.
  Variant big = MakeByteArray(std::string(100000, 'x'));
  EXPECT_EQ(DispCall(echo, 1, DISPATCH_METHOD, {big}), big);
  // One create and two invokes. There is no 0xDA05 yet because echo is still held.
  EXPECT_EQ(FPair.ClientLink->SentTags(), (std::vector<std::uint32_t>{0xDA04, 0xDA02, 0xDA02}));
}

TEST_F(InterpreterTest, CreatesByProgramIdentifier) {
  Variant obj = FPair.Client->RequestCreateObject("OrvexTest.Echo");
  EXPECT_EQ(obj.VType(), VT_DISPATCH);
  EXPECT_TRUE(obj.AsDispatch());
}

TEST_F(InterpreterTest, CreateObjectRepliesCarryTheTableIndex) {
  IDispatchPtr first = CreateEcho();
  // After the tag come the length 8, type 9 (VT_DISPATCH) and the table index 0. The object itself
  // stays on the server.
  EXPECT_EQ(Hex(LastServerBlock()), "04 DB 00 00 08 00 00 00 09 00 00 00 00 00 00 00");
  // The first proxy is still held, so slot 0 is taken and the second object gets index 1.
  IDispatchPtr second = CreateEcho();
  EXPECT_EQ(Hex(LastServerBlock()), "04 DB 00 00 08 00 00 00 09 00 00 00 01 00 00 00");
  EXPECT_EQ(dynamic_cast<TDataDispatch&>(*second).Index(), 1);
}

TEST_F(InterpreterTest, ErrorReplyToCreateObjectRaisesThePeersText) {
  // The class exists but is not marked for socket use.
  try {
    FPair.Client->RequestCreateObject(kHiddenClass);
    ADD_FAILURE();
  } catch (const Exception& e) {
    // The server's exception text travels in a 0xDB01 reply and is raised again on the client
    // unchanged.
    EXPECT_EQ(e.Message(), ObjectNotAvailableText(kHiddenClass));
  }
  EXPECT_EQ(FPair.ServerLink->SentTags(), std::vector<std::uint32_t>{0xDB01});
  // The refusal comes before the class's factory is used, so no object exists afterwards.
  EXPECT_EQ(TEchoObject::Alive, 0);
}

TEST_F(InterpreterTest, CreateObjectRefusals) {
  // The rows fail at different stages: an empty name, an unknown program identifier, an identifier
  // with a Z where a hex digit belongs, and a well-formed identifier that nobody registered.
  struct TCase {
    const char* Name;
    const char* Part;
  } cases[] = {
      {"", "Пустое имя класса"},
      {"OrvexTest.Nothing", "Неверная строка класса"},
      {"{6A1C0C55-3E7B-4C2B-9C21-00000000000Z}", "Неверная строка идентификатора"},
      {"{6A1C0C55-3E7B-4C2B-9C21-0000000000FF}", "Объект недоступен"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      FPair.Client->RequestCreateObject(c.Name);
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.Part), std::string::npos) << e.Message();
    }
  }
  // A class name that is not text at all.
  auto [tag, message] = Serve("04 DA 00 00 08 00 00 00 03 00 00 00 01 00 00 00");
  // The payload holds type 3, an integer, with the value 1 where a text is expected. The client's
  // own method takes a name as text, so raw bytes are needed to get here.
  EXPECT_EQ(tag, 0xDB01u);
  EXPECT_NE(message.Text().find("текстом"), std::string::npos);
}

TEST_F(InterpreterTest, ServerWithoutFlagNameCreatesEveryClass) {
  // An empty flag name switches the flag test off, so the hidden class can be created. An
  // unregistered class still fails, but with a text about registration instead of availability.
  TWiredPair open("");
  EXPECT_TRUE(open.Client->RequestCreateObject(kHiddenClass).AsDispatch());
  try {
    open.Client->RequestCreateObject("{6A1C0C55-3E7B-4C2B-9C21-0000000000FF}");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("не зарегистрирован"), std::string::npos) << e.Message();
  }
}

TEST_F(InterpreterTest, IdsOfNamesWithTwoNamesSendsNothing) {
  IDispatchPtr echo = CreateEcho();
  std::size_t sent = FPair.ClientLink->Sent.size();
  std::vector<TDispID> ids;
  // The proxy handles exactly one name. Two names or none are turned down locally with E_NOTIMPL,
  // without a round trip.
  EXPECT_EQ(echo->GetIDsOfNames(GUID_NULL, {"Echo", "Value"}, 0, ids), E_NOTIMPL);
  EXPECT_EQ(echo->GetIDsOfNames(GUID_NULL, {}, 0, ids), E_NOTIMPL);
  EXPECT_EQ(FPair.ClientLink->Sent.size(), sent);

  EXPECT_EQ(echo->GetIDsOfNames(GUID_NULL, {"Twice"}, 0, ids), S_OK);
  EXPECT_EQ(ids, std::vector<TDispID>{2});
  // Emptied first, since the lookup above left 2 in it and the check below wants to see that a
  // failed lookup adds nothing.
  ids.clear();
  EXPECT_EQ(echo->GetIDsOfNames(GUID_NULL, {"Nothing"}, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(FPair.ClientLink->SentTags().back(), 0xDA03u);
}

TEST_F(InterpreterTest, ProxyOffersNoTypeInformation) {
  IDispatchPtr echo = CreateEcho();
  // Starts at 7 so that the 0 below must have been written by the call.
  unsigned count = 7;
  EXPECT_EQ(echo->GetTypeInfoCount(count), S_OK);
  EXPECT_EQ(count, 0u);
  IUnknownPtr info;
  EXPECT_EQ(echo->GetTypeInfo(0, 0, info), E_NOTIMPL);
}

TEST_F(InterpreterTest, DispatchExceptionFillsTheRecordAndStillReadsTheResult) {
  IDispatchPtr echo = CreateEcho();
  TDispParams params;
  Variant result;
  TExcepInfo excep;
  // The status alone does not end the reading of the reply: the exception record and the result 99
  // both arrive. The caller's two output pointers are what they are stored through.
  EXPECT_EQ(echo->Invoke(3, GUID_NULL, 0, DISPATCH_METHOD, params, &result, &excep, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.SCode, E_FAIL);
  EXPECT_EQ(excep.Description, "Каталог \"X\" не найден");
  EXPECT_EQ(result, Variant(std::int32_t(99)));
  try {
    // The same failure through DispCall, which has no record to fill for its caller and raises the
    // description as an exception.
    DispCall(echo, 3, DISPATCH_METHOD, {});
    ADD_FAILURE();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "Каталог \"X\" не найден");
  }
}

TEST_F(InterpreterTest, ByReferenceArgumentsAreWrittenBack) {
  IDispatchPtr echo = CreateEcho();
  Variant number(std::int32_t(21));
  Variant text("a");
  Variant whole("b");
  Variant plain(std::int32_t(5));
  TDispParams params;
  // Three ways to pass an argument: a typed reference, a reference to a whole variant and a plain
  // value. The server doubles its copy of the 5 as well, but that 10 does not come back.
  params.Args = {Variant::ByRef(number), Variant::ByRef(text), Variant::ByRefVariant(whole), plain};
  EXPECT_EQ(echo->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(number, Variant(std::int32_t(42)));
  EXPECT_EQ(text, Variant("a!"));
  EXPECT_EQ(whole, Variant("b!"));
  // Writing back changes what the argument points to, 21 to 42, and leaves the argument itself a
  // reference.
  EXPECT_EQ(params.Args[0].VType(), VT_BYREF | VT_I4);
  EXPECT_EQ(params.Args[3], plain);
}

TEST_F(InterpreterTest, ReturnedObjectsBecomeProxiesAndAreFreedOnce) {
  IDispatchPtr echo = CreateEcho();
  Variant child = DispCall(echo, 4, DISPATCH_METHOD, {});
  ASSERT_EQ(child.VType(), VT_DISPATCH);
  // The second object lives on the server, in its table. The client holds a proxy with index 1.
  EXPECT_EQ(TEchoObject::Alive, 2);
  EXPECT_EQ(DispCall(child.AsDispatch(), 1, DISPATCH_METHOD, {Variant("c")}), Variant("c"));
  std::int32_t index = dynamic_cast<TDataDispatch&>(*child.AsDispatch()).Index();
  EXPECT_EQ(index, 1);

  std::size_t sent = FPair.ClientLink->Sent.size();
  // This drops the last reference to the child's proxy, and the proxy sends its free request at
  // once.
  child.Clear();
  ASSERT_EQ(FPair.ClientLink->Sent.size(), sent + 1);
  // The index goes out as a plain integer, type 3 with the value 1, not as the type 9 reference
  // used in replies.
  EXPECT_EQ(Hex(FPair.ClientLink->Sent.back()), "05 DA 00 00 08 00 00 00 03 00 00 00 01 00 00 00");
  EXPECT_EQ(TEchoObject::Alive, 1);
  // The entry is emptied but stays in the array, so the indices of other objects do not shift.
  EXPECT_TRUE(FPair.Server->Objects().Array().Items()[1].IsEmpty());
}

TEST_F(InterpreterTest, ProxyOutlivingItsInterpreterSendsNothing) {
  IDispatchPtr echo = CreateEcho();
  FPair.Client.reset();
  // Counted after the interpreter is gone, so that the check covers the failed call and the
  // release of the proxy and nothing else.
  std::size_t sent = FPair.ClientLink->Sent.size();
  EXPECT_THROW(DispCall(echo, 1, DISPATCH_METHOD, {Variant("x")}), Exception);
  echo.reset();
  EXPECT_EQ(FPair.ClientLink->Sent.size(), sent);
}

TEST_F(InterpreterTest, UnknownActionGetsAnErrorReplyNaming51) {
  // The marker is a valid request marker and the action byte is 0x33, which is 51 in decimal, the
  // number the text has to name.
  auto [tag, message] = Serve("33 DA 00 00 00 00 00 00");
  EXPECT_EQ(tag, 0xDB01u);
  EXPECT_EQ(message, Variant(InvalidActionText(51)));
  EXPECT_NE(message.Text().find("51"), std::string::npos);
}

TEST_F(InterpreterTest, ErrorReplyRaisesItsTextAndIsNotAnswered) {
  std::size_t sent = FPair.ServerLink->Sent.size();
  auto block = std::make_shared<TDataBlock>();
  // The 12 payload bytes are type 8 (text), a count of 2 characters, and "OK" in UTF-16, two bytes
  // per character.
  auto bytes = Unhex("01 DB 00 00 0C 00 00 00 08 00 00 00 02 00 00 00 4F 00 4B 00");
  block->LoadFrom(bytes.data(), static_cast<int>(bytes.size()), true);
  try {
    FPair.Server->Interpret(block);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "OK");
  }
  // Answering an error with another error could keep both sides replying to each other, so it is
  // raised locally and nothing is sent.
  EXPECT_EQ(FPair.ServerLink->Sent.size(), sent);
}

TEST_F(InterpreterTest, HostileRequestsGetErrorRepliesAndTheServerGoesOn) {
  // Rows with index 0 need this object: without it they would fail at the lookup and not reach the
  // argument checks.
  IDispatchPtr echo = CreateEcho();  // object 0
  // The count FF FF FF 7F reads as 2147483647 and FF FF FF FF as -1. The last two rows stop after
  // the object index, before the dispatch id or the name.
  struct TCase {
    const char* Name;
    const char* Wire;
    const char* Part;
  } cases[] = {
      {"invoke of a missing object",
       "02 DA 00 00 30 00 00 00 03 00 00 00 07 00 00 00 03 00 00 00 01 00 00 00 03 00 00 00 01 00 00 00 "
       "0B 00 00 00 FF FF 03 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00",
       "индексом 7"},
      {"negative index", "03 DA 00 00 10 00 00 00 03 00 00 00 FF FF FF FF 08 00 00 00 00 00 00 00",
       "индексом -1"},
      {"argument count beyond the payload",
       "02 DA 00 00 30 00 00 00 03 00 00 00 00 00 00 00 03 00 00 00 01 00 00 00 03 00 00 00 01 00 00 00 "
       "0B 00 00 00 FF FF 03 00 00 00 FF FF FF 7F 03 00 00 00 00 00 00 00",
       "аргументов"},
      {"negative argument count",
       "02 DA 00 00 30 00 00 00 03 00 00 00 00 00 00 00 03 00 00 00 01 00 00 00 03 00 00 00 01 00 00 00 "
       "0B 00 00 00 FF FF 03 00 00 00 FF FF FF FF 03 00 00 00 00 00 00 00",
       "аргументов"},
      {"payload that ends early", "02 DA 00 00 04 00 00 00 03 00 00 00", "обрываются"},
      {"ids of names cut", "03 DA 00 00 08 00 00 00 03 00 00 00 00 00 00 00", "обрываются"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // All rows go to the same server, so a row also fails if an earlier one left it unable to
    // answer.
    auto [tag, message] = Serve(c.Wire);
    EXPECT_EQ(tag, 0xDB01u);
    EXPECT_NE(message.AsString().find(c.Part), std::string::npos) << message.AsString();
  }
  // A normal call on the same object shows that the table and the server came through the refused
  // requests intact.
  EXPECT_EQ(DispCall(echo, 1, DISPATCH_METHOD, {Variant("still")}), Variant("still"));
}

TEST_F(InterpreterTest, ArgumentCountIsBounded) {
  IDispatchPtr echo = CreateEcho();
  auto block = std::make_shared<TDataBlock>();
  // Builds an invoke by hand: object 0, member 1, flags 1, a boolean, the argument count, and the
  // further integer that stands before the arguments.
  for (std::int32_t v : {0, 1, 1}) FPair.Client->EncodeValue(*block, Variant(v));
  FPair.Client->EncodeValue(*block, Variant(true));
  FPair.Client->EncodeValue(*block, Variant(kMaxInvokeArgs + 1));
  FPair.Client->EncodeValue(*block, Variant(std::int32_t(0)));
  // The loop includes its upper limit and writes as many values as the count claims. The payload
  // is therefore complete, and the refusal can come from the limit alone.
  for (int i = 0; i <= kMaxInvokeArgs; ++i) FPair.Client->EncodeValue(*block, Variant::Null());
  block->SetTag(CallMarker | acInvoke);
  FPair.Server->Interpret(block);
  TDataBlock reply;
  auto raw = FPair.ServerLink->Sent.back();
  reply.LoadFrom(raw.data(), static_cast<int>(raw.size()), true);
  EXPECT_EQ(reply.Tag(), 0xDB01u);
  EXPECT_NE(FPair.Client->DecodeValue(reply).Text().find("4096"), std::string::npos);

  // The most the server takes still works.
  TDispParams params;
  // Exactly the limit, sent through the proxy, to pin the boundary from the accepted side.
  params.Args.assign(kMaxInvokeArgs, Variant("x"));
  Variant result;
  EXPECT_EQ(echo->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result, Variant("x"));
}

TEST_F(InterpreterTest, FreeObjectIsNeverAnsweredEvenWhenMalformed) {
  IDispatchPtr echo = CreateEcho();
  // The wires are an empty payload, index 0x63 = 99 which the table does not hold, and a value of
  // type 0x0D where an integer belongs.
  for (const char* wire : {"05 DA 00 00 00 00 00 00", "05 DA 00 00 08 00 00 00 03 00 00 00 63 00 00 00",
                           "05 DA 00 00 04 00 00 00 0D 00 00 00"}) {
    SCOPED_TRACE(wire);
    auto bytes = Unhex(wire);
    auto block = std::make_shared<TDataBlock>();
    block->LoadFrom(bytes.data(), static_cast<int>(bytes.size()), true);
    std::size_t sent = FPair.ServerLink->Sent.size();
    FPair.Server->Interpret(block);
    // A client does not wait after a free request, so an error reply would be a block that nobody
    // expects.
    EXPECT_EQ(FPair.ServerLink->Sent.size(), sent);
  }
  // None of the three touched index 0, so the object behind echo is still there.
  EXPECT_EQ(TEchoObject::Alive, 1);
}

TEST_F(InterpreterTest, ServerListsAreNullWhenEmptyAndTextArraysOtherwise) {
  Variant list = FPair.Client->RequestServerList();
  ASSERT_TRUE(list.IsArray());
  // The names are searched one by one instead of comparing the whole list, so other registered
  // classes would not disturb the test.
  std::vector<std::string> names;
  for (const Variant& v : list.Array().Items()) names.push_back(v.Text());
  EXPECT_NE(std::find(names.begin(), names.end(), "OrvexTest.Echo"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "OrvexTest.Hidden"), names.end());
  EXPECT_EQ(list.Array().Bound(1).Low, 0);

  // No class has this flag, so the list is empty and is sent as Null, not as an array without
  // elements.
  TWiredPair none("NoSuchFlag");
  EXPECT_TRUE(none.Client->RequestServerList().IsNull());
  auto bytes = Unhex("10 DA 00 00 00 00 00 00");
  auto block = std::make_shared<TDataBlock>();
  block->LoadFrom(bytes.data(), 8, true);
  none.Server->Interpret(block);
  // The payload is type 1 (VT_NULL) alone. Null has no value bytes, hence the length 4.
  EXPECT_EQ(Hex(none.ServerLink->Sent.back()), "10 DB 00 00 04 00 00 00 01 00 00 00");
}

TEST_F(InterpreterTest, RequestWithoutReplyFailsClearly) {
  // This link has no interpreter on its other end, so the request goes out and no reply comes
  // back. The caller gets an exception instead of an empty result.
  TDataBlockInterpreter lonely(std::make_shared<TMemoryLink>(), "");
  EXPECT_THROW(lonely.RequestCreateObject(kEchoClass), ESocketConnectionError);
}

TEST_F(InterpreterTest, ReplyToAnotherRequestIsRefused) {
  // A peer answering an invoke with a create-object reply.
  class TWrongReply : public ISendDataBlock {
   public:
    // The reply is well formed and is not an error, so the mismatch between its action and the
    // request is the one thing left to object to.
    IDataBlockPtr Deliver(const IDataBlockPtr&, bool) override {
      auto reply = std::make_shared<TDataBlock>();
      reply->SetTag(ResultMarker | acCreateObject);
      return reply;
    }
  };
  TDataBlockInterpreter client(std::make_shared<TWrongReply>(), "");
  TDispParams params;
  EXPECT_THROW(client.RequestInvoke(0, 1, DISPATCH_METHOD, params, nullptr, nullptr), EInterpreterError);
}

// A serving interpreter whose hooks hand out indices of their own and take
// one extra action.
class TCustomServer : public TDataBlockInterpreter {
 public:
  using TDataBlockInterpreter::TDataBlockInterpreter;
  // Records every action that reaches the hook, including those it then declines.
  std::vector<std::uint32_t> Custom;

 protected:
  // Returns a number instead of an object. The interpreter is expected to send it as a reference
  // with that index, without using its own table.
  Variant CreateByName(std::string_view) override { return Variant(std::int32_t(77)); }
  bool CustomAction(std::uint32_t Action, const IDataBlockPtr&) override {
    Custom.push_back(Action);
    // True means the action is dealt with and the interpreter adds no reply. False sends it on to
    // the ordinary unknown-action error.
    return Action == 0x20;
  }
};

TEST(ServingHooksTest, IntegerObjectsTravelAsReferencesAndCustomActionsAreTaken) {
  auto link = std::make_shared<TMemoryLink>();
  TCustomServer server(link, "");
  auto serve = [&](const char* Wire) {
    auto bytes = Unhex(Wire);
    auto block = std::make_shared<TDataBlock>();
    block->LoadFrom(bytes.data(), static_cast<int>(bytes.size()), true);
    server.Interpret(block);
  };
  // The length 0x0A is 4 bytes of type, 4 of character count and 2 for the single letter "x". The
  // hook ignores the name.
  serve("04 DA 00 00 0A 00 00 00 08 00 00 00 01 00 00 00 78 00");
  // 0x4D is 77, sent under type 9 just like the index of a stored object.
  EXPECT_EQ(Hex(link->Sent.back()), "04 DB 00 00 08 00 00 00 09 00 00 00 4D 00 00 00");
  std::size_t sent = link->Sent.size();
  serve("20 DA 00 00 00 00 00 00");
  EXPECT_EQ(link->Sent.size(), sent);
  serve("21 DA 00 00 00 00 00 00");
  EXPECT_EQ(link->SentTags().back(), 0xDB01u);
  // Both actions reached the hook, so 0x21 was offered there before the error reply was made.
  EXPECT_EQ(server.Custom, (std::vector<std::uint32_t>{0x20, 0x21}));
}

// The object table, through a subclass that exposes the hooks.
class TTableInterpreter : public TDataBlockInterpreter {
 public:
  // The table methods send nothing, so no sender is needed.
  TTableInterpreter() : TDataBlockInterpreter(nullptr, "") {}
  using TDataBlockInterpreter::DropObject;
  using TDataBlockInterpreter::LookupObject;
  using TDataBlockInterpreter::StoreObject;
  // Needs at least one earlier StoreObject: until then Objects() is empty and has no array to ask
  // for bounds.
  std::int32_t High() const { return Objects().Array().Bound(1).High; }
};

TEST(ObjectTableTest, GrowsByTenAndReusesDroppedSlots) {
  TTableInterpreter table;
  auto obj = std::make_shared<TEchoObject>();
  // The first store creates slots 0 to 10, so eleven objects fit before the table has to grow.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(table.StoreObject(Variant(IDispatchPtr(obj))), i);
  EXPECT_EQ(table.High(), 10);
  EXPECT_EQ(table.StoreObject(Variant(IDispatchPtr(obj))), 11);
  // Storing at index 11 moved the upper bound to 21. Both bounds seen here are the index that
  // needed room plus ten.
  EXPECT_EQ(table.High(), 21);
  table.DropObject(10);
  EXPECT_THROW(table.LookupObject(10), EInterpreterError);
  // Slots 12 to 21 are free too, but the lower gap at 10 is filled first.
  EXPECT_EQ(table.StoreObject(Variant(IDispatchPtr(obj))), 10);
  EXPECT_EQ(table.LookupObject(10), obj);

  // Indices below and above the table are ignored without an exception. The loop below confirms
  // that no stored object was lost to them.
  table.DropObject(-1);
  table.DropObject(22);
  table.DropObject(1000);
  EXPECT_EQ(table.High(), 21);
  for (int i = 0; i <= 11; ++i) EXPECT_EQ(table.LookupObject(i), obj) << i;
  // Index 12 is inside the bounds but empty, while 22 is outside them. A lookup fails with the
  // same exception type for both.
  EXPECT_THROW(table.LookupObject(12), EInterpreterError);
  EXPECT_THROW(table.LookupObject(22), EInterpreterError);
}

TEST(ObjectTableTest, DroppingOnAnEmptyTableChangesNothing) {
  TTableInterpreter table;
  table.DropObject(0);
  // Dropping must not create the table as a side effect.
  EXPECT_TRUE(table.Objects().IsEmpty());
  EXPECT_THROW(table.LookupObject(0), EInterpreterError);
}

// The complete invoke of the documented dispatch-id-2 example, byte for byte, answered by a
// peer that replies with the three-byte array.
TEST(InvokeWireTest, CompleteInvokeAndItsReply) {
  class TScriptedPeer : public ISendDataBlock {
   public:
    std::vector<std::uint8_t> Request;
    IDataBlockPtr Deliver(const IDataBlockPtr& Data, bool) override {
      std::uint8_t* raw = Data->RawBuffer();
      // RawBuffer was called just before, which puts the current length into the header. The copy
      // is taken during Deliver and covers header and payload together.
      Request.assign(raw, raw + Data->HeaderSize() + Data->PayloadSize());
      auto reply = std::make_shared<TDataBlock>();
      // The payload length 0x1F = 31 is made of 8 bytes for the status 0, 4 for type 0x2011 (array
      // of bytes), 4 each for one dimension, low bound 0, high bound 2 and the size 3, then the 3
      // bytes.
      auto bytes = Unhex(
          "02 DB 00 00 1F 00 00 00 03 00 00 00 00 00 00 00 "
          "11 20 00 00 01 00 00 00 00 00 00 00 02 00 00 00 03 00 00 00 01 02 03");
      reply->LoadFrom(bytes.data(), static_cast<int>(bytes.size()), true);
      return reply;
    }
  };
  auto peer = std::make_shared<TScriptedPeer>();
  TDataBlockInterpreter client(peer, "");
  TDispParams params;
  params.Args = {Variant("a.txt")};
  Variant result;
  EXPECT_EQ(client.RequestInvoke(0, 2, DISPATCH_METHOD, params, &result, nullptr), S_OK);
  // The length 0x40 = 64 is five integers at 8 bytes, a boolean at 6 (true is FF FF), and the text
  // at 4 + 4 + 10, five characters of two bytes.
  EXPECT_EQ(Hex(peer->Request),
            "02 DA 00 00 40 00 00 00 "
            "03 00 00 00 00 00 00 00 03 00 00 00 02 00 00 00 03 00 00 00 01 00 00 00 0B 00 00 00 FF FF "
            "03 00 00 00 01 00 00 00 03 00 00 00 00 00 00 00 "
            "08 00 00 00 05 00 00 00 61 00 2E 00 74 00 78 00 74 00");
  EXPECT_EQ(result, MakeByteArray(std::string_view("\x01\x02\x03")));
}

TEST(CopyByRefTest, WritesEachKindWhereTheArgumentPoints) {
  Variant i4(std::int32_t(1));
  Variant d = Variant::ByRef(i4);
  CopyByRef(Variant(std::int32_t(9)), d);
  // The new value lands in i4, and d still refers to it afterwards.
  EXPECT_EQ(i4, Variant(std::int32_t(9)));
  EXPECT_EQ(d.VType(), VT_BYREF | VT_I4);

  // A different scalar type replaces the referenced variant whole.
  CopyByRef(Variant(2.5), d);
  // The type changes along with the value, and because d refers to i4, its own type now reads as a
  // reference to a double.
  EXPECT_EQ(i4, Variant(2.5));
  EXPECT_EQ(d.VType(), VT_BYREF | VT_R8);

  Variant text("a");
  Variant t = Variant::ByRef(text);
  CopyByRef(Variant("b"), t);
  EXPECT_EQ(text, Variant("b"));
  EXPECT_EQ(t.VType(), VT_BYREF | VT_BSTR);

  // Text for a non-text argument: the argument itself becomes the text.
  Variant n(std::int32_t(3));
  Variant nr = Variant::ByRef(n);
  CopyByRef(Variant("c"), nr);
  // Unlike the number case above, the reference is given up: nr holds the text itself and n keeps
  // its 3.
  EXPECT_EQ(nr, Variant("c"));
  EXPECT_EQ(n, Variant(std::int32_t(3)));

  Variant empty;
  // A target that is not a reference is simply overwritten.
  CopyByRef(Variant(std::int32_t(4)), empty);
  EXPECT_EQ(empty, Variant(std::int32_t(4)));

  Variant arrTarget = MakeByteArray(std::string_view("x"));
  Variant arr = Variant::ByRef(arrTarget);
  // The new array is longer than the old one, two bytes against one, so the referenced array is
  // replaced and not filled in place.
  CopyByRef(MakeByteArray(std::string_view("yz")), arr);
  EXPECT_EQ(arrTarget, MakeByteArray(std::string_view("yz")));

  Variant nul(std::int32_t(1));
  // Null counts as a value to copy: it replaces the integer instead of leaving it as it was.
  CopyByRef(Variant::Null(), nul);
  EXPECT_TRUE(nul.IsNull());
}

}  // namespace
}  // namespace orvex
