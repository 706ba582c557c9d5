// Field type names and the database exception helpers.
#include "db/DBTypes.h"

namespace db {

// Turns field type ordinals into their names and raises the layer's database errors; the name
// table is indexed by ordinal, so its order must match TFieldType.
const char* FieldTypeName(TFieldType t) {
  static const char* const kNames[kFieldTypeCount] = {
      "ftUnknown",    "ftString",    "ftSmallint",  "ftInteger",   "ftWord",
      "ftBoolean",    "ftFloat",     "ftCurrency",  "ftBCD",       "ftDate",
      "ftTime",       "ftDateTime",  "ftBytes",     "ftVarBytes",  "ftAutoInc",
      "ftBlob",       "ftMemo",      "ftGraphic",   "ftFmtMemo",   "ftParadoxOle",
      "ftDBaseOle",   "ftTypedBinary", "ftCursor",  "ftFixedChar", "ftWideString",
      "ftLargeint",   "ftADT",       "ftArray",     "ftReference", "ftDataSet",
      "ftOraBlob",    "ftOraClob",   "ftVariant",   "ftInterface", "ftIDispatch",
      "ftGuid",       "ftTimeStamp", "ftFMTBcd"};
  return t < kFieldTypeCount ? kNames[t] : "";
}

void DatabaseError(std::string_view message, const TComponent* component) {
  // A component without a name adds no prefix, which avoids a message starting with ": ".
  if (component && !component->Name().empty())
    throw EDatabaseError(Format("%s: %s", {component->Name(), message}));
  throw EDatabaseError(AnsiString(message));
}

void DatabaseErrorFmt(std::string_view fmt, std::initializer_list<FormatArg> args,
                      const TComponent* component) {
  // The text is formatted before the prefix is added, so percent signs in a component name are not
  // read as conversions.
  DatabaseError(Format(fmt, args), component);
}

}  // namespace db
