// TVirtualCursor: what every cursor shares (the file it walks).
#include "dbf/Dbf_cursor.h"

#include "dbf/Dbf_pgfile.h"

namespace dbf {

int TVirtualCursor::RecordSize() const { return File ? File->GetRecordSize() : 0; }

}  // namespace dbf
