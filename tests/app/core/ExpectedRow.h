// What each field of a row holds after the import's assignments, as the field objects of the
// archive layout keep it: the last assignment wins, a text is cut to the object's size and
// read back without trailing blanks, a text given to a float field is read as a number.
#pragma once

#include <map>
#include <string>
#include <variant>

#include "app/core/ArchiveDecode.h"
#include "app/core/ArchiveLayout.h"
#include "db/FieldDefs.h"
#include "rtl/SysUtils.h"

namespace testrow {

using Value = std::variant<int, double, std::string>;

inline const app::ArchiveFieldObject* ObjectOf(std::string_view fieldName) {
  for (const auto& o : app::ArchiveFieldObjects)
    if (db::SameName(o.FieldName, fieldName)) return &o;
  return nullptr;
}

// numbersFromText: a text assigned to a float field becomes its number (as the dataset
// stores it); otherwise the text is kept (to check the text the decoding produced).
inline std::map<std::string, Value> ExpectedRow(const app::RowAssignments& row, bool numbersFromText) {
  std::map<std::string, Value> stored;
  for (const app::FieldAssignment& a : row) {
    const app::ArchiveFieldObject* object = ObjectOf(a.FieldName);
    if (object == nullptr) {
      stored["?" + std::string(a.FieldName)] = 0;
      continue;
    }
    std::string name(object->FieldName);
    switch (a.Operation) {
      case app::AssignOperation::Integer: stored[name] = a.Integer; break;
      case app::AssignOperation::Float: stored[name] = a.Float; break;
      case app::AssignOperation::Text: {
        std::string text = a.Text;
        if (object->DataType == db::ftString) {
          if (int(text.size()) > object->Size) text.resize(std::size_t(object->Size));
          while (!text.empty() && text.back() == ' ') text.pop_back();
          stored[name] = text;
        } else if (numbersFromText) {
          stored[name] = double(rtl::StrToFloat(text));
        } else {
          stored[name] = text;
        }
        break;
      }
    }
  }
  return stored;
}

}  // namespace testrow
