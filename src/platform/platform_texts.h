/*
 * Supplies the message templates that the platform code turns into exception texts. A call site
 * such as RaiseSocketError passes a template to Format with a braced list of values, and the %s
 * and %d marks stand for those values in list order. Adding, dropping or moving a mark therefore
 * means changing the callers as well. Texts without marks can be thrown as they are.
 */
#pragma once
// The user-visible texts of the platform layer, each written once.

#include <string_view>

namespace orvex {

// The listening socket.
inline constexpr std::string_view kTextBadBindAddress = "Не верный адрес для прослушивания: \"%s\"";

// An accepted connection.
inline constexpr std::string_view kTextTlsClientTimeout = "TLS: клиент не завершил согласование за %d сек.";

// The client socket.
inline constexpr std::string_view kTextSocketError = "Ошибка сокета при вызове %s: %s (код %d)";
// The second mark gets the resolver's own text, or the errno text when getaddrinfo answers
// EAI_SYSTEM.
inline constexpr std::string_view kTextResolveFailed = "Не удалось определить адрес узла \"%s\": %s";
// Connect tries each resolved address in turn and reports only the error of the last one that
// failed, as text and as number.
inline constexpr std::string_view kTextConnectFailed =
    "Не удалось подключиться к узлу \"%s\", порт %d: %s (код %d)";
// Has no marks: CheckOpen throws it unformatted when the handle is negative.
inline constexpr std::string_view kTextSocketClosed = "Сокет не подключён";
// The seconds come from TimeoutMs / 1000 in whole numbers, so a limit of 2500 ms is shown as 2.
inline constexpr std::string_view kTextTlsServerTimeout =
    "TLS: сервер \"%s\" не завершил согласование за %d сек.";

// TLS.
inline constexpr std::string_view kTextTlsSetup = "TLS: не удалось подготовить библиотеку: %s";
inline constexpr std::string_view kTextTlsCertFile = "TLS: не удалось загрузить сертификат \"%s\": %s";
inline constexpr std::string_view kTextTlsKeyFile = "TLS: не удалось загрузить закрытый ключ \"%s\": %s";
inline constexpr std::string_view kTextTlsCAFile = "TLS: не удалось загрузить сертификаты центра \"%s\": %s";
// The key's path comes first and the certificate's second; swapping them would still format but
// name the wrong files.
inline constexpr std::string_view kTextTlsKeyMismatch =
    "TLS: закрытый ключ \"%s\" не подходит к сертификату \"%s\": %s";
inline constexpr std::string_view kTextTlsKeyNoCert =
    "TLS: задан закрытый ключ \"%s\", но не задан сертификат";
inline constexpr std::string_view kTextTlsCertNoKey =
    "TLS: задан сертификат \"%s\", но не задан закрытый ключ";
inline constexpr std::string_view kTextTlsKeyStat = "TLS: закрытый ключ \"%s\" недоступен: %s";
// Takes three values: the key's path, its permissions as text, and the path once more for the
// chmod command.
inline constexpr std::string_view kTextTlsKeyOpen =
    "TLS: закрытый ключ \"%s\" доступен не только владельцу (права %s); выполните chmod 600 \"%s\"";
inline constexpr std::string_view kTextTlsServerCert = "TLS: сертификат сервера \"%s\" не принят: %s";
inline constexpr std::string_view kTextTlsHandshake =
    "TLS: не удалось установить защищённое соединение с \"%s\": %s";
// Wraps another message: the mark takes the cause, and the hint in brackets follows it.
inline constexpr std::string_view kTextTlsNotTls = "%s (сервер, по-видимому, не использует TLS)";
inline constexpr std::string_view kTextTlsClientCert = "TLS: сертификат клиента не принят: %s";
inline constexpr std::string_view kTextTlsClientNames = "имени из сертификата клиента нет в tls_client_names";
inline constexpr std::string_view kTextTlsClientHandshake =
    "TLS: защищённое соединение с клиентом не установлено: %s";
inline constexpr std::string_view kTextTlsClosedInHandshake = "соединение закрыто во время согласования TLS";
inline constexpr std::string_view kTextTlsIo = "TLS: ошибка передачи данных: %s";
inline constexpr std::string_view kTextTlsClosed = "соединение закрыто";
inline constexpr std::string_view kTextTlsClientRefused =
    "TLS: сервер \"%s\" не принял сертификат клиента: %s";

// TLS.
inline constexpr std::string_view kTextTlsLibraryOpen = "TLS: не удалось загрузить библиотеку %s: %s";
inline constexpr std::string_view kTextTlsLibrarySymbols = "TLS: в библиотеке %s нет функций: %s";
inline constexpr std::string_view kTextTlsUnknownError = "неизвестная ошибка";

// Files.
inline constexpr std::string_view kTextSystemError = "Системная ошибка. Код: %d. %s";

}  // namespace orvex
