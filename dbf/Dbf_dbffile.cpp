// TDbfFile: opening, creating and closing a table file; the header and its descriptors; the
// encoding of field values in a record; appending, locking and editing records; restructure,
// pack and zap; the memo and index hooks. TDbfCursor: the cursor in physical record order.
#include "dbf/Dbf_dbffile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "db/FieldDefs.h"
#include "dbf/Dbf_str.h"
#include "dbf/Dbf_struct.h"
#include "os/Files.h"
#include "os/Paths.h"
#include "rtl/SysUtils.h"

namespace dbf {

namespace {

// ---- dates --------------------------------------------------------------------------------------
// TDateTime 0 is 30 December 1899; 1 January of the year 1 is day 1 of the day count, so the
// date-time 0 is day 693594.
constexpr int kDayCountOfDateTimeZero = 693594;
// A FoxPro 'T' field holds the Julian day number: the day count + 1721425.
constexpr int kJulianOffset = 1721425;
constexpr double kMsPerDay = 86400000.0;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// The day count (1 January of year 1 = 1) of a date in the proleptic Gregorian calendar.
std::int64_t DayCount(int y, int m, int d) {
  const int yy = y - 1;
  std::int64_t days = std::int64_t(yy) * 365 + yy / 4 - yy / 100 + yy / 400;
  for (int i = 1; i < m; ++i) days += DaysInMonth(y, i);
  return days + d;
}

// Year, month and day of a day count (civil-from-days over the same calendar).
void DecodeDayCount(std::int64_t dayCount, int& y, int& m, int& d) {
  // Days since 1 March of the year 0, Howard Hinnant's algorithm.
  const std::int64_t z = dayCount + 305;  // day 1 (1 Jan 1) is day 306 after 1 Mar 0
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

bool TryEncodeDate(int y, int m, int d, double& result) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  result = double(DayCount(y, m, d) - kDayCountOfDateTimeZero);
  return true;
}

// Splits a date-time into its day count and the milliseconds of the day (the time of a
// negative date-time is its fraction's magnitude, as the class library reads it).
void SplitDateTime(double value, std::int64_t& dayCount, std::int64_t& ms) {
  double day = std::trunc(value);
  ms = std::llround(std::fabs(value - day) * kMsPerDay);
  if (ms >= std::int64_t(kMsPerDay)) {
    ms -= std::int64_t(kMsPerDay);
    day += value < 0 ? -1 : 1;
  }
  dayCount = std::int64_t(day) + kDayCountOfDateTimeZero;
}

// The day count of 31 December 9999, the last day a date field can hold.
constexpr std::int64_t kLastDayCount = 3652059;

// Day count and milliseconds of a date-time inside the calendar of the date fields (1 January
// of the year 1 to 31 December 9999); false for any other value (NaN included), which a date
// field stores as its blank date.
bool SplitCalendarDateTime(double value, std::int64_t& dayCount, std::int64_t& ms) {
  if (!(std::fabs(value) < 4.0e6)) return false;
  SplitDateTime(value, dayCount, ms);
  return dayCount >= 1 && dayCount <= kLastDayCount;
}

struct LocalNow {
  int year, month, day, hour, minute, second;
};

LocalNow Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// ---- byte order: the readers and writers of Dbf_struct.h ---------------------------------
double BitsToDouble(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}
std::uint64_t DoubleToBits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

bool AllZero(const std::uint8_t* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// The letters whose values are stored as bytes rather than text.
bool IsByteStored(char letter) {
  switch (letter) {
    case '+': case 'I': case '@': case 'O': case 'T': case 'Y':
      return true;
    default:
      return false;
  }
}

// Strict decimal integer of the characters [p, p + n): optional blanks, an optional sign,
// at least one digit, nothing after them. False on anything else or on overflow.
bool ParseDecimal(const char* p, int n, std::int64_t& value) {
  int i = 0;
  while (i < n && p[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) {
    negative = p[i] == '-';
    ++i;
  }
  if (i >= n) return false;
  std::uint64_t v = 0;
  for (; i < n; ++i) {
    const unsigned digit = unsigned(static_cast<unsigned char>(p[i])) - '0';
    if (digit > 9) return false;
    if (v > (std::uint64_t(1) << 63) / 10) return false;
    v = v * 10 + digit;
  }
  if (v > (std::uint64_t(1) << 63) - (negative ? 0 : 1)) return false;
  value = negative ? std::int64_t(0 - v) : std::int64_t(v);
  return true;
}

AnsiString MessageFmt(const AnsiString& fmt, std::initializer_list<db::FormatArg> args) {
  return db::Format(fmt, args);
}

// Messages of our own for what the fixed texts do not cover.
constexpr const char* kRecordTooLong = "Record length %d exceeds the limit of 65535 bytes.";
constexpr const char* kReadFailed = "Error while reading record %d of the table.";
constexpr const char* kSwapFailed =
    "Cannot replace table \"%s\" by its rebuilt copy \"%s\": %s. The table is unchanged.";

// The most fields a table of this format can have: the header length is a 16-bit number,
// and a header of n fields is NewHeaderLength(version, n) bytes long (2046 for dBase IV).
int MaxFieldCount(TXBaseVersion version) {
  int n = kMaxFieldCount;
  while (n > 1 && NewHeaderLength(version, n) < 0) --n;
  return n;
}

AnsiString ChangeFileExt(const AnsiString& name, const AnsiString& ext) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  if (dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash))
    return name.substr(0, dot) + ext;
  return name + ext;
}

// The name of the copy that a pack or restructure writes: X~.db for a table X.db.
AnsiString CopyNameOf(const AnsiString& name) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  if (dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash))
    return name.substr(0, dot) + "~" + name.substr(dot);
  return name + "~";
}

bool HasExtension(const AnsiString& name) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  return dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
}

bool SameTextIgnoreCase(const AnsiString& a, const AnsiString& b) {
  return db::AnsiUpperCase(a) == db::AnsiUpperCase(b);
}

}  // namespace

// ==== construction ================================================================================

TDbfFile::TDbfFile() : FieldDefs(std::make_unique<TDbfFieldDefs>(nullptr)) {}

TDbfFile::~TDbfFile() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; the file was closed as far as it could be.
  }
  IndexNames.clear();
  MdxFile = nullptr;
  IndexFiles.clear();
}

void TDbfFile::SetDbfVersion(TXBaseVersion version) {
  DbfVersion = version;
  FieldDefs->DbfVersion = version;
}

bool TDbfFile::GetUseFloatFields() const { return FieldDefs->UseFloatFields; }
void TDbfFile::SetUseFloatFields(bool value) { FieldDefs->UseFloatFields = value; }

void TDbfFile::SetRecordSize(int size) {
  const bool changed = size != RecordSize;
  TPagedFile::SetRecordSize(size);
  if (size > 0 && (changed || !PrevBuffer)) {
    PrevBuffer = std::make_unique<std::uint8_t[]>(std::size_t(size));
  } else if (size <= 0) {
    PrevBuffer.reset();
  }
}

// ==== opening =====================================================================================

void TDbfFile::Open() {
  if (IsOpen) return;
  OpenFile();
  if (!FileCreated()) {
    // Header of 32 bytes first: the variant decides the rest.
    if (HeaderSize == kDbfHeaderSize) ReadHeader();
    else SetHeaderSize(kDbfHeaderSize);
    SetDbfVersion(RecogniseVersion(Header[hdr::kVersion], Header[hdr::kLanguageId]));
    if (DbfVersion == xUnknown) throw EDbfError(STRING_INVALID_DBF_FILE);

    const int headerLength = GetLE16(Header + hdr::kHeaderLength);
    const int recordLength = GetLE16(Header + hdr::kRecordLength);
    if (headerLength == 0 || recordLength == 0) {
      SetHeaderSize(0);
      SetRecordSize(0);
      ForceClose = true;
      return;
    }
    // Smaller than one header, one descriptor and the terminator: nothing could be read
    // from it without leaving it.
    if (headerLength < HeaderSizeOf(DbfVersion) + DescriptorSizeOf(DbfVersion) + 1)
      throw EDbfError(STRING_INVALID_DBF_FILE);
    SetRecordSize(recordLength);
    SetHeaderSize(headerLength);


    // Code page of the table's text.
    if (DbfVersion == xBaseVII) {
      const std::string name = ReadLanguageName(Header);
      auto number = [&](std::size_t from, std::size_t len) {
        int value = 0;
        if (name.size() < from + len) return 0;
        for (std::size_t i = from; i < from + len; ++i) {
          if (name[i] < '0' || name[i] > '9') return 0;
          value = value * 10 + (name[i] - '0');
        }
        return value;
      };
      auto has = [&](std::size_t pos, std::string_view part) {
        return name.size() >= pos + part.size() && name.compare(pos, part.size(), part) == 0;
      };
      FileCodePage = 0;
      if (has(0, "DB")) {
        if (has(2, "WIN")) FileCodePage = 1252;
        else if (has(2, "HEBREW")) FileCodePage = 1255;
        else {
          FileCodePage = number(2, 3);
          if (name.size() > 5 && name[5] >= '0' && name[5] <= '9')
            FileCodePage = FileCodePage * 10 + (name[5] - '0');
        }
      } else if (has(0, "FOX")) {
        if (has(5, "WIN")) FileCodePage = 1252;
        else FileCodePage = number(5, 3);
      }
      FileLangId = GetLangId_From_LangName(GetLanguageStr());
    } else {
      FileLangId = Header[hdr::kLanguageId];
      FileCodePage = LangId_To_CodePage[FileLangId];
    }
    UseCodePage = FileCodePage != 0 ? FileCodePage : EnsureDbfGlobals().DefaultOpenCodePage;

    ConstructFieldDefs();

    // Memo file.
    const bool blob = HasBlob();
    if (blob) {
      AnsiString memoName;
      MemoFileName(memoName);
      MemoFile = MakeMemoFile(os::FileExists(memoName));
      MemoFile->SetFileName(memoName);
      MemoFile->SetMode(Mode);
      MemoFile->SetCreateIfMissing(false);
      MemoFile->SetBlockSize(0);
      MemoFile->SetDbfVersion(DbfVersion);
      MemoFile->Open();
    }
    Header[hdr::kVersion] = VersionByteOnOpen(Header[hdr::kVersion], blob);

    // Production index.
    if (DbfVersion != xFoxPro && Header[hdr::kMdxFlag] != 0) {
      const AnsiString mdxName = ChangeFileExt(FileName, ".mdx");
      if (os::FileExists(mdxName)) {
        auto mdx = std::make_unique<TIndexFile>(this);
        mdx->SetFileName(mdxName);
        mdx->SetMode(Mode);
        mdx->SetCreateIfMissing(false);
        mdx->SetCodePage(UseCodePage);
        mdx->SetOnLocaleError(OnLocaleError);
        mdx->Open();
        if (!mdx->ForceClose()) {
          MdxFile = mdx.get();
          std::vector<AnsiString> tags;
          mdx->GetIndexNames(tags);
          IndexFiles.push_back(std::move(mdx));
          for (const auto& tag : tags) IndexNames.push_back({tag, MdxFile});
        }
      } else {
        bool deleteLink = true;
        if (OnIndexMissing) OnIndexMissing(deleteLink);
        if (deleteLink) {
          Header[hdr::kMdxFlag] = 0;
          HeaderCorrected = Mode != pfReadOnly && Mode != pfNone;
        } else {
          ForceClose = true;
        }
      }
    }

    // The count of complete records is the truth; a header that says otherwise is
    // corrected, in the image now and on disk when the table closes (Close, as the dropped
    // index link above), so that an open that fails later, here or in the dataset
    // (AbandonChanges), leaves the file as it was.
    // Only a table held alone is corrected: in shared use another program may be between
    // the count and the record of an append, and its header is its own to write; a
    // read-only table keeps its file.
    const int count = GetRecordCount();
    if (!ForceClose && !IsSharedAccess() && Mode != pfNone && std::uint32_t(count) != GetLE32(Header + hdr::kRecordCount)) {
      PutLE32(Header + hdr::kRecordCount, std::uint32_t(count));
      HeaderCorrected = true;
    }
  }
  // Index files that stayed registered from an earlier Close are opened again.
  for (auto& file : IndexFiles) file->Open();
}

void TDbfFile::MemoFileName(AnsiString& name) const { name = ChangeFileExt(FileName, GetMemoExt()); }

std::unique_ptr<TMemoFile> TDbfFile::MakeMemoFile(bool exists) const {
  TDbfFile* self = const_cast<TDbfFile*>(this);
  if (!exists) return std::make_unique<TNullMemoFile>(self);
  if (DbfVersion == xFoxPro) return std::make_unique<TFoxProMemoFile>(self);
  return std::make_unique<TDbaseMemoFile>(self);
}

void TDbfFile::ConstructFieldDefs() {
  FieldDefs->Clear();
  HasLockField = false;
  AutoIncPresent = false;
  const int headerBase = HeaderSizeOf(DbfVersion);
  const int descSize = DescriptorSizeOf(DbfVersion);
  const int count = DescriptorRoom(DbfVersion, HeaderSize);
  if (count < 1) throw EDbfError(STRING_INVALID_DBF_FILE);
  const int nameLimit = DbfVersion == xBaseVII ? 32 : 11;

  int offset = 1;
  for (int n = 1; n <= count; ++n) {
    const std::uint8_t* p = Header + headerBase + (n - 1) * descSize;
    DbfFieldDescriptor d = ReadFieldDescriptor(p, DbfVersion);
    std::string name(reinterpret_cast<const char*>(p), std::size_t(nameLimit));
    name.resize(std::strlen(name.c_str()));
    name = db::AnsiUpperCase(name);
    if (name.empty()) throw EDbfError(STRING_INVALID_DBF_FILE);
    if (DbfVersion == xBaseVII && d.type == '+') AutoIncPresent = true;
    TDbfFieldDef* def = FieldDefs->AddFieldDef();
    def->FieldName = name;
    def->Offset = offset;
    def->SetSize(d.length);
    def->SetPrecision(d.decimals);
    def->NextAutoInc = DbfVersion == xBaseVII ? d.nextAutoInc : 0;
    def->SetNativeFieldType(d.type);
    def->FieldLen = d.length;  // after the setters, which adjust Size to the type
    if (def->GetFieldType() == db::ftUnknown) throw EDbfError(STRING_INVALID_DBF_FILE);
    if (name == kLockFieldName) {
      def->IsLockField = true;
      HasLockField = true;
      LockFieldOffset = offset;
      LockFieldLen = d.length;
      LockUserLen = std::max(0, std::min<int>(d.length - lockfld::kMinLength,
                                              int(EnsureDbfGlobals().UserNameLen)));
    }
    offset += d.length;
    if (n < count && Header[headerBase + n * descSize] == kHeaderTerminator) break;
  }
  // The fields, by their stored lengths, must fit the record.
  if (offset > RecordSize) throw EDbfError(STRING_INVALID_DBF_FILE);
  if (FieldDefs->Count() > kMaxFieldCount)
    throw EDbfError(MessageFmt(STRING_INVALID_FIELD_COUNT, {FieldDefs->Count(), kMaxFieldCount}));
  CheckFieldsFitRecord();
  if (DbfVersion == xBaseVII) ReadFieldProperties();
}

// A record length too small for the descriptors would make every field access leave the
// record: such a file is refused rather than read. A field takes its stored length, which
// may be shorter than its Size (an N(3,0) field is a smallint of Size 4).
void TDbfFile::CheckFieldsFitRecord() const {
  int end = 1;
  for (int i = 0; i < FieldDefs->Count(); ++i) {
    const TDbfFieldDef* def = FieldDefs->GetItem(i);
    const int len = def->GetFieldLen();
    if (def->Offset < 1 || len < 0 || def->Offset + len > RecordSize)
      throw EDbfError(STRING_INVALID_DBF_FILE);
    end = std::max(end, def->Offset + len);
  }
  if (end > RecordSize) throw EDbfError(STRING_INVALID_DBF_FILE);
}

void TDbfFile::ReadFieldProperties() {
  // The block starts right after the terminator and counts only when it begins at least
  // 17 bytes before the header ends.
  const int descEnd = kDbf7HeaderSize + FieldDefs->Count() * kDbf7DescriptorSize;
  const int blockStart = descEnd + 1;
  if (blockStart + 17 > HeaderSize) return;
  const std::uint8_t* block = Header + blockStart;
  const std::size_t blockLen = std::size_t(HeaderSize - blockStart);
  for (const DbfFieldProperty& prop : ::dbf::ReadFieldProperties(block, blockLen, FieldDefs->Count())) {
    TDbfFieldDef* def = FieldDefs->GetItem(prop.fieldNo - 1);
    def->AllocBuffers();
    if (prop.kind == DbfPropertyKind::Required) {
      def->Required = true;
      continue;
    }
    std::uint8_t* dest = prop.kind == DbfPropertyKind::Minimum   ? def->MinBuf
                         : prop.kind == DbfPropertyKind::Maximum ? def->MaxBuf
                                                                 : def->DefaultBuf;
    if (!dest) continue;
    // Only the field's length is taken, never more than the entry's data.
    const int n = std::min(prop.dataLength, def->GetBufSize());
    std::memset(dest, 0, std::size_t(def->GetBufSize()));
    std::memcpy(dest, block + prop.dataOffset, std::size_t(std::max(0, n)));
    if (prop.kind == DbfPropertyKind::Minimum) def->HasMin = true;
    else if (prop.kind == DbfPropertyKind::Maximum) def->HasMax = true;
    else def->HasDefault = true;
  }
}

// ==== creation ====================================================================================

void TDbfFile::FinishCreate(TDbfFieldDefs* AFieldDefs, int MemoSize) {
  SetRecordCount(0);
  if (FileLangId == 0) FileLangId = EnsureDbfGlobals().DefaultCreateLangId;
  FileCodePage = LangId_To_CodePage[FileLangId];
  UseCodePage = FileCodePage;
  const std::uint32_t locale = LangId_To_Locale[FileLangId];
  if (DbfVersion == xUnknown) SetDbfVersion(xBaseIV);
  FieldDefs->DbfVersion = DbfVersion;

  const int fieldCount = AFieldDefs ? AFieldDefs->Count() : 0;
  const int headerBase = HeaderSizeOf(DbfVersion);
  const int descSize = DescriptorSizeOf(DbfVersion);
  const int headerLength = NewHeaderLength(DbfVersion, fieldCount);
  // Refused before anything is written: no fields, or lengths that would wrap their 16 bits.
  if (fieldCount < 1 || fieldCount > kMaxFieldCount || headerLength < 0)
    throw EDbfError(MessageFmt(STRING_INVALID_FIELD_COUNT, {fieldCount, MaxFieldCount(DbfVersion)}));
  int recordLength = 1;
  for (int i = 0; i < fieldCount; ++i) {
    const TDbfFieldDef* def = AFieldDefs->GetItem(i);
    const int size = CopyDateTimeAsString && def->GetFieldType() == db::ftDateTime ? 22 : def->GetFieldLen();
    recordLength += std::max(0, size);
  }
  if (recordLength > 0xFFFF) throw EDbfError(MessageFmt(kRecordTooLong, {recordLength}));

  std::vector<std::uint8_t> image(std::size_t(headerLength), 0);
  if (DbfVersion == xBaseVII) {
    image[hdr::kVersion] = kVersionDbase7;
    WriteLanguageName(image.data(), ConstructLangName(FileCodePage, locale, false));
  } else {
    image[hdr::kVersion] = DbfVersion == xFoxPro ? kVersionFoxPro : kVersionDbase3;
    image[hdr::kLanguageId] = DbfVersion == xBaseIII ? 0 : FileLangId;
  }

  FieldDefs->Clear();
  int offset = 1;
  bool hasBlob = false;
  for (int n = 1; n <= fieldCount; ++n) {
    TDbfFieldDef* def = AFieldDefs->GetItem(n - 1);
    if (CopyDateTimeAsString && def->GetFieldType() == db::ftDateTime) {
      def->SetFieldType(db::ftString);
      def->SetSize(22);
    }
    def->FieldName = db::AnsiUpperCase(def->FieldName);
    def->Offset = offset;
    // A definition read from a table and not changed since keeps its stored length (a
    // pack's copy keeps the table's layout); any other is laid out by its Size.
    def->FieldLen = std::max(0, def->GetFieldLen());
    hasBlob = hasBlob || def->IsBlob();
    DbfFieldDescriptor d;
    d.name = def->FieldName;
    d.type = def->GetNativeFieldType();
    d.length = def->GetFieldLen();
    d.decimals = def->GetPrecision();
    d.foxProOffset = std::uint32_t(offset);
    d.nextAutoInc = def->NextAutoInc;
    WriteFieldDescriptor(image.data() + headerBase + (n - 1) * descSize, d, DbfVersion);
    if (DbfVersion == xFoxPro) image[hdr::kVersion] = FoxProVersionAfterField(image[hdr::kVersion], d.type);
    TDbfFieldDef* copy = FieldDefs->AddFieldDef();
    copy->Assign(def);
    copy->Offset = offset;
    copy->NextAutoInc = 0;
    copy->SourceIndex = -1;
    if (copy->FieldName == kLockFieldName) {
      copy->IsLockField = true;
      HasLockField = true;
      LockFieldOffset = offset;
      LockFieldLen = copy->GetFieldLen();
      LockUserLen = std::max(0, std::min<int>(copy->GetFieldLen() - lockfld::kMinLength,
                                              int(EnsureDbfGlobals().UserNameLen)));
    }
    if (DbfVersion == xBaseVII && copy->GetNativeFieldType() == '+') AutoIncPresent = true;
    offset += def->GetFieldLen();
  }
  image[std::size_t(headerBase + fieldCount * descSize)] = kHeaderTerminator;
  image[hdr::kVersion] = VersionByteWithBlob(DbfVersion, image[hdr::kVersion], hasBlob);
  PutLE16(image.data() + hdr::kRecordLength, std::uint16_t(offset));
  PutLE16(image.data() + hdr::kHeaderLength, std::uint16_t(headerLength));

  SetRecordSize(offset);
  SetHeaderSize(headerLength);
  std::memcpy(Header, image.data(), image.size());
  WriteHeader();
  // On disk at once: a table whose header only reached the file at close would not open
  // again after the program was killed while filling it.
  FlushHeader();
  // A header that did not reach the file (a full disk) leaves no table: say why now, not
  // "Invalid DBF file." at the next open.
  CheckWritten();

  if (hasBlob && !MemoFile) {
    AnsiString memoName;
    MemoFileName(memoName);
    MemoFile = MakeMemoFile(true);
    MemoFile->SetFileName(memoName);
    MemoFile->SetMode(Mode);
    MemoFile->SetCreateIfMissing(CreateIfMissing);
    MemoFile->SetBlockSize(MemoSize);
    MemoFile->SetDbfVersion(DbfVersion);
    MemoFile->Open();
  }
}

// ==== header ======================================================================================

void TDbfFile::WriteHeader() {
  if (HeaderSize == 0) return;
  const LocalNow now = Now();
  StampHeaderDate(Header, now.year, now.month, now.day);
  TPagedFile::WriteHeader();
  const std::uint8_t end = kEndOfFileByte;
  WriteBlock(&end, 1, CalcPageOffset(GetRecordCount() + 1));
}

void TDbfFile::WriteRecord(int page, const void* buffer) {
  if (IsOpen) RecordsWritten = true;
  TPagedFile::WriteRecord(page, buffer);
}

void TDbfFile::WriteClosingHeader() {
  if (HeaderSize == 0) return;
  if (!UseLocks) {
    WriteHeader();
    return;
  }
  // In shared use other programs append too: the count on disk, read under the header lock,
  // is the one to keep (each append wrote it at once), and the end byte goes only where the
  // file ends right after the last counted record. A file that is longer holds a record or
  // an end byte there, one that is shorter is between another program's count and its
  // record: either way nothing is written at that place.
  LockPage(0, true);
  std::uint8_t onDisk[4];
  if (ReadBlock(onDisk, 4, HeaderOffset + hdr::kRecordCount) == 4) {
    std::memcpy(Header + hdr::kRecordCount, onDisk, 4);
    const LocalNow now = Now();
    StampHeaderDate(Header, now.year, now.month, now.day);
    TPagedFile::WriteHeader();
    const std::int64_t end = CalcPageOffset(int(GetLE32(onDisk)) + 1);
    if (Stream->Size() == end) {
      const std::uint8_t endByte = kEndOfFileByte;
      WriteBlock(&endByte, 1, end);
    }
  }
  UnlockPage(0);
}

void TDbfFile::FlushRecordsAndHeader() {
  // The records before the header: a count on disk never counts a record that is not.
  FlushAhead();
  FlushHeader();
  CheckWritten();
}

void TDbfFile::AbandonChanges() {
  HeaderCorrected = false;
  HeaderDirty = false;
}

void TDbfFile::Close() {
  if (!IsOpen) return;
  if (HeaderCorrected) WriteClosingHeader();
  HeaderCorrected = false;
  RecordsWritten = false;
  for (auto& file : IndexFiles) file->Close();
  MemoFile.reset();
  CloseFile();
  if (MdxFile) {
    IndexNames.erase(std::remove_if(IndexNames.begin(), IndexNames.end(),
                                    [&](const TDbfIndexName& e) { return e.File == MdxFile; }),
                     IndexNames.end());
    const int pos = IndexPosition(MdxFile);
    MdxFile = nullptr;
    if (pos >= 0) IndexFiles.erase(IndexFiles.begin() + pos);
  }
  PrevBuffer.reset();
  FileLangId = 0;
}

int TDbfFile::IndexPosition(TIndexFile* file) const {
  for (std::size_t i = 0; i < IndexFiles.size(); ++i)
    if (IndexFiles[i].get() == file) return int(i);
  return -1;
}

// ==== look-ups ====================================================================================

TDbfFieldDef* TDbfFile::GetFieldInfo(const AnsiString& FieldName) const {
  const AnsiString name = db::AnsiUpperCase(FieldName);
  for (int i = 0; i < FieldDefs->Count(); ++i) {
    TDbfFieldDef* def = FieldDefs->GetItem(i);
    if (def->FieldName == name) return def;
  }
  return nullptr;
}

bool TDbfFile::HasBlob() const {
  for (int i = 0; i < FieldDefs->Count(); ++i)
    if (FieldDefs->GetItem(i)->IsBlob()) return true;
  return false;
}

AnsiString TDbfFile::GetMemoExt() const { return DbfVersion == xFoxPro ? ".fpt" : ".dbt"; }

int TDbfFile::GetLanguageId() const { return Header && HeaderSize > hdr::kLanguageId ? Header[hdr::kLanguageId] : 0; }

AnsiString TDbfFile::GetLanguageStr() const {
  if (DbfVersion != xBaseVII || !Header || HeaderSize < hdr::kLanguageName + kDbf7LangNameSize) return {};
  return AnsiString(reinterpret_cast<const char*>(Header + hdr::kLanguageName), kDbf7LangNameSize);
}

// ==== field values ================================================================================

int TDbfFile::FieldTextToInt(const char* Text, int Length, int Default) {
  std::int64_t v = 0;
  if (!ParseDecimal(Text, Length, v) || v < INT32_MIN || v > INT32_MAX) return Default;
  return int(v);
}

double TDbfFile::FieldTextToFloat(const char* Text, int Length) {
  int b = 0, e = Length;
  while (b < e && Text[b] == ' ') ++b;
  while (e > b && Text[e - 1] == ' ') --e;
  if (b >= e) return 0;
  // Field texts are short: a copy on the stack, where the separator may be replaced.
  char local[64];
  std::string heap;
  const int n = e - b;
  char* text0 = local;
  if (n >= int(sizeof local)) {
    heap.assign(Text + b, Text + e);
    text0 = heap.data();
  } else {
    std::memcpy(local, Text + b, std::size_t(n));
  }
  std::string_view text(text0, std::size_t(n));
  // The first "." is the decimal point; a text without one uses the system's separator.
  if (text.find('.') == std::string_view::npos) {
    const char sep = rtl::DecimalSeparator();
    if (sep != '.') {
      const auto pos = text.find(sep);
      if (pos != std::string_view::npos) text0[pos] = '.';
    }
  }
  std::size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  // Only digits, one point and an exponent: from_chars would also take "inf" and "nan".
  bool digit = false;
  std::size_t j = i;
  while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '.')) {
    digit = digit || text[j] != '.';
    ++j;
  }
  if (!digit) return 0;
  if (j < text.size() && (text[j] == 'E' || text[j] == 'e')) {
    std::size_t k = j + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (k >= text.size() || text[k] < '0' || text[k] > '9') return 0;
  }
  double value = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ptr != last) return 0;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: infinity, or zero for a negative exponent.
    const auto exp = text.find_first_of("eE");
    const bool tiny = exp != std::string_view::npos && exp + 1 < text.size() && text[exp + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc()) {
    return 0;
  }
  return negative ? -value : value;
}

namespace {

// The fixed-point text of a number as the platform's formatting gives it: the value is first
// taken to `precision` significant digits, then to `decimals` digits after ".", each time with
// halves rounded away from zero (0.285 in five digits is 0.28500, and 0.29 at two decimals).
// Done here in exact integer arithmetic on the double's own bits, which the field writes need
// for speed. False when the value lies outside what this path covers (too large or too small
// for 128 bits, or a text in the general form); the platform's formatting then gives it.
using U128 = unsigned __int128;

constexpr std::uint64_t kPow10u64[] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull,
                                       1000000000000000000ull,
                                       10000000000000000000ull};

// |value| x 10^k exactly: its integer part and whether the rest is one half or more. The
// double is m x 2^e, so the product is m x 5^k x 2^(e + k); k must be 0..27 so that 5^k fits
// 64 bits and the product 117 bits. False when it cannot be held.
bool ScaledValue(double value, int k, U128& whole, bool& halfOrMore) {
  if (k < 0 || k > 27) return false;
  int e2 = 0;
  const double frac = std::frexp(std::fabs(value), &e2);  // |value| = frac x 2^e2, frac in [0.5, 1)
  const std::uint64_t m = std::uint64_t(std::ldexp(frac, 53));
  const int shift = e2 - 53 + k;
  std::uint64_t five = 1;
  for (int i = 0; i < k; ++i) five *= 5;
  const U128 p = U128(m) * five;
  halfOrMore = false;
  if (shift >= 0) {
    if (shift >= 127 || (p >> (127 - shift)) != 0) return false;
    whole = p << shift;
    return true;
  }
  const int s = -shift;
  if (s >= 127) {
    whole = 0;  // far below one half
    return true;
  }
  whole = p >> s;
  halfOrMore = (p & ((U128(1) << s) - 1)) >= (U128(1) << (s - 1));
  return true;
}

long double Pow10L(int n) {
  static const long double kPow10L[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                        1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L,
                                        1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
  return kPow10L[n];
}

// The text of the number m / 10^decimals with the sign of value (none for zero).
bool DigitsText(double value, std::uint64_t m, int decimals, std::string& out) {
  char digits[40];
  int n = 0;
  std::uint64_t v = m;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n <= decimals) digits[n++] = '0';
  out.clear();
  if (value < 0 && m != 0) out.push_back('-');
  for (int i = n - 1; i >= decimals; --i) out.push_back(digits[i]);
  if (decimals > 0) {
    out.push_back('.');
    for (int i = decimals - 1; i >= 0; --i) out.push_back(digits[i]);
  }
  return true;
}

bool ExactFixedText(double value, int precision, int decimals, std::string& out) {
  if (decimals < 0 || decimals > 18 || precision < 1 || precision > 18 || !std::isfinite(value))
    return false;
  out.clear();
  std::uint64_t m = 0;  // the text's digits: the number is m / 10^decimals
  // Below a hundredth of the last decimal the text is zero whatever the precision.
  if (std::fabs(value) * double(kPow10u64[decimals]) >= 0.01) {
    // The decimal exponent x of |value| (10^x <= |value| < 10^(x + 1)), checked exactly:
    // |value| x 10^k, k = precision - 1 - x, has `precision` digits before the point.
    const double magnitude = std::fabs(value);
    int x = int(std::floor(std::log10(magnitude)));
    if (x >= 0 && x <= 27) {
      // Powers of ten up to 10^27 are exact in long double: the comparisons are too.
      while (x > 0 && static_cast<long double>(magnitude) < Pow10L(x)) --x;
      while (x < 27 && static_cast<long double>(magnitude) >= Pow10L(x + 1)) ++x;
    }
    int k = 0;
    U128 whole = 0;
    bool up = false;
    if (x >= precision) {
      // More integer digits than the precision: the text rounded at `decimals` only, which
      // is longer than a field of that precision, so the caller tries shorter forms.
      if (!ScaledValue(value, decimals, whole, up) || whole + 1 >= U128(kPow10u64[19])) return false;
      return DigitsText(value, std::uint64_t(whole) + (up ? 1 : 0), decimals, out);
    }
    for (int tries = 0;; ++tries) {
      if (tries > 3) return false;
      k = precision - 1 - x;
      if (!ScaledValue(value, k, whole, up)) return false;
      if (whole < kPow10u64[precision - 1]) --x;
      else if (whole >= kPow10u64[precision]) ++x;
      else break;
    }
    // The first rounding, to `precision` significant digits (k digits after the point).
    const std::uint64_t r1 = std::uint64_t(whole) + (up ? 1 : 0);
    // A carry to 10^precision makes the number 10^(x + 1), of more integer digits than the
    // precision: as above.
    if (r1 == kPow10u64[precision] && x + 1 >= precision) {
      if (!ScaledValue(value, decimals, whole, up) || whole + 1 >= U128(kPow10u64[19])) return false;
      return DigitsText(value, std::uint64_t(whole) + (up ? 1 : 0), decimals, out);
    }
    // The second rounding, from k to `decimals` digits after the point.
    if (k > decimals) {
      const int cut = k - decimals;
      if (cut > 19) {
        m = 0;
      } else {
        const std::uint64_t unit = kPow10u64[cut];
        const std::uint64_t q = r1 / unit, rest = r1 % unit;
        m = q + (rest >= unit - rest ? 1 : 0);
      }
    } else {
      const int grow = decimals - k;
      if (grow > 19) return false;
      const U128 wide = U128(r1) * kPow10u64[grow];
      if (wide >= U128(kPow10u64[19])) return false;
      m = std::uint64_t(wide);
    }
  }
  return DigitsText(value, m, decimals, out);
}

// The field's text of a value with `decimals` digits: the exact path, else the platform's.
std::string FixedText(double value, int precision, int decimals) {
  std::string text;
  if (!ExactFixedText(value, precision, decimals, text))
    text = rtl::FloatToStrF(value, rtl::ffFixed, precision, decimals, '.');
  return text;
}

}  // namespace

void TDbfFile::FloatToFieldText(int FieldSize, int FieldPrec, char* Dest, double Value) {
  FloatFieldText(FieldSize, FieldPrec, Dest, Value);
}

namespace {

// The significant digits a number text spells out (sign, point and exponent not counted,
// nor the zeros before the first other digit).
int SignificantDigits(const char* text, int length) {
  int count = 0;
  bool started = false;
  for (int i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == 'E' || c == 'e') break;
    if (c < '0' || c > '9') continue;
    if (c != '0') started = true;
    if (started) ++count;
  }
  return count;
}

// The value as the field's decimal count takes it: what a text of full decimals would hold.
double ToDecimals(double value, int decimals) {
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string text(std::size_t(std::max(n, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

bool TDbfFile::FloatFieldText(int FieldSize, int FieldPrec, char* Dest, double Value) {
  if (FieldSize <= 0) return false;
  const int precision = std::min(FieldSize, 18);
  const int decimals = std::max(0, FieldPrec);
  std::string text = FixedText(Value, precision, decimals);
  // A text longer than the field is never written: fewer decimals first (the value keeps
  // its integer part), then the shortest general form, and a field of '*' when even that
  // does not fit (the number is too large for the field).
  const bool shortened = int(text.size()) > FieldSize && std::isfinite(Value);
  if (shortened) {
    for (int d = std::min(decimals, 18) - 1; d >= 0 && int(text.size()) > FieldSize; --d)
      text = FixedText(Value, precision, d);
    // The general form only while it keeps 6 significant digits: a coarser text would
    // store a different number.
    for (int p = precision; p >= 6 && int(text.size()) > FieldSize; --p)
      text = rtl::FloatToStrF(Value, rtl::ffGeneral, p, 0, '.');
  }
  std::memset(Dest, ' ', std::size_t(FieldSize));
  if (int(text.size()) > FieldSize) {
    std::memset(Dest, '*', std::size_t(FieldSize));
    return false;
  }
  std::memcpy(Dest + FieldSize - int(text.size()), text.data(), text.size());
  if (!shortened) return true;
  // A shorter form holds the value when it keeps the 15 significant digits a double
  // carries, or reads back as the value taken to the field's decimals.
  return SignificantDigits(text.data(), int(text.size())) >= 15 ||
         FieldTextToFloat(Dest, FieldSize) == ToDecimals(Value, decimals);
}

bool TDbfFile::GetFieldData(int Column, db::TFieldType DataType, const void* Src, void* Dst) const {
  if (Column < 0 || Column >= FieldDefs->Count()) return false;
  return GetFieldDataFromDef(FieldDefs->GetItem(Column), DataType, Src, Dst);
}

bool TDbfFile::GetFieldDataFromDef(const TDbfFieldDef* FieldDef, db::TFieldType DataType,
                                   const void* Src, void* Dst) const {
  if (!Src || !FieldDef) return false;
  // The field's bytes in the record: its stored length, which may differ from Size.
  const int size = FieldDef->GetFieldLen();
  if (FieldDef->Offset < 1 || size <= 0 || FieldDef->Offset + size > RecordSize) return false;
  const std::uint8_t* field = static_cast<const std::uint8_t*>(Src) + FieldDef->Offset;
  const char letter = FieldDef->GetNativeFieldType();
  auto putDouble = [&](double v) {
    if (Dst) std::memcpy(Dst, &v, sizeof v);
  };

  switch (letter) {
    case 'O': {
      if (size < 8 || AllZero(field, 8)) return false;
      std::uint64_t bits = GetBE64(field);
      if (std::int64_t(bits) > 0) bits = ~bits;
      else bits &= ~(std::uint64_t(1) << 63);
      putDouble(BitsToDouble(bits));
      return true;
    }
    case '+':
    case 'I': {
      if (size < 4) return false;
      std::int32_t v;
      if (DbfVersion == xFoxPro) {
        v = std::int32_t(GetLE32(field));
      } else {
        if (AllZero(field, 4)) return false;
        v = std::int32_t(GetBE32(field) ^ 0x80000000u);
      }
      if (Dst) std::memcpy(Dst, &v, sizeof v);
      return true;
    }
    case '@': {
      if (size < 8 || AllZero(field, 8)) return false;
      double v = BitsToDouble(GetBE64(field));
      if (DateTimeHandling == dtBDETimeStamp) v = BDETimeStampToDateTime(v);
      putDouble(v);
      return true;
    }
    case 'T': {
      if (size < 8 || AllZero(field, 8)) return false;
      const std::int64_t julian = std::int32_t(GetLE32(field));
      const std::int64_t ms = std::int32_t(GetLE32(field + 4));
      const double day = double(julian - kJulianOffset - kDayCountOfDateTimeZero);
      const double time = double(ms) / kMsPerDay;
      putDouble(day >= 0 ? day + time : day - time);
      return true;
    }
    case 'Y': {
      if (size < 8) return false;
      if (DataType == db::ftCurrency) {
        putDouble(double(std::int64_t(GetLE64(field))) / 10000.0);
      } else if (DataType == db::ftBCD) {
        if (Dst) std::memcpy(Dst, field, 8);
      }
      return true;
    }
    default:
      break;
  }

  // Text-stored fields.
  const char* text = reinterpret_cast<const char*>(field);
  // A text goes to a buffer of Size + 1 bytes (the dataset's size of the field); numbers
  // are read from every stored byte.
  int end = DataType == db::ftString ? std::min(size, std::max(0, FieldDef->GetSize())) : size;
  while (end > 0 && text[end - 1] == ' ') --end;
  int begin = 0;
  if (DataType != db::ftString)
    while (begin < end && text[begin] == ' ') ++begin;
  if (begin >= end) {
    if (DataType == db::ftString && Dst) static_cast<char*>(Dst)[0] = 0;
    return false;
  }
  if (!Dst) return true;
  const int length = end - begin;
  switch (DataType) {
    case db::ftString:
      std::memcpy(Dst, text, std::size_t(end));
      static_cast<char*>(Dst)[end] = 0;
      break;
    case db::ftSmallint: {
      const std::int16_t v = std::int16_t(FieldTextToInt(text + begin, length, 0));
      std::memcpy(Dst, &v, sizeof v);
      break;
    }
    case db::ftInteger: {
      const std::int32_t v = FieldTextToInt(text + begin, length, 0);
      std::memcpy(Dst, &v, sizeof v);
      break;
    }
    case db::ftLargeint: {
      std::int64_t v = 0;
      if (!ParseDecimal(text + begin, length, v)) v = 0;
      std::memcpy(Dst, &v, sizeof v);
      break;
    }
    case db::ftBoolean: {
      const std::uint16_t v = (text[begin] == 'T' || text[begin] == 't') ? 1 : 0;
      std::memcpy(Dst, &v, sizeof v);
      break;
    }
    case db::ftFloat:
    case db::ftCurrency:
      putDouble(FieldTextToFloat(text + begin, length));
      break;
    case db::ftDate:
    case db::ftDateTime: {
      // Positions of the stored field; those past its end read as blanks.
      char d[14];
      std::memset(d, ' ', sizeof d);
      std::memcpy(d, text, std::size_t(std::min(size, 14)));
      int year = FieldTextToInt(d, 4, 1);
      const int month = FieldTextToInt(d + 4, 2, 1);
      const int day = FieldTextToInt(d + 6, 2, 1);
      if (d[0] == ' ' && d[1] == ' ' && year < 100) {
        const int base = Now().year - 50;
        year += (base / 100) * 100;
        if (year < base) year += 100;
      }
      double value = 0;
      if (!TryEncodeDate(year, month, day, value)) value = 0;
      if (FieldDef->GetFieldType() == db::ftDateTime && DataType == db::ftDateTime) {
        const int hour = FieldTextToInt(d + 8, 2, 1);
        const int minute = FieldTextToInt(d + 10, 2, 1);
        const int second = FieldTextToInt(d + 12, 2, 1);
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
          value = 0;
        } else {
          // The time of a date before 30 December 1899 counts away from zero, as the
          // class library keeps it.
          const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
          value = value >= 0 ? value + time : value - time;
        }
      }
      putDouble(value);
      break;
    }
    default:
      break;
  }
  return true;
}

namespace {

AnsiString Nines(int count) { return count > 0 ? AnsiString(std::size_t(count), '9') : AnsiString("0"); }

// "… is not a valid value for field '…'. The allowed range is … to …", the range being the
// numbers whose text fills at most the field's `size` characters with `decimals` decimals,
// for an integer type (typeMin < typeMax) within that type's own range.
[[noreturn]] void RefuseValue(const TDbfFieldDef* def, const AnsiString& value, int size, int decimals,
                              std::int64_t typeMin, std::int64_t typeMax) {
  const int point = decimals > 0 ? decimals + 1 : 0;
  const AnsiString fraction = decimals > 0 ? "." + Nines(decimals) : AnsiString();
  AnsiString lo = "-" + Nines(size - point - 1) + fraction;
  AnsiString hi = Nines(size - point) + fraction;
  if (typeMin < typeMax) {
    // Integers: the field's limits within those of the value's type.
    std::int64_t l = 0, h = 0;
    rtl::TryStrToInt64(lo, l);
    if (!rtl::TryStrToInt64(hi, h)) h = typeMax;
    if (size - 1 > 18) l = typeMin;
    lo = rtl::IntToStr(std::max(l, typeMin));
    hi = rtl::IntToStr(std::min(h, typeMax));
  }
  throw EDbfError(db::Format(db::msg::SFieldRangeError, {value, def->FieldName, lo, hi}));
}

// The characters the decimal text of v takes.
int DecimalLength(std::int64_t v) {
  int n = v < 0 ? 2 : 1;
  for (std::uint64_t m = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v); m >= 10; m /= 10) ++n;
  return n;
}

}  // namespace

void TDbfFile::RefuseNumber(const TDbfFieldDef* FieldDef, double Value, int Size) {
  RefuseValue(FieldDef, rtl::FloatToStr(Value), Size, std::max(0, FieldDef->GetPrecision()), 0, 0);
}

void TDbfFile::CheckNumberFits(const TDbfFieldDef* FieldDef, db::TFieldType DataType, const void* Src,
                               int Size) {
  std::int64_t v = 0, typeMin = 0, typeMax = 0;
  switch (DataType) {
    case db::ftSmallint: {
      std::int16_t x;
      std::memcpy(&x, Src, sizeof x);
      v = x, typeMin = INT16_MIN, typeMax = INT16_MAX;
      break;
    }
    case db::ftInteger: {
      if (FieldDef->IsBlob()) return;  // a memo block number, written by the engine itself
      std::int32_t x;
      std::memcpy(&x, Src, sizeof x);
      v = x, typeMin = INT32_MIN, typeMax = INT32_MAX;
      break;
    }
    case db::ftLargeint:
      std::memcpy(&v, Src, sizeof v);
      typeMin = INT64_MIN, typeMax = INT64_MAX;
      break;
    default:
      return;
  }
  if (DecimalLength(v) > Size) RefuseValue(FieldDef, rtl::IntToStr(v), Size, 0, typeMin, typeMax);
}

void TDbfFile::SetFieldData(int Column, db::TFieldType DataType, const void* Src, void* Dst) const {
  if (Column < 0 || Column >= FieldDefs->Count()) return;
  SetFieldDataFromDef(FieldDefs->GetItem(Column), DataType, Src, Dst);
}

void TDbfFile::SetFieldDataFromDef(const TDbfFieldDef* FieldDef, db::TFieldType DataType,
                                   const void* Src, void* Dst) const {
  if (!Dst || !FieldDef) return;
  // The field's bytes in the record: its stored length, which may differ from Size.
  const int size = FieldDef->GetFieldLen();
  if (FieldDef->Offset < 1 || size <= 0 || FieldDef->Offset + size > RecordSize) return;
  std::uint8_t* field = static_cast<std::uint8_t*>(Dst) + FieldDef->Offset;
  const char letter = FieldDef->GetNativeFieldType();
  auto getDouble = [&]() {
    double v;
    std::memcpy(&v, Src, sizeof v);
    return v;
  };
  auto getInt32 = [&]() {
    std::int32_t v;
    std::memcpy(&v, Src, sizeof v);
    return v;
  };

  switch (letter) {
    case 'O': {
      if (size < 8) return;
      if (!Src) {
        std::memset(field, 0, 8);
        return;
      }
      const double v = getDouble();
      std::uint64_t bits = DoubleToBits(v);
      if (v >= 0) bits |= std::uint64_t(1) << 63;
      else bits = ~bits;
      PutBE64(field, bits);
      return;
    }
    case '+':
    case 'I': {
      if (size < 4) return;
      if (!Src) {
        std::memset(field, 0, 4);
        return;
      }
      const std::uint32_t v = std::uint32_t(getInt32());
      if (DbfVersion == xFoxPro) PutLE32(field, v);
      else PutBE32(field, v ^ 0x80000000u);
      return;
    }
    case '@': {
      if (size < 8) return;
      if (!Src) {
        std::memset(field, 0, 8);
        return;
      }
      double v = getDouble();
      if (DateTimeHandling == dtBDETimeStamp) v = DateTimeToBDETimeStamp(v);
      PutBE64(field, DoubleToBits(v));
      return;
    }
    case 'T': {
      if (size < 8) return;
      if (!Src) {
        std::memset(field, 0, 8);
        return;
      }
      std::int64_t dayCount = 0, ms = 0;
      if (!SplitCalendarDateTime(getDouble(), dayCount, ms)) {
        std::memset(field, 0, 8);
        return;
      }
      PutLE32(field, std::uint32_t(dayCount + kJulianOffset));
      PutLE32(field + 4, std::uint32_t(ms));
      return;
    }
    case 'Y': {
      if (size < 8) return;
      if (!Src) {
        std::memset(field, 0, 8);
      } else if (DataType == db::ftCurrency) {
        const long double scaled = static_cast<long double>(getDouble()) * 10000.0L;
        std::int64_t v = 0;
        if (std::isfinite(scaled) && std::fabs(scaled) < 9.2e18L) v = std::int64_t(scaled);
        PutLE64(field, std::uint64_t(v));
      } else if (DataType == db::ftBCD) {
        std::memcpy(field, Src, 8);
      }
      return;
    }
    default:
      break;
  }

  // Text-stored fields. A number that the field cannot hold is refused before anything is
  // written: its digits would otherwise be cut to the field's width.
  char* text = reinterpret_cast<char*>(field);
  if (Src) CheckNumberFits(FieldDef, DataType, Src, size);
  if (!Src) {
    std::memset(text, ' ', std::size_t(size));
    return;
  }
  switch (DataType) {
    case db::ftString: {
      // The source holds at most Size characters (the dataset's buffer of the field).
      const char* s = static_cast<const char*>(Src);
      const int limit = std::min(size, std::max(0, FieldDef->GetSize()));
      const void* zero = std::memchr(s, 0, std::size_t(limit));
      const int n = zero ? int(static_cast<const char*>(zero) - s) : limit;
      std::memcpy(text, s, std::size_t(n));
      std::memset(text + n, ' ', std::size_t(size - n));
      break;
    }
    case db::ftSmallint: {
      std::int16_t v;
      std::memcpy(&v, Src, sizeof v);
      GetStrFromInt_Width(v, size, text, ' ');
      break;
    }
    case db::ftInteger: {
      const std::int32_t v = getInt32();
      if (FieldDef->IsBlob()) {
        // A memo block number; no block (0 or below) is the empty field, as other dBase
        // programs read it, rather than a text of zeros or "00000000-1".
        if (v <= 0) std::memset(text, ' ', std::size_t(size));
        else GetStrFromInt_Width(v, size, text, '0');
      } else {
        GetStrFromInt_Width(v, size, text, ' ');
      }
      break;
    }
    case db::ftLargeint: {
      std::int64_t v;
      std::memcpy(&v, Src, sizeof v);
      GetStrFromInt64_Width(v, size, text, ' ');
      break;
    }
    case db::ftBoolean: {
      std::uint16_t v;
      std::memcpy(&v, Src, sizeof v);
      text[0] = v != 0 ? 'T' : 'F';
      break;
    }
    case db::ftFloat:
    case db::ftCurrency: {
      // Formatted aside first: a value the field cannot hold leaves the record as it was.
      char local[64];
      std::string wide;
      char* buf = local;
      if (size > int(sizeof local)) {
        wide.resize(std::size_t(size));
        buf = wide.data();
      }
      const double v = getDouble();
      if (!FloatFieldText(size, FieldDef->GetPrecision(), buf, v)) RefuseNumber(FieldDef, v, size);
      std::memcpy(text, buf, std::size_t(size));
      break;
    }
    case db::ftDate:
    case db::ftDateTime: {
      std::int64_t dayCount = 0, ms = 0;
      if (!SplitCalendarDateTime(getDouble(), dayCount, ms)) {
        std::memset(text, ' ', std::size_t(std::min(DataType == db::ftDateTime ? 14 : 8, size)));
        break;
      }
      int y = 0, m = 0, d = 0;
      DecodeDayCount(dayCount, y, m, d);
      char buf[14];
      GetStrFromInt_Width(y, 4, buf, '0');
      GetStrFromInt_Width(m, 2, buf + 4, '0');
      GetStrFromInt_Width(d, 2, buf + 6, '0');
      int n = 8;
      if (DataType == db::ftDateTime) {
        const int seconds = int(ms / 1000);
        GetStrFromInt_Width(seconds / 3600, 2, buf + 8, '0');
        GetStrFromInt_Width(seconds / 60 % 60, 2, buf + 10, '0');
        GetStrFromInt_Width(seconds % 60, 2, buf + 12, '0');
        n = 14;
      }
      std::memcpy(text, buf, std::size_t(std::min(n, size)));
      break;
    }
    default:
      break;
  }
}

void TDbfFile::InitRecord(void* DestBuf) const {
  if (!DestBuf || RecordSize <= 0) return;
  std::uint8_t* record = static_cast<std::uint8_t*>(DestBuf);
  std::memset(record, ' ', std::size_t(RecordSize));
  for (int i = 0; i < FieldDefs->Count(); ++i) {
    const TDbfFieldDef* def = FieldDefs->GetItem(i);
    const int len = def->GetFieldLen();
    if (def->Offset < 1 || len < 0 || def->Offset + len > RecordSize) continue;
    if (IsByteStored(def->GetNativeFieldType()))
      std::memset(record + def->Offset, 0, std::size_t(len));
    if (def->HasDefault && def->DefaultBuf)
      std::memcpy(record + def->Offset, def->DefaultBuf, std::size_t(std::min(len, def->GetBufSize())));
  }
}

void TDbfFile::ApplyAutoIncToBuffer(void* DestBuf) {
  if (!AutoIncPresent || !DestBuf) return;
  if (UseLocks) LockPage(0, true);
  std::uint8_t* record = static_cast<std::uint8_t*>(DestBuf);
  for (int k = 0; k < FieldDefs->Count(); ++k) {
    TDbfFieldDef* def = FieldDefs->GetItem(k);
    if (def->GetNativeFieldType() != '+') continue;
    const int headerPos = kDbf7HeaderSize + kDbf7DescriptorSize * k + fld7::kNextAutoInc;
    if (headerPos + 4 > HeaderSize) continue;
    std::uint32_t next = def->NextAutoInc;
    if (UseLocks) {
      std::uint8_t raw[4] = {};
      if (ReadBlock(raw, 4, HeaderOffset + headerPos) == 4) next = GetLE32(raw);
    }
    if (def->Offset >= 1 && def->Offset + 4 <= RecordSize)
      PutBE32(record + def->Offset, next | 0x80000000u);
    def->NextAutoInc = next + 1;
    PutLE32(Header + headerPos, next + 1);
  }
  WriteHeader();
  if (UseLocks) UnlockPage(0);
}

// ==== records ===================================================================================

void TDbfFile::Insert(void* Buffer) {
  std::uint8_t* record = static_cast<std::uint8_t*>(Buffer);
  int newRecord = GetRecordCount() + 1;
  while (!LockPage(newRecord, false)) ++newRecord;

  ApplyAutoIncToBuffer(record);

  for (auto& file : IndexFiles) {
    AnsiString tag, key;
    if (file->CheckKeyViolation(record, tag, key)) {
      UnlockPage(newRecord);
      throw EDbfError(MessageFmt(STRING_KEY_VIOLATION, {tag, newRecord, key}));
    }
  }
  for (std::size_t i = 0; i < IndexFiles.size(); ++i) {
    if (!IndexFiles[i]->Insert(newRecord, record)) {
      UnlockPage(newRecord);
      UndoAppend(newRecord, record, int(i), true);
    }
  }

  // The header count. In a shared mode the header is read again first, so that appends of
  // other programs count; exclusively nobody else can have changed it.
  LockPage(0, true);
  if (UseLocks) ReadHeader();
  PutLE32(Header + hdr::kRecordCount, GetLE32(Header + hdr::kRecordCount) + 1);
  const LocalNow now = Now();
  StampHeaderDate(Header, now.year, now.month, now.day);
  // The end byte would go where the record goes next: the record itself replaces it.
  TPagedFile::WriteHeader();
  UnlockPage(0);
  if (WriteFailed) {
    // A failed write (of this header, or one left over from an edit) refuses the append;
    // the count it added goes again, or the header would count a record the file lacks.
    ResetError();
    LockPage(0, true);
    if (UseLocks) ReadHeader();
    PutLE32(Header + hdr::kRecordCount, GetLE32(Header + hdr::kRecordCount) - 1);
    WriteHeader();
    UnlockPage(0);
    UnlockPage(newRecord);
    UndoAppend(newRecord, record, int(IndexFiles.size()) - 1, false);
  }

  if (HasLockField) WriteLockInfo(record);
  const std::int64_t recordStart = CalcPageOffset(newRecord);
  WriteRecord(newRecord, record);
  UnlockPage(newRecord);
  if (WriteFailed) {
    // The record is not (or only partly) in the file: the count goes back to the records
    // that are complete, and the end byte follows the last of them.
    CachedSize = std::min(CachedSize, recordStart);
    CountStale = true;
    ResetError();
    LockPage(0, true);
    if (UseLocks) ReadHeader();
    PutLE32(Header + hdr::kRecordCount, GetLE32(Header + hdr::kRecordCount) - 1);
    WriteHeader();
    UnlockPage(0);
    // Undo with the write failure restored, so the message is the plain one.
    UndoAppend(newRecord, record, int(IndexFiles.size()) - 1, false);
  }
}

void TDbfFile::UndoAppend(int recNo, const std::uint8_t* record, int lastIndex, bool indexError) {
  bool indexFailed = indexError;
  for (int i = 0; i <= lastIndex && i < int(IndexFiles.size()); ++i) {
    IndexFiles[std::size_t(i)]->Delete(recNo, record);
    if (IndexFiles[std::size_t(i)]->GetWriteFailed()) {
      IndexFiles[std::size_t(i)]->ResetError();
      indexFailed = true;
    }
  }
  ResetError();
  throw EDbfWriteError(indexFailed ? STRING_WRITE_INDEX_ERROR : STRING_WRITE_ERROR);
}

void TDbfFile::WriteLockInfo(void* Buffer) const {
  if (!HasLockField || !Buffer || LockFieldLen <= 0) return;
  if (LockFieldOffset < 1 || LockFieldOffset + LockFieldLen > RecordSize) return;
  std::uint8_t* field = static_cast<std::uint8_t*>(Buffer) + LockFieldOffset;
  // Built whole in a scratch image, then only the field's own bytes are copied: a lock
  // field shorter than 8 bytes gets the leading part of the information and no more.
  std::vector<std::uint8_t> info(std::size_t(std::max(LockFieldLen, lockfld::kMinLength)), ' ');
  std::memcpy(info.data(), field, std::size_t(std::min(LockFieldLen, lockfld::kMinLength)));
  std::uint16_t counter = std::uint16_t(info[0] | info[1] << 8);
  if (LockFieldLen < 2) counter = field[0];
  ++counter;
  info[0] = std::uint8_t(counter);
  info[1] = std::uint8_t(counter >> 8);
  const LocalNow now = Now();
  info[lockfld::kHour] = std::uint8_t(now.hour);
  info[lockfld::kMinute] = std::uint8_t(now.minute);
  info[lockfld::kSecond] = std::uint8_t(now.second);
  info[lockfld::kYear] = std::uint8_t((now.year - 1900) & 0xFF);
  info[lockfld::kMonth] = std::uint8_t(now.month);
  info[lockfld::kDay] = std::uint8_t(now.day);
  const TDbfGlobals& globals = EnsureDbfGlobals();
  const int userLen = std::min<int>({LockUserLen, int(globals.UserName.size()), LockFieldLen - lockfld::kUserName});
  for (int i = 0; i < userLen; ++i) info[std::size_t(lockfld::kUserName + i)] = std::uint8_t(globals.UserName[std::size_t(i)]);
  std::memcpy(field, info.data(), std::size_t(LockFieldLen));
}

void TDbfFile::LockRecord(int RecNo, void* Buffer) {
  if (!LockPage(RecNo, false)) throw EDbfError(STRING_RECORD_LOCKED);
  ReadRecord(RecNo, Buffer);
  if (PrevBuffer) std::memcpy(PrevBuffer.get(), Buffer, std::size_t(RecordSize));
  if (HasLockField) {
    WriteLockInfo(Buffer);
    WriteRecord(RecNo, Buffer);
    if (WriteFailed) {
      // The lock information did not reach the file: no edit starts, the record stays as
      // it was read.
      RestoreRecord(RecNo);
      UnlockPage(RecNo);
      throw EDbfWriteError(STRING_WRITE_ERROR);
    }
  }
}

void TDbfFile::UnlockRecord(int RecNo, void* Buffer) {
  const std::uint8_t* record = static_cast<const std::uint8_t*>(Buffer);
  for (auto& file : IndexFiles) file->Update(RecNo, PrevBuffer.get(), record);
  WriteRecord(RecNo, Buffer);
  if (WriteFailed) {
    // The edit is refused and stays open (the record lock is kept, the caller may post again
    // or cancel): the index keys go back to the record as it was, and so does the record,
    // whose bytes a partial write may have torn.
    for (auto& file : IndexFiles) file->Update(RecNo, record, PrevBuffer.get());
    RestoreRecord(RecNo);
    throw EDbfWriteError(STRING_WRITE_ERROR);
  }
  UnlockPage(RecNo);
}

void TDbfFile::RestoreRecord(int RecNo) {
  ResetError();
  if (PrevBuffer) {
    // Over bytes already in the file, so it usually succeeds even on a full disk; if it does
    // not, the error raised by the caller stands for both.
    WriteRecord(RecNo, PrevBuffer.get());
    ResetError();
  }
}

void TDbfFile::RecordDeleted(int RecNo, void* Buffer) {
  for (auto& file : IndexFiles) file->RecordDeleted(RecNo, static_cast<const std::uint8_t*>(Buffer));
}

void TDbfFile::RecordRecalled(int RecNo, void* Buffer) {
  for (auto& file : IndexFiles) file->RecordRecalled(RecNo, static_cast<const std::uint8_t*>(Buffer));
}

void TDbfFile::TryExclusive() {
  TPagedFile::TryExclusive();
  if (Mode == pfMemoryCreate || Mode == pfMemoryOpen || Mode == pfExclusiveCreate ||
      Mode == pfExclusiveOpen) {
    for (auto& file : IndexFiles) file->TryExclusive();
    if (MemoFile) MemoFile->TryExclusive();
  }
}

void TDbfFile::EndExclusive() {
  for (auto& file : IndexFiles) file->EndExclusive();
  if (MemoFile) MemoFile->EndExclusive();
  TPagedFile::EndExclusive();
}

// ==== restructure and pack ======================================================================

namespace {

// A field's bytes copied into a field of another layout, each by its stored length. A
// number moving between 'N'/'F' fields of different lengths keeps its value right-aligned
// (as dBase numbers are stored) instead of being cut or left-aligned.
void CopyFieldBytes(const TDbfFieldDef* from, const std::uint8_t* source, const TDbfFieldDef* to,
                    std::uint8_t* target) {
  const int fromLen = from->GetFieldLen();
  const int toLen = to->GetFieldLen();
  const char* src = reinterpret_cast<const char*>(source + from->Offset);
  char* dst = reinterpret_cast<char*>(target + to->Offset);
  auto isNumber = [](char letter) { return letter == 'N' || letter == 'F'; };
  if (fromLen != toLen && isNumber(from->GetNativeFieldType()) && isNumber(to->GetNativeFieldType())) {
    int b = 0, e = fromLen;
    while (b < e && src[b] == ' ') ++b;
    while (e > b && src[e - 1] == ' ') --e;
    if (e - b <= toLen) {
      std::memset(dst, ' ', std::size_t(toLen));
      std::memcpy(dst + toLen - (e - b), src + b, std::size_t(e - b));
    } else {
      TDbfFile::FloatToFieldText(toLen, to->GetPrecision(), dst, TDbfFile::FieldTextToFloat(src, fromLen));
    }
    return;
  }
  std::memcpy(dst, src, std::size_t(std::max(0, std::min(toLen, fromLen))));
}

}  // namespace

void TDbfFile::RestructureTable(TDbfFieldDefs* DbfFieldDefs, bool Pack) {
  if (RecordSize < 1 || (!DbfFieldDefs && !Pack)) return;
  CheckExclusiveAccess();

  // The copy is written under a name of its own (X~.db beside a table X.db), which only a
  // pack or restructure of this table uses: one left by an interrupted run, with its memo
  // and index files, goes now. The backup of a restructure takes the second free numbered
  // name (X_2.db beside a table X.db without numbered files), the name its backup has always
  // had.
  const AnsiString destName = CopyNameOf(FileName);
  for (const char* ext : {".dbt", ".fpt", ".mdx"}) os::DeleteFile(ChangeFileExt(destName, ext));
  os::DeleteFile(destName);
  AnsiString backupName;
  int number = 0;
  FindNextName(FileName, backupName, number);
  FindNextName(FileName, backupName, number);

  // The layout. Without new definitions a copy of our own, each naming its own field as
  // source, so that the old definitions keep their offsets while the copy is written.
  TDbfFieldDefs ownCopy(nullptr);
  TDbfFieldDefs* layout = DbfFieldDefs;
  if (!layout) {
    ownCopy.DbfVersion = DbfVersion;
    ownCopy.UseFloatFields = FieldDefs->UseFloatFields;
    for (int i = 0; i < FieldDefs->Count(); ++i) ownCopy.AddFieldDef()->Assign(FieldDefs->GetItem(i));
    layout = &ownCopy;
  }
  const int oldCount = FieldDefs->Count();
  if (DbfFieldDefs) {
    for (int i = 0; i < layout->Count(); ++i) {
      TDbfFieldDef* def = layout->GetItem(i);
      if (def->SourceIndex >= 0 && def->SourceIndex < oldCount)
        def->NextAutoInc = FieldDefs->GetItem(def->SourceIndex)->NextAutoInc;
    }
  }

  auto dest = std::make_unique<TDbfFile>();
  dest->SetFileName(destName);
  dest->SetMode(pfExclusiveCreate);
  dest->SetCreateIfMissing(true);
  dest->SetUseFloatFields(GetUseFloatFields());
  dest->SetOnIndexMissing(OnIndexMissing);
  dest->SetOnLocaleError(OnLocaleError);
  dest->SetDbfVersion(DbfVersion);
  dest->SetFileLangId(FileLangId);
  dest->SetDateTimeHandling(DateTimeHandling);

  const bool hadMemo = MemoFile != nullptr;
  bool destHasMemo = false;
  int written = 0;
  std::vector<std::pair<AnsiString, AnsiString>> indexPairs;
  try {
    dest->Open();
    dest->FinishCreate(layout, MemoFile ? MemoFile->BlockSize() : 512);
    destHasMemo = dest->MemoFile != nullptr;

    // Indexes of the table, recreated in the copy.
    for (const TDbfIndexName& entry : IndexNames) {
      AnsiString expression;
      TIndexOptions options = 0;
      if (!entry.File || !entry.File->GetIndexInfo(entry.Name, expression, options)) continue;
      AnsiString name = entry.Name;
      if (HasExtension(name)) {
        int n = 0;
        FindNextName(entry.Name, name, n);
      }
      dest->OpenIndex(name, expression, true, options);
    }

    // Raw copy only when the copy's records are laid out exactly like ours and each field
    // takes its values from the old field at its own place: a new field without source (or
    // one fed from another field) over an old one of the same shape must not inherit the
    // old field's bytes.
    bool sameLayout = dest->RecordSize == RecordSize && layout->Count() == oldCount;
    for (int i = 0; sameLayout && i < oldCount; ++i) {
      const TDbfFieldDef* a = FieldDefs->GetItem(i);
      const TDbfFieldDef* b = dest->FieldDefs->GetItem(i);
      sameLayout = a->Offset == b->Offset && a->GetFieldLen() == b->GetFieldLen() &&
                   a->GetSize() == b->GetSize() &&
                   a->GetNativeFieldType() == b->GetNativeFieldType() &&
                   layout->GetItem(i)->SourceIndex == i;
    }
    const bool fieldWise = !sameLayout || MemoFile != nullptr;

    std::vector<std::uint8_t> source(static_cast<std::size_t>(RecordSize));
    std::vector<std::uint8_t> target(static_cast<std::size_t>(dest->RecordSize));
    db::TMemoryStream memo;
    const int count = GetRecordCount();
    for (int n = 1; n <= count; ++n) {
      // Record n is whole in the file (the count comes from its size): a read that
      // delivers less is an error of the file, and the copy must not go on without it.
      if (ReadRecord(n, source.data()) < RecordSize) throw EDbfError(MessageFmt(kReadFailed, {n}));
      if (Pack && source[0] == kRecordDeleted) continue;
      if (!fieldWise) {
        std::memcpy(target.data(), source.data(), source.size());
      } else {
        if (sameLayout) {
          std::memcpy(target.data(), source.data(), source.size());
        } else {
          dest->InitRecord(target.data());
          target[0] = source[0];
        }
        for (int i = 0; i < dest->FieldDefs->Count(); ++i) {
          const TDbfFieldDef* to = dest->FieldDefs->GetItem(i);
          const int src = layout->GetItem(i)->SourceIndex;
          if (src < 0 || src >= oldCount) continue;
          const TDbfFieldDef* from = FieldDefs->GetItem(src);
          if (to->IsBlob()) {
            // Only from a blob field of a table that has its memo file: anything else has
            // no memo to read.
            std::int32_t block = -1;
            if (from->IsBlob() && MemoFile) {
              std::vector<char> text(std::size_t(from->GetSize()) + 1);
              if (GetFieldDataFromDef(from, db::ftString, source.data(), text.data()))
                block = FieldTextToInt(text.data(), int(std::strlen(text.data())), -1);
              if (block >= 0) {
                MemoFile->ReadMemo(block, memo);
                int newBlock = 0;
                if (dest->MemoFile) dest->MemoFile->WriteMemo(newBlock, 0, memo);
                block = newBlock;
              }
            }
            dest->SetFieldDataFromDef(to, db::ftInteger, &block, target.data());
          } else if (!sameLayout) {
            CopyFieldBytes(from, source.data(), to, target.data());
          }
        }
      }
      ++written;
      dest->WriteRecord(written, target.data());
      if (dest->WriteFailed) throw EDbfWriteError(STRING_WRITE_ERROR);
      for (auto& file : dest->IndexFiles) file->Insert(written, target.data());
    }
    for (std::size_t i = 0; i < IndexFiles.size() && i < dest->IndexFiles.size(); ++i)
      indexPairs.emplace_back(IndexFiles[i]->GetFileName(), dest->IndexFiles[i]->GetFileName());
    // The copy counts its records in its own header (and ends with the end byte) before it
    // takes the table's place: other tools read the count, not the file size.
    PutLE32(dest->Header + hdr::kRecordCount, std::uint32_t(written));
    dest->WriteHeader();
    dest->Close();
    if (dest->WriteFailed) throw EDbfWriteError(STRING_WRITE_ERROR);
  } catch (...) {
    // The table stays open and unchanged; the unfinished copy goes.
    const AnsiString destMemo = ChangeFileExt(destName, GetMemoExt());
    dest.reset();
    os::DeleteFile(destName);
    if (destHasMemo) os::DeleteFile(destMemo);
    throw;
  }
  dest.reset();
  Close();

  // The swap. At every moment a complete table stands under the table's name: the copy
  // replaces the former table by one rename(2). A restructure keeps the former table under
  // the backup name, given to it as a second name before the copy takes over; a pack keeps
  // none. A table with a memo file has two files to swap, which no single step can: there
  // the former files hold the backup names too, for the time of the swap at least.
  const AnsiString memoExt = GetMemoExt();
  const AnsiString tableMemo = ChangeFileExt(FileName, memoExt);
  const AnsiString destMemo = ChangeFileExt(destName, memoExt);
  const AnsiString backupMemo = ChangeFileExt(backupName, memoExt);
  const bool memoExists = hadMemo && os::FileExists(tableMemo);
  const bool destMemoExists = destHasMemo && os::FileExists(destMemo);
  const bool keepBackup = DbfFieldDefs != nullptr;
  std::vector<AnsiString> linked;  // backup names given as second names
  bool tableMoved = false;         // the table itself moved to the backup name (FAT)
  auto backUp = [&](const AnsiString& from, const AnsiString& to, bool isTable) {
    if (os::LinkFile(from, to)) {
      linked.push_back(to);
      return true;
    }
    if (!keepBackup) return true;  // a pack's backup names are a safety net only
    const int e = os::GetLastError();
    if (e != EPERM && e != ENOTSUP && e != EOPNOTSUPP) return false;
    // A file system without second names (FAT): the file moves to the backup name, and the
    // table's name stays empty until the copy takes it.
    if (!os::RenameFile(from, to)) return false;
    if (isTable) tableMoved = true;
    return true;
  };
  bool swapped = false;
  bool memoSwapped = false;
  int error = 0;
  if (backUp(FileName, backupName, true) && (!memoExists || backUp(tableMemo, backupMemo, false))) {
    // The memo first: a crash between the two renames leaves the former table with the new
    // memo file, and the former memo file under the backup name.
    memoSwapped = !destMemoExists || os::RenameFile(destMemo, tableMemo);
    swapped = memoSwapped && os::RenameFile(destName, FileName);
  }
  if (!swapped) {
    error = os::GetLastError();
    // Back as it was: the copy's memo file beside the copy, the former files under their
    // names, no backup names.
    if (memoSwapped && destMemoExists) {
      os::RenameFile(tableMemo, destMemo);
      if (memoExists) os::RenameFile(backupMemo, tableMemo);
    } else if (memoExists && !os::FileExists(tableMemo)) {
      os::RenameFile(backupMemo, tableMemo);
    }
    if (tableMoved) os::RenameFile(backupName, FileName);
  }
  if (swapped && memoExists && !destMemoExists) os::DeleteFile(tableMemo);  // the copy has no memo
  if (!swapped || !keepBackup) {
    for (const AnsiString& name : linked) os::DeleteFile(name);
  }
  if (!swapped) {
    const AnsiString reason = error ? std::strerror(error) : "unknown error";
    // The table as it was before, open again (not cut to the copy's count). A table made in
    // a create mode must not be emptied by this open.
    DisableForceCreate();
    Open();
    throw EDbfError(MessageFmt(kSwapFailed, {os::FileNameText(FileName), os::FileNameText(destName), reason}));
  }
  // The new index files take the names of the old ones, each in one step.
  for (const auto& [oldName, newName] : indexPairs) os::RenameFile(newName, oldName);

  DisableForceCreate();
  Open();
  CommitRecordCount(written);
}

void TDbfFile::FastPackTable() {
  if (RecordSize < 1) return;
  std::vector<std::uint8_t> front(static_cast<std::size_t>(RecordSize)), back(static_cast<std::size_t>(RecordSize));
  int f = 1;
  int b = GetRecordCount();
  for (;;) {
    // Front: the first deleted record (any deletion byte but a blank).
    while (f <= b) {
      ReadRecord(f, front.data());
      if (front[0] != kRecordLive) break;
      ++f;
    }
    if (f > b) break;
    // Back: the last live record after the front.
    while (b > f) {
      ReadRecord(b, back.data());
      if (back[0] == kRecordLive) break;
      --b;
    }
    if (b <= f) break;
    // The live record is copied first and only then marked deleted at its old place, each
    // write checked: a failed one ends the pack before the file is cut, so that a record
    // stands at worst twice, never nowhere.
    WriteRecord(f, back.data());
    CheckWritten();
    back[0] = kRecordDeleted;
    WriteRecord(b, back.data());
    CheckWritten();
    ++f;
    --b;
  }
  CommitRecordCount(f - 1);
  RegenerateIndexes();
}

void TDbfFile::Zap() {
  CommitRecordCount(0);
  RegenerateIndexes();
}

void TDbfFile::CommitRecordCount(int count) {
  SetRecordCount(count);
  PutLE32(Header + hdr::kRecordCount, std::uint32_t(count));
  WriteHeader();
  // On disk at once, not only at the close: the file may just have been cut or replaced,
  // and it must agree with its header now.
  FlushHeader();
  CheckWritten();
}

void TDbfFile::CheckWritten() {
  if (!WriteFailed) return;
  ResetError();
  throw EDbfWriteError(STRING_WRITE_ERROR);
}

// ==== indexes ======================================================================================

void TDbfFile::RegenerateIndexes() {
  for (auto& file : IndexFiles) PackIndex(file.get(), AnsiString());
}

void TDbfFile::PackIndex(TIndexFile* lIndexFile, const AnsiString& AIndexName) {
  if (!lIndexFile || !PrevBuffer) return;
  const TIndexUpdateMode mode = lIndexFile->UpdateMode();
  const AnsiString selected = lIndexFile->IndexName();
  if (AIndexName.empty()) {
    lIndexFile->SetIndexName(AnsiString());
    lIndexFile->Clear();
    lIndexFile->SetUpdateMode(umAll);
  } else {
    lIndexFile->SetIndexName(AIndexName);
    lIndexFile->ClearIndex();
    lIndexFile->SetUpdateMode(umCurrent);
  }
  const int count = GetRecordCount();
  for (int n = 1; n <= count; ++n) {
    if (ReadRecord(n, PrevBuffer.get()) < RecordSize) continue;
    lIndexFile->Insert(n, PrevBuffer.get());
  }
  lIndexFile->Flush();
  lIndexFile->SetUpdateMode(mode);
  lIndexFile->SetIndexName(selected);
}

void TDbfFile::RepageIndex(const AnsiString& AIndexFile) {
  TIndexFile* file = AIndexFile.empty() ? MdxFile : GetIndexByName(AIndexFile);
  if (file) file->RepageFile();
}

void TDbfFile::CompactIndex(const AnsiString& AIndexFile) {
  TIndexFile* file = AIndexFile.empty() ? MdxFile : GetIndexByName(AIndexFile);
  if (file) file->CompactFile();
}

TIndexFile* TDbfFile::GetIndexByName(const AnsiString& AIndexName) const {
  for (const TDbfIndexName& entry : IndexNames)
    if (SameTextIgnoreCase(entry.Name, AIndexName)) return entry.File;
  return nullptr;
}

void TDbfFile::DeleteIndexFileEntry(TIndexFile* file) {
  IndexNames.erase(std::remove_if(IndexNames.begin(), IndexNames.end(),
                                  [&](const TDbfIndexName& e) { return e.File == file; }),
                   IndexNames.end());
  const int pos = IndexPosition(file);
  if (pos >= 0) IndexFiles.erase(IndexFiles.begin() + pos);
}

void TDbfFile::CloseIndex(const AnsiString& AIndexName) {
  TIndexFile* file = GetIndexByName(AIndexName);
  if (!file || file == MdxFile) return;
  DeleteIndexFileEntry(file);
}

bool TDbfFile::DeleteIndex(const AnsiString& AIndexName) {
  TIndexFile* file = GetIndexByName(AIndexName);
  if (!file) return false;
  if (file != MdxFile) {
    const AnsiString name = file->GetFileName();
    CloseIndex(AIndexName);
    os::DeleteFile(name);
    return true;
  }
  MdxFile->DeleteIndex(AIndexName);
  for (auto it = IndexNames.begin(); it != IndexNames.end(); ++it) {
    if (it->File == MdxFile && SameTextIgnoreCase(it->Name, AIndexName)) {
      IndexNames.erase(it);
      break;
    }
  }
  const bool stillUsed = std::any_of(IndexNames.begin(), IndexNames.end(),
                                     [&](const TDbfIndexName& e) { return e.File == MdxFile; });
  if (!stillUsed) {
    const AnsiString name = MdxFile->GetFileName();
    TIndexFile* mdx = MdxFile;
    MdxFile = nullptr;
    mdx->Close();
    DeleteIndexFileEntry(mdx);
    os::DeleteFile(name);
    Header[hdr::kMdxFlag] = 0;
    WriteHeader();
  }
  return true;
}

void TDbfFile::OpenIndex(const AnsiString& IndexName, const AnsiString& IndexField, bool CreateIndex,
                         TIndexOptions Options) {
  TIndexFile* file = GetIndexByName(IndexName);
  if (file && file == MdxFile && CreateIndex) {
    MdxFile->DeleteIndex(IndexName);
    for (auto it = IndexNames.begin(); it != IndexNames.end(); ++it) {
      if (it->File == MdxFile && SameTextIgnoreCase(it->Name, IndexName)) {
        IndexNames.erase(it);
        break;
      }
    }
    file = nullptr;
  }
  if (file || IndexName.empty()) return;

  bool isMdx = !HasExtension(IndexName);
  bool openedHere = false;
  bool createdHere = false;
  if (isMdx && MdxFile) {
    file = MdxFile;
  } else {
    auto made = std::make_unique<TIndexFile>(this);
    made->SetFileName(isMdx ? ChangeFileExt(FileName, ".mdx") : IndexName);
    TPagedFileMode mode = pfReadOnly;
    switch (Mode) {
      case pfMemoryCreate: case pfMemoryOpen: mode = pfMemoryCreate; break;
      case pfExclusiveCreate: case pfExclusiveOpen: mode = pfExclusiveOpen; break;
      case pfReadWriteCreate: case pfReadWriteOpen: mode = pfReadWriteOpen; break;
      default: mode = pfReadOnly; break;
    }
    made->SetMode(mode);
    made->SetCreateIfMissing(CreateIndex || !IndexField.empty());
    made->SetCodePage(UseCodePage);
    made->SetOnLocaleError(OnLocaleError);
    made->Open();
    // An index this engine cannot use is dropped; the table goes on without it.
    if (made->ForceClose()) return;
    createdHere = made->FileCreated();
    if (createdHere && IndexField.empty()) return;
    file = made.get();
    IndexFiles.push_back(std::move(made));
    if (isMdx) MdxFile = file;
    openedHere = true;
  }
  IndexNames.push_back({IndexName, file});

  const bool needCreate = CreateIndex || createdHere || (file == MdxFile && file->IndexOf(IndexName) < 0);
  if (!needCreate) return;
  const bool wasShared = IsSharedAccess();
  try {
    if (wasShared) TryExclusive();
    file->CreateIndex(db::AnsiUpperCase(IndexField), IndexName, Options);
    if (file->ForceClose()) throw EDbfError(STRING_INVALID_INDEX_TYPE);
    PackIndex(file, IndexName);
    if (file == MdxFile) {
      Header[hdr::kMdxFlag] = 1;
      WriteHeader();
    }
  } catch (...) {
    // Undone and not reported: the table goes on without this index.
    IndexNames.erase(std::remove_if(IndexNames.begin(), IndexNames.end(),
                                    [&](const TDbfIndexName& e) {
                                      return e.File == file && SameTextIgnoreCase(e.Name, IndexName);
                                    }),
                     IndexNames.end());
    try {
      file->DeleteIndex(IndexName);
    } catch (...) {
    }
    if (openedHere) {
      const AnsiString name = file->GetFileName();
      if (file == MdxFile) MdxFile = nullptr;
      file->Close();
      DeleteIndexFileEntry(file);
      os::DeleteFile(name);
    }
  }
  if (wasShared) EndExclusive();
}

// ==== TDbfCursor ==================================================================================

TDbfCursor::TDbfCursor(TDbfFile* DbfFile) : TVirtualCursor(DbfFile) {}

int TDbfCursor::GetSequentialRecordCount() { return File ? File->GetRecordCount() : 0; }

bool TDbfCursor::Next() {
  if (File->IsRecordPresent(PhysicalRecNo)) {
    ++PhysicalRecNo;
    return File->IsRecordPresent(PhysicalRecNo);
  }
  PhysicalRecNo = File->GetRecordCount() + 1;
  return false;
}

bool TDbfCursor::Prev() {
  if (PhysicalRecNo > 0) --PhysicalRecNo;
  else PhysicalRecNo = 0;
  return PhysicalRecNo > 0;
}

void TDbfCursor::Last() {
  const int n = File->GetRecordCount();
  PhysicalRecNo = n > 0 ? n + 1 : 0;
}

}  // namespace dbf
