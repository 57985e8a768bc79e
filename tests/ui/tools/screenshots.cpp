// Takes the screenshots of the main window for the documentation: a small
// demo job is loaded and synchronised (every question answered yes), then
// each page is captured into the folder given as the only argument.
// Run it through screenshots.sh, which starts it under Xvfb.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "platform/file_system.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/modal.h"
#include "util/text_file.h"

using namespace orvex;

namespace {

const char* const kDemo = "/tmp/orvex-demo";

void MakeDemo() {
  QDir(kDemo).removeRecursively();
  const char* files[][2] = {
      {"master/bin/orvex", "#!/bin/sh\n"},        {"master/bin/orvex.ini", "[dvLog]\nfile=.\n"},
      {"master/docs/manual.txt", "Manual\n"},     {"master/docs/changes.txt", "1.1\n"},
      {"master/data/catalogue.csv", "id;name\n"}, {"target/docs/manual.txt", "old\n"},
      {"target/obsolete.txt", "gone soon\n"},
  };
  for (auto& file : files) {
    std::string path = std::string(kDemo) + "/" + file[0];
    ForceDirectories(ExtractFileDir(path));
    SaveStringToFile(path, file[1]);
  }
  SaveStringToFile(
      std::string(kDemo) + "/target/job.ini",
      "[source]\r\nmaster=/tmp/orvex-demo/master\r\nlist=FileList.md5\r\nexmask=*.tmp;*.bak\r\n");
}

bool Save(QWidget& Window, const QString& File) {
  QCoreApplication::processEvents();
  bool ok = Window.grab().save(File);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(File));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  QString out = QDir(argv[1]).absolutePath();
  TApplication app(argc, argv);
  MakeDemo();
  // The demo answers its own questions: OK to the change list and to the
  // result box.
  TModal::SetNonInteractive(true);
  TfrmMain main(true);
  main.show();
  main.LoadJob(std::string(kDemo) + "/target/job.ini", nullptr);
  TModal::SetNextDialog([](QDialog& Dialog) { Dialog.accept(); });
  TModal::SetNextAnswer(QMessageBox::Ok);
  main.StartSync();
  main.UpdateListInfo();

  bool ok = Save(main, out + "/main-window-source.png");
  main.findChild<QTabWidget*>("pcMain")->setCurrentIndex(1);
  ok = Save(main, out + "/main-window-protocol.png") && ok;
  QDir(kDemo).removeRecursively();
  return ok ? 0 : 1;
}
