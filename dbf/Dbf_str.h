// The engine's message texts, one named global each. They are empty until
// InitializeDbfStrings runs (the program entry calls it first thing; tests call it too) and
// are released by FinalizeDbfStrings at exit. Placeholders follow db::Format (%s %d %x).
#pragma once

#include "rtl/AnsiString.h"

namespace dbf {

extern AnsiString STRING_FILE_NOT_FOUND;
extern AnsiString STRING_RECORD_LOCKED;
extern AnsiString STRING_WRITE_ERROR;
extern AnsiString STRING_WRITE_INDEX_ERROR;
extern AnsiString STRING_KEY_VIOLATION;
extern AnsiString STRING_INVALID_DBF_FILE;
extern AnsiString STRING_INVALID_FIELD_COUNT;
extern AnsiString STRING_INVALID_FIELD_TYPE;
extern AnsiString STRING_INVALID_VCL_FIELD_TYPE;
extern AnsiString STRING_INDEX_BASED_ON_UNKNOWN_FIELD;
extern AnsiString STRING_INDEX_BASED_ON_INVALID_FIELD;
extern AnsiString STRING_INDEX_EXPRESSION_TOO_LONG;
extern AnsiString STRING_INVALID_INDEX_TYPE;
extern AnsiString STRING_TOO_MANY_INDEXES;
extern AnsiString STRING_NEED_EXCLUSIVE_ACCESS;

// Assigns every text (again, when called twice).
void InitializeDbfStrings();
// Releases every text.
void FinalizeDbfStrings();

}  // namespace dbf
