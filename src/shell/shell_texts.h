/*
 * Holds the shell's messages in two shapes. Some are Format templates, whose %s and %d must match
 * the arguments of their callers in number, order and type; others are plain pieces that callers
 * join to further text, so their leading or trailing blanks and line breaks show in the result.
 * Nothing here ties a template to its arguments, so a changed placeholder needs the same change at
 * each call.
 */
#pragma once
// The user-visible texts of the shell layer (the command line, the batch
// commands, the job control, the terminal front), each written once.

#include <string_view>

namespace orvex {

// The batch dispatcher.
inline constexpr std::string_view kTextUnknownCommand = "Неизвестная команда \"%s\":\r\n%s";
// A prefix, not a template: the command line is appended to it, hence the blank at the end.
inline constexpr std::string_view kTextRunProcess = "Запуск процесса: ";
inline constexpr std::string_view kTextAppError = "ERROR: %s";
inline constexpr std::string_view kTextCommandUnavailable =
    "Команда \"%s\" недоступна в этой сборке программы";
// What a handler that throws something other than an exception reports.
inline constexpr std::string_view kTextUnknownError = "Неизвестная ошибка";

// The command line.
inline constexpr std::string_view kTextInvalidParam = "Не верный параметр \"%s\"";
// Joined with the command line by WaitForParamProcess instead of going through Format; the line
// break at its end puts the command line on a line of its own.
inline constexpr std::string_view kTextWaitFailed =
    "Программа синхронизации не смогла дождаться завершения процесса в соответствии с параметрами: \r\n";

// Start-up (the log's first line).
inline constexpr std::string_view kTextStarted = "Orvex started at %s";

// The window module, when a window is needed and it cannot be loaded.
inline constexpr std::string_view kTextNoWindowModule =
    "Окно недоступно: не удалось загрузить модуль окон \"%s\" (%s). Команды без окна (build, sync, "
    "check и другие) работают и без него.";
inline constexpr std::string_view kTextStaleWindowModule = "модуль другой версии программы";

// The batch commands.
inline constexpr std::string_view kTextListRebuilt = "Список файлов \"%s\" перестроен.";
// The only template here with %d, so its argument has to be an integer.
inline constexpr std::string_view kTextOperationsFailed = "Не выполнено файловых операций: %d";
inline constexpr std::string_view kTextNoDiffOption = "Не задан файл изменений (параметр -diff)";

// The job control: task titles and errors.
inline constexpr std::string_view kTaskSync = "Синхронизация \"%s\" => \"%s\"";
// Filled with the master setting alone, whereas StartSync puts the server and a backslash before
// the master in its title: server "srv" and master "data" show as "srv\data" there and as "data"
// here.
inline constexpr std::string_view kTaskResume = "Завершение сихронизации \"%s\" => \"%s\"";
// Receives the path from ListPath, the same string that BuildList returns to its caller.
inline constexpr std::string_view kTaskBuild = "Построение списка файлов \"%s\"";
// The list name comes first and the directory second; both are strings, so a swap would go
// unnoticed by the compiler.
inline constexpr std::string_view kTaskCheck = "Проверка списка файлов \"%s\" для содержимого \"%s\"";
// Opens each CompareOnly task, so it also appears when the changes are merely handed to a callback
// and no change set is saved.
inline constexpr std::string_view kTaskPrepare = "Подготовка синхронизации \"%s\" => \"%s\"";
// Starts the second line of the check result and is followed by the seconds with trailing zeros
// dropped and " s": 1234 ms reads "1.234 s", 50 ms "0.05 s" and 12000 ms "12 s".
inline constexpr std::string_view kCheckTime = "Время обработки: ";
// Shows the value after trimming. An absent or blank setting counts as 0 and does not lead here;
// "2" or "yes" does, and the error is thrown before a client is created.
inline constexpr std::string_view kErrBadTls = "Не верное значение tls=\"%s\": допустимы 0 и 1";

// The terminal front: the question and its log notes.
inline constexpr std::string_view kPrompt = "Продолжить? [y/N] ";
inline constexpr std::string_view kNoteNoTerminal =
    "Подробный режим без терминала: список изменений принят без вопроса";
// This and the next text begin with a blank because they are suffixes, meant to stand directly
// after other text.
inline constexpr std::string_view kAnswerYes = " (да)";
inline constexpr std::string_view kAnswerNo = " (нет)";

// The usage text of --help.
inline constexpr std::string_view kTextUsage =
    "Orvex поддерживает дерево каталогов равным эталонному по спискам контрольных сумм.\n"
    "\n"
    "Использование:\n"
    "  orvex                                       главное окно (нужен дисплей)\n"
    "  orvex ОПИСАТЕЛЬ sync    [-КЛЮЧ ЗНАЧЕНИЕ]...   синхронизировать каталог с эталоном\n"
    "  orvex ОПИСАТЕЛЬ resume  -diff ФАЙЛ.diff       применить подготовленные изменения (и ФАЙЛ.list)\n"
    "  orvex ОПИСАТЕЛЬ build   [-КЛЮЧ ЗНАЧЕНИЕ]...   перестроить список файлов каталога\n"
    "  orvex ОПИСАТЕЛЬ check   [-new]                сравнить каталог с его списком файлов\n"
    "  orvex ОПИСАТЕЛЬ prepare -diff ФАЙЛ.diff       подготовить изменения, чтобы применить их позже\n"
    "  orvex ОПИСАТЕЛЬ prepare -diff -               показать изменения, ничего не записывая\n"
    "  orvex \"КОМАНДНАЯ СТРОКА\" run                  запустить процесс\n"
    "  orvex --help | -h                           эта справка\n"
    "  orvex --version                             версия программы\n"
    "\n"
    "Параметры:\n"
    "  -wait PID[,СЕКУНДЫ]     сначала дождаться завершения процесса PID (по умолчанию 300 секунд)\n"
    "  -run \"КОМАНДНАЯ СТРОКА\" запустить процесс после sync или resume\n"
    "  -verbose                спрашивать подтверждение и показывать результаты\n"
    "  -quiet                  не выводить строки результата (для cron)\n"
    "  -КЛЮЧ ЗНАЧЕНИЕ, -КЛЮЧ+, -КЛЮЧ-\n"
    "                          параметр описателя на этот запуск (master, server, dir, list, del,\n"
    "                          ForceCopy, listlive, priority, error, ...); + это 1, - это 0;\n"
    "                          sync записывает изменённые параметры в описатель\n"
    "  -diff, -new, -quiet, -run, -wait в описатель не записываются.\n"
    "\n"
    "Коды завершения:\n"
    "  0  успех; check: каталог совпадает со списком\n"
    "  1  ошибка (также неверный параметр, неизвестная команда, отмена); check: есть различия\n"
    "  2  check: список файлов или каталог не удалось прочитать\n"
    "  3  sync, resume: выполнено до конца при error=0, но часть файловых операций не удалась\n";

}  // namespace orvex
