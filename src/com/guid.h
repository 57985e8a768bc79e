#pragma once
// TGUID: the 128-bit identities of classes and interfaces, and their braced
// text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters,
// upper-case hexadecimal when written; either case accepted when read).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4{};

  bool operator==(const TGUID&) const = default;
  auto operator<=>(const TGUID&) const = default;
  bool IsNull() const { return *this == TGUID{}; }
};

// The all-zero identity (null interface id of the dispatch calls).
inline constexpr TGUID GUID_NULL{};

// Interface identities the protocol and its callers name.
extern const TGUID IID_IUnknown;           // {00000000-0000-0000-C000-000000000046}
extern const TGUID IID_IDispatch;          // {00020400-0000-0000-C000-000000000046}
extern const TGUID IID_ISupportErrorInfo;  // {DF0B3D60-548F-101B-8E65-08002B2BD119}

// The braced upper-case text form, 38 characters.
std::string GUIDToString(const TGUID& G);

// Parses the braced text form (exactly 38 characters, hexadecimal digits of
// either case). Returns nothing for any other text.
std::optional<TGUID> TryStringToGUID(std::string_view S);

// Like TryStringToGUID; throws EOleSysError (CO_E_CLASSSTRING) naming the
// text when it is not a class id in braced form.
TGUID StringToGUID(std::string_view S);

}  // namespace orvex
