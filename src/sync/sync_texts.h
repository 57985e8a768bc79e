#pragma once
// The user-visible texts of the sync job, each written once: the stage and
// result texts, the result lines of file operations and the errors of the
// directory job, shared by THashSync, TServSync and the job control. Scripts
// and peers may match them, so they stand exactly as the program shows them.

#include <string_view>

namespace orvex {

// Stages (mkStage).
inline constexpr std::string_view kStageSourceSettings = "Синхронизация настроек источника...";
inline constexpr std::string_view kStageSourceList = "Построение списка файлов источника...";
inline constexpr std::string_view kStageTargetList = "Построение списка файлов цели...";
inline constexpr std::string_view kStageScan = "Сканирование файловой системы...";
inline constexpr std::string_view kStageHash = "Построение хэш-списка...";
inline constexpr std::string_view kStageCompare = "Сравнение хэш-списков...";
inline constexpr std::string_view kStageListSaved = "Список файлов из %d элементов сохранен в \"%s\"";
inline constexpr std::string_view kStageApply = "Синхронизация...";

// Results (mkInfo) and the confirmation's title.
inline constexpr std::string_view kInfoDone = "Синхронизация \"%s\" => \"%s\" завершена. Изменено %d файлов.";
inline constexpr std::string_view kInfoNoChanges =
    "Изменений не обнаружено при сихронизации \"%s\" => \"%s\"";
inline constexpr std::string_view kTitleConfirm = "Синхронизация файлов";

// Notes (level 4).
inline constexpr std::string_view kNoteSettingsSaved = "Настройки сохранены в %s";
inline constexpr std::string_view kNoteSourceSettings = "Сервер обновил параметры синхронизации";

// Result lines of file operations (mkFileOp), then kResultPart and 1 or 0.
inline constexpr std::string_view kLineAdd = "+File: \"%s\" => \"%s\"";
inline constexpr std::string_view kLineChange = "*File: \"%s\" => \"%s\"";
inline constexpr std::string_view kLineDelete = "-File: \"%s\"";
// A directory the deletes emptied, removed after a clean apply.
inline constexpr std::string_view kLineRemoveDir = "-Dir: \"%s\"";
inline constexpr std::string_view kAttrReset = " [SHR Reset]";
inline constexpr std::string_view kResultPart = ". Result: ";
inline constexpr std::string_view kBackupSuffix = ".bak";

// Errors.
inline constexpr std::string_view kErrEmptyListName = "Пустое имя списка файлов";
inline constexpr std::string_view kErrFileMissing = "Файл \"%s\" не существует";
inline constexpr std::string_view kErrDirMissing = "Директория \"%s\" не существует";
inline constexpr std::string_view kErrSourceDirMissing = "Исходный каталог \"%s\" не существует";
inline constexpr std::string_view kErrNoTargetDir = "Каталог назначения не задан";
inline constexpr std::string_view kErrUnknownDescriptor = "Не известный тип описателя \"%s\"";
// Why a relative path is refused (IsSafeRelPath); the server's refusal log
// line carries them.
inline constexpr std::string_view kPathEmptyName = "пустое имя";
inline constexpr std::string_view kPathAbsolute = "абсолютный путь";
inline constexpr std::string_view kPathBadPart = "недопустимая часть пути \"%s\"";
inline constexpr std::string_view kPathControlChar = "управляющий символ в имени";
// A change-list path that would lead out of the target tree.
inline constexpr std::string_view kErrUnsafePath = "Путь \"%s\" ведет за пределы каталога назначения";
// The deletion guard ("maxdelete").
inline constexpr std::string_view kErrTooManyDeletes =
    "Синхронизация удалила бы %d файлов из %d, больше допустимого (maxdelete=%s)";
inline constexpr std::string_view kErrEmptyMaster =
    "Список файлов источника пуст, а в цели %d файлов: синхронизация удалила бы их все. Пустой источник "
    "почти всегда ошибка (не подключен общий ресурс, не удалось копирование); если удаление задумано, "
    "задайте maxdelete";
inline constexpr std::string_view kErrBadMaxDelete =
    "Неверное значение maxdelete \"%s\": ожидается число файлов (500) или доля в процентах (25%%)";
// The "codepage" setting.
inline constexpr std::string_view kErrBadCodePage =
    "Неверное значение codepage \"%s\": ожидается auto, utf-8 или 1251";
inline constexpr std::string_view kErrNo1251Form =
    "Строку \"%s\" нельзя записать в кодировке Windows-1251 (codepage=1251)";
inline constexpr std::string_view kAskDeleteAnyway = "\r\n\r\nВсё равно продолжить?";
// A master file that changed while it was copied.
inline constexpr std::string_view kErrSourceChangedText = "Файл \"%s\" изменился во время копирования";
// A change-list path that names the job's descriptor, list file, its marker
// or a temporary file of ours.
inline constexpr std::string_view kErrOwnFile = "Путь \"%s\" указывает на служебный файл задания";
// A change-list path that would reach out of the target tree through a link.
inline constexpr std::string_view kErrLinkLeadsOut =
    "Путь \"%s\" ведет по ссылке за пределы каталога назначения";

// The change list and its .diff file.
inline constexpr std::string_view kTextUnknownCode = "Не известный код файловой операции: %d";
inline constexpr std::string_view kTextUnknownSymbol = "Не известный символ файловой операции: %s";
inline constexpr std::string_view kTextChangeSummary =
    "Неизменно: %d; Добавлено: %d; Удалено: %d; Изменено: %d";
// The server-backed job.
inline constexpr std::string_view kErrNoSource = "Не задан интерфейс подключения к серверу";
inline constexpr std::string_view kErrUnknownCatalogue = "Каталог \"%s\" не найден на сервере";
inline constexpr std::string_view kErrEmptyList = "Файл-лист сервера для \"%s\" пуст";
inline constexpr std::string_view kErrNoFile = "Файл \"%s\" не найден на сервере";
// A ranged download whose pieces do not make one version of the file.
inline constexpr std::string_view kErrChangedOnServer =
    "Файл \"%s\" изменился на сервере во время загрузки; файл назначения оставлен прежним";
// Parallel downloads.
inline constexpr std::string_view kNoteFewerConnections =
    "Дополнительное подключение к серверу не открыто (%s); загрузка продолжается по %d подключениям";
inline constexpr std::string_view kErrNoCatalogueOnExtra = "сервер не вернул настройки каталога";
inline constexpr std::string_view kErrBadConnections =
    "Неверное значение connections \"%s\": ожидается число подключений от 1 до %d";
inline constexpr std::string_view kErrBadPiece = "Сервер прислал часть файла \"%s\" в неверном виде";
// A list file.
inline constexpr std::string_view kErrListLineTooLong =
    "Строка %d списка \"%s\" длиннее %d байт: список недействителен";

}  // namespace orvex
