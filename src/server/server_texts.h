/*
 * Holds the wording of the server's log lines, configuration errors and replies to clients as
 * compile-time constants. A caller passes one to a formatter such as Format or LogFmt with its
 * arguments in a braced list, which must match the placeholders in order and kind. Some texts are
 * complete messages; others are bare reasons or endings without a subject, made to be read inside
 * another message. Being inline, the constants can be included in several source files and still
 * have one definition.
 */
#pragma once
// The user-visible texts of the server layer, each written once.

#include <string_view>

namespace orvex {

// The allow list.
inline constexpr std::string_view kTextBadAllowEntry = "Не верный адрес или сеть в списке allow: \"%s\"";

// A catalogue: its lists and the files it serves.
inline constexpr std::string_view kTextListNotStored =
    "Каталог \"%s\": список %s не удалось сохранить (%s); он хранится только в памяти";
// The second number is a part of the first: 1200 files with 3 hashed anew means the other 1197
// were not hashed again.
inline constexpr std::string_view kTextListBuilt =
    "Каталог \"%s\": построен список %s, %d файлов (%d заново хэшировано)";
// Takes the two catalogue names first and the file they would share last.
inline constexpr std::string_view kTextSharedStore =
    "Каталоги \"%s\" и \"%s\" хранили бы списки в одном файле \"%s\": задайте им разные ключи list";
// This reason and the next two have no placeholder, small first letters and no full stop, so they
// read properly after a colon.
inline constexpr std::string_view kTextNotPublished = "файла нет в списке каталога";
inline constexpr std::string_view kTextOutsideRoot = "путь выходит за пределы каталога";
inline constexpr std::string_view kTextMissing = "файл не найден";
inline constexpr std::string_view kTextRelayHeld =
    "Каталог \"%s\": синхронизация реле не завершена (\"%s\"), клиенты получают прежний список";
inline constexpr std::string_view kTextRelayClean = "Каталог \"%s\": синхронизация реле завершена";
// Only the catalogue's name is fixed in place; the whole explanation comes in through the second
// placeholder.
inline constexpr std::string_view kTextCatalogueLeftOut = "Каталог \"%s\": %s";

// Refusals in the log.
inline constexpr std::string_view kTextLeftOutSince =
    "%s (и еще отказов этому адресу с предыдущей записи: %d)";
inline constexpr std::string_view kTextRefusalsNotLogged = "%s: еще отказов, не записанных в журнал: %d";

// The configuration file.
inline constexpr std::string_view kTextConfigUnreadable =
    "Не удалось прочитать конфигурацию сервера \"%s\": %s";
// Where a configuration text gives a line number, it follows the file name: file, line, then the
// offending piece.
inline constexpr std::string_view kTextConfigBadLine =
    "Конфигурация \"%s\", строка %d: не верная строка \"%s\"";
inline constexpr std::string_view kTextConfigUnknownSection =
    "Конфигурация \"%s\", строка %d: неизвестная секция [%s]";
// Has no line number, so the key and the file are all that lead the user to the place.
inline constexpr std::string_view kTextConfigUnknownKey =
    "Конфигурация \"%s\": неизвестный ключ \"%s\" в секции [server]";
// The order is file, key, lowest value, highest value, value found. The last is text because it
// may be no number at all, such as "12x".
inline constexpr std::string_view kTextConfigBadNumber =
    "Конфигурация \"%s\": ключ \"%s\" должен быть целым числом от %d до %d, а не \"%s\"";
inline constexpr std::string_view kTextConfigNoCatalogueName =
    "Конфигурация \"%s\", строка %d: у каталога нет имени";
inline constexpr std::string_view kTextConfigDuplicate = "Конфигурация \"%s\": каталог \"%s\" описан дважды";
inline constexpr std::string_view kTextConfigNoDir =
    "Конфигурация \"%s\": у каталога \"%s\" не задан ключ dir";
inline constexpr std::string_view kTextConfigDirMissing =
    "Конфигурация \"%s\": каталог \"%s\": директория \"%s\" не существует";
inline constexpr std::string_view kTextConfigNoCatalogues =
    "Конфигурация \"%s\": не описан ни один каталог ([catalogue ИМЯ] с ключом dir)";
inline constexpr std::string_view kTextConfigStateMissing =
    "Конфигурация \"%s\": папку state \"%s\" не удалось создать";
inline constexpr std::string_view kTextConfigInvalid = "Конфигурация \"%s\": %s";
inline constexpr std::string_view kTextConfigBadBind =
    "Конфигурация \"%s\": bind должен быть IP-адресом, а не \"%s\"";
inline constexpr std::string_view kTextConfigBadKinds =
    "Конфигурация \"%s\": каталог \"%s\": не верный вид списка \"%s\" в kinds (md5, sfv, csv)";
// The order matters: first the key that was given, then the key it depends on.
inline constexpr std::string_view kTextConfigTlsNeeds = "Конфигурация \"%s\": ключ %s требует ключа %s";
inline constexpr std::string_view kTextConfigTlsMin =
    "Конфигурация \"%s\": tls_min должен быть 1.2 или 1.3, а не \"%s\"";

// One client's connection.
inline constexpr std::string_view kTextConnected = "%s: подключение";
inline constexpr std::string_view kTextDisconnected = "%s: соединение закрыто";
// The file count is a number, but the byte count has to be passed as text already.
inline constexpr std::string_view kTextSummary = "%s: каталог \"%s\", передано файлов: %d, байт: %s";
// Speaks of a connection that fell idle; the next text is for one that sent no complete request in
// its time. Both name the limit in seconds, whereas StartClient hands the limits over in
// milliseconds.
inline constexpr std::string_view kTextIdleClosed = "%s: соединение закрыто после %d сек. простоя";
inline constexpr std::string_view kTextHandshakeClosed =
    "%s: соединение закрыто: за %d сек. не пришло ни одного полного запроса";
inline constexpr std::string_view kTextEvicted =
    "%s: соединение без запроса закрыто, чтобы принять новое подключение";
// Names no client, unlike the texts around it, so on its own it does not tell whose connection is
// meant.
inline constexpr std::string_view kTextNoRequest = "клиент не прислал полного запроса за %d сек.";
inline constexpr std::string_view kTextBroken = "%s: соединение прервано: %s";
inline constexpr std::string_view kTextBadBlock = "%s: не верный блок, соединение закрыто: %s";
inline constexpr std::string_view kTextPeerError = "%s: клиент сообщил об ошибке: %s";
// The reply number is shown in hexadecimal and must be passed as an integer: 255 appears as 0xFF.
inline constexpr std::string_view kTextIgnoredReply = "%s: пропущен ответ 0x%X, которого сервер не ждал";
inline constexpr std::string_view kTextStalled = "клиент не передает данные %d сек.";
inline constexpr std::string_view kTextClosedMidBlock = "клиент закрыл соединение посреди блока";
inline constexpr std::string_view kTextTooManyObjects =
    "Слишком много объектов на одно подключение (наибольшее число %d)";
inline constexpr std::string_view kTextTlsFailed = "%s: отказано в подключении: %s";
inline constexpr std::string_view kTextPlainRefused = "%s: отказано в подключении: клиент не использует TLS";
// Tells the user of the client which setting to change, so it must follow any renaming of that
// setting.
inline constexpr std::string_view kTextTlsOnly =
    "Сервер принимает только подключения TLS: задайте tls=1 в описателе";

// The host: accepting, limits, stopping.
inline constexpr std::string_view kTextListening =
    "orvex-server слушает %s, порт %d; каталогов: %d, подключений не более %d";
// Goes to the log; the client itself is sent kTextAddressNotAllowed.
inline constexpr std::string_view kTextNotAllowed = "%s: отказано в подключении: адреса нет в списке allow";
// The client is told the limit, while the log text below gives the number actually held. They can
// differ: if a reload lowers the limit from 8 to 4 while 8 are working, the client reads 4 and the
// log 8.
inline constexpr std::string_view kTextTooManyClients =
    "Сервер занят: обслуживается наибольшее число подключений (%d), повторите позже";
inline constexpr std::string_view kTextRefusedBusy = "%s: отказано в подключении: уже %d подключений";
inline constexpr std::string_view kTextTooManyFromAddress =
    "Сервер занят: с вашего адреса обслуживается наибольшее число подключений (%d), повторите позже";
inline constexpr std::string_view kTextRefusedAddressBusy =
    "%s: отказано в подключении: с этого адреса уже %d подключений";
inline constexpr std::string_view kTextAcceptFailed = "Ошибка приема подключения: %s";
inline constexpr std::string_view kTextHostStopping = "orvex-server останавливается: клиентов %d";
inline constexpr std::string_view kTextStopped = "orvex-server остановлен";
// StopClients writes this for connections still running when the grace time is over, not for those
// that end in time.
inline constexpr std::string_view kTextCutOff = "%s: соединение прервано при остановке сервера";
inline constexpr std::string_view kTextNoThread = "%s: подключение закрыто: не удалось запустить поток (%s)";
// The last placeholder follows the certificate without a space: it receives either nothing or
// kTextTlsClientCA, which brings its own comma.
inline constexpr std::string_view kTextTlsOn = "orvex-server принимает только TLS: сертификат \"%s\"%s";
inline constexpr std::string_view kTextTlsClientCA = ", сертификаты клиентов от \"%s\"";
inline constexpr std::string_view kTextAddressNotAllowed =
    "Адрес %s не входит в список разрешённых адресов сервера";
// The first count is the whole new set, the others are added, changed and removed. Unchanged
// catalogues are the first less the next two: 5 with 1 added and 1 changed leaves 3.
inline constexpr std::string_view kTextReloaded =
    "Конфигурация \"%s\" перечитана: каталогов %d (добавлено %d, изменено %d, удалено %d)";
inline constexpr std::string_view kTextReloadFailed = "Конфигурация не перечитана, действует прежняя: %s";
// Must be kept in step with the settings that Reload compares and then carries over from the
// running configuration.
inline constexpr std::string_view kTextRestartNeeded =
    "Параметры bind, port, memory и TLS вступят в силу после перезапуска сервера";

// The object clients call.
inline constexpr std::string_view kTextNoCatalogue =
    "Каталог не выбран: сначала нужен обмен настройками (ExchangeSettings) с именем каталога в \"master\"";
inline constexpr std::string_view kTextNotSupported = "Сервер не поддерживает операцию %s (номер %d)";
// Both sizes are passed as text, but the 2 GiB in brackets is fixed wording: a different limit
// would need this text changed too.
inline constexpr std::string_view kTextFileTooLarge =
    "Файл \"%s\" слишком велик для передачи одним блоком: %s байт, наибольший размер %s байт (2 ГиБ)";
inline constexpr std::string_view kTextFileUnreadable = "Не удалось прочитать файл \"%s\" на сервере: %s";
inline constexpr std::string_view kTextServerStopping = "Сервер останавливается";
inline constexpr std::string_view kTextUnknownCatalogue = "%s: неизвестный каталог \"%s\"";
inline constexpr std::string_view kTextCatalogueChosen = "%s: каталог \"%s\", список %s";
// Four pieces in order: the client, what it asked for, the catalogue, and the reason.
inline constexpr std::string_view kTextRefused = "%s: отказано в \"%s\" каталога \"%s\": %s";
// The expected number of arguments comes before the number received; swapping them would still
// format, but mislead.
inline constexpr std::string_view kTextBadArgCount = "Операция %d ожидает %d аргумент(ов), получено %d";
inline constexpr std::string_view kTextNoStateDir = "нет папки state";
inline constexpr std::string_view kTextBuildFailed = "Каталог \"%s\": ошибка построения списка: %s";
inline constexpr std::string_view kTextSomeClient = "клиент";

}  // namespace orvex
