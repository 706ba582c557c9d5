// The windows on a real X server with a window manager (Xvfb and openbox; skipped where they
// are not installed), as a user's desktop shows them: message boxes carry their captions as
// given, an empty caption empty (not the program's name), and a form centred on the main
// window comes up at the same place at every opening.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

struct ProbeOutput {
  std::map<std::string, std::vector<std::string>> boxes;  // what -> WM_NAME, _NET_WM_NAME, shown name
  std::vector<std::vector<int>> forms;                    // client x, y, w, h, main x, y, w, h
  std::string errors;
};

ProbeOutput RunOnce(bool& serverFailed) {
  QProcess run;
  run.setProcessChannelMode(QProcess::SeparateChannels);
  // The probe checks what the desktop shows, not its own memory: the X and font libraries
  // keep their caches to the end of a process.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
  run.setProcessEnvironment(env);
  run.start(QStringLiteral("xvfb-run"),
            {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"), QStringLiteral("sh"),
             QStringLiteral("-c"),
             QStringLiteral("openbox >/dev/null 2>&1 & wm=$!; \"$0\"; rc=$?; kill $wm; exit $rc"),
             QStringLiteral(KLV_X11_PROBE)});
  ProbeOutput out;
  serverFailed = false;
  if (!run.waitForFinished(120000)) {
    run.kill();
    run.waitForFinished();
    out.errors = "the probe did not finish";
    return out;
  }
  const QByteArray stdErr = run.readAllStandardError();
  for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> f = line.split('\t');
    if (f.size() == 5 && f[0] == "box") {
      out.boxes[f[1].toStdString()] = {f[2].toStdString(), f[3].toStdString(), f[4].toStdString()};
    } else if (f.size() == 10 && f[0] == "form") {
      std::vector<int> v;
      for (int i = 2; i < 10; ++i) v.push_back(f[i].toInt());
      out.forms.push_back(v);
    } else if (!line.isEmpty()) {
      out.errors += line.toStdString() + "\n";
    }
  }
  if (run.exitCode() != 0) {
    out.errors += "exit code " + std::to_string(run.exitCode()) + "\n" + stdErr.toStdString();
    // Two servers started at once may have picked the same display number.
    serverFailed = out.boxes.empty() && out.forms.empty() && stdErr.contains("Xvfb failed to start");
  }
  return out;
}

ProbeOutput RunProbe() {
  bool serverFailed = false;
  ProbeOutput out = RunOnce(serverFailed);
  for (int retry = 0; retry < 3 && serverFailed; ++retry) out = RunOnce(serverFailed);
  return out;
}

bool HaveDesktop() {
  return std::system("command -v xvfb-run >/dev/null 2>&1 && command -v openbox >/dev/null 2>&1") == 0;
}

}  // namespace

TEST(X11Desktop, CaptionsAsGivenAndFormsAtTheSamePlaceEachTime) {
  if (!HaveDesktop()) GTEST_SKIP() << "xvfb-run or openbox is not installed";
  const ProbeOutput out = RunProbe();
  EXPECT_EQ(out.errors, "");

  const struct {
    const char* what;
    const char* caption;  // UTF-8
  } boxes[] = {
      {"save question", ""},
      {"help", ""},
      {"message dialog", "КЛВ-ВР7"},
      {"exception box", "КЛВ-ВР7"},
      {"error box", "Ошибка"},
  };
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.what);
    const auto it = out.boxes.find(b.what);
    ASSERT_NE(it, out.boxes.end());
    const std::vector<std::string>& names = it->second;
    // WM_NAME holds non-Latin text in compound text: only its emptiness is compared.
    EXPECT_EQ(names[0].empty(), std::string(b.caption).empty()) << "WM_NAME \"" << names[0] << "\"";
    EXPECT_EQ(names[1], b.caption) << "_NET_WM_NAME";
    EXPECT_EQ(names[2], b.caption) << "the name the window manager shows";
  }

  ASSERT_EQ(out.forms.size(), 3u);
  for (const std::vector<int>& f : out.forms) {
    EXPECT_EQ(f, out.forms[0]) << "every opening at the place of the first";
    EXPECT_EQ(f[2], 524);
    EXPECT_EQ(f[3], 240);
    // The client area centred on the main window's client area (halves rounded either way).
    EXPECT_LE(std::abs((2 * f[0] + f[2]) - (2 * f[4] + f[6])), 2) << "x " << f[0] << " main " << f[4];
    EXPECT_LE(std::abs((2 * f[1] + f[3]) - (2 * f[5] + f[7])), 2) << "y " << f[1] << " main " << f[5];
  }
}
