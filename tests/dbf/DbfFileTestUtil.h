// Helpers of the table file tests: a scratch folder per test, field definitions from a
// compact table, the archive table's 36-field layout, and whole-file byte access.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dbf/Dbf_dbffile.h"
#include "dbf/Dbf_fields.h"
#include "dbf/Dbf_lang.h"
#include "dbf/Dbf_memo.h"

namespace dbftest {

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dbffile-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    path_ = ::mkdtemp(buf.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One field: by data-set type (letter 0) or by type letter, with size and decimals (size 0:
// the type's default size).
struct FieldSpec {
  const char* name;
  db::TFieldType type;
  char letter;
  int size;
  int precision;
};

inline std::unique_ptr<dbf::TDbfFieldDefs> MakeDefs(std::initializer_list<FieldSpec> fields,
                                                    dbf::TXBaseVersion version = dbf::xBaseIV) {
  auto defs = std::make_unique<dbf::TDbfFieldDefs>(nullptr);
  defs->DbfVersion = version;
  for (const FieldSpec& f : fields) {
    dbf::TDbfFieldDef* def = defs->AddFieldDef();
    def->FieldName = f.name;
    if (f.letter) {
      def->SetNativeFieldType(f.letter);
    } else {
      def->SetFieldType(f.type);
    }
    if (f.size >= 1) {
      def->SetSize(f.size);
      def->SetPrecision(f.precision);
    } else if (!f.letter) {
      def->SetDefaultSize();
    }
  }
  return defs;
}

// The archive table of the program: 36 fields, record length 726, header length 1185.
inline std::unique_ptr<dbf::TDbfFieldDefs> ArchiveDefs() {
  using namespace db;
  return MakeDefs({
      {"N", ftFloat, 0, 0, 0},       {"DATE", ftString, 0, 18, 0},   {"TIME", ftString, 0, 8, 0},
      {"DEV_TYPE", ftSmallint, 0, 0, 0}, {"GLUB", ftFloat, 0, 0, 0}, {"NB_TYPE", ftSmallint, 0, 0, 0},
      {"T", ftFloat, 0, 0, 0},       {"W", ftFloat, 0, 0, 0},        {"ZAV", ftString, 0, 50, 0},
      {"TYPE", ftString, 0, 15, 0},  {"COMMENT", ftString, 0, 100, 0}, {"H", ftFloat, 0, 0, 0},
      {"MDP", ftFloat, 0, 0, 0},     {"V", ftFloat, 0, 0, 0},        {"K", ftString, 0, 10, 0},
      {"G", ftFloat, 0, 0, 0},       {"S", ftFloat, 0, 0, 0},        {"KC", ftFloat, 0, 0, 0},
      {"TG", ftFloat, 0, 0, 0},      {"TYP", ftString, 0, 20, 0},    {"RO1", ftString, 0, 20, 0},
      {"RO2", ftString, 0, 20, 0},   {"RO3", ftString, 0, 20, 0},    {"RO4", ftString, 0, 20, 0},
      {"RO5", ftString, 0, 20, 0},   {"W1", ftFloat, 0, 0, 0},       {"W2", ftFloat, 0, 0, 0},
      {"W3", ftFloat, 0, 0, 0},      {"W4", ftFloat, 0, 0, 0},       {"W5", ftFloat, 0, 0, 0},
      {"T1", ftFloat, 0, 0, 0},      {"T2", ftFloat, 0, 0, 0},       {"T3", ftFloat, 0, 0, 0},
      {"T4", ftFloat, 0, 0, 0},      {"T5", ftFloat, 0, 0, 0},       {"R1", ftFloat, 0, 0, 0},
  });
}

// A new, open table at path with the definitions (the dataset's create: mode, language id,
// FinishCreate with 512-byte memo blocks).
inline std::unique_ptr<dbf::TDbfFile> CreateTable(const std::string& path, dbf::TDbfFieldDefs& defs,
                                                  dbf::TXBaseVersion version = dbf::xBaseIV,
                                                  std::uint8_t langId = 0xC9) {
  auto file = std::make_unique<dbf::TDbfFile>();
  file->SetFileName(path);
  file->SetMode(dbf::pfExclusiveCreate);
  file->SetCreateIfMissing(true);
  file->SetDbfVersion(version);
  file->SetFileLangId(langId);
  file->Open();
  file->FinishCreate(&defs, 512);
  return file;
}

// An existing table opened as the dataset opens it.
inline std::unique_ptr<dbf::TDbfFile> OpenTable(const std::string& path,
                                                dbf::TPagedFileMode mode = dbf::pfExclusiveOpen) {
  auto file = std::make_unique<dbf::TDbfFile>();
  file->SetFileName(path);
  file->SetMode(mode);
  file->SetUseFloatFields(true);  // the dataset's default
  file->Open();
  return file;
}

// The dataset's close: header once more, then close.
inline void CloseTable(dbf::TDbfFile& file) {
  file.WriteHeader();
  file.Close();
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::uint32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}
inline std::uint16_t LE16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint16_t(b[at] | b[at + 1] << 8);
}

// A record buffer of the table's size, made new (InitRecord).
inline std::vector<std::uint8_t> NewRecord(const dbf::TDbfFile& file) {
  std::vector<std::uint8_t> rec(static_cast<std::size_t>(file.GetRecordSize()));
  file.InitRecord(rec.data());
  return rec;
}

inline void SetString(const dbf::TDbfFile& file, std::vector<std::uint8_t>& rec, int column,
                      const std::string& text) {
  file.SetFieldData(column, db::ftString, text.c_str(), rec.data());
}
inline void SetFloat(const dbf::TDbfFile& file, std::vector<std::uint8_t>& rec, int column, double v) {
  file.SetFieldData(column, db::ftFloat, &v, rec.data());
}
inline std::string GetString(const dbf::TDbfFile& file, const std::vector<std::uint8_t>& rec, int column) {
  std::vector<char> buf(static_cast<std::size_t>(file.GetFieldDefs()->GetItem(column)->GetSize()) + 1, 0);
  if (!file.GetFieldData(column, db::ftString, rec.data(), buf.data())) return {};
  return buf.data();
}
inline double GetFloat(const dbf::TDbfFile& file, const std::vector<std::uint8_t>& rec, int column) {
  double v = -12345;
  file.GetFieldData(column, db::ftFloat, rec.data(), &v);
  return v;
}
// The bytes of a field of a record, as text.
inline std::string FieldBytes(const dbf::TDbfFile& file, const std::vector<std::uint8_t>& rec, int column) {
  const dbf::TDbfFieldDef* def = file.GetFieldDefs()->GetItem(column);
  return std::string(reinterpret_cast<const char*>(rec.data()) + def->Offset, std::size_t(def->GetFieldLen()));
}

// Writes a text as a memo value at `block` (0: a new one at the end; `readSize` the size the
// value there had) and returns the block it went to.
inline int WriteMemoText(dbf::TDbfFile& file, const std::string& text, int block = 0, int readSize = 0) {
  db::TMemoryStream s;
  s.Write(text.data(), std::int64_t(text.size()));
  file.GetMemoFile()->WriteMemo(block, readSize, s);
  return block;
}
// The memo value at `block`, as text.
inline std::string ReadMemoText(dbf::TDbfFile& file, int block) {
  db::TMemoryStream s;
  file.GetMemoFile()->ReadMemo(block, s);
  return std::string(s.Memory(), std::size_t(s.Size()));
}

}  // namespace dbftest
