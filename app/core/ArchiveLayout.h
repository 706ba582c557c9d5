// The one layout of every archive table, as data: the 36 field definitions in creation order
// (the order of the descriptors in the file and of the bytes in a record), the 36 field
// objects of Dbf1 in field-list order, and the columns of the two archive grids.
#pragma once

#include <array>
#include <string_view>

#include "db/DBTypes.h"
#include "rtl/AnsiString.h"

namespace app {

// One field definition; the size counts only for text fields (float: N 18.9, small integer:
// N 4.0 in the file).
struct ArchiveFieldDefinition {
  std::string_view Name;
  db::TFieldType DataType;
  int Size;
};

inline constexpr int kArchiveFieldCount = 36;
inline constexpr int kArchiveHeaderSize = 32 + 36 * 32 + 1;  // 1185
inline constexpr int kArchiveRecordLength = 726;             // deletion flag + 725

inline constexpr std::array<ArchiveFieldDefinition, kArchiveFieldCount> ArchiveFieldDefs = {{
    {"N", db::ftFloat, 0},          {"DATE", db::ftString, 18},    {"TIME", db::ftString, 8},
    {"DEV_TYPE", db::ftSmallint, 0}, {"GLUB", db::ftFloat, 0},      {"NB_TYPE", db::ftSmallint, 0},
    {"T", db::ftFloat, 0},          {"W", db::ftFloat, 0},         {"ZAV", db::ftString, 50},
    {"TYPE", db::ftString, 15},     {"COMMENT", db::ftString, 100}, {"H", db::ftFloat, 0},
    {"MDP", db::ftFloat, 0},        {"V", db::ftFloat, 0},         {"K", db::ftString, 10},
    {"G", db::ftFloat, 0},          {"S", db::ftFloat, 0},         {"KC", db::ftFloat, 0},
    {"TG", db::ftFloat, 0},         {"TYP", db::ftString, 20},     {"RO1", db::ftString, 20},
    {"RO2", db::ftString, 20},      {"RO3", db::ftString, 20},     {"RO4", db::ftString, 20},
    {"RO5", db::ftString, 20},      {"W1", db::ftFloat, 0},        {"W2", db::ftFloat, 0},
    {"W3", db::ftFloat, 0},         {"W4", db::ftFloat, 0},        {"W5", db::ftFloat, 0},
    {"T1", db::ftFloat, 0},         {"T2", db::ftFloat, 0},        {"T3", db::ftFloat, 0},
    {"T4", db::ftFloat, 0},         {"T5", db::ftFloat, 0},        {"R1", db::ftFloat, 0},
}};

// One persistent field object of Dbf1. DataType names its class: ftFloat TFloatField,
// ftSmallint TSmallintField, ftString TStringField (Size bounds what is written through it;
// RO2, RO3 and RO5 are 10, smaller than their file fields of 20).
struct ArchiveFieldObject {
  std::string_view Name;       // component name, "Dbf1" + field name
  std::string_view FieldName;
  db::TFieldType DataType;
  int Size;
  std::string_view DisplayFormat;  // float fields only; "" none
  bool Centered;                   // alignment taCenter instead of the class's default
  int DisplayWidth;                // 0: the class's default
};

// Field-list order: the definition order, except that Dbf1TYP stands between Dbf1T5 and Dbf1R1.
inline constexpr std::array<ArchiveFieldObject, kArchiveFieldCount> ArchiveFieldObjects = {{
    {"Dbf1N", "N", db::ftFloat, 0, "", false, 0},
    {"Dbf1DATE", "DATE", db::ftString, 18, "", false, 0},
    {"Dbf1TIME", "TIME", db::ftString, 8, "", false, 0},
    {"Dbf1DEV_TYPE", "DEV_TYPE", db::ftSmallint, 0, "", false, 0},
    {"Dbf1GLUB", "GLUB", db::ftFloat, 0, "", false, 0},
    {"Dbf1NB_TYPE", "NB_TYPE", db::ftSmallint, 0, "", false, 0},
    {"Dbf1T", "T", db::ftFloat, 0, "", false, 0},
    {"Dbf1W", "W", db::ftFloat, 0, "", false, 0},
    {"Dbf1ZAV", "ZAV", db::ftString, 50, "", false, 0},
    {"Dbf1TYPE", "TYPE", db::ftString, 15, "", false, 0},
    {"Dbf1COMMENT", "COMMENT", db::ftString, 100, "", false, 0},
    {"Dbf1H", "H", db::ftFloat, 0, "", false, 0},
    {"Dbf1MDP", "MDP", db::ftFloat, 0, "", false, 0},
    {"Dbf1V", "V", db::ftFloat, 0, "0.00", false, 0},
    {"Dbf1K", "K", db::ftString, 10, "", false, 0},
    {"Dbf1G", "G", db::ftFloat, 0, "", false, 0},
    {"Dbf1S", "S", db::ftFloat, 0, "", false, 0},
    {"Dbf1KC", "KC", db::ftFloat, 0, "", false, 0},
    {"Dbf1TG", "TG", db::ftFloat, 0, "", false, 0},
    {"Dbf1RO1", "RO1", db::ftString, 20, "", false, 20},
    {"Dbf1RO2", "RO2", db::ftString, 10, "", false, 0},
    {"Dbf1RO3", "RO3", db::ftString, 10, "", false, 0},
    {"Dbf1RO4", "RO4", db::ftString, 20, "", false, 20},
    {"Dbf1RO5", "RO5", db::ftString, 10, "", false, 0},
    {"Dbf1W1", "W1", db::ftFloat, 0, "", false, 0},
    {"Dbf1W2", "W2", db::ftFloat, 0, "", false, 0},
    {"Dbf1W3", "W3", db::ftFloat, 0, "", false, 0},
    {"Dbf1W4", "W4", db::ftFloat, 0, "", false, 0},
    {"Dbf1W5", "W5", db::ftFloat, 0, "", false, 0},
    {"Dbf1T1", "T1", db::ftFloat, 0, "", false, 0},
    {"Dbf1T2", "T2", db::ftFloat, 0, "", false, 0},
    {"Dbf1T3", "T3", db::ftFloat, 0, "", false, 0},
    {"Dbf1T4", "T4", db::ftFloat, 0, "", false, 0},
    {"Dbf1T5", "T5", db::ftFloat, 0, "", false, 0},
    {"Dbf1TYP", "TYP", db::ftString, 20, "", false, 0},
    {"Dbf1R1", "R1", db::ftFloat, 0, "0.000", true, 0},
}};

// One column of an archive grid. Every column and every title is centred (the column of R1
// through its field object's alignment); the title font is MS Sans Serif 8 pt.
struct ArchiveGridColumn {
  std::string_view FieldName;
  std::string_view Title;  // Windows-1251
  int Width;               // pixels; kDefaultColumnWidth: no width of its own
  bool ReadOnly;
  bool Visible;
};

inline constexpr int kDefaultColumnWidth = -1;
// The width the window gives a column that has none of its own.
inline constexpr int kDefaultColumnPixels = 64;

// DBGrid1, tab "Основной" (main archive): 14 columns. The field V is titled "K" and the field
// K is titled "V".
inline constexpr std::array<ArchiveGridColumn, 14> DBGrid1Columns = {{
    {"NB_TYPE", "Серия"_a, 57, false, true},
    {"N", "№"_a, 50, true, true},
    {"DATE", "Дата / Время"_a, 117, true, true},
    {"RO1", "Материал"_a, 143, true, true},
    {"RO2", "Форма образца"_a, 95, true, true},
    {"TYP", "Тип измерения"_a, kDefaultColumnWidth, true, false},
    {"RO4", "Размеры,мм."_a, 147, true, true},
    {"RO3", "Испытание"_a, 119, false, true},
    {"S", "Усилие, P, кН."_a, 83, false, true},
    {"R1", "Прочность, R, МПа."_a, 110, false, true},
    {"V", "K", 50, false, true},
    {"K", "V", 73, false, true},
    {"T", "L, мм."_a, kDefaultColumnWidth, false, true},
    {"COMMENT", "Комментарий"_a, 209, false, true},
}};

// DBGrid2, tab "Дополнительный" (additional archive): 15 columns, only the comment editable.
inline constexpr std::array<ArchiveGridColumn, 15> DBGrid2Columns = {{
    {"NB_TYPE", "Серия"_a, 57, true, true},
    {"N", "№"_a, 50, true, true},
    {"DATE", "Дата / Время"_a, 117, true, true},
    {"RO1", "Материал"_a, 143, true, true},
    {"RO2", "Форма образца"_a, kDefaultColumnWidth, true, false},
    {"TYP", "Тип измерения"_a, kDefaultColumnWidth, true, false},
    {"RO4", "Размеры,мм."_a, 147, true, true},
    {"RO3", "Испытание"_a, 119, true, true},
    {"S", "Усилие, P, кН."_a, 83, true, true},
    {"R1", "Прочность, R, МПа."_a, 110, true, true},
    {"V", "K", 50, true, true},
    {"K", "V", 132, true, true},
    {"T", "L, мм."_a, kDefaultColumnWidth, true, true},
    {"W1", "A, Дж."_a, 79, true, true},
    {"COMMENT", "Комментарий"_a, 176, false, true},
}};

// The place of a field's first byte in a record of the layout (byte 0 is the deletion flag);
// -1 for a name that is not one of the 36.
int ArchiveFieldOffset(std::string_view fieldName);

}  // namespace app
