// TServedBatch against a scripted source: the first pieces come from batch
// replies, a reply that covers only the first files is followed by one for
// the rest, and whatever a batch cannot carry goes by a ranged read of its
// own.
#include "sync/serv_batch.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "com/byte_array.h"
#include "com/hresult.h"

namespace orvex {
namespace {

// Copies the bytes, so the result stays valid after the piece they came from is gone.
std::string Text(std::span<const std::uint8_t> Bytes) {
  return std::string(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

// Answers batch requests through Answer (named paths -> reply text, or
// nullopt for a failed call) and ranged reads from Files; records every
// request as "batch P1,P2" or "range P".
class ScriptedSource : public ISyncSource {
 public:
  // Everything but QueryData fails, so a batch that used another call could not get its content.
  HRESULT ExchangeSettings(const std::string&, std::string&) override { return E_FAIL; }
  HRESULT GetData(const std::string&, Variant&) override { return E_FAIL; }
  HRESULT PutData(const std::string&, const Variant&) override { return E_FAIL; }
  // The batch form is tried first, then the ranged one; a name that is neither fails without being
  // recorded, so Calls holds just well-formed requests.
  HRESULT QueryData(const std::string& Name, Variant& Result) override {
    TBatchRequest batch;
    TRangeRequest range;
    if (ParseBatchRequest(Name, batch)) {
      std::string names;
      for (const std::string& path : batch.Paths) names += (names.empty() ? "" : ",") + path;
      Calls.push_back("batch " + names);
      // Answer has to be set before the first batch request, as calling an empty std::function
      // throws.
      std::optional<std::string> reply = Answer(batch.Paths);
      if (!reply) return E_FAIL;
      Result = MakeByteArray(std::string_view(*reply));
      return S_OK;
    }
    if (!ParseRangeRequest(Name, range)) return E_FAIL;
    Calls.push_back("range " + range.Path);
    auto file = Files.find(range.Path);
    // A file the source lacks is a successful call with a Null result, which keeps it apart from a
    // failed call.
    if (file == Files.end()) {
      Result = Variant::Null();
      return S_OK;
    }
    // The header gives the size of the whole file even when the bytes after it are cut to the
    // asked length. The cut is made from the file's start.
    Result = MakeByteArray(std::string_view(PieceHeader({static_cast<std::int64_t>(file->second.size()), 7}) +
                                            file->second.substr(0, static_cast<std::size_t>(range.Length))));
    return S_OK;
  }
  std::function<std::optional<std::string>(const std::vector<std::string>&)> Answer;
  std::map<std::string, std::string> Files;
  std::vector<std::string> Calls;
};

// The line and bytes of a found file, as a server answers them.
std::string FoundLine(const std::string& Content) {
  std::string line;
  // The size and the piece length are the same here, so the line announces the whole content as
  // its first piece.
  AppendBatchLine(line, TBatchStatus::Found, {static_cast<std::int64_t>(Content.size()), 7},
                  static_cast<std::int64_t>(Content.size()));
  return line;
}

class ServedBatchTest : public ::testing::Test {
 protected:
  // The first pieces of Paths taken in order, each as its content or "-"
  // for a file the server lacks.
  std::vector<std::string> TakeAll(const std::vector<std::string>& Paths) {
    // The batch lives only for this call, so the budgets can be checked for leftover room once
    // TakeAll has returned.
    TServedBatch batch(TSourcePool::TLease(nullptr, Source), Paths, Replies, Pieces);
    std::vector<std::string> got;
    for (const std::string& path : Paths) {
      // The expected calls read "range b", without the prefix: requests carry the first argument,
      // not the "CAT\" one.
      TServedPiece piece = batch.FirstPiece(path, "CAT\\" + path);
      got.push_back(piece.Found ? Text(piece.Bytes()) : "-");
    }
    return got;
  }
  std::shared_ptr<ScriptedSource> Source = std::make_shared<ScriptedSource>();
  // Both budgets outlast the batches and are shared by all cases of a test, so room kept by one
  // case would still show at the end.
  TByteBudget Replies{kClientBatchBudget};
  TByteBudget Pieces{kClientPieceBudget};
};

// A reply is its index lines, an empty line, then the pieces joined without separators. In the
// first case "aac" splits by the announced lengths into "aa" for a and "c" for c, while the "N"
// line of b takes no bytes. Files does hold b, so the "-" also shows that an "N" is final and no
// ranged read follows it.
TEST_F(ServedBatchTest, RepliesCarryTheFirstPiecesAndARangedReadTakesWhatTheyCannot) {
  Source->Files = {{"a", "aa"}, {"b", "bbb"}, {"c", "c"}, {"x\ny", "nl"}};
  struct Case {
    const char* Name;
    std::function<std::optional<std::string>(const std::vector<std::string>&)> Answer;
    std::vector<std::string> Calls;
    std::vector<std::string> Got;
  } cases[] = {
      {"one reply for all",
       [](const std::vector<std::string>&) { return FoundLine("aa") + "N\n" + FoundLine("c") + "\naac"; },
       {"batch a,b,c"},
       {"aa", "-", "c"}},
      {"a reply of the first file only, then one for the rest",
       [](const std::vector<std::string>& Paths) -> std::optional<std::string> {
         // Three paths mean the first request. Its reply stops after a, so b and c have to be
         // asked for again, together.
         if (Paths.size() == 3) return FoundLine("aa") + "\naa";
         return FoundLine("bbb") + FoundLine("c") + "\nbbbc";
       },
       {"batch a,b,c", "batch b,c"},
       {"aa", "bbb", "c"}},
      {"a file the server could not read in the batch",
       [](const std::vector<std::string>&) { return FoundLine("aa") + "R\n" + FoundLine("c") + "\naac"; },
       {"batch a,b,c", "range b"},
       {"aa", "bbb", "c"}},
      {"a failed batch call: the rest by ranges",
       [](const std::vector<std::string>&) { return std::nullopt; },
       {"batch a,b,c", "range a", "range b", "range c"},
       {"aa", "bbb", "c"}},
      {"a reply of another form: the rest by ranges",
       [](const std::vector<std::string>&) { return std::string("F 1 2 3\n\nabc"); },
       {"batch a,b,c", "range a", "range b", "range c"},
       {"aa", "bbb", "c"}},
  };
  for (Case& c : cases) {
    Source->Calls.clear();
    Source->Answer = c.Answer;
    EXPECT_EQ(TakeAll({"a", "b", "c"}), c.Got) << c.Name;
    EXPECT_EQ(Source->Calls, c.Calls) << c.Name;
  }
  EXPECT_EQ(Replies.InUse(), 0) << "every reply gave its room back";
  EXPECT_EQ(Pieces.InUse(), 0);
}

// The odd path also splits the batch: c is not asked for along with a but in a second batch after
// the ranged read.
TEST_F(ServedBatchTest, APathWithALineBreakGoesAloneByRange) {
  Source->Files = {{"a", "aa"}, {"x\ny", "nl"}, {"c", "c"}};
  Source->Answer = [](const std::vector<std::string>& Paths) -> std::optional<std::string> {
    std::string index, data;
    for (const std::string& path : Paths) {
      // Every path but a gets the content of c, so if the path with the line break came here it
      // would yield "c" instead of "nl" and the test would fail.
      index += FoundLine(path == "a" ? "aa" : "c");
      data += path == "a" ? "aa" : "c";
    }
    return index + "\n" + data;
  };
  EXPECT_EQ(TakeAll({"a", "x\ny", "c"}), (std::vector<std::string>{"aa", "nl", "c"}));
  EXPECT_EQ(Source->Calls, (std::vector<std::string>{"batch a", "range x\ny", "batch c"}));
}

TEST_F(ServedBatchTest, APieceLongerThanAskedForIsABadReply) {
  // One byte over the limit, with an index line that matches the data, so the length is the only
  // thing wrong with the reply.
  const std::string big(static_cast<std::size_t>(kFirstPieceSize) + 1, 'z');
  Source->Answer = [&](const std::vector<std::string>&) { return FoundLine(big) + "\n" + big; };
  // Built outside EXPECT_THROW, so the exception has to come from FirstPiece and not from the
  // constructor.
  TServedBatch batch(TSourcePool::TLease(nullptr, Source), {"big"}, Replies, Pieces);
  EXPECT_THROW(batch.FirstPiece("big", "CAT\\big"), Exception);
}

}  // namespace
}  // namespace orvex
