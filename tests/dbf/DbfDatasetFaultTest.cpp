// The dataset's operations under failed writes, injected through the os layer's table of file
// operations: every write an operation makes to the table's folder is failed in turn (half
// of its bytes arrive, then "disk full"). Each failure must reach the caller as an error, the
// file must still hold every row posted before, and the table must open again. A pack whose
// reopen fails leaves a dataset over a closed file: writes there must fail loudly too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DbfDatasetFixture.h"
#include "os/Files.h"

namespace dbf {
namespace {

using namespace test;  // the dataset fixture (DbfDatasetFixture.h)

const std::vector<RawField> kFields = {{"TYP", 'C', 5}, {"NUM", 'N', 6, 2}};

// The plan of the injected failure: the failAt-th write to a file under `folder` fails.
struct FaultPlan {
  static inline std::string folder;
  static inline int failAt = 0;
  static inline int writes = 0;
  static inline bool hit = false;
  static inline std::string failOpenOf;  // a path whose next open fails ("" for none)
};

bool InFolder(int fd) {
  char link[64], target[4096] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  return readlink(link, target, sizeof target - 1) > 0 && std::string(target).rfind(FaultPlan::folder, 0) == 0;
}

ssize_t FaultyWrite(int fd, const void* buf, size_t count, off_t offset) {
  if (InFolder(fd) && ++FaultPlan::writes == FaultPlan::failAt) {
    FaultPlan::hit = true;
    if (count > 1) (void)os::SystemFileOps().pwrite(fd, buf, count / 2, offset);  // torn
    errno = ENOSPC;
    return -1;
  }
  return os::SystemFileOps().pwrite(fd, buf, count, offset);
}

int FaultyOpen(const char* path, int flags, mode_t mode) {
  if (!FaultPlan::failOpenOf.empty() && FaultPlan::failOpenOf == path) {
    FaultPlan::failOpenOf.clear();
    FaultPlan::hit = true;
    errno = EACCES;
    return -1;
  }
  return os::SystemFileOps().open(path, flags, mode);
}

os::FileOps FaultyOps() {
  os::FileOps ops = os::SystemFileOps();
  ops.pwrite = FaultyWrite;
  ops.open = FaultyOpen;
  return ops;
}

struct Row {
  bool deleted;
  std::string typ;
  double num;
  bool operator==(const Row& o) const { return deleted == o.deleted && typ == o.typ && num == o.num; }
};

// Five rows, the second and third deleted.
const std::vector<Row> kBefore = {{false, "a", 1}, {true, "b", 2}, {true, "c", 3}, {false, "d", 4}, {false, "e", 5}};

std::string MakeTable() {
  std::vector<std::string> records;
  std::vector<bool> deleted;
  for (const Row& r : kBefore) {
    char num[16];
    std::snprintf(num, sizeof num, "%6.2f", r.num);
    records.push_back(Pad(r.typ, 5) + num);
    deleted.push_back(r.deleted);
  }
  return MakeRawTable(kFields, records, 0x03, 0xC9, deleted);
}

// Every row of the table as a fresh dataset reads it (deleted ones too); fails the test when
// the table does not open.
std::vector<Row> ReadRows(const TempDir& dir, const std::string& name) {
  std::vector<Row> rows;
  auto d = MakeDataset(dir, name);
  d->SetShowDeleted(true);
  try {
    d->Open();
  } catch (const rtl::Exception& e) {
    ADD_FAILURE() << "the table does not open: " << e.what();
    return rows;
  }
  for (d->First(); !d->Eof(); d->Next())
    rows.push_back({d->IsDeleted(), d->FieldByName("TYP")->AsString(), d->FieldByName("NUM")->AsFloat()});
  d->Close();
  return rows;
}

bool Contains(const std::vector<Row>& rows, const Row& row) {
  for (const Row& r : rows)
    if (r == row) return true;
  return false;
}

// What an operation must leave in the file when one of its writes failed.
enum class Keeps {
  EveryRow,       // every row as it was
  EveryLiveRow,   // every live row (deleted ones may be gone: a pack)
  NoHalfTable,    // a create: no table, or one that opens
};

struct Operation {
  const char* name;
  bool openFirst;                         // the dataset is open before the operation
  std::function<void(TDbf&)> prepare;     // without faults
  std::function<void(TDbf&)> act;         // under the failing write
  Keeps keeps;
};

void AppendRow(TDbf& d, const char* typ, double num) {
  d.Append();
  d.FieldByName("TYP")->SetAsString(typ);
  d.FieldByName("NUM")->SetAsFloat(num);
  d.Post();
}

const Operation kOperations[] = {
    {"append", true, nullptr, [](TDbf& d) { AppendRow(d, "f", 6); }, Keeps::EveryRow},
    {"post of an edit", true, nullptr,
     [](TDbf& d) {
       d.First();
       d.Edit();
       d.FieldByName("TYP")->SetAsString("z");
       d.Post();
     },
     Keeps::EveryRow},
    {"delete", true, nullptr,
     [](TDbf& d) {
       d.First();
       d.Delete();
     },
     Keeps::EveryRow},
    {"undelete", true, [](TDbf& d) { d.SetShowDeleted(true); },
     [](TDbf& d) {
       d.First();
       d.Next();  // "b", deleted
       d.Undelete();
       d.Post();
     },
     Keeps::EveryRow},
    {"create", false, nullptr,
     [](TDbf& d) {
       d.SetTableName("new.db");
       d.FieldDefs().Clear();
       d.FieldDefs().Add("TYP", db::ftString, 5, false);
       d.CreateTable();
     },
     Keeps::NoHalfTable},
    {"pack", true, nullptr, [](TDbf& d) { d.PackTable(); }, Keeps::EveryLiveRow},
    {"restructure", false, nullptr,
     [](TDbf& d) {
       // The table's own definitions (an open and a close that change nothing write
       // nothing), each from its old field, and a new field.
       TDbfFieldDefs defs(nullptr);
       d.Open();
       for (int i = 0; i < d.GetDbfFieldDefs()->Count(); ++i) {
         TDbfFieldDef* def = defs.AddFieldDef();
         def->Assign(d.GetDbfFieldDefs()->GetItem(i));
         def->SourceIndex = i;
       }
       d.Close();
       AddDbfDef(defs, "MORE", 'C', 3);
       d.RestructureTable(&defs, false);
     },
     Keeps::EveryRow},
    {"close", true, [](TDbf& d) { AppendRow(d, "f", 6); }, [](TDbf& d) { d.Close(); }, Keeps::EveryRow},
    {"fast pack", true, nullptr, [](TDbf& d) { d.DbfFile()->FastPackTable(); }, Keeps::EveryLiveRow},
    {"zap", true, nullptr, [](TDbf& d) { d.Zap(); }, Keeps::NoHalfTable},
};

TEST(DbfDatasetFaults, EveryFailedWriteIsReportedAndLosesNoRow) {
  for (const Operation& op : kOperations) {
    int faults = 0;
    for (int failAt = 1; failAt < 200; ++failAt) {
      SCOPED_TRACE(std::string(op.name) + ", write " + std::to_string(failAt) + " fails");
      TempDir dir;
      WriteAll(dir.File("r.db"), MakeTable());
      auto d = MakeDataset(dir, "r.db");
      if (op.openFirst) d->Open();
      if (op.prepare) op.prepare(*d);

      FaultPlan::folder = dir.Path();
      FaultPlan::failAt = failAt;
      FaultPlan::writes = 0;
      FaultPlan::hit = false;
      std::string error;
      {
        os::ScopedFileOps faulty(FaultyOps());
        try {
          op.act(*d);
        } catch (const rtl::Exception& e) {
          error = e.what();
          if (error.empty()) error = "(an error without text)";
        }
      }
      if (!FaultPlan::hit) {
        // The operation made fewer writes: every one of them has been failed once.
        EXPECT_EQ(error, "");
        EXPECT_GT(faults, 0) << "the operation wrote nothing";
        break;
      }
      ++faults;
      EXPECT_NE(error, "") << "the failed write was not reported";
      // The dataset closes without a further error and the table opens again.
      EXPECT_NO_THROW(d->Close());
      d.reset();
      if (op.keeps == Keeps::NoHalfTable) {
        const std::string name = std::string(op.name) == "create" ? "new.db" : "r.db";
        if (Exists(dir.File(name))) ReadRows(dir, name);
        continue;
      }
      const std::vector<Row> after = ReadRows(dir, "r.db");
      for (const Row& row : kBefore) {
        if (row.deleted && op.keeps == Keeps::EveryLiveRow) continue;
        EXPECT_TRUE(Contains(after, row)) << "row " << row.typ << " is lost";
      }
    }
  }
}

// A pack whose reopen fails leaves the dataset active over a closed file: a post there
// reaches no disk and says so, as an append and as an edit, and the table on disk keeps
// every live row.
TEST(DbfDatasetFaults, WritesAfterAFailedReopenAreNeverSilent) {
  TempDir dir;
  WriteAll(dir.File("r.db"), MakeTable());
  auto d = MakeDataset(dir, "r.db");
  d->Open();
  FaultPlan::folder = dir.Path();
  FaultPlan::failAt = 0;
  FaultPlan::hit = false;
  FaultPlan::failOpenOf = dir.File("r.db");
  {
    os::ScopedFileOps faulty(FaultyOps());
    EXPECT_THROW(d->PackTable(), rtl::Exception);
  }
  ASSERT_TRUE(FaultPlan::hit);
  ASSERT_TRUE(d->Active());
  EXPECT_THROW(AppendRow(*d, "f", 6), EDbfWriteError);
  d->Cancel();
  d->First();
  d->Edit();
  d->FieldByName("TYP")->SetAsString("z");
  EXPECT_THROW(d->Post(), EDbfWriteError);
  d->Cancel();
  EXPECT_NO_THROW(d->Close());
  const std::vector<Row> after = ReadRows(dir, "r.db");
  EXPECT_EQ(after, (std::vector<Row>{{false, "a", 1}, {false, "d", 4}, {false, "e", 5}}));
}

}  // namespace
}  // namespace dbf
