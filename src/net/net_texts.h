/*
 * Holds the Russian wording of the net layer's errors as compile-time constants. Callers either
 * throw a text as it stands or pass it through Format with the values for its placeholders. These
 * are filled by position, so a change to their number, order or kind must be matched wherever the
 * text is formatted. Texts that begin with a small letter read as the tail of a longer message,
 * the others as whole sentences.
 */
#pragma once
// The user-visible texts of the net layer, each written once.

#include <string_view>

namespace orvex {

// A block header the reader refuses, and the invalid-packet text.
inline constexpr std::string_view kTextBadTag = "тег %X";
inline constexpr std::string_view kTextBadLength = "длина %d";
// The request's length comes first, the limit second.
inline constexpr std::string_view kTextTooLong = "длина запроса %d байт, наибольшая %d";
inline constexpr std::string_view kTextInvalidDataPacket = "Неверный пакет данных";

// Calls through a proxy, and the socket transport.
inline constexpr std::string_view kTextProxyOrphaned = "Удалённый объект недоступен: соединение закрыто";
inline constexpr std::string_view kTextNoReply = "Нет ответа на запрос: соединение не открыто";
inline constexpr std::string_view kTextNoObjectReference = "Сервер не вернул ссылку на объект класса %s";
// Takes seconds, although the waits themselves run in milliseconds: the default time-out gives
// "(1200 сек)".
inline constexpr std::string_view kTextReadTimeout = "Таймаут ожидания чтения данных из сокета (%d сек)";
// Raised by the connection's settings check, by its broker loop when no computer is named, and by
// the transport on opening.
inline constexpr std::string_view kTextNoAddress = "Не задан адрес или имя компьютера сервера";
// Raised when a receive returns 0 bytes while a block is still incomplete.
inline constexpr std::string_view kTextSocketRead =
    "Ошибка чтения данных из сокета: соединение закрыто или прервано";

// The connection component.
inline constexpr std::string_view kTextNoWinSock2 = "Функции событий сокетов недоступны";
inline constexpr std::string_view kTextReturnError =
    "Поток передачи данных завершился, не дождавшись ответа сервера";
inline constexpr std::string_view kTextNoTransport = "Соединение не умеет создавать транспорт";

// The value codec.
inline constexpr std::string_view kTextValueTooLong = "значение длиннее допустимого блока";
// Same words as kTextMalformedTooDeep but for the capital: this one stands alone as a sentence.
inline constexpr std::string_view kTextValueTooDeep = "Слишком глубокая вложенность значения";
inline constexpr std::string_view kTextValueNotUtf8 = "Текст значения не является допустимым UTF-8";
inline constexpr std::string_view kTextValueTextTooLong = "текст длиннее допустимого блока";
// The item's type comes first, then the array's. Four hex digits with leading zeros, so type 13
// shows as 000D.
inline constexpr std::string_view kTextArrayItemType = "Элемент типа %.4X в массиве типа %.4X";
inline constexpr std::string_view kTextMalformedTooDeep = "слишком глубокая вложенность значения";
inline constexpr std::string_view kTextValueCutShort = "данные значения обрываются";
// Signed, because a lower bound may be negative; the order is low, then high.
inline constexpr std::string_view kTextMalformedBounds = "границы массива %d..%d";
// Unsigned, so a length word of FFFFFFFF shows as 4294967295 and not as -1.
inline constexpr std::string_view kTextTextLongerThanData = "длина текста %u больше оставшихся данных";
inline constexpr std::string_view kTextValueLoneSurrogate =
    "Текст значения содержит непарный суррогат UTF-16";
inline constexpr std::string_view kTextMalformedDims = "число измерений массива %u";
inline constexpr std::string_view kTextArrayLongerThanData = "массив больше оставшихся данных";
// The byte count found comes first, the expected one second: 12 in place of 16 reads "12 байт
// данных массива вместо 16".
inline constexpr std::string_view kTextArrayByteCount = "%u байт данных массива вместо %u";
inline constexpr std::string_view kTextArrayCutShort = "данные массива обрываются";
inline constexpr std::string_view kTextTooManyItems = "слишком много элементов массива (%u)";
inline constexpr std::string_view kTextMalformedItemType = "элемент типа %.4X в массиве типа %.4X";

// Data blocks.
inline constexpr std::string_view kTextBlockTooLong = "блок длиннее допустимого";
// The lower limit 0 is part of the text, so only the length and the upper limit are passed.
inline constexpr std::string_view kTextBlockLengthRange = "длина блока %d вне допустимых пределов 0..%d";
inline constexpr std::string_view kTextBlockLongerThan = "блок длиннее %d байт";
inline constexpr std::string_view kTextBlockShorterThanHeader = "%d байт меньше заголовка";
// Eight hex digits, the full width of a 32-bit word, so leading zeros stay visible.
inline constexpr std::string_view kTextBlockBadSignature = "признак %.8X";
// The length the header claims comes first, then the bytes really there.
inline constexpr std::string_view kTextBlockLengthMismatch = "поле длины %d, а данных %d байт";

// The interpreter.
inline constexpr std::string_view kTextBadCount = "Неверное число %s в запросе: %d";
inline constexpr std::string_view kTextBadVariantType = "Неподдерживаемый тип варианта: %.4X";
inline constexpr std::string_view kTextInvalidAction = "Неверное действие: %d";
inline constexpr std::string_view kTextObjectUnavailable = "Объект недоступен: %s";
// The reply's word comes first, the request's second.
inline constexpr std::string_view kTextUnexpectedReply = "Неожиданный ответ %.4X на запрос %.4X";
inline constexpr std::string_view kTextClassNameNotText = "Имя класса в запросе должно быть текстом";
inline constexpr std::string_view kTextClassNameEmpty = "Пустое имя класса в запросе создания объекта";
// This and kTextArguments are in the genitive to fit the %s of kTextBadCount: with 3 it reads
// "Неверное число именованных аргументов в запросе: 3".
inline constexpr std::string_view kTextNamedArguments = "именованных аргументов";
inline constexpr std::string_view kTextArguments = "аргументов";
// The count received comes first, the maximum second.
inline constexpr std::string_view kTextTooManyArguments =
    "Неверное число аргументов в запросе: %d (не больше %d)";
inline constexpr std::string_view kTextMoreNamedThanArguments =
    "Именованных аргументов больше, чем аргументов";
inline constexpr std::string_view kTextNoCallsByNumber = "Объект класса %s не поддерживает вызовы по номеру";
// The quotes make an empty text or stray spaces visible in the message.
inline constexpr std::string_view kTextBadClassText = "Неверная строка класса: \"%s\"";
inline constexpr std::string_view kTextNoObjectAtIndex = "Нет объекта с индексом %d";

}  // namespace orvex
