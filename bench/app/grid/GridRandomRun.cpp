// The long run of random editing sessions on the real windows (tests/app/GridRandom.h): as
// many sessions and actions as asked, each checked against the model after every action, and
// every session's last file read by python3-dbfread in batches. Prints the first failing seed
// with its actions. Usage: grid_random_run [sessions] [actions per session] [first seed].
#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "GridRandom.h"
#include "app/Resources.h"
#include "dbf/Dbf_str.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication qt(argc, argv);
  app::InitResources();
  dbf::InitializeDbfStrings();
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 60;
  const int first = argc > 3 ? std::atoi(argv[3]) : 1000000;
  QTemporaryDir dir;
  gridrandom::Session session(dir.path());
  if (!session.Ready()) {
    std::fprintf(stderr, "the archive read from the demo press failed\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  QStringList snapshots;
  std::vector<gridrandom::Table> expected;
  std::vector<int> seeds;
  int failures = 0;
  auto checkBatch = [&] {
    QString error;
    const auto read = gridrandom::ReadWithDbfread(snapshots, &error);
    for (std::size_t i = 0; i < read.size(); ++i)
      if (!read[i] || *read[i] != expected[i].Live()) {
        std::printf("seed %d: python3-dbfread disagrees with the model %s\n", seeds[i], error.toUtf8().constData());
        ++failures;
      }
    for (const QString& s : snapshots) QFile::remove(s);
    snapshots.clear();
    expected.clear();
    seeds.clear();
  };
  for (int i = 0; i < sessions && failures == 0; ++i) {
    const int seed = first + i;
    const QString snapshot = dir.filePath(QStringLiteral("session%1.db").arg(seed));
    gridrandom::Table model;
    const std::string failure = session.Run(std::uint64_t(seed), steps, snapshot, model);
    if (!failure.empty()) {
      std::printf("%s", failure.c_str());
      ++failures;
      break;
    }
    snapshots << snapshot;
    expected.push_back(model);
    seeds.push_back(seed);
    if (snapshots.size() == 200) checkBatch();
    if ((i + 1) % 500 == 0) std::printf("%d sessions\n", i + 1);
  }
  if (!snapshots.isEmpty()) checkBatch();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d sessions of %d actions from seed %d: %s, %.1f s\n", sessions, steps, first,
              failures ? "FAILED" : "all agree with the model", s);
  return failures ? 1 : 0;
}
