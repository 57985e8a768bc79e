#pragma once
// The user-visible texts of the net layer, each written once.

#include <string_view>

namespace orvex {

inline constexpr std::string_view kTextBadTag = "тег %X";
inline constexpr std::string_view kTextBadLength = "длина %d";
inline constexpr std::string_view kTextTooLong = "длина запроса %d байт, наибольшая %d";
inline constexpr std::string_view kTextInvalidDataPacket = "Неверный пакет данных";
inline constexpr std::string_view kTextProxyOrphaned = "Удалённый объект недоступен: соединение закрыто";
inline constexpr std::string_view kTextNoReply = "Нет ответа на запрос: соединение не открыто";
inline constexpr std::string_view kTextNoObjectReference = "Сервер не вернул ссылку на объект класса %s";
inline constexpr std::string_view kTextReadTimeout = "Таймаут ожидания чтения данных из сокета (%d сек)";
inline constexpr std::string_view kTextNoAddress = "Не задан адрес или имя компьютера сервера";
inline constexpr std::string_view kTextSocketRead =
    "Ошибка чтения данных из сокета: соединение закрыто или прервано";
inline constexpr std::string_view kTextNoWinSock2 = "Функции событий сокетов недоступны";
inline constexpr std::string_view kTextReturnError =
    "Поток передачи данных завершился, не дождавшись ответа сервера";
inline constexpr std::string_view kTextNoTransport = "Соединение не умеет создавать транспорт";

}  // namespace orvex
