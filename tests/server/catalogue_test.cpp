/*
 * Runs server catalogues on real temporary folders and checks which files they list, where they
 * store the lists and which names they agree to open. A fixture writes a small tree and a
 * configuration for it. Refresh scans the tree and tells whether something new was published;
 * Snapshot then gives the published lists and file names, and is empty before the first success.
 * Tests either call Refresh themselves or let RunBuilder do it on a thread, and then Shutdown has
 * to come before the join. Stored lists stay in the folder between catalogues, so a later one can
 * start from what an earlier one left there.
 */
#include "server/catalogue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/exceptions.h"
#include "catalogue/list_format.h"
#include "support/temp_dir.h"
#include "sync/line_makers.h"
#include "sync/sync_paths.h"
#include "util/string_list.h"

namespace orvex {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

class TCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "tree/a.txt", "abc");
    WriteFile(dir / "tree/sub/b.txt", "hello");
    // Listed like any other file unless a test adds exmask=*.tmp, so the expected set of files
    // depends on that line.
    WriteFile(dir / "tree/skip.tmp", "temp");
  }
  TCatalogueConfig Config(std::initializer_list<std::string> Lines) {
    TCatalogueConfig config;
    config.Name = "Base";
    config.Dir = dir / "tree";
    for (const auto& line : Lines) config.Settings.Add(line);
    // Set after the given lines, so the fixture's folder wins over a dir line among them. A test
    // that changes Dir on the result changes that field alone; the dir setting keeps naming the
    // fixture's tree.
    config.Settings.SetValue("dir", config.Dir);
    return config;
  }
  static std::string Lines(std::initializer_list<std::string> L) {
    TStringList list;
    for (const auto& line : L) list.Add(line);
    return list.Text();
  }
  ScopedTempDir dir;
};

TEST_F(TCatalogueTest, SettingsTextLeavesServerKeysOut) {
  TCatalogue catalogue(Config({"list=base.md5", "priority=1", "kinds=sfv"}), "");
  TStringList settings;
  settings.SetText(catalogue.SettingsText());
  EXPECT_EQ(settings.Values("list"), "base.md5");
  EXPECT_EQ(settings.Values("priority"), "1");
  EXPECT_EQ(settings.Values("master"), "Base");  // never an empty answer
  EXPECT_EQ(settings.IndexOfName("dir"), -1);
  EXPECT_EQ(settings.IndexOfName("kinds"), -1);
  // The first line feed must directly follow the first carriage return. In "list=base.md5\r\n" the
  // pair starts at 13 and the line feed is at 14; a bare line feed further ahead would be found at
  // a smaller position.
  EXPECT_EQ(catalogue.SettingsText().find('\n'), catalogue.SettingsText().find("\r\n") + 1);
}

TEST_F(TCatalogueTest, BuildsEveryWantedKindLikeTheLineMakers) {
  TCatalogue catalogue(Config({"list=base.md5", "exmask=*.tmp", "kinds=sfv"}), "");
  // Before the first Refresh there is no snapshot at all, not an empty one.
  EXPECT_FALSE(catalogue.Snapshot());
  EXPECT_TRUE(catalogue.Refresh(nullptr));
  auto snapshot = catalogue.Snapshot();
  ASSERT_TRUE(snapshot);
  // The list setting asks for MD5 and kinds for SFV; the CSV list is built although neither names
  // it.
  for (TListKind kind : {lkMD5, lkSFV, lkCSV}) ASSERT_TRUE(snapshot->Lists[kind]) << kind;

  TStringList md5 = {"a.txt", "sub\\b.txt"}, sfv = md5;
  // Both makers replace the bare paths by finished lines in place, so each needs a list of its
  // own.
  MakeMD5Lines(dir / "tree", md5, nullptr);
  MakeSFVLines(dir / "tree", sfv, nullptr);
  // The walk order is the file system's; compare as sets of lines.
  auto sorted = [](const std::string& Text) {
    TStringList l;
    l.SetText(Text);
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(*snapshot->Lists[lkMD5]), sorted(md5.Text()));
  EXPECT_EQ(sorted(*snapshot->Lists[lkSFV]), sorted(sfv.Text()));
  EXPECT_EQ(snapshot->Lists[lkSFV]->rfind(kSFVHeader, 0), 0u);
  // Three files are in the tree, and the mask takes skip.tmp out.
  EXPECT_EQ(snapshot->Files.size(), 2u);
  EXPECT_TRUE(snapshot->Files.count("sub\\b.txt"));
  // Nothing changed: nothing is published again.
  EXPECT_FALSE(catalogue.Refresh(nullptr));
}

// A name whose MD5 or SFV line would read back as another name is not
// offered in that form: a client would ask for a file that is not there.
TEST_F(TCatalogueTest, NamesAFormCannotCarryAreLeftOutOfIt) {
  // One name starts with a blank and the other ends with one. Each is lost in a different form, so
  // the two lists must leave out different files.
  WriteFile(dir / "tree/ lead.txt", "1");
  WriteFile(dir / "tree/sub/tail.txt ", "2");
  TCatalogue catalogue(Config({"list=base.md5", "exmask=*.tmp", "kinds=sfv"}), "");
  ASSERT_TRUE(catalogue.Refresh(nullptr));
  auto snapshot = catalogue.Snapshot();
  ASSERT_TRUE(snapshot);
  const std::string& md5 = *snapshot->Lists[lkMD5];
  const std::string& sfv = *snapshot->Lists[lkSFV];
  EXPECT_EQ(md5.find(" lead.txt"), std::string::npos) << md5;
  // In an MD5 line the name comes last, so a blank at its end can be kept, while one at its start
  // can't.
  EXPECT_NE(md5.find("sub\\tail.txt "), std::string::npos) << md5;
  EXPECT_NE(sfv.find(" lead.txt"), std::string::npos) << sfv;
  // An SFV line has the checksum after the name, with a blank between them, so a blank at the end
  // of the name would merge with the separator. The search leaves that blank out and so finds
  // neither the full name nor a shortened one.
  EXPECT_EQ(sfv.find("tail.txt"), std::string::npos) << sfv;
}

TEST_F(TCatalogueTest, OwnListFilesAreStoredButNotPublished) {
  TCatalogue catalogue(Config({"list=base.md5"}), "");
  catalogue.Refresh(nullptr);
  EXPECT_EQ(catalogue.StoredListPath(lkMD5), dir / "tree/base.md5");
  EXPECT_EQ(ReadFile(dir / "tree/base.md5"), *catalogue.Snapshot()->Lists[lkMD5]);
  // The CSV list is stored beside the configured list, under the same name with its own extension.
  EXPECT_EQ(ReadFile(dir / "tree/base.csv"), *catalogue.Snapshot()->Lists[lkCSV]);
  // A second scan meets the stored lists and leaves them out.
  WriteFile(dir / "tree/new.txt", "x");
  // The new file is needed here: with nothing changed, Refresh would publish nothing and the test
  // would look at the old snapshot.
  EXPECT_TRUE(catalogue.Refresh(nullptr));
  auto files = catalogue.Snapshot()->Files;
  EXPECT_TRUE(files.count("new.txt"));
  EXPECT_FALSE(files.count("base.md5"));
  EXPECT_FALSE(files.count("base.csv"));
}

TEST_F(TCatalogueTest, ChangedFilesGetNewDigestsOthersKeepTheirs) {
  TCatalogue catalogue(Config({"list=base.md5"}), "");
  catalogue.Refresh(nullptr);
  std::string before = *catalogue.Snapshot()->Lists[lkMD5];
  WriteFile(dir / "tree/a.txt", "abcd");  // another size: a change the scan sees
  std::filesystem::remove(dir / "tree/sub/b.txt");
  ASSERT_TRUE(catalogue.Refresh(nullptr));
  std::string after = *catalogue.Snapshot()->Lists[lkMD5];
  // The digest of the four bytes "abcd", so the file was read again and the old digest was not
  // carried over.
  EXPECT_NE(after.find("E2FC714C4727EE9395F324CD2E7F331F *a.txt"), std::string::npos) << after;
  EXPECT_EQ(after.find("b.txt"), std::string::npos);
  // No exmask is set here, so the .tmp file belongs to the list.
  EXPECT_NE(after.find("skip.tmp"), std::string::npos);
  EXPECT_NE(before, after);
}

TEST_F(TCatalogueTest, StoredDigestsAreReusedAfterARestart) {
  {
    TCatalogue first(Config({"list=base.md5"}), "");
    first.Refresh(nullptr);
  }
  // A digest the next start can only have taken from the stored list: the
  // file's time and size still match the stored scan.
  std::string stored = ReadFile(dir / "tree/base.md5");
  std::size_t at = stored.find(" *a.txt");
  ASSERT_NE(at, std::string::npos);
  // A line reads "digest *name", so the 32 digits right before " *a.txt" are the digest of that
  // file. They become 32 times F, which the content "abc" does not give.
  stored.replace(at - 32, 32, std::string(32, 'F'));
  WriteFile(dir / "tree/base.md5", stored);
  TCatalogue second(Config({"list=base.md5"}), "");
  second.Refresh(nullptr);
  // The made-up digest comes out again, so a.txt was not read a second time. A new calculation
  // would have replaced it.
  EXPECT_NE(second.Snapshot()->Lists[lkMD5]->find(std::string(32, 'F') + " *a.txt"), std::string::npos);
}

TEST_F(TCatalogueTest, ListsGoToTheStateFolderWhenTheCatalogueCannotTakeThem) {
  // A file in the place of a folder makes the path impossible for every user. Taking away write
  // permission would not do, since root may write all the same.
  WriteFile(dir / "tree/blocker", "a file where a folder would have to be");
  std::filesystem::create_directory(dir / "state");
  TCatalogue catalogue(Config({"list=blocker/base.md5"}), dir / "state");
  catalogue.Refresh(nullptr);
  // In the state folder the file is named after the catalogue, "Base", and not after the list
  // setting.
  EXPECT_EQ(catalogue.StoredListPath(lkMD5), dir / "state/Base.md5");
  EXPECT_EQ(ReadFile(dir / "state/Base.md5"), *catalogue.Snapshot()->Lists[lkMD5]);
}

TEST_F(TCatalogueTest, WantingANewKindBuildsIt) {
  TCatalogue catalogue(Config({}), "");
  catalogue.Refresh(nullptr);
  EXPECT_FALSE(catalogue.Snapshot()->Lists[lkSFV]);
  // True only for a kind that was not wanted before. The second call changes nothing and says so.
  EXPECT_TRUE(catalogue.Want(lkSFV));
  EXPECT_FALSE(catalogue.Want(lkSFV));
  EXPECT_TRUE(catalogue.NeedsBuild());
  std::thread builder([&] { catalogue.RunBuilder(0, nullptr); });
  // Blocks until the builder thread has made the list, so no sleep or polling is needed.
  auto list = catalogue.WaitList(lkSFV, nullptr);
  // RunBuilder returns only after this, so join would wait for ever without it. The check of the
  // list comes after the join on purpose: a failed ASSERT leaves the function, and destroying a
  // thread that was not joined ends the whole process.
  catalogue.Shutdown();
  builder.join();
  ASSERT_TRUE(list);
  EXPECT_NE(list->find("a.txt 352441C2"), std::string::npos) << *list;
}

TEST_F(TCatalogueTest, TheBuilderPicksChangesUpAtTheNextRescan) {
  TCatalogue catalogue(Config({"list=base.md5"}), "");
  std::thread builder([&] { catalogue.RunBuilder(1, nullptr); });
  ASSERT_TRUE(catalogue.WaitSnapshot(nullptr));
  // Written after the first snapshot exists, so only a later scan of the running builder can find
  // it.
  WriteFile(dir / "tree/later.txt", "abc");
  bool seen = false;
  // Up to 100 looks with 50 ms between them, about five seconds in all, and the loop ends as soon
  // as the file is listed. A fixed sleep would be either slower or less certain.
  for (int i = 0; i < 100 && !seen; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = catalogue.Snapshot()->Lists[lkMD5]->find("900150983CD24FB0D6963F7D28E17F72 *later.txt") !=
           std::string::npos;
  }
  catalogue.Shutdown();
  builder.join();
  EXPECT_TRUE(seen);
}

TEST_F(TCatalogueTest, ARelayIsPublishedOnlyBetweenItsSyncs) {
  // The relay's own sync keeps FileList.md5 in the tree and marks it dirty
  // while it changes files.
  WriteFile(dir / "tree/FileList.md5", "the sync's list");
  WriteFile(dir / "tree/FileList.md5.dirty", "");
  TCatalogue catalogue(Config({"list=base.md5", "relaylist=FileList.md5"}), "");
  // relaylist names the sync's own list, and a file of that name with ".dirty" added means that
  // the sync is still at work.
  EXPECT_FALSE(catalogue.Refresh(nullptr)) << "a tree in the middle of a sync is not published";
  EXPECT_FALSE(catalogue.Snapshot());

  std::filesystem::remove(dir / "tree/FileList.md5.dirty");
  ASSERT_TRUE(catalogue.Refresh(nullptr));
  // A copy, not a reference into the snapshot, because it is compared with what later snapshots
  // hold.
  const std::string clean = *catalogue.Snapshot()->Lists[lkMD5];
  EXPECT_NE(clean.find("*a.txt"), std::string::npos) << clean;
  // Searching for the bare stem covers the list and its marker in one go.
  EXPECT_EQ(clean.find("FileList"), std::string::npos) << "the sync's list and marker are not published";

  // The next sync has begun: half of its changes are there.
  WriteFile(dir / "tree/FileList.md5.dirty", "");
  WriteFile(dir / "tree/a.txt", "new content");
  std::filesystem::remove(dir / "tree/sub/b.txt");
  // Two real changes lie in the tree, yet nothing is published: the marker outweighs them.
  EXPECT_FALSE(catalogue.Refresh(nullptr));
  EXPECT_EQ(*catalogue.Snapshot()->Lists[lkMD5], clean) << "clients keep the list of the last clean state";

  // The sync ends: its list replaced, the marker gone.
  WriteFile(dir / "tree/FileList.md5.new", "the next list");
  // The new list is written beside the old one and then renamed over it, so the name never stands
  // for a half-written file. The marker goes last, when the list and the files match again.
  std::filesystem::rename(dir / "tree/FileList.md5.new", dir / "tree/FileList.md5");
  std::filesystem::remove(dir / "tree/FileList.md5.dirty");
  ASSERT_TRUE(catalogue.Refresh(nullptr));
  const std::string next = *catalogue.Snapshot()->Lists[lkMD5];
  EXPECT_EQ(next.find("b.txt"), std::string::npos) << next;
  EXPECT_NE(next.find("*a.txt"), std::string::npos) << next;
  EXPECT_NE(next, clean);
}

TEST_F(TCatalogueTest, ReplicasOfOneTreeServeTheSameBytes) {
  // Two copies of a tree made in opposite orders (directory order differs),
  // with the same times, as a copy that keeps times makes them; one replica
  // also starts from stored digests.
  const std::vector<std::string> names = {"b.txt",     "A.txt",     "a.TXT",  "Ж.txt",
                                          "sub/z.txt", "sub/Я.txt", "sub-x/c"};
  // The names are picked to make sorting hard. "A.txt" and "a.TXT" differ in case alone, so an
  // order that ignores case needs a second rule for them, and "sub-x" lies close to "sub" followed
  // by a separator. The same order must come out whichever file was created first.
  auto make = [&](const std::string& Root, bool Reverse) {
    std::vector<std::string> order = names;
    if (Reverse) std::reverse(order.begin(), order.end());
    for (const auto& name : order) {
      WriteFile(Root + "/" + name, "content of " + name);
      // Every file gets the same fixed time, because a copy with other times could give other list
      // text.
      std::filesystem::last_write_time(Root + "/" + name, std::filesystem::file_time_type{});
    }
  };
  make(dir / "one", false);
  make(dir / "two", true);
  auto lists = [&](const std::string& Root) {
    TCatalogueConfig config = Config({"list=r.md5", "kinds=sfv"});
    config.Dir = Root;
    // A new catalogue for each call, so nothing is remembered in memory. What the second call on
    // "two" knows beforehand comes from the lists the first one stored in that folder.
    TCatalogue catalogue(config, "");
    catalogue.Refresh(nullptr);
    auto snapshot = catalogue.Snapshot();
    // The three lists are joined and compared as bytes, so a difference in order alone is enough
    // to fail.
    return *snapshot->Lists[lkMD5] + *snapshot->Lists[lkSFV] + *snapshot->Lists[lkCSV];
  };
  const std::string one = lists(dir / "one");
  EXPECT_EQ(lists(dir / "two"), one);
  EXPECT_EQ(lists(dir / "two"), one) << "digests taken from the stored lists";
  EXPECT_NE(one.find("*Ж.txt"), std::string::npos) << one;
}

TEST_F(TCatalogueTest, ResolvesOnlyPublishedFilesInsideTheRoot) {
  WriteFile(dir / "outside.txt", "secret");
  ASSERT_EQ(symlink((dir / "outside.txt").c_str(), (dir / "tree/link.txt").c_str()), 0);
  TCatalogue catalogue(Config({"exmask=*.tmp"}), "");
  catalogue.Refresh(nullptr);
  std::string reason;
  EXPECT_EQ(catalogue.ResolveFile("sub\\b.txt", reason), dir / "tree/sub/b.txt");
  // Refused for different reasons: masked, a link leading out, a path climbing out, an absolute
  // path, a name not in the list. "sub/../a.txt" would end at a published file and is refused even
  // so.
  for (const char* name : {"skip.tmp", "link.txt", "..\\outside.txt", "sub\\..\\..\\outside.txt",
                           "/etc/passwd", "\\etc\\passwd", "sub/../a.txt", "nothing.txt", ""}) {
    // Cleared each time, so a text left from the previous name can't pass for a reason.
    reason.clear();
    EXPECT_EQ(catalogue.ResolveFile(name, reason), "") << name;
    EXPECT_FALSE(reason.empty()) << name;
  }
  std::filesystem::remove(dir / "tree/a.txt");  // gone after the list was built
  // The snapshot still lists the file, so being published is not enough; it must also exist when
  // it is asked for.
  EXPECT_EQ(catalogue.ResolveFile("a.txt", reason), "");
}

// Published lists and served files follow one rule: a link is followed
// only when it resolves inside the catalogue's real root.
TEST_F(TCatalogueTest, LinksLeadingOutOfTheRootAreNeitherListedNorServed) {
  namespace fs = std::filesystem;
  WriteFile(dir / "outside/shadow", "root:x:0");
  fs::create_directory_symlink(dir / "outside", dir / "tree/etclink");
  fs::create_symlink(dir / "outside/shadow", dir / "tree/filelink.txt");
  fs::create_symlink("/no/such/file", dir / "tree/dangling.txt");
  // A relative link counts from the folder that holds it, so this one leads to tree/sub and stays
  // inside.
  fs::create_directory_symlink("sub", dir / "tree/inner");
  fs::create_symlink(dir / "tree/a.txt", dir / "tree/absolute.txt");
  // The root itself may be reached through a link.
  fs::create_directory_symlink(dir / "tree", dir / "treelink");
  TCatalogueConfig config = Config({"exmask=*.tmp"});
  // The configured root is itself a link. Targets have to be compared with the folder behind it;
  // compared with the link's own path, even absolute.txt would seem to lead outside.
  config.Dir = dir / "treelink";
  TCatalogue catalogue(config, "");
  catalogue.Refresh(nullptr);
  auto files = catalogue.Snapshot()->Files;
  // Files reached through a linked folder are listed under the link's name, so b.txt appears
  // twice, once below sub and once below inner.
  for (const char* name : {"a.txt", "sub\\b.txt", "inner\\b.txt", "absolute.txt"})
    EXPECT_TRUE(files.count(name)) << name;
  for (const char* name : {"etclink\\shadow", "filelink.txt", "dangling.txt"})
    EXPECT_FALSE(files.count(name)) << name;
  std::string reason;
  // Being listed is half of the rule; the same names must also open.
  for (const char* name : {"inner\\b.txt", "absolute.txt"}) {
    TFileHandle file = catalogue.OpenServedFile(catalogue.OpenRoot(), name, reason);
    EXPECT_TRUE(file.Valid()) << name << ": " << reason;
  }
}

// What a catalogue keeps of its small files it serves only under the rules
// of an open: a published file, by a safe name.
TEST_F(TCatalogueTest, ServesKeptFilesOnlyWhilePublished) {
  // Files changed a moment ago are not kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(kServedCacheSettled / 10'000 + 100));
  TCatalogue catalogue(Config({"exmask=*.tmp"}), "", 1 << 20);
  ASSERT_TRUE(catalogue.Refresh(nullptr));
  const TFileHandle root = catalogue.OpenRoot();
  // The size and the bytes are read from the same open file, so they belong together even if the
  // path were replaced in between. The ASSERT lines leave only this lambda, not the test.
  auto offer = [&](const std::string& Name) {
    TFileHandle file = OpenTreeFileBeneath(root, ToNativeRelPath(Name));
    ASSERT_TRUE(file.Valid()) << Name;
    TFileInfo info;
    ASSERT_TRUE(GetHandleInfo(file, info));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.Size));
    ASSERT_EQ(ReadTreeFile(file.Get(), bytes.data(), bytes.size()), info.Size);
    catalogue.Keep(Name, info, bytes);
  };
  auto kept = [&](const std::string& Name) {
    auto entry = catalogue.FindKept(root, Name, nullptr);
    return entry ? std::string(entry->Bytes.begin(), entry->Bytes.end()) : "<none>";
  };
  offer("sub\\b.txt");
  // Offered on purpose although the mask keeps it out of the lists: handing a file to Keep must
  // not be enough to have it served.
  offer("skip.tmp");
  EXPECT_EQ(kept("sub\\b.txt"), "hello");
  EXPECT_EQ(kept("skip.tmp"), "<none>");  // left out of the lists
  // This spelling ends at a file that is kept, but the name is judged as written and refused.
  EXPECT_EQ(kept("sub\\..\\sub\\b.txt"), "<none>");
  // Gone from the tree and from the next snapshot: no longer served.
  std::filesystem::remove(dir / "tree/sub/b.txt");
  // The lookup follows the published snapshot, so the refresh has to take place before the file
  // counts as gone.
  catalogue.Refresh(nullptr);
  EXPECT_EQ(kept("sub\\b.txt"), "<none>");
}

TEST_F(TCatalogueTest, CataloguesSharingATreeKeepTheirListsApart) {
  TCatalogueConfig inner = Config({"list=inner.md5"});
  inner.Name = "Inner";
  inner.Dir = dir / "tree/sub";
  auto outer = std::make_shared<TCatalogue>(Config({"list=base.md5"}), "");
  auto nested = std::make_shared<TCatalogue>(inner, "");
  // Has to come before the first Refresh of either, so that the outer catalogue knows which files
  // below its root are the inner one's lists.
  SeparateCatalogues({outer, nested});
  // The inner catalogue goes first, so its lists already lie in the tree when the outer one scans
  // it. The other way round the outer scan could not meet them.
  nested->Refresh(nullptr);
  outer->Refresh(nullptr);
  auto files = outer->Snapshot()->Files;
  EXPECT_TRUE(files.count("sub\\b.txt"));
  EXPECT_FALSE(files.count("sub\\inner.md5")) << "the inner catalogue's list is not the outer's file";
  EXPECT_FALSE(files.count("sub\\inner.csv"));

  auto twin = std::make_shared<TCatalogue>(Config({"list=base.md5"}), "");
  // The twin has the same folder and the same list name, so both would store into the same files.
  // That can't be kept apart and is refused.
  EXPECT_THROW(SeparateCatalogues({outer, twin}), Exception);
}

// Two server processes on one folder: neither knows the other's
// configuration, yet neither publishes the lists the other stores there.
TEST_F(TCatalogueTest, AnotherServersStoredListsAreNotPublished) {
  // Has the extension of a list but was not stored by a catalogue. It must stay published, so
  // going by the extension alone would be wrong.
  WriteFile(dir / "tree/sub/notes.md5", "a user's own list file");
  TCatalogueConfig second = Config({"list=sub/b.sfv", "kinds=md5"});
  second.Name = "Second";
  TCatalogue first(Config({"list=a.md5"}), "");
  TCatalogue other(second, "");  // no SeparateCatalogues: another process
  first.Refresh(nullptr);
  other.Refresh(nullptr);
  // A second round is needed: when the first catalogue scanned for the first time, the other had
  // not stored anything yet. Now each one meets the lists of the other.
  first.Refresh(nullptr);
  other.Refresh(nullptr);
  // The stored lists keep the names users and directory jobs read.
  for (const char* name : {"a.md5", "a.csv", "sub/b.sfv", "sub/b.md5", "sub/b.csv"})
    EXPECT_TRUE(std::filesystem::exists(dir / ("tree/" + std::string(name)))) << name;
  for (TCatalogue* catalogue : {&first, &other}) {
    auto files = catalogue->Snapshot()->Files;
    // Besides the lists themselves, the hidden .orvex-stored-lists files must stay out, in the
    // root as well as in sub, since lists are stored in both folders.
    for (const char* name : {"a.md5", "a.csv", "sub\\b.sfv", "sub\\b.md5", "sub\\b.csv",
                             ".orvex-stored-lists", "sub\\.orvex-stored-lists"})
      EXPECT_FALSE(files.count(name)) << catalogue->Name() << ": " << name;
    EXPECT_TRUE(files.count("sub\\notes.md5")) << catalogue->Name();
    // Shares its stem with the lists stored beside it and is still published, so it is whole names
    // that are left out.
    EXPECT_TRUE(files.count("sub\\b.txt")) << catalogue->Name();
  }
}

TEST(ListKindOfSettings, FollowsTheListExtension) {
  // Upper case and blanks around the value make no difference, and an extension that is not known,
  // such as .txt, counts as MD5.
  struct Row {
    const char* List;
    TListKind Kind;
  } rows[] = {{"", lkCSV},         {"base.csv", lkCSV}, {"BASE.SFV", lkSFV},
              {"base.md5", lkMD5}, {"list.txt", lkMD5}, {" base.sfv ", lkSFV}};
  for (const Row& row : rows) {
    TStringList settings;
    settings.SetValue("list", row.List);
    EXPECT_EQ(ListKindOfSettings(settings), row.Kind) << row.List;
  }
}

}  // namespace
}  // namespace orvex
