// Fuzz target of the table engine. An input is a table file and a memo file, with a first byte
// that chooses what is done to them:
//   byte 0      bits 0-1 the operations after the reads: 1 edit and append (a memo value
//               among them), 2 pack, 3 restructure (one field dropped, one resized, packed);
//               bit 2 UseFloatFields; bit 3 also an in-memory read of the table alone
//   bytes 1-2   length of the table file (little-endian; cut to what the input holds)
//   then        the table file's bytes, and the rest the memo file's (".dbt" and ".fpt")
// The files are written to a folder of this process; the dataset opens the table, reads every
// field of every row (memo values through their blob streams), runs the chosen operations,
// which write a second table file and swap it in, and reads the result again.
// An engine error (rtl::Exception and its descendants) is a fine answer; a crash, a sanitizer
// report, any other exception (std::out_of_range, std::bad_alloc...) or a file larger than
// kFileBound is a finding. Writes are refused beyond kFileBound through the os layer's table
// of file operations, so that no input fills the disk: the engine reports the refused write
// and the input ends there.
// Run by hand: ./dbffuzz -max_len=8192 -rss_limit_mb=2048 corpus/ (a few .dbf files and their
// memo files, joined as above, make a good start).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/Classes.h"
#include "db/DB.h"
#include "dbf/Dbf.h"
#include "dbf/Dbf_dbffile.h"
#include "dbf/Dbf_str.h"
#include "os/Files.h"
#include "rtl/SysUtils.h"

namespace {

// No table or memo file of one input grows beyond this.
constexpr std::int64_t kFileBound = std::int64_t(64) << 20;
// Rows read per walk: enough to reach every field kind, few enough to keep inputs fast.
constexpr int kRowLimit = 2000;

std::string g_dir;
// Writes refused for the bound, told at the end of a run.
unsigned long g_refused = 0;

ssize_t BoundedPwrite(int fd, const void* buf, size_t count, off_t offset) {
  if (offset < 0 || std::int64_t(offset) + std::int64_t(count) > kFileBound) {
    ++g_refused;
    errno = EFBIG;
    return -1;
  }
  return os::SystemFileOps().pwrite(fd, buf, count, offset);
}

int BoundedFtruncate(int fd, off_t length) {
  if (length > kFileBound) {
    ++g_refused;
    errno = EFBIG;
    return -1;
  }
  return os::SystemFileOps().ftruncate(fd, length);
}

void InstallBoundedFileOps() {
  os::FileOps ops = os::SystemFileOps();
  ops.pwrite = BoundedPwrite;
  ops.ftruncate = BoundedFtruncate;
  os::SetFileOps(ops);
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Every file of the folder within the bound, and the folder emptied for the next input.
void CheckAndClear() {
  for (const auto& entry : std::filesystem::directory_iterator(g_dir)) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(entry.path(), ec);
    if (!ec && std::int64_t(size) > kFileBound) {
      std::fprintf(stderr, "file over the bound: %s, %llu bytes\n", entry.path().c_str(),
                   static_cast<unsigned long long>(size));
      std::abort();
    }
    std::filesystem::remove(entry.path(), ec);
  }
}

void ReadEveryField(dbf::TDbf& d) {
  int rows = 0;
  for (d.First(); !d.Eof() && rows < kRowLimit; d.Next(), ++rows) {
    for (int i = 0; i < d.Fields().Count(); ++i) {
      db::TField* f = d.Fields().Fields(i);
      (void)f->IsNull();
      (void)f->DisplayText();
      if (f->IsBlob()) {
        std::unique_ptr<db::TStream> s(d.CreateBlobStream(f, db::bmRead));
        if (s) {
          char buf[256];
          while (s->Read(buf, sizeof buf) > 0) {
          }
        }
      }
    }
  }
}

// A value for a field of the table, taken from the input.
void PutValue(db::TField* f, const std::uint8_t* data, std::size_t size, std::size_t& at) {
  const std::uint8_t b = size ? data[at++ % size] : 0;
  switch (f->DataType()) {
    case db::ftString:
    case db::ftMemo:
    case db::ftBlob:
    case db::ftFmtMemo:
    case db::ftDBaseOle:
    case db::ftGraphic: {
      std::string text(std::size_t(b) * 7 % 1500, char('A' + b % 26));
      f->SetAsString(text);
      break;
    }
    case db::ftSmallint:
    case db::ftInteger:
    case db::ftWord:
    case db::ftLargeint:
    case db::ftAutoInc:
      f->SetAsInteger(int(b) * 1000 - 100000);
      break;
    case db::ftBoolean:
      f->SetAsBoolean(b & 1);
      break;
    case db::ftDate:
    case db::ftDateTime:
    case db::ftTime:
      f->SetAsFloat(double(b) * 1e3 - 1e5 + 0.25);
      break;
    default:
      f->SetAsFloat(double(b) / 7.0 - 10.0);
      break;
  }
}

void EditAndAppend(dbf::TDbf& d, const std::uint8_t* data, std::size_t size) {
  std::size_t at = 3;
  if (!d.IsEmpty()) {
    d.First();
    d.Edit();
    for (int i = 0; i < d.Fields().Count(); ++i)
      if (!d.Fields().Fields(i)->ReadOnly()) PutValue(d.Fields().Fields(i), data, size, at);
    d.Post();
  }
  d.Append();
  for (int i = 0; i < d.Fields().Count(); ++i)
    if (!d.Fields().Fields(i)->ReadOnly()) PutValue(d.Fields().Fields(i), data, size, at);
  d.Post();
  d.Last();
  d.Delete();
}

// The table's definitions with the last field dropped and a text field resized.
std::unique_ptr<dbf::TDbfFieldDefs> ChangedDefs(const dbf::TDbfFieldDefs& from) {
  auto defs = std::make_unique<dbf::TDbfFieldDefs>(nullptr);
  defs->DbfVersion = from.DbfVersion;
  defs->UseFloatFields = from.UseFloatFields;
  const int keep = from.Count() > 1 ? from.Count() - 1 : from.Count();
  for (int i = 0; i < keep; ++i) {
    dbf::TDbfFieldDef* def = defs->AddFieldDef();
    def->Assign(from.GetItem(i));
    if (def->GetNativeFieldType() == 'C') def->SetSize(def->GetSize() / 2 + 3);
  }
  return defs;
}

void RunDataset(const std::uint8_t* data, std::size_t size, unsigned flags) {
  dbf::TDbf d;
  d.SetFilePath(g_dir + "/");
  d.SetTableName("t.dbf");
  d.SetExclusive(true);
  d.SetUseFloatFields(flags & 4);
  std::unique_ptr<dbf::TDbfFieldDefs> changed;
  try {
    d.Open();
    ReadEveryField(d);
    switch (flags & 3) {
      case 1:
        EditAndAppend(d, data, size);
        break;
      case 2:
        d.PackTable();
        break;
      case 3:
        changed = ChangedDefs(*d.GetDbfFieldDefs());
        break;
      default:
        break;
    }
    d.Close();
    if (changed) d.RestructureTable(changed.get(), true);
    if (flags & 3) {
      d.Open();
      ReadEveryField(d);
      d.Close();
    }
  } catch (const rtl::Exception&) {
  }
  try {
    d.Close();
  } catch (const rtl::Exception&) {
  }
}

// The table file alone, from memory: every field of every record in its own type.
void RunMemoryFile(const std::uint8_t* data, std::size_t size, bool useFloatFields) {
  db::TMemoryStream stream;
  stream.Write(data, std::int64_t(size));
  stream.SetPosition(0);
  try {
    dbf::TDbfFile file;
    file.SetStream(&stream);
    file.SetMode(dbf::pfMemoryOpen);
    file.SetUseFloatFields(useFloatFields);
    file.Open();
    if (file.GetForceClose()) return;
    std::vector<std::uint8_t> record(std::size_t(file.GetRecordSize()));
    std::vector<std::uint8_t> value(std::size_t(file.GetRecordSize()) + 16);
    const int count = file.GetRecordCount();
    for (int n = 1; n <= count && n <= kRowLimit; ++n) {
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
}

bool Initialise() {
  dbf::InitializeDbfStrings();
  const char* base = std::getenv("DBFFUZZ_DIR");
  std::string tmpl = std::string(base ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp")) +
                     "/dbffuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  g_dir = tmpl;
  InstallBoundedFileOps();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    std::fprintf(stderr, "dbffuzz: %lu writes refused beyond %lld MB\n", g_refused,
                 static_cast<long long>(kFileBound >> 20));
  });
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool initialised = Initialise();
  (void)initialised;
  if (size < 3) return 0;
  const unsigned flags = data[0];
  std::size_t tableSize = std::size_t(data[1] | data[2] << 8);
  const std::uint8_t* rest = data + 3;
  const std::size_t restSize = size - 3;
  if (tableSize > restSize) tableSize = restSize;
  const std::uint8_t* memo = rest + tableSize;
  const std::size_t memoSize = restSize - tableSize;

  if (flags & 8) RunMemoryFile(rest, tableSize, flags & 4);
  WriteFile(g_dir + "/t.dbf", rest, tableSize);
  if (memoSize > 0) {
    WriteFile(g_dir + "/t.dbt", memo, memoSize);
    WriteFile(g_dir + "/t.fpt", memo, memoSize);
  }
  RunDataset(data, size, flags);
  CheckAndClear();
  return 0;
}
