// A pack of an open dataset whose packed copy has another record length than the table: the
// copy gives every field the length its type takes (a binary field stored with length 0, as
// in a damaged or foreign header, gets its 10 bytes), and bytes of no field after the fields
// are dropped. The dataset's rows then read from the copy with buffers of the new length.
#include <gtest/gtest.h>

#include <string>

#include "DbfDatasetFixture.h"
#include "dbf/Dbf_str.h"

namespace dbf {
namespace {

using namespace test;

}  // namespace

TEST(DbfPackRecordLength, APackThatChangesTheRecordLengthReadsItsRowsAnew) {
  InitializeDbfStrings();
  // NAME C(10), BIN B, TAIL C(5): 26 bytes a record as the engine writes it.
  struct Case {
    const char* name;
    bool emptyBinary;  // BIN's descriptor says length 0: TAIL follows NAME, 21 bytes a record
    int padding;       // bytes of no field after each record
    int packedLength;
  };
  const Case cases[] = {{"a longer record", true, 0, 26}, {"a shorter record", false, 20, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      auto d = MakeDataset(dir, "pad.dbf");
      d->FieldDefs().Add("NAME", db::ftString, 10, false);
      d->FieldDefs().Add("BIN", db::ftBlob, 0, false);
      d->FieldDefs().Add("TAIL", db::ftString, 5, false);
      d->CreateTable();
      d->Open();
      for (const char* name : {"first", "second", "third"}) {
        d->Append();
        d->FieldByName("NAME")->SetAsString(name);
        d->FieldByName("TAIL")->SetAsString(std::string(name).substr(0, 3));
        d->Post();
      }
      d->First();
      d->Delete();
      d->Close();
    }
    const std::string path = dir.File("pad.dbf");
    const std::string bytes = ReadAll(path);
    const std::size_t header = U16(bytes, 8), length = U16(bytes, 10);
    ASSERT_EQ(length, 26u);
    std::string changed = bytes.substr(0, header);
    std::size_t newLength = length + std::size_t(c.padding);
    if (c.emptyBinary) {
      changed[32 + 32 + 16] = 0;  // BIN's length; the binary field still takes its 10 bytes
      newLength = 21;             // from NAME's end, over TAIL and 5 bytes after it
    }
    changed[10] = char(newLength);
    for (std::size_t r = 0; r < 3; ++r) {
      const std::string record = bytes.substr(header + r * length, length);
      std::string stored = c.emptyBinary ? record.substr(0, 11) + record.substr(21, 5) : record;
      stored.resize(newLength, '#');
      changed += stored;
    }
    changed += '\x1A';
    WriteAll(path, changed);

    auto d = MakeDataset(dir, "pad.dbf");
    d->Open();
    ASSERT_EQ(d->DbfFile()->GetRecordSize(), int(newLength));
    d->PackTable();
    EXPECT_EQ(d->DbfFile()->GetRecordSize(), c.packedLength);
    EXPECT_EQ(d->RecordCount(), 2);
    std::string rows;
    for (d->First(); !d->Eof(); d->Next())
      rows += d->FieldByName("NAME")->AsString() + "," + d->FieldByName("TAIL")->AsString() + ";";
    EXPECT_EQ(rows, "second,sec;third,thi;");
    d->Close();
  }
}

}  // namespace dbf
