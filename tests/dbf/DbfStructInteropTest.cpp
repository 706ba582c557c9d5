// The table layout against an outside reader: a dBase IV file put together from the header
// offsets and the descriptor writer is read back by python3-dbfread (run as a black box).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbf/Dbf_struct.h"
#include "rtl/AnsiString.h"

namespace {

using namespace dbf;

// Builds a four-field table in memory, writes it and a small script to a temporary directory, and
// compares what the script prints with a fixed text. The order matters: the record and header
// lengths are worked out first, because the buffer size, the header fields and the place of the
// terminator depend on them, and the records are then appended behind the header. The test is
// skipped where the interpreter or its module is missing.
const char* kPython = "/usr/bin/python3";

// Reads until the command closes its output, then reaps it with pclose; the exit status is
// dropped. A failed popen gives an empty string, which the caller's comparison then reports.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(DbfLayoutInterop, DbaseFourTableReadsInDbfread) {
  if (access(kPython, X_OK) != 0 || std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-dbfread is not installed";
  const std::vector<DbfFieldDescriptor> fields = {
      {"N", 'N', 0, 4, 0, 0}, {"FORCE", 'N', 0, 18, 9, 0}, {"COMMENT", 'C', 0, 300, 0, 0}, {"DATE", 'D', 0, 8, 0, 0}};
  // Starts at 1 for the flag byte in front of the fields: 1 + 4 + 18 + 300 + 8 = 331.
  int recordLength = 1;
  for (const auto& f : fields) recordLength += f.length;
  // The 32-byte header, four descriptors of 32 bytes and the terminator make 161, so the
  // terminator lands at offset 160.
  const int headerLength = NewHeaderLength(xBaseIV, static_cast<int>(fields.size()));
  std::vector<std::uint8_t> file(headerLength, 0);
  file[hdr::kVersion] = VersionByteWithBlob(xBaseIV, kVersionDbase3, false);
  PutLE32(file.data() + hdr::kRecordCount, 2);
  PutLE16(file.data() + hdr::kHeaderLength, static_cast<std::uint16_t>(headerLength));
  PutLE16(file.data() + hdr::kRecordLength, static_cast<std::uint16_t>(recordLength));
  file[hdr::kLanguageId] = 0xC9;
  StampHeaderDate(file.data(), 2026, 12, 21);
  for (std::size_t i = 0; i < fields.size(); ++i)
    WriteFieldDescriptor(file.data() + kDbfHeaderSize + kDbfDescriptorSize * i, fields[i], xBaseIV);
  file[headerLength - 1] = kHeaderTerminator;
  auto record = [&](const std::string& n, const std::string& force, const std::string& comment,
                    const std::string& date, char flag) {
    std::string r(1, flag);
    // Numbers are padded on the left, text on the right. A value longer than its field would wrap
    // the unsigned subtraction, so the texts passed in must fit.
    r += std::string(4 - n.size(), ' ') + n;
    r += std::string(18 - force.size(), ' ') + force;
    r += comment + std::string(300 - comment.size(), ' ');
    r += date;
    ASSERT_EQ(static_cast<int>(r.size()), recordLength);
    file.insert(file.end(), r.begin(), r.end());
  };
  record("1", "123.456000000", std::string("Бетон М300"_a), "20261221", kRecordLive);
  record("2", "-0.500000000", "gone", "20261222", kRecordDeleted);
  file.push_back(kEndOfFileByte);
  char tmpl[] = "/tmp/klv_interop_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/arch.db";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());

  const std::string script =
      "import dbfread,sys\n"
      "t=dbfread.DBF(sys.argv[1],load=True)\n"
      "print(t.encoding)\n"
      "print([(f.name,f.type,f.length,f.decimal_count) for f in t.fields])\n"
      "for r in t.records: print(repr(list(r.values())))\n"
      "print(len(t.deleted))\n";
  std::ofstream(dir + "/read.py") << script;
  const std::string out = RunCommand("PYTHONIOENCODING=utf-8 " + std::string(kPython) + " " + dir + "/read.py " + path + " 2>&1");
  // Runs before the comparison, so the directory goes even when the output differs.
  std::system(("rm -rf '" + dir + "'").c_str());
  EXPECT_EQ(out,
            "cp1251\n"
            "[('N', 'N', 4, 0), ('FORCE', 'N', 18, 9), ('COMMENT', 'C', 300, 0), ('DATE', 'D', 8, 0)]\n"
            "[1, 123.456, 'Бетон М300', datetime.date(2026, 12, 21)]\n"
            "1\n");
}

}  // namespace
