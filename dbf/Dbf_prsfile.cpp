// TDbfParser on a table file: the field list taken from the file's field definitions.
#include "dbf/Dbf_dbffile.h"
#include "dbf/Dbf_fields.h"
#include "dbf/Dbf_prscore.h"

namespace dbf {

TDbfParser::TDbfParser(TDbfFile* dbfFile) : TDbfParser() { SetDbfFile(dbfFile); }

void TDbfParser::SetDbfFile(TDbfFile* dbfFile) {
  std::vector<TDbfParserField> fields;
  if (dbfFile) {
    const TDbfFieldDefs* defs = dbfFile->GetFieldDefs();
    const bool foxPro = dbfFile->GetDbfVersion() == xFoxPro;
    for (int i = 0; i < defs->Count(); ++i) {
      const TDbfFieldDef* d = defs->GetItem(i);
      fields.push_back({d->FieldName, d->GetNativeFieldType(), d->Offset, d->GetFieldLen(), d->GetPrecision(), foxPro});
    }
  }
  SetFields(std::move(fields));
  dbfFile_ = dbfFile;
}

}  // namespace dbf
