// Fuzz target of the table file: the input is a table file held in memory; it is opened and
// every field of every record read in the field's own type. An engine error (rtl::Exception
// and its descendants) is a fine answer; a crash, a sanitizer report, a read outside the
// buffers or any other exception (std::out_of_range, std::bad_alloc...) is a finding.
// Run by hand: ./dbffuzz -max_len=4096 corpus/ (a few .dbf files make a good start).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "db/Classes.h"
#include "dbf/Dbf_dbffile.h"
#include "dbf/Dbf_str.h"
#include "rtl/SysUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialised = (dbf::InitializeDbfStrings(), true);
  (void)initialised;
  db::TMemoryStream stream;
  stream.Write(data, std::int64_t(size));
  stream.SetPosition(0);
  try {
    dbf::TDbfFile file;
    file.SetStream(&stream);
    file.SetMode(dbf::pfMemoryOpen);
    file.SetUseFloatFields(size % 2 == 0);
    file.Open();
    if (file.GetForceClose()) return 0;
    std::vector<std::uint8_t> record(std::size_t(file.GetRecordSize()));
    std::vector<std::uint8_t> value(std::size_t(file.GetRecordSize()) + 16);
    const int count = file.GetRecordCount();
    for (int n = 1; n <= count && n <= 10000; ++n) {
      if (file.ReadRecord(n, record.data()) < file.GetRecordSize()) break;
      for (int f = 0; f < file.GetFieldDefs()->Count(); ++f) {
        const dbf::TDbfFieldDef* def = file.GetFieldDefs()->GetItem(f);
        file.GetFieldData(f, def->GetFieldType(), record.data(), value.data());
        file.GetFieldData(f, db::ftString, record.data(), value.data());
      }
    }
    file.Close();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
