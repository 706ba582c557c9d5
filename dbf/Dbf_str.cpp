// The engine's message texts and their start-up and shut-down.
#include "dbf/Dbf_str.h"

namespace dbf {

// Keeps the message texts as writable globals that start empty, receive their wording in one pass
// and are emptied in another. The wording is assigned at run time, so a message built before
// InitializeDbfStrings or after FinalizeDbfStrings comes from an empty text. Neither function
// takes a lock, so no other thread may read the texts while one runs.
AnsiString STRING_FILE_NOT_FOUND;
AnsiString STRING_RECORD_LOCKED;
AnsiString STRING_WRITE_ERROR;
AnsiString STRING_WRITE_INDEX_ERROR;
AnsiString STRING_KEY_VIOLATION;
AnsiString STRING_INVALID_DBF_FILE;
AnsiString STRING_INVALID_FIELD_COUNT;
AnsiString STRING_INVALID_FIELD_TYPE;
AnsiString STRING_INVALID_VCL_FIELD_TYPE;
AnsiString STRING_INDEX_BASED_ON_UNKNOWN_FIELD;
AnsiString STRING_INDEX_BASED_ON_INVALID_FIELD;
AnsiString STRING_INDEX_EXPRESSION_TOO_LONG;
AnsiString STRING_INVALID_INDEX_TYPE;
AnsiString STRING_TOO_MANY_INDEXES;
AnsiString STRING_NEED_EXCLUSIVE_ACCESS;

void InitializeDbfStrings() {
  STRING_FILE_NOT_FOUND = "Open: file not found: \"%s\".";
  STRING_RECORD_LOCKED = "Record locked.";
  STRING_WRITE_ERROR = "Error while writing occurred. (Disk full?)";
  STRING_WRITE_INDEX_ERROR = "Error while writing occurred; indexes probably corrupted. (Disk full?)";
  // Arguments go in the order index, record number, key; the two line breaks spread the message
  // over three lines.
  STRING_KEY_VIOLATION = "Key violation. (Key already present in file).\r\nIndex: %s\r\nRecord=%d Key='%s'.";
  STRING_INVALID_DBF_FILE = "Invalid DBF file.";
  STRING_INVALID_FIELD_COUNT = "Invalid field count: %d (must be between 1 and %d).";
  STRING_INVALID_FIELD_TYPE = "Invalid field type '%s' for field '%s'.";
  STRING_INVALID_VCL_FIELD_TYPE = "Cannot create field \"%s\", VCL field type %x not supported by DBF.";
  STRING_INDEX_BASED_ON_UNKNOWN_FIELD = "Index based on unknown field \"%s\".";
  STRING_INDEX_BASED_ON_INVALID_FIELD = "Field \"%s\" is an invalid field type to base index on.";
  // The 100 is plain wording and does not follow a changed limit; only the %s and %d are filled
  // in.
  STRING_INDEX_EXPRESSION_TOO_LONG = "Index result for \"%s\" too long, >100 characters (%d).";
  STRING_INVALID_INDEX_TYPE = "Invalid index type: can only be string or float.";
  STRING_TOO_MANY_INDEXES = "Can not create index: too many indexes in file.";
  STRING_NEED_EXCLUSIVE_ACCESS = "Exclusive access is required for this operation.";
}

void FinalizeDbfStrings() {
  // The list holds addresses, so the loop empties the globals themselves and not copies. A text
  // added above belongs here too, or it keeps its buffer.
  for (AnsiString* s : {&STRING_FILE_NOT_FOUND, &STRING_RECORD_LOCKED, &STRING_WRITE_ERROR,
                        &STRING_WRITE_INDEX_ERROR, &STRING_KEY_VIOLATION, &STRING_INVALID_DBF_FILE,
                        &STRING_INVALID_FIELD_COUNT, &STRING_INVALID_FIELD_TYPE,
                        &STRING_INVALID_VCL_FIELD_TYPE, &STRING_INDEX_BASED_ON_UNKNOWN_FIELD,
                        &STRING_INDEX_BASED_ON_INVALID_FIELD, &STRING_INDEX_EXPRESSION_TOO_LONG,
                        &STRING_INVALID_INDEX_TYPE, &STRING_TOO_MANY_INDEXES,
                        &STRING_NEED_EXCLUSIVE_ACCESS}) {
    s->clear();
    s->shrink_to_fit();
  }
}

}  // namespace dbf
