#pragma once
// The user-visible texts of the remote layer, each written once.

#include <string_view>

namespace orvex {

inline constexpr std::string_view kTextClientClosed =
    "Соединение с сервером синхронизации закрыто после ошибки (%s); повторите операцию";
inline constexpr std::string_view kTextUnknownFailure = "Неизвестная ошибка";

}  // namespace orvex
