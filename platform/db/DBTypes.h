// The data-access layer's basic types: field types (ordinal numbers are fixed, the table
// engine stores and compares them), dataset states, data events, the database exception
// and the framework's message texts.
#pragma once

#include <cstdint>

#include "db/Classes.h"

namespace db {

// Defines the vocabulary shared by datasets, fields and data links: field types, dataset states,
// events, the database exception and the message texts. The dataset moves between the states and
// announces changes as events, while failures go through DatabaseError or DatabaseErrorFmt with a
// text from msg. The field type ordinals also index the name table behind FieldTypeName, so a new
// type has to be added there and in the count as well.
enum TFieldType : std::uint8_t {
  ftUnknown = 0,
  ftString = 1,
  ftSmallint = 2,
  ftInteger = 3,
  ftWord = 4,
  ftBoolean = 5,
  ftFloat = 6,
  ftCurrency = 7,
  ftBCD = 8,
  ftDate = 9,
  ftTime = 10,
  ftDateTime = 11,
  ftBytes = 12,
  ftVarBytes = 13,
  ftAutoInc = 14,
  ftBlob = 15,
  ftMemo = 16,
  ftGraphic = 17,
  ftFmtMemo = 18,
  ftParadoxOle = 19,
  ftDBaseOle = 20,
  ftTypedBinary = 21,
  ftCursor = 22,
  ftFixedChar = 23,
  ftWideString = 24,
  ftLargeint = 25,
  ftADT = 26,
  ftArray = 27,
  ftReference = 28,
  ftDataSet = 29,
  ftOraBlob = 30,
  ftOraClob = 31,
  ftVariant = 32,
  ftInterface = 33,
  ftIDispatch = 34,
  ftGuid = 35,
  ftTimeStamp = 36,
  ftFMTBcd = 37,
};
// One more than the highest ordinal, ftFMTBcd = 37; it sizes the name table and bounds the lookup.
inline constexpr int kFieldTypeCount = 38;
// "ftString" etc.; "" outside the enumeration.
const char* FieldTypeName(TFieldType t);

// The dataset's state (TDataSet::State).
enum TDataSetState : std::uint8_t {
  // CheckActive raises in this state.
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  // Post and Cancel both just return from here to dsBrowse, without calling the engine.
  dsSetKey,
  // Set temporarily while OnCalcFields runs; a field change in this state does not start another
  // calculation.
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

// What a dataset tells its data links (TDataLink::DataEvent). For deFieldChange the info
// is the changed TField; for deDataSetScroll the distance moved; for deUpdateState nothing.
enum TDataEvent : std::uint8_t {
  // The info travels as an integer and is cast back to TField*, so a sender must pass a field
  // pointer or 0.
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  // Remembered while controls are disabled and sent in place of deDataSetChange when they are
  // enabled again.
  deLayoutChange,
  // Asks the links to hand over pending input before the dataset decides whether the record was
  // modified.
  deUpdateRecord,
  deUpdateState,
  // Sent before navigation, posting, cancelling and deleting.
  deCheckBrowseMode,
  // Also marks the dataset's field definitions as out of date, so the next TFieldDefs::Update
  // reads them again.
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange,
};

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

// Errors of the data-access layer and of the engines built on it.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EDatabaseError with message, prefixed "Name: " when component has a name.
[[noreturn]] void DatabaseError(std::string_view message, const TComponent* component = nullptr);
// The arguments must follow the order of the placeholders in the msg text.
[[noreturn]] void DatabaseErrorFmt(std::string_view fmt, std::initializer_list<FormatArg> args,
                                   const TComponent* component = nullptr);

// The framework's message texts.
namespace msg {
inline constexpr const char* SDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* SDataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* SFieldNotFound = "Field '%s' not found";
inline constexpr const char* SNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* SCircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* SDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* SDataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* SFieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* SFieldRequired = "Field '%s' must have a value";
inline constexpr const char* SNotBrowsing = "Dataset not in browse mode";
// Takes the field's display name, then the field's own type, then the type found in the
// definition, the last two without their "ft" prefix.
inline constexpr const char* SFieldTypeMismatch = "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* SFieldSizeMismatch = "Size mismatch for field '%s', expecting: %d actual: %d";
inline constexpr const char* SInvalidFieldKind = "Invalid field kind";
inline constexpr const char* SDuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* SFieldNameMissing = "Field name missing";
inline constexpr const char* SNoDataSet = "Field '%s' has no dataset";
inline constexpr const char* SFieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* SInvalidIntegerValue = "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* SInvalidFloatValue = "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* SInvalidDateValue = "'%s' is not a valid date value for field '%s'";
inline constexpr const char* SFieldRangeError = "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* SInvalidBookmark = "Invalid bookmark";
inline constexpr const char* SRecordNotFound = "Record not found";
inline constexpr const char* SDataSourceChange = "DataSource cannot be changed";
inline constexpr const char* SFieldIndexError = "Field index out of range";
inline constexpr const char* SNoFieldIndexes = "No index currently active";
inline constexpr const char* SUnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* SOperationNotSupported = "Operation not supported";
// The source class comes first and the destination class second; a null source is written as
// "nil".
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SVarTypeCast = "Could not convert variant of type (%s) into type (%s)";
inline constexpr const char* SStreamRead = "Stream read error";
inline constexpr const char* SStreamWrite = "Stream write error";
}  // namespace msg

}  // namespace db
