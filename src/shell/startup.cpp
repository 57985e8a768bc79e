#include "shell/startup.h"

#include <ostream>

#include "orvex_version.h"
#include "platform/process.h"
#include "shell/batch.h"

namespace orvex {

namespace {

constexpr std::string_view kTextUsage =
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

}  // namespace

void ReportFatalError(const std::exception& E, std::ostream& Err) { BatchAppException(E, Err); }

bool HasDisplay() {
  if (GetEnv("DISPLAY").empty() && GetEnv("WAYLAND_DISPLAY").empty()) return false;
  std::string platform = GetEnv("QT_QPA_PLATFORM");
  return platform != "offscreen" && platform != "minimal";
}

void PrintUsage(std::ostream& Out) { Out << kTextUsage; }

void PrintVersion(std::ostream& Out) { Out << "orvex " << kVersionText << "\n"; }

}  // namespace orvex
