// orvex-server: publishes the catalogues of its configuration file to sync
// clients over TCP (port 211 unless configured otherwise).
//
//   orvex-server [CONFIG]          serve until SIGTERM or SIGINT (exit 0)
//   orvex-server --check [CONFIG]  check the configuration and exit
//   orvex-server --help | --version
//
// SIGHUP reads the configuration again and reopens the log file.
//
// CONFIG defaults to the INI file beside the executable. Exit code 1 for a
// configuration that cannot be used or an address that cannot be bound.

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "log/log.h"
#include "orvex_version.h"
#include "platform/file_system.h"
#include "platform/listen_socket.h"
#include "platform/process.h"
#include "platform/resident_memory.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "server/console_log.h"
#include "server/server_config.h"
#include "server/server_host.h"
#include "server/server_log.h"
#include "util/profile.h"

namespace {

constexpr std::string_view kUsage =
    "orvex-server публикует каталоги для синхронизации клиентам orvex по TCP.\n"
    "\n"
    "Использование:\n"
    "  orvex-server [КОНФИГУРАЦИЯ.ini]           публиковать каталоги до сигнала SIGTERM или SIGINT\n"
    "  orvex-server --check [КОНФИГУРАЦИЯ.ini]   проверить конфигурацию и завершиться\n"
    "  orvex-server --help | -h                  эта справка\n"
    "  orvex-server --version                    версия программы\n"
    "По умолчанию конфигурация - INI-файл рядом с программой.\n"
    "\n"
    "Сигналы:\n"
    "  SIGHUP           перечитать конфигурацию (при ошибке действует прежняя) и открыть файл журнала "
    "заново\n"
    "  SIGTERM, SIGINT  остановиться\n"
    "\n"
    "Коды завершения:\n"
    "  0  остановлен сигналом SIGTERM или SIGINT; --check: конфигурация в порядке\n"
    "  1  конфигурация непригодна, неверный параметр или адрес не удалось занять\n";

// The journal takes it as an error, like the log's error lines.
int Fail(const std::string& Text) {
  std::cerr << orvex::TConsoleLog::FormatLines("orvex-server: " + Text, orvex::kLogError,
                                               orvex::IsJournalStream(2))
            << std::flush;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvex;
  std::string configFile;
  bool checkOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "orvex-server " << kVersionText << "\n";
      return 0;
    }
    if (arg == "--check") {
      checkOnly = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "orvex-server: неизвестный параметр " << arg << "\n" << kUsage;
      return 1;
    } else if (configFile.empty()) {
      configFile = arg;
    } else {
      std::cerr << "orvex-server: лишний параметр " << arg << "\n" << kUsage;
      return 1;
    }
  }
  if (configFile.empty()) configFile = ChangeFileExt(ExecutablePath(), ".ini");

  KeepFreedMemory();
  try {
    TServerConfig config = LoadServerConfig(configFile);
    if (checkOnly) {
      // The catalogues are made too: their lists must not collide.
      TEvent unused;
      TServerHost check(config, unused);
      std::cout << "Конфигурация \"" << config.FileName
                << "\" в порядке, каталогов: " << config.Catalogues.size() << std::endl;
      return 0;
    }
    ConfigureServerLog(config);

    TEvent stop;
    InstallStopSignals(stop);
    InstallReloadSignal();
    TServerHost host(std::move(config), stop);
    try {
      host.Open();
    } catch (const EOSError& e) {
      std::string hint = e.Code() == EACCES
                             ? " (порт ниже 1024 требует прав root или возможности CAP_NET_BIND_SERVICE)"
                             : "";
      return Fail(e.Message() + hint);
    }
    if (!host.Serve()) {
      // A catalogue walk is still running: end without the destructors it
      // could race with.
      std::cout.flush();
      std::cerr.flush();
      std::_Exit(0);
    }
    return 0;
  } catch (const Exception& e) {
    return Fail(e.Message());
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
