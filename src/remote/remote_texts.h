#pragma once
// The user-visible texts of the remote layer, each written once.

#include <string_view>

namespace orvex {

// The client of a sync server.
inline constexpr std::string_view kTextClientClosed =
    "Соединение с сервером синхронизации закрыто после ошибки (%s); повторите операцию";
inline constexpr std::string_view kTextConnectingTls = "Подключение к серверу синхронизации %s, порт %d, TLS";
inline constexpr std::string_view kTextConnecting = "Подключение к серверу синхронизации %s, порт %d";
inline constexpr std::string_view kTextConnectionClosed = "Соединение с сервером закрыто: %s";

}  // namespace orvex
