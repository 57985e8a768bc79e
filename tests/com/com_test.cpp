/*
 * Checks the layer for COM-style calls: GUID texts, result codes, the error slot, dispatch calls
 * and the class registry. A failure travels as a result code until OleCheck, SafeCallCheck or
 * DispCall turns it into an exception; EOleException carries the text the callee left behind, and
 * EOleSysError stands for a bare code. The slot and the registry outlive a single call, so the
 * tests empty the one and hold registrations in scoped objects.
 */
#include <gtest/gtest.h>

#include "com/class_registry.h"
#include "com/dispatch.h"
#include "com/error_info.h"
#include "com/guid.h"
#include "com/hresult.h"

namespace orvex {
namespace {

TEST(GUIDTest, RoundTripsTheBracedForm) {
  const char* text = "{45A879B4-80B3-469B-9E07-FF1C56FF9803}";
  TGUID g = StringToGUID(text);
  EXPECT_EQ(g.D1, 0x45A879B4u);
  EXPECT_EQ(g.D2, 0x80B3);
  // D4 holds the last two groups as eight bytes in written order, 9E 07 FF 1C 56 FF 98 03.
  EXPECT_EQ(g.D4[0], 0x9E);
  EXPECT_EQ(g.D4[7], 0x03);
  EXPECT_EQ(GUIDToString(g), text);
  // Lower case is accepted on reading, but writing gives capitals.
  EXPECT_EQ(StringToGUID("{45a879b4-80b3-469b-9e07-ff1c56ff9803}"), g);
  EXPECT_EQ(GUIDToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
}

TEST(GUIDTest, RefusesOtherTexts) {
  // The last text has the right length of 38 characters, with one hyphen missing and a digit added
  // at the end, so checking the length alone would let it pass.
  const char* bad[] = {"",
                       "{}",
                       "45A879B4-80B3-469B-9E07-FF1C56FF9803",
                       "{45A879B4-80B3-469B-9E07-FF1C56FF980}",
                       "{45A879B4-80B3-469B-9E07-FF1C56FF980G}",
                       "{45A879B480B3-469B-9E07-FF1C56FF98031}"};
  for (const char* s : bad) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(TryStringToGUID(s));
    try {
      StringToGUID(s);
      ADD_FAILURE();
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), CO_E_CLASSSTRING);
    }
  }
}

TEST(HResultTest, CodesHaveTheirAutomationValues) {
  // 2147500037 is 0x80004005; the cast shows the bits of a signed code as an unsigned number.
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 2147500037u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_NOTIMPL), 0x80004001u);
  EXPECT_EQ(static_cast<std::uint32_t>(DISP_E_EXCEPTION), 0x80020009u);
  EXPECT_TRUE(Failed(E_FAIL));
  EXPECT_FALSE(Failed(S_FALSE));
  EXPECT_NE(HResultText(E_FAIL).find("80004005"), std::string::npos);
  EXPECT_THROW(OleCheck(E_FAIL), EOleSysError);
  // S_FALSE is a success code, so it is returned to the caller and does not throw.
  EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
}

TEST(ErrorInfoTest, SlotIsTakenOutOnce) {
  SetErrorInfo(TErrorInfo{IID_IUnknown, "", "Каталог не найден", "", 0});
  try {
    SafeCallCheck(E_FAIL);
    ADD_FAILURE();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "Каталог не найден");
    EXPECT_EQ(e.ErrorCode(), E_FAIL);
  }
  // The first check took the record out, so the next failure cannot pick up a text that belongs to
  // an earlier one.
  EXPECT_FALSE(GetErrorInfo());
  EXPECT_THROW(SafeCallCheck(E_FAIL), EOleSysError);
  EXPECT_EQ(SafeCallCheck(S_OK), S_OK);
}

// An object whose member 1 fails with a dispatch exception and member 2
// returns its first argument.
class FakeDispatch : public IDispatch {
 public:
  HRESULT GetTypeInfoCount(unsigned& Count) override { return Count = 0, S_OK; }
  HRESULT GetTypeInfo(unsigned, std::uint32_t, IUnknownPtr&) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const TGUID&, const std::vector<std::string>&, std::uint32_t,
                        std::vector<TDispID>&) override {
    return DISP_E_UNKNOWNNAME;
  }
  // Member 1 writes to ExcepInfo without testing it, so its caller must pass one.
  HRESULT Invoke(TDispID DispID, const TGUID&, std::uint32_t, std::uint16_t, TDispParams& Params,
                 Variant* VarResult, TExcepInfo* ExcepInfo, unsigned*) override {
    if (DispID == 1) {
      ExcepInfo->SCode = E_FAIL;
      ExcepInfo->Description = "Нет такого файла";
      return DISP_E_EXCEPTION;
    }
    if (DispID == 2 && VarResult) {
      *VarResult = Params.Args.at(0);
      return S_OK;
    }
    // Member 2 also ends here when the caller passes no place for the result.
    return DISP_E_MEMBERNOTFOUND;
  }
};

TEST(DispCallTest, TurnsFailuresIntoExceptions) {
  auto obj = std::make_shared<FakeDispatch>();
  EXPECT_EQ(DispCall(obj, 2, DISPATCH_METHOD, {Variant("a")}), Variant("a"));
  try {
    DispCall(obj, 1, DISPATCH_METHOD, {});
    ADD_FAILURE();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), "Нет такого файла");
    // The code is the SCode from the exception record, not the DISP_E_EXCEPTION that Invoke
    // returned.
    EXPECT_EQ(e.ErrorCode(), E_FAIL);
  }
  EXPECT_THROW(DispCall(obj, 9, DISPATCH_METHOD, {}), EOleSysError);
  EXPECT_THROW(DispCall(nullptr, 1, DISPATCH_METHOD, {}), EOleSysError);
}

TEST(ClassRegistryTest, CreatesByIdAndListsFlaggedServers) {
  const TGUID a = StringToGUID("{11111111-0000-0000-0000-000000000001}");
  const TGUID b = StringToGUID("{11111111-0000-0000-0000-000000000002}");
  // Both classes stay registered until ra and rb go out of scope at the end of the test.
  TScopedClassRegistration ra({a, "Test.A", [] { return std::make_shared<FakeDispatch>(); }, {"Sockets"}});
  TScopedClassRegistration rb({b, "Test.B", [] { return std::make_shared<FakeDispatch>(); }, {}});
  auto& registry = TClassRegistry::Instance();
  // The lookup ignores case, while the way back from the id gives the name as registered.
  EXPECT_EQ(registry.ClassIDFromProgID("test.a"), a);
  EXPECT_FALSE(registry.ClassIDFromProgID("Test.C"));
  EXPECT_EQ(registry.ProgIDFromClassID(b), "Test.B");
  EXPECT_TRUE(registry.HasFlag(a, "Sockets"));
  EXPECT_FALSE(registry.HasFlag(b, "Sockets"));
  EXPECT_TRUE(QueryInterface<IDispatch>(registry.CreateObject(a)));
  std::vector<std::string> flagged = registry.ListServers("Sockets");
  EXPECT_EQ(flagged, std::vector<std::string>{"Test.A"});
  // An empty flag lists all servers, so the count of 2 holds only while nothing else in the test
  // program is registered.
  EXPECT_EQ(registry.ListServers("").size(), 2u);
  try {
    registry.CreateObject(StringToGUID("{11111111-0000-0000-0000-000000000003}"));
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
  }
}

TEST(ClassRegistryTest, ScopedRegistrationEnds) {
  const TGUID a = StringToGUID("{11111111-0000-0000-0000-000000000009}");
  {
    TScopedClassRegistration r({a, "Test.Scoped", [] { return std::make_shared<FakeDispatch>(); }, {}});
    EXPECT_TRUE(TClassRegistry::Instance().IsRegistered(a));
  }
  // Leaving the block destroyed r, which took the class out again.
  EXPECT_FALSE(TClassRegistry::Instance().IsRegistered(a));
}

}  // namespace
}  // namespace orvex
