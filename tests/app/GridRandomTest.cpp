// Random sessions of user actions on the real windows (see GridRandom.h): after every action
// the table file equals the model of it; each session's last file is also read by
// python3-dbfread, in batches. A failing session prints its seed and actions; replay it with
// KLV_GRID_SEED=<seed> KLV_GRID_SESSIONS=1.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "GridRandom.h"
#include "tests/CommandOutput.h"

namespace {

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

TEST(GridRandom, SessionsOfUserActionsKeepTheFileAsTheModelSays) {
  if (!testcmd::HaveDbfread()) GTEST_SKIP() << "python3-dbfread missing";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  gridrandom::Session session(dir.path());
  ASSERT_TRUE(session.Ready());
  const int first = EnvInt("KLV_GRID_SEED", 1);
  const int sessions = EnvInt("KLV_GRID_SESSIONS", 220);
  const int steps = EnvInt("KLV_GRID_STEPS", 20);
  QStringList snapshots;
  std::vector<gridrandom::Table> expected;
  std::vector<int> seeds;
  auto checkBatch = [&] {
    QString error;
    const auto read = gridrandom::ReadWithDbfread(snapshots, &error);
    for (std::size_t i = 0; i < read.size(); ++i) {
      ASSERT_TRUE(read[i].has_value()) << "python3-dbfread: " << error.toStdString();
      EXPECT_EQ(*read[i], expected[i].Live()) << "dbfread disagrees with the model, seed " << seeds[i]
                                              << "; replay with KLV_GRID_SEED=" << seeds[i] << " KLV_GRID_SESSIONS=1";
    }
    snapshots.clear();
    expected.clear();
    seeds.clear();
  };
  for (int i = 0; i < sessions; ++i) {
    const int seed = first + i;
    const QString snapshot = dir.filePath(QStringLiteral("session%1.db").arg(seed));
    gridrandom::Table model;
    const std::string failure = session.Run(std::uint64_t(seed), steps, snapshot, model);
    ASSERT_EQ(failure, "") << "replay with KLV_GRID_SEED=" << seed << " KLV_GRID_SESSIONS=1";
    snapshots << snapshot;
    expected.push_back(model);
    seeds.push_back(seed);
    if (snapshots.size() == 100) checkBatch();
  }
  if (!snapshots.isEmpty()) checkBatch();
}

}  // namespace
