// The sorted key list of an index tag, held in blocks: inserts, removals, walks, positions and
// searches over many thousand keys agree with a plain ordered set of (key, record).
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "DbfFileTestUtil.h"
#include "dbf/Dbf_idxkeys.h"

using namespace dbf;
using namespace dbftest;

namespace {

using Model = std::set<std::pair<std::string, int>>;

std::string Key(std::mt19937& rng) {
  std::string k(4, ' ');
  for (char& c : k) c = char('a' + rng() % 6);  // few letters: many equal keys
  return k;
}

std::vector<std::pair<std::string, int>> Walk(TIndexTag& tag) {
  std::vector<std::pair<std::string, int>> rows;
  tag.First();
  while (tag.Next()) rows.emplace_back(tag.CurrentKey(), tag.PhysicalRecNo());
  return rows;
}

}  // namespace

TEST(DbfIndexEntries, ManyInsertsAndRemovalsKeepTheOrderOfASet) {
  ScratchDir dir;
  auto defs = MakeDefs({{"NAME", db::ftString, 0, 4, 0}});
  auto file = CreateTable(dir / "k.dbf", *defs);
  TIndexTag tag("NAME", "NAME", 0, *file);
  std::mt19937 rng(11);
  Model model;
  int nextRec = 1;
  // A bulk load first (one sort), then single changes between reads, as appends make them.
  std::vector<TIndexEntry> bulk;
  for (; nextRec <= 3000; ++nextRec) {
    const std::string k = Key(rng);
    bulk.push_back({k, nextRec});
    model.insert({k, nextRec});
  }
  tag.SetEntries(bulk);
  for (int step = 0; step < 20000; ++step) {
    const unsigned what = rng() % 10;
    if (what < 6 || model.empty()) {
      const std::string k = Key(rng);
      tag.Insert(k.data(), nextRec);
      model.insert({k, nextRec});
      ++nextRec;
    } else if (what < 9) {
      auto it = model.lower_bound({Key(rng), int(rng() % unsigned(nextRec))});
      if (it == model.end()) it = model.begin();
      EXPECT_TRUE(tag.Remove(it->first.data(), it->second));
      model.erase(it);
    } else if (step % 10 == 0) {
      // Many keys at once, read only afterwards (the merge path).
      for (int i = 0; i < 300; ++i, ++nextRec) {
        const std::string k = Key(rng);
        tag.Insert(k.data(), nextRec);
        model.insert({k, nextRec});
      }
    }
    if (step % 97 == 0) {
      ASSERT_EQ(tag.SequentialRecordCount(), int(model.size()));
      // A position by number, and back.
      const int n = 1 + int(rng() % model.size());
      tag.SetSequentialRecNo(n);
      auto it = std::next(model.begin(), n - 1);
      ASSERT_EQ(tag.CurrentKey(), it->first);
      ASSERT_EQ(tag.PhysicalRecNo(), it->second);
      ASSERT_EQ(tag.SequentialRecNo(), n);
      // A search lands on the first entry of a key not below the one asked for.
      const std::string k = Key(rng);
      auto lower = model.lower_bound({k, 0});
      ASSERT_EQ(tag.SearchKey(k.data(), stGreaterEqual), lower != model.end());
      if (lower != model.end()) {
        ASSERT_EQ(tag.PhysicalRecNo(), lower->second);
      }
      ASSERT_EQ(tag.ContainsKey(k.data()), lower != model.end() && lower->first == k);
    }
  }
  const std::vector<std::pair<std::string, int>> expected(model.begin(), model.end());
  EXPECT_EQ(Walk(tag), expected);
  // A removed record found by its record alone (a stale key).
  const auto last = *model.rbegin();
  EXPECT_TRUE(tag.RemoveRecNo(last.second));
  EXPECT_FALSE(tag.RemoveRecNo(last.second));
  EXPECT_EQ(tag.SequentialRecordCount(), int(model.size()) - 1);
  CloseTable(*file);
}
