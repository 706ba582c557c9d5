// Byte offsets of the archive layout, from the file lengths of its definitions.
#include "app/core/ArchiveLayout.h"

#include "db/FieldDefs.h"

namespace app {

namespace {

int FileLength(const ArchiveFieldDefinition& d) {
  switch (d.DataType) {
    case db::ftFloat: return 18;
    case db::ftSmallint: return 4;
    default: return d.Size;
  }
}

}  // namespace

int ArchiveFieldOffset(std::string_view fieldName) {
  int offset = 1;
  for (const auto& d : ArchiveFieldDefs) {
    if (db::SameName(d.Name, fieldName)) return offset;
    offset += FileLength(d);
  }
  return -1;
}

}  // namespace app
