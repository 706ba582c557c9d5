// Shared helpers of the table dataset tests: a scratch folder per test, whole-file reads, the
// archive table's 36 field definitions, and a builder of raw dBase files for the open tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "db/DB.h"
#include "dbf/Dbf.h"

namespace dbf::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tdbf-XXXXXX").string();
    char* p = mkdtemp(tmpl.data());
    if (!p) throw std::runtime_error("mkdtemp failed");
    path_ = p;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // The folder with a trailing "/".
  std::string Path() const { return path_ + "/"; }
  std::string File(const std::string& name) const { return Path() + name; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline std::uint32_t U32(const std::string& b, std::size_t off) {
  return std::uint32_t(std::uint8_t(b[off])) | std::uint32_t(std::uint8_t(b[off + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[off + 2])) << 16 | std::uint32_t(std::uint8_t(b[off + 3])) << 24;
}
inline std::uint16_t U16(const std::string& b, std::size_t off) {
  return std::uint16_t(std::uint8_t(b[off]) | std::uint8_t(b[off + 1]) << 8);
}

// The archive table's field definitions in creation order (sizes of float and small-integer
// definitions are not given: the engine's defaults apply).
inline void AddArchiveFieldDefs(db::TFieldDefs& defs) {
  struct Def {
    const char* name;
    db::TFieldType type;
    int size;
  };
  static const Def kDefs[] = {
      {"N", db::ftFloat, 0},      {"DATE", db::ftString, 18},  {"TIME", db::ftString, 8},  {"DEV_TYPE", db::ftSmallint, 0},
      {"GLUB", db::ftFloat, 0},   {"NB_TYPE", db::ftSmallint, 0}, {"T", db::ftFloat, 0},  {"W", db::ftFloat, 0},
      {"ZAV", db::ftString, 50},  {"TYPE", db::ftString, 15},  {"COMMENT", db::ftString, 100}, {"H", db::ftFloat, 0},
      {"MDP", db::ftFloat, 0},    {"V", db::ftFloat, 0},       {"K", db::ftString, 10},    {"G", db::ftFloat, 0},
      {"S", db::ftFloat, 0},      {"KC", db::ftFloat, 0},      {"TG", db::ftFloat, 0},     {"TYP", db::ftString, 20},
      {"RO1", db::ftString, 20},  {"RO2", db::ftString, 20},   {"RO3", db::ftString, 20},  {"RO4", db::ftString, 20},
      {"RO5", db::ftString, 20},  {"W1", db::ftFloat, 0},      {"W2", db::ftFloat, 0},     {"W3", db::ftFloat, 0},
      {"W4", db::ftFloat, 0},     {"W5", db::ftFloat, 0},      {"T1", db::ftFloat, 0},     {"T2", db::ftFloat, 0},
      {"T3", db::ftFloat, 0},     {"T4", db::ftFloat, 0},      {"T5", db::ftFloat, 0},     {"R1", db::ftFloat, 0},
  };
  for (const auto& d : kDefs) defs.Add(d.name, d.type, d.size, false);
}

// One descriptor of a raw test table.
struct RawField {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

// A dBase III/IV style file: 32-byte header, descriptors, 0x0D, the records, 0x1A.
// Records are given as the field bytes without the deletion flag (a leading '*' in
// deleted marks the record deleted).
inline std::string MakeRawTable(const std::vector<RawField>& fields, const std::vector<std::string>& records,
                                std::uint8_t version = 0x03, std::uint8_t langId = 0xC9,
                                const std::vector<bool>& deleted = {}) {
  int recLen = 1;
  for (const auto& f : fields) recLen += f.length;
  int hdrLen = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string b(static_cast<std::size_t>(hdrLen), '\0');
  b[0] = static_cast<char>(version);
  b[1] = 99;
  b[2] = 1;
  b[3] = 1;
  auto n = static_cast<std::uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>(n >> (8 * i));
  b[8] = static_cast<char>(hdrLen & 0xFF);
  b[9] = static_cast<char>(hdrLen >> 8);
  b[10] = static_cast<char>(recLen & 0xFF);
  b[11] = static_cast<char>(recLen >> 8);
  b[29] = static_cast<char>(langId);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t d = 32 + 32 * i;
    for (std::size_t k = 0; k < fields[i].name.size() && k < 10; ++k) b[d + k] = fields[i].name[k];
    b[d + 11] = fields[i].type;
    b[d + 16] = static_cast<char>(fields[i].length & 0xFF);
    b[d + 17] = static_cast<char>(fields[i].type == 'C' ? fields[i].length >> 8 : fields[i].decimals);
  }
  b[static_cast<std::size_t>(hdrLen) - 1] = 0x0D;
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::string rec = records[r];
    rec.resize(static_cast<std::size_t>(recLen - 1), ' ');
    b += (r < deleted.size() && deleted[r]) ? '*' : ' ';
    b += rec;
  }
  b += '\x1A';
  return b;
}

// Left-aligned text of a field of width n.
inline std::string Pad(const std::string& s, std::size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// Adds a table-file definition (a size of 0 keeps the type's default) copied from field
// number `source` of the old table in a restructure (-1: a new, empty field).
inline TDbfFieldDef* AddDbfDef(TDbfFieldDefs& defs, const char* name, char letter, int size = 0, int source = -1) {
  TDbfFieldDef* d = defs.AddFieldDef();
  d->FieldName = name;
  d->SetNativeFieldType(letter);
  if (size > 0) d->SetSize(size);
  d->SourceIndex = source;
  return d;
}

// A dataset on dir/name, opened exclusively as the program does.
inline std::unique_ptr<TDbf> MakeDataset(const TempDir& dir, const std::string& name) {
  auto d = std::make_unique<TDbf>();
  d->SetName("Dbf1");
  d->SetFilePath(dir.Path());
  d->SetTableName(name);
  d->SetExclusive(true);
  return d;
}

// The message of the exception fn raises ("" when it raises none).
template <typename E, typename Fn>
std::string MessageOf(Fn fn) {
  try {
    fn();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

}  // namespace dbf::test
