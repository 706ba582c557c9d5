// Every command that takes a file name, on the real windows with scripted dialogs, over a table
// of the names a Linux user can choose: ":" in names and folders, Cyrillic folders and names,
// blanks, quotes, a leading "-", a backslash, a drive-like folder, 200-byte names. Each
// command writes exactly the named file and nothing else on disk changes (the folder tree is
// compared before and after); names that cannot be written (a missing folder, a "folder" that
// is a file, a read-only folder) fail with a message that names the file readably and leave
// the disk as it was.
#include <unistd.h>

#include <QDirIterator>
#include <QTabBar>
#include <QTest>
#include <map>
#include <set>

#include "ArchiveFiles.h"
#include "TransferTestSupport.h"
#include "app/ExportDialog.h"
#include "ui_ExportDialog.h"
#include "ui_MainWindow.h"

namespace {

using transfertest::ArchiveReadFixture;
using transfertest::RawField;

// The folder tree below a root: relative path -> the file's bytes ("<folder>" for a folder).
using Tree = std::map<QString, QByteArray>;

// What changed between two trees.
struct Change {
  std::set<QString> added, removed, changed;
  bool operator==(const Change&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Change& c) {
  auto list = [](const std::set<QString>& names) {
    return QStringList(names.begin(), names.end()).join(QStringLiteral(", ")).toStdString();
  };
  return out << "added " << list(c.added) << "; removed " << list(c.removed) << "; changed " << list(c.changed);
}

class FileNames : public ArchiveReadFixture {
 protected:
  void SetUp() override {
    ArchiveReadFixture::SetUp();
    Form6 = std::make_unique<app::TForm6>();
    app::Form6 = Form6.get();
  }
  void TearDown() override {
    app::Form6 = nullptr;
    Form6.reset();
    ArchiveReadFixture::TearDown();
  }

  QString At(const std::string& relative) const { return Dir.filePath(QString::fromStdString(relative)); }

  Tree Snapshot() const {
    Tree tree;
    QDirIterator it(Dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      const QString relative = QDir(Dir.path()).relativeFilePath(path);
      tree[relative] = it.fileInfo().isDir() ? QByteArray("<folder>") : FileBytes(path);
    }
    return tree;
  }
  Change Since(const Tree& before) const {
    const Tree after = Snapshot();
    Change c;
    for (const auto& [name, bytes] : after) {
      const auto was = before.find(name);
      if (was == before.end()) c.added.insert(name);
      else if (was->second != bytes) c.changed.insert(name);
    }
    for (const auto& [name, bytes] : before)
      if (!after.count(name)) c.removed.insert(name);
    return c;
  }
  // The names as the tree lists them.
  QString Rel(const QString& path) const { return QDir(Dir.path()).relativeFilePath(path); }

  // "Открыть" with `path` chosen in the open dialog.
  void Open(const QString& path) {
    Script.PickFile(path);
    C().N4->trigger();
  }
  // "Экспорт в Excel": the preview is closed, then the two workbooks are named.
  void ExportExcel(const QString& first, const QString& second) {
    Script.OnModal([](QDialog& d) { d.accept(); });
    Script.PickFile(first);
    Script.PickFile(second);
    C().Excel1->trigger();
  }
  // "Экспорт для ЖФ": five fields from field 26 of the current row into `path`.
  void ExportDat(const QString& path) {
    Script.OnModal([this](QDialog&) {
      const std::pair<ui::TMaskEdit*, const char*> typed[] = {
          {Form6->MaskEdit1, "26"}, {Form6->MaskEdit2, "1"}, {Form6->MaskEdit3, "5"}};
      for (auto [edit, text] : typed) {
        edit->clear();
        edit->setFocus();
        edit->setCursorPosition(0);
        QTest::keyClicks(edit, QString::fromUtf8(text));
      }
      QTest::mouseClick(Form6->BitBtn1, Qt::LeftButton);
    });
    Script.PickFile(path);
    Form1->N24Click();
  }
  void ShowAdditionalTab() {
    QTabBar* bar = Form1->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  }
  std::vector<QString> Documents() const {
    std::vector<QString> out;
    for (const auto& a : Script.Log())
      if (a.kind == ui::ScriptedInteraction::Asked::Document) out.push_back(a.document);
    return out;
  }
  static bool IsWorkbook(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")) && bytes.size() > 4096;
  }
  std::size_t Rows(const QString& path) const { return RawField(path, "TYP").size(); }

  std::unique_ptr<app::TForm6> Form6;
};

std::string Repeat(const std::string& text, std::size_t bytes) {
  std::string s;
  while (s.size() + text.size() <= bytes) s += text;
  return s;
}

// Names a Linux user can choose, each a table file "<name>.db" in its folder (made first).
struct GoodName {
  const char* what;
  std::string folder;  // "" for the test's folder itself
  std::string stem;    // the table name without ".db"
};
std::vector<GoodName> GoodNames() {
  return {
      {"a colon in the name", "", "arch:1"},
      {"a colon ending the folder", "new:", "2"},
      {"Cyrillic folder and name with a blank", "Архив 2025", "Отчет"},
      {"a Cyrillic name in a Latin folder", "latin", "Отчёт за май"},
      {"blanks", "", "two  blanks and one "},
      {"quotes", "", "quotes \"q\" 'single'"},
      {"a leading minus", "", "-lead"},
      {"a backslash", "", "back\\slash"},
      {"a drive-like folder", "C:", "arch"},
      {"200 Latin bytes", "", Repeat("n", 197)},
      {"199 Cyrillic bytes", "", Repeat("Я", 196)},
  };
}

TEST_F(FileNames, EveryCommandWritesExactlyTheNamedFile) {
  for (const GoodName& n : GoodNames()) {
    SCOPED_TRACE(n.what);
    if (!n.folder.empty()) {
      ASSERT_TRUE(QDir(Dir.path()).mkpath(QString::fromStdString(n.folder)));
    }
    const std::string base = n.folder.empty() ? n.stem : n.folder + "/" + n.stem;
    const QString table = At(base + ".db");
    const QString mdx = At(base + "_db1.mdx");
    const QString decoy = At((n.folder.empty() ? "" : n.folder + "/") + "other_db1.mdx");
    Script.ClearLog();

    // "Считать архив" into a new file: that file, with one row per record.
    Bus = ftdi::TSimBus();
    AddPress(2, 1);
    Tree before = Snapshot();
    ReadArchive(table, Accept);
    EXPECT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
    EXPECT_TRUE(app::TableOpen);
    EXPECT_EQ(Since(before), (Change{{Rel(table)}, {}, {}}));
    EXPECT_EQ(Rows(table), 3u);

    // "Считать архив" into that existing file: replaced by the new download, nothing else.
    Bus = ftdi::TSimBus();
    AddPress(3, 2);
    before = Snapshot();
    ReadArchive(table, Accept);
    EXPECT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
    EXPECT_EQ(Since(before), (Change{{}, {}, {Rel(table)}}));
    EXPECT_EQ(Rows(table), 5u);

    // "Закрыть " deletes the production index file of exactly this table.
    for (const QString& f : {mdx, decoy}) {
      QFile file(f);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("index");
    }
    before = Snapshot();
    C().N6->trigger();
    EXPECT_FALSE(app::TableOpen);
    Change closed = Since(before);
    closed.changed.erase(Rel(table));  // the close rewrites the header
    EXPECT_EQ(closed, (Change{{}, {Rel(mdx)}, {}}));
    EXPECT_TRUE(QFile::exists(decoy));
    QFile::remove(decoy);

    // "Открыть": the table with both tabs, no message, nothing written.
    before = Snapshot();
    Open(table);
    EXPECT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
    EXPECT_TRUE(app::TableOpen);
    EXPECT_TRUE(Form1->PageControl1->TabVisible(0));
    EXPECT_TRUE(Form1->PageControl1->TabVisible(1));
    EXPECT_EQ(Since(before), Change{});

    // "Удалить строки" on the additional tab packs the table in place: its copy and backup
    // do not stay behind.
    ShowAdditionalTab();
    ASSERT_EQ(Form1->DBGrid2->RowCount(), 2);
    const QRect cell = Form1->DBGrid2->visualRect(Form1->DBGrid2->model()->index(0, 1));
    QTest::mouseClick(Form1->DBGrid2->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    before = Snapshot();
    C().N15->trigger();
    EXPECT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
    EXPECT_EQ(Since(before), (Change{{}, {}, {Rel(table)}}));
    EXPECT_EQ(testing_archive::CountRecords(table).Records, 4u);

    // "Сохранить": only the table itself.
    before = Snapshot();
    C().N5->trigger();
    EXPECT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
    Change saved = Since(before);
    saved.changed.erase(Rel(table));
    EXPECT_EQ(saved, Change{});

    // "Экспорт в Excel": two workbooks of exactly the chosen names (the second one given
    // without its extension), each opened for the user.
    const QString first = At(base + ".xls");
    const QString second = At(base + " 2");
    before = Snapshot();
    Script.ClearLog();
    ExportExcel(first, second);
    EXPECT_TRUE(Script.Idle());
    EXPECT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
    EXPECT_EQ(Since(before), (Change{{Rel(first), Rel(second + ".xls")}, {}, {}}));
    EXPECT_TRUE(IsWorkbook(FileBytes(first)));
    EXPECT_TRUE(IsWorkbook(FileBytes(second + ".xls")));
    EXPECT_EQ(Documents(), (std::vector<QString>{first, second + ".xls"}));

    // "Экспорт для ЖФ": the ".dat" file of that name.
    before = Snapshot();
    ExportDat(At(base));
    EXPECT_TRUE(Script.Idle());
    EXPECT_TRUE(Script.Messages().empty()) << MessageTexts()[0].toStdString();
    EXPECT_EQ(Since(before), (Change{{Rel(At(base + ".dat"))}, {}, {}}));

    C().N6->trigger();
    ASSERT_TRUE(Script.Idle());
  }
}

// A name that cannot be written: `prepare` makes the obstacle.
struct BadName {
  const char* what;
  std::string base;  // the file without its extension
  std::function<bool(const QString& root)> prepare;
};

class FileNamesThatCannotBeWritten : public FileNames {
 protected:
  // Every command with a name based on `base`: the open table (ok.db) stays as it was, each
  // command says what failed with the file's name, and nothing on disk changes.
  void ExpectEveryCommandRefuses(const std::string& base) {
    testing_archive::MakeArchive(Path("ok.db"), {{"1", 11, 1}, {"2", 21, 1}});
    Bus = ftdi::TSimBus();
    AddPress(2, 1);
    Open(Path("ok.db"));
    ASSERT_TRUE(app::TableOpen);
    const Tree before = Snapshot();

    // The two Excel exports: the report tool's error box names each file.
    Script.ClearLog();
    ExportExcel(At(base + ".xls"), At(base + " 2"));
    std::vector<QString> boxes = MessageTexts();
    ASSERT_EQ(boxes.size(), 2u);
    for (const QString& name : {At(base + ".xls"), At(base + " 2.xls")}) {
      const QString box = boxes.front();
      boxes.erase(boxes.begin());
      EXPECT_TRUE(box.startsWith(QStringLiteral("Не удалось записать файл ") + name + '\n')) << box.toStdString();
      // The writer's own line: the file once more, with the system's reason.
      EXPECT_TRUE(box.contains(QStringLiteral(" file ") + name + QStringLiteral(": "))) << box.toStdString();
    }
    EXPECT_TRUE(Documents().empty());

    // The ".dat" export: the exception box.
    Script.ClearLog();
    ExportDat(At(base));
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Cannot create file ") + At(base + ".dat") + '.'});

    // "Открыть" of a table there: the open's own message; the file is not made.
    Script.ClearLog();
    Open(At(base + ".db"));
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("База данных повреждена !")});
    EXPECT_FALSE(app::TableOpen);

    // "Считать архив" into it: after the download the exception box names the file.
    Script.ClearLog();
    ReadArchive(At(base + ".db"), Accept);
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Cannot create file ") + At(base + ".db") + '.'});
    EXPECT_FALSE(app::TableOpen);

    EXPECT_EQ(Since(before), Change{});
    EXPECT_TRUE(Script.Idle());
  }
};

TEST_F(FileNamesThatCannotBeWritten, FailWithTheFileNamedAndChangeNothing) {
  const BadName cases[] = {
      {"a folder that does not exist", "нет такой папки/отчёт", [](const QString&) { return true; }},
      {"a folder that is a file", "файл.txt/отчёт",
       [](const QString& root) {
         QFile f(root + QStringLiteral("/файл.txt"));
         return f.open(QIODevice::WriteOnly) && f.write("text") == 4;
       }},
      {"a name longer than the system allows", Repeat("Я", 254), [](const QString&) { return true; }},
  };
  for (const BadName& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.prepare(Dir.path()));
    ExpectEveryCommandRefuses(c.base);
    C().N6->trigger();
  }
}

// A folder without write permission refuses nobody running as root (as the tests do in CI):
// there the case proves nothing and is skipped; the cases above fail for root too.
TEST_F(FileNamesThatCannotBeWritten, AReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root, for whom a read-only folder is writable";
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("только чтение")));
  QFile::setPermissions(At("только чтение"), QFile::ReadOwner | QFile::ExeOwner);
  ExpectEveryCommandRefuses("только чтение/отчёт");
  QFile::setPermissions(At("только чтение"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A workbook written where no program opens .xls: the user is told that it was written and
// could not be opened, with its name.
TEST_F(FileNames, AWorkbookThatCannotBeOpenedIsSaidByName) {
  ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("Архив 2025")));
  testing_archive::MakeArchive(Path("ok.db"), {{"1", 11, 1}});
  Open(Path("ok.db"));
  Script.ClearLog();
  Script.RefuseDocuments();
  const QString first = At("Архив 2025/Отчет:1.xls"), second = At("Архив 2025/Отчет:2.xls");
  ExportExcel(first, second);
  const QString tail = QStringLiteral("\nОткрыть его не удалось: не найдена программа для файлов этого типа.");
  EXPECT_EQ(MessageTexts(), (std::vector<QString>{QStringLiteral("Файл записан: ") + first + tail,
                                                  QStringLiteral("Файл записан: ") + second + tail}));
  for (const auto& m : Script.Messages()) EXPECT_EQ(m.message.icon, ui::MessageIcon::Warning);
  EXPECT_TRUE(IsWorkbook(FileBytes(first)));
  EXPECT_TRUE(IsWorkbook(FileBytes(second)));
}

}  // namespace
