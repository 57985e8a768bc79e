// The descriptor history: its comma-text and the file it is kept in.
#include <QTest>

#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "support/ui_test.h"
#include "ui/history.h"
#include "util/text_file.h"

using namespace orvex;

// Checks how the descriptor history becomes one line of comma-text and back, and how that line is
// kept in a configuration file. The two conversion tests take their rows from the _data slot of
// the same name, which QTest calls first. The file tests point XDG_CONFIG_HOME at a temporary
// folder before they load or save, since the path is derived from it. The variable stays set
// afterwards, so each of them sets its own.
Q_DECLARE_METATYPE(std::string)

namespace {

TStringList Items(std::initializer_list<std::string> Lines) { return TStringList(Lines); }

// An empty list and a list of one empty item both give an empty text here, so tests that must tell
// them apart also compare the count.
QString Joined(const TStringList& List) { return QString::fromStdString(List.DelimitedText("|")); }

}  // namespace

class THistoryTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { orvex::test::InitWindowTests(); }

  void WritesCommaText_data() {
    QTest::addColumn<QString>("items");  // "|"-separated
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "/a/x.ini|/b/y.sfv"
                           << "/a/x.ini,/b/y.sfv";
    // A blank separates items on reading, so a name that contains one has to be quoted.
    QTest::newRow("blank quoted") << "/my jobs/x.ini|/b.ini"
                                  << "\"/my jobs/x.ini\",/b.ini";
    QTest::newRow("comma quoted") << "/a,b.ini"
                                  << "\"/a,b.ini\"";
    QTest::newRow("quote doubled") << "/a\"b.ini"
                                   << "\"/a\"\"b.ini\"";
    // An empty text reads back as no items at all, so a lone empty item needs the pair of quotes.
    // Among others the comma already marks its place, as the next row shows.
    QTest::newRow("only item empty") << ""
                                     << "\"\"";
    QTest::newRow("empty among others") << "|/a.ini"
                                        << ",/a.ini";
    QTest::newRow("cyrillic unquoted") << "/задания/а.ini"
                                       << "/задания/а.ini";
  }
  void WritesCommaText() {
    QFETCH(QString, items);
    QFETCH(QString, text);
    TStringList list;
    // Splitting an empty QString gives one empty part, so the row without text stands for a list
    // of one empty item.
    for (const QString& item : items.split('|')) list.Add(item.toStdString());
    QCOMPARE(QString::fromStdString(HistoryToCommaText(list)), text);
    // And it reads back to the same items.
    TStringList back;
    CommaTextToHistory(text.toStdString(), back);
    QCOMPARE(Joined(back), items);
  }

  void ReadsCommaText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("items");
    QTest::addColumn<int>("count");
    QTest::newRow("blanks split outside quotes") << "/a.ini /b.ini"
                                                 << "/a.ini|/b.ini" << 2;
    QTest::newRow("blanks after comma skipped") << "/a.ini,   /b.ini"
                                                << "/a.ini|/b.ini" << 2;
    QTest::newRow("nothing") << ""
                             << "" << 0;
    // The comma announces another item, so "/a.ini," holds two, the second one empty.
    QTest::newRow("trailing comma") << "/a.ini,"
                                    << "/a.ini|" << 2;
    // The open quote runs to the end of the text, which keeps the blank inside the item.
    QTest::newRow("unclosed quote") << "\"/a b"
                                    << "/a b" << 1;
  }
  void ReadsCommaText() {
    QFETCH(QString, text);
    QFETCH(QString, items);
    QFETCH(int, count);
    TStringList list;
    CommaTextToHistory(text.toStdString(), list);
    QCOMPARE(list.Count(), count);
    QCOMPARE(Joined(list), items);
  }

  void FileLivesUnderXdgConfigHome() {
    orvex::test::ScopedTempDir dir;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.Path().string()));
    QCOMPARE(QString::fromStdString(HistoryFile()),
             QString::fromStdString(dir.Path().string() + "/Dalvere/Orvex.conf"));
  }

  void SavesAndLoadsKeepingOtherLines() {
    orvex::test::ScopedTempDir dir;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.Path().string()));
    TStringList loaded;
    LoadHistory(loaded);  // no file yet
    QVERIFY(loaded.Empty());

    // The same key also stands under [Other]. Saving must leave that one alone and put its own
    // line directly below [General], ahead of x=1.
    orvex::test::WriteFile(dir / "Dalvere/Orvex.conf", "[Other]\r\nIniMRU=keep\r\n[General]\r\nx=1\r\n");
    SaveHistory(Items({"/my jobs/a.ini", "/b.sfv"}));
    QCOMPARE(QString::fromStdString(orvex::test::ReadFile(dir / "Dalvere/Orvex.conf")),
             QString("[Other]\r\nIniMRU=keep\r\n[General]\r\nIniMRU=\"/my jobs/a.ini\",/b.sfv\r\nx=1\r\n"));
    LoadHistory(loaded);
    QCOMPARE(Joined(loaded), QString("/my jobs/a.ini|/b.sfv"));

    // One empty item must survive the file as one item and not come back as an empty list.
    SaveHistory(Items({""}));
    LoadHistory(loaded);
    QCOMPARE(loaded.Count(), 1);
    QCOMPARE(loaded[0], std::string());
  }

  void CreatesTheFolderOnFirstSave() {
    orvex::test::ScopedTempDir dir;
    // The folder "fresh" does not exist yet, so saving has to create it and Dalvere inside it.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.Path().string() + "/fresh"));
    SaveHistory(Items({"/a.ini"}));
    QCOMPARE(QString::fromStdString(orvex::test::ReadFile(dir / "fresh/Dalvere/Orvex.conf")),
             QString("[General]\r\nIniMRU=/a.ini\r\n"));
  }

  void UnreadableFileIsAnEmptyHistory() {
    orvex::test::ScopedTempDir dir;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.Path().string()));
    // A directory where the file should be cannot be read.
    QVERIFY(ForceDirectories(dir / "Dalvere/Orvex.conf"));
    // Starts with an entry, so the check shows that a failed load empties the list instead of
    // leaving old items in it.
    TStringList loaded = Items({"stale"});
    LoadHistory(loaded);
    QVERIFY(loaded.Empty());
  }

  void LoadKeepsAtMostTen() {
    orvex::test::ScopedTempDir dir;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.Path().string()));
    // Twelve items are stored; the first ten are kept in order, so index 9 holds "10" and the last
    // two are dropped.
    orvex::test::WriteFile(dir / "Dalvere/Orvex.conf", "[General]\nIniMRU=1,2,3,4,5,6,7,8,9,10,11,12\n");
    TStringList loaded;
    LoadHistory(loaded);
    QCOMPARE(loaded.Count(), 10);
    QCOMPARE(loaded[9], std::string("10"));
  }
};

QTEST_MAIN(THistoryTest)
#include "history_test.moc"
