// The virtual press: request parsing, replies with their faults, archive files and the
// generator of plausible test records.
#include "ftdi/VirtualPress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "rtl/AnsiString.h"

namespace ftdi {

// CRC with polynomial 0x1021, start value 0, high bit first and no final inversion. The text
// "123456789" gives 0x31C3, and no bytes at all give 0.
std::uint16_t PressCrc16(const std::uint8_t* data, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= std::uint16_t(data[i]) << 8;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
  }
  return crc;
}

namespace {

template <std::size_t N>
void SetField(std::array<std::uint8_t, N>& field, std::string_view text) {
  // Clearing first removes the tail of a longer earlier text. A text of N bytes or more is cut and
  // leaves no terminating zero.
  field.fill(0);
  std::memcpy(field.data(), text.data(), std::min(text.size(), N));
}

// Length of the request frame (payload and CRC) that a command byte starts; 0: unknown.
std::size_t RequestFrameLength(std::uint8_t cmd) {
  // The last two bytes of each length are the CRC. The cell request has 6: command, cell number in
  // two bytes, archive selector, CRC. A length changed here must still fit what ReplyPayload
  // reads.
  switch (cmd) {
    case TVirtualPress::kCmdIdentify: return 4;
    case TVirtualPress::kCmdRecordCounts: return 3;
    case TVirtualPress::kCmdReadCell: return 6;
    default: return 0;
  }
}

void PutBE16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  // Too large a value sticks at the limit: 70000 records are reported as 65535, where cutting the
  // high bits would give 4464.
  v = std::min<std::uint32_t>(v, 0xFFFF);
  out[at] = std::uint8_t(v >> 8);
  out[at + 1] = std::uint8_t(v);
}

}  // namespace

// These texts are the defaults of the identify reply; the setters can replace them later.
TVirtualPress::TVirtualPress(TPressArchive archive) : Archive(std::move(archive)) {
  SetDeviceType("КЛВ-ВР7"_a);
  SetMaker("Велтакомпромтек"_a);
  SetFirmware("2.15"_a);
}

void TVirtualPress::SetDeviceType(std::string_view text) { SetField(DeviceTypeField, text); }
void TVirtualPress::SetMaker(std::string_view text) { SetField(MakerField, text); }
void TVirtualPress::SetFirmware(std::string_view text) { SetField(FirmwareField, text); }

// Builds the reply without CRC from a request whose CRC was already removed. An empty result means
// no answer, and Receive then sends nothing; the CRC and the faults are added there.
std::vector<std::uint8_t> TVirtualPress::ReplyPayload(const std::uint8_t* request, std::size_t n) const {
  std::vector<std::uint8_t> out;
  if (n == 0) return out;
  switch (request[0]) {
    case kCmdIdentify:
      // The texts start at 3, 19 and 35 after the command and the status word, which leaves 16, 16
      // and 8 bytes for them.
      out.assign(43, 0);
      out[0] = kCmdIdentify;
      PutBE16(out, 1, StatusWord);
      std::copy(DeviceTypeField.begin(), DeviceTypeField.end(), out.begin() + 3);
      std::copy(MakerField.begin(), MakerField.end(), out.begin() + 19);
      std::copy(FirmwareField.begin(), FirmwareField.end(), out.begin() + 35);
      break;
    case kCmdRecordCounts:
      out.assign(5, 0);
      out[0] = kCmdRecordCounts;
      PutBE16(out, 1, std::uint32_t(Archive.Main.size()));
      PutBE16(out, 3, std::uint32_t(Archive.Additional.size()));
      break;
    case kCmdReadCell: {
      // The selector is read at index 3, so a shorter request gets no answer.
      if (n < 4) return out;
      out.assign(kCellReplyPayload, 0);
      out[0] = kCmdReadCell;
      // High byte first: 0x01 0x02 asks for cell 258.
      std::size_t cell = std::size_t(request[1]) << 8 | request[2];
      // Any selector other than 0 picks the additional archive.
      const auto& records = request[3] == 0 ? Archive.Main : Archive.Additional;
      // Cells are numbered from 1; a cell the archive does not hold reads as zeros.
      if (cell >= 1 && cell <= records.size())
        std::copy(records[cell - 1].begin(), records[cell - 1].end(), out.begin() + 1);
      // The bytes behind the record depend on their position in the payload, not on the record's
      // contents, and are filled in for an absent cell too.
      for (std::size_t i = 1 + kPressRecordSize; i < kCellReplyPayload; ++i) out[i] = FurtherByte(i);
      break;
    }
    default:
      break;
  }
  return out;
}

// Treats the input as a stream: a request may arrive over several calls, and one call may complete
// several requests. Input carries an unfinished request to the next call, and replies come back in
// the order of their requests.
std::vector<std::vector<std::uint8_t>> TVirtualPress::Receive(const std::uint8_t* data, std::size_t n) {
  std::vector<std::vector<std::uint8_t>> replies;
  Input.insert(Input.end(), data, data + n);
  std::size_t pos = 0;
  while (pos < Input.size()) {
    std::size_t len = RequestFrameLength(Input[pos]);
    if (len == 0) {
      // A byte that starts no known command is skipped alone, so the parser finds the next request
      // after noise.
      ++pos;
      ++DroppedBytes;
      continue;
    }
    // With 4 of the 6 bytes of a cell request present, all 4 stay in Input and parsing starts at
    // the command byte again next time.
    if (Input.size() - pos < len) break;  // wait for the rest of the frame
    const std::uint8_t* frame = Input.data() + pos;
    std::uint16_t crc = PressCrc16(frame, len - 2);
    // Requests carry their CRC low byte first, the opposite of a reply without the CrcLowFirst
    // fault.
    if (frame[len - 2] != std::uint8_t(crc) || frame[len - 1] != std::uint8_t(crc >> 8)) {
      // Moves on by one byte, not by the whole frame, because a good request may begin inside the
      // rejected bytes.
      ++pos;
      ++DroppedBytes;
      continue;
    }
    ++Requests;
    // Kept without the CRC, as ReplyPayload expects it. A request counts and is remembered even
    // when NoReply suppresses the answer.
    LastRequest.assign(frame, frame + len - 2);
    pos += len;
    if (Faults.NoReply) continue;
    std::vector<std::uint8_t> reply = ReplyPayload(LastRequest.data(), LastRequest.size());
    if (reply.empty()) continue;
    // Changed before the CRC is computed, so the reply has a matching CRC and just its command
    // byte is wrong.
    if (Faults.WrongCommandByte) reply[0] = std::uint8_t(reply[0] ^ 0x40);
    std::uint16_t rc = PressCrc16(reply.data(), reply.size());
    std::uint8_t hi = std::uint8_t(rc >> 8), lo = std::uint8_t(rc);
    reply.push_back(Faults.CrcLowFirst ? lo : hi);
    reply.push_back(Faults.CrcLowFirst ? hi : lo);
    // From here the faults act on the finished frame, so the CRC no longer covers them. The order
    // matters: with ExtraByte and DropLastByte both set, the added zero is the byte removed, and
    // the frame is whole again.
    if (Faults.ExtraByte) reply.push_back(0x00);
    if (Faults.DropLastByte) reply.pop_back();
    // Flips one bit in the middle: in a 45-byte identify reply, byte 22.
    if (Faults.CorruptData) reply[reply.size() / 2] ^= 0x04;
    replies.push_back(std::move(reply));
  }
  // Removing the handled bytes once, after the loop, keeps pos and frame valid while parsing.
  Input.erase(Input.begin(), Input.begin() + std::ptrdiff_t(pos));
  return replies;
}

// ---- archive files ----

bool LoadArchiveFile(const std::string& path, TPressArchive& archive, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header takes 8 bytes: the four letters, then the main and the additional count, two bytes
  // each with the high byte first.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), "KLVA", 4) != 0) {
    if (error) *error = path + ": not an archive file";
    return false;
  }
  std::size_t mainCount = std::size_t(bytes[4]) << 8 | bytes[5];
  std::size_t addCount = std::size_t(bytes[6]) << 8 | bytes[7];
  // The size must match exactly, so both a cut file and one with bytes left over are refused, and
  // the copy loop below cannot run past the end.
  if (bytes.size() != 8 + (mainCount + addCount) * kPressRecordSize) {
    if (error) *error = path + ": size does not match the record counts";
    return false;
  }
  // Filled apart from the caller's archive, which therefore stays unchanged on every failure.
  TPressArchive result;
  const std::uint8_t* p = bytes.data() + 8;
  for (std::size_t i = 0; i < mainCount + addCount; ++i, p += kPressRecordSize) {
    TPressRecord r;
    std::memcpy(r.data(), p, kPressRecordSize);
    (i < mainCount ? result.Main : result.Additional).push_back(r);
  }
  archive = std::move(result);
  return true;
}

bool SaveArchiveFile(const std::string& path, const TPressArchive& archive, std::string* error) {
  // Checked before the file is opened, since opening truncates it: an archive too large for the
  // 16-bit counts leaves an existing file alone.
  if (archive.Main.size() > 0xFFFF || archive.Additional.size() > 0xFFFF) {
    if (error) *error = "an archive file holds at most 65535 records per archive";
    return false;
  }
  std::vector<std::uint8_t> bytes = {'K', 'L', 'V', 'A'};
  // Main before additional, here and in the records below, because LoadArchiveFile tells them
  // apart by position alone.
  for (std::size_t n : {archive.Main.size(), archive.Additional.size()}) {
    bytes.push_back(std::uint8_t(n >> 8));
    bytes.push_back(std::uint8_t(n));
  }
  for (const auto* records : {&archive.Main, &archive.Additional})
    for (const auto& r : *records) bytes.insert(bytes.end(), r.begin(), r.end());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing flushes the buffer, so a write error that appears only then is still seen by the test
  // below. A failed open ends there too.
  out.close();
  if (!out) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

// ---- generated archives ----

namespace {

// The seed fixes the whole sequence, so one draw added, removed or moved in the generator changes
// the values of everything generated after it.
struct TRandom {
  std::uint64_t State;
  std::uint64_t Next() {  // splitmix64: the same sequence on every platform
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0.
  std::uint32_t Below(std::uint32_t n) { return std::uint32_t(Next() % n); }
  // The shift leaves 53 bits, as many as a double holds exactly, so the fraction runs from 0 to
  // just under 1.
  double Between(double lo, double hi) { return lo + (hi - lo) * double(Next() >> 11) / double(1ull << 53); }
};

// One kind of specimen: what is tested and how big it is (millimetres).
struct TSpecimen {
  // Stored unchanged in bytes 2 to 4 of a record. Shape 1 is round: its loaded area is computed
  // from D1 as the diameter.
  std::uint8_t Material, Shape, TestKind;
  // In bending these are width, height and length; for a cylinder, diameter and length. D3 is 0
  // where a round specimen does not need it.
  double D1, D2, D3;
  double StrengthLo, StrengthHi;  // MPa
  std::uint8_t RateUnit;          // 1 MPa/s, 2 kN/s, 3 mm/min
  double Rate;                    // in that unit
  std::uint16_t Coefficient;      // hundredths
};

// Test kinds: 0 compression, 1 bending, 2 splitting, 3 shear, 4 uniaxial compression, 5 forming.
constexpr TSpecimen kSpecimens[] = {
    {0, 0, 0, 100, 100, 100, 15, 45, 1, 0.6, 95},     // heavy concrete, 100 mm cube
    {0, 0, 0, 150, 150, 150, 20, 50, 1, 0.6, 100},    // heavy concrete, 150 mm cube
    {0, 1, 0, 150, 300, 0, 18, 40, 1, 0.6, 100},      // heavy concrete cylinder
    {0, 0, 1, 100, 100, 400, 3, 6, 2, 0.2, 100},      // heavy concrete prism in bending
    {0, 1, 2, 150, 300, 0, 2, 4, 1, 0.05, 100},       // splitting of a cylinder
    {0, 0, 3, 100, 100, 100, 2, 5, 2, 0.5, 100},      // shear of a cube
    {1, 0, 0, 150, 150, 150, 5, 20, 1, 0.6, 100},     // lightweight concrete
    {2, 0, 0, 100, 100, 100, 1.5, 5, 1, 0.1, 95},     // cellular concrete
    {3, 0, 0, 150, 150, 150, 0.5, 2, 1, 0.05, 100},   // polystyrene concrete
    {4, 0, 0, 70.7, 70.7, 70.7, 5, 15, 1, 0.3, 85},   // mortar cube
    {4, 0, 1, 40, 40, 160, 2, 8, 2, 0.05, 100},       // mortar prism in bending
    {5, 1, 0, 71.4, 71.4, 71.4, 2, 6, 3, 3, 100},     // asphalt concrete
    {6, 0, 0, 250, 120, 65, 10, 30, 1, 0.3, 100},     // brick h=65 in compression
    {6, 0, 1, 250, 120, 65, 2, 5, 2, 0.05, 100},      // brick h=65 in bending
    {7, 0, 0, 250, 120, 88, 10, 25, 1, 0.3, 100},     // brick h=88
    {8, 0, 0, 40, 40, 40, 30, 60, 2, 2.4, 100},       // cement, halves of prisms
    {8, 0, 1, 40, 40, 160, 5, 9, 2, 0.05, 100},       // cement prism in bending
    {9, 0, 0, 40, 40, 40, 3, 8, 2, 0.5, 100},         // gypsum
    {10, 1, 0, 150, 150, 0, 8, 20, 2, 1, 100},        // crushed stone in a cylinder
    {11, 0, 0, 390, 190, 188, 3, 10, 1, 0.3, 100},    // slag block
    {12, 1, 0, 75, 75, 0, 2, 8, 2, 0.5, 100},         // aggregate
    {13, 0, 0, 50, 50, 50, 40, 120, 1, 1, 100},       // rock cube
    {13, 1, 4, 42, 84, 0, 40, 150, 1, 1, 100},        // rock core, uniaxial compression
    {4, 0, 5, 70.7, 70.7, 70.7, 1, 3, 3, 2, 100},     // forming of mortar
};

void Put8(TPressRecord& r, std::size_t at, std::uint32_t v) { r[at] = std::uint8_t(v); }
// Low byte first, unlike the counts and cell numbers of the protocol, which go through PutBE16 or
// are read high byte first.
void Put16(TPressRecord& r, std::size_t at, std::uint32_t v) {
  r[at] = std::uint8_t(v);
  r[at + 1] = std::uint8_t(v >> 8);
}
void Put32(TPressRecord& r, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + i] = std::uint8_t(v >> (8 * i));
}
// Rounds because a size such as 70.7 mm has no exact binary form, and truncation could give 70699
// in place of 70700.
std::uint32_t Micrometres(double mm) { return std::uint32_t(std::lround(mm * 1000.0)); }

// Days of the months (2000-2099, leap years every fourth).
int DaysIn(int month, int year) {
  // The month must be 1 to 12, as it indexes the table without a check.
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && year % 4 == 0 ? 29 : kDays[month - 1];
}

std::vector<TPressRecord> GenerateRecords(TRandom& rnd, std::size_t count, bool additional) {
  std::vector<TPressRecord> out;
  out.reserve(count);
  int year = 2024 + int(rnd.Below(2)), month = 1 + int(rnd.Below(12)), day = 1 + int(rnd.Below(28));
  int hour = 8, minute = int(rnd.Below(60)), second = int(rnd.Below(60));
  std::uint32_t series = 1;
  const TSpecimen* specimen = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t number = std::uint32_t(i % 3) + 1;
    if (number == 1) {  // a new series: a new kind of specimen, later the same day or another day
      specimen = &kSpecimens[rnd.Below(std::size(kSpecimens))];
      if (i > 0) ++series;
      minute += 20 + int(rnd.Below(90));
      hour += minute / 60;
      minute %= 60;
      if (hour >= 18) {
        hour = 8;
        day += 1 + int(rnd.Below(3));
        while (day > DaysIn(month, year)) {
          day -= DaysIn(month, year);
          if (++month > 12) {
            month = 1;
            ++year;
          }
        }
      }
    } else {
      second += 40 + int(rnd.Below(80));
      minute += second / 60;
      second %= 60;
      hour += minute / 60;
      minute %= 60;
    }
    double strength = rnd.Between(specimen->StrengthLo, specimen->StrengthHi);
    double area = 0;  // mm^2 under load; force = strength * area
    switch (specimen->TestKind) {
      case 1:  // three-point bending over a span of 2/3 of the length: R = 1.5 F l / (b h^2)
        area = specimen->D1 * specimen->D2 * specimen->D2 / (1.5 * specimen->D3 * 2.0 / 3.0);
        break;
      case 2:  // splitting: R = 2 F / (pi d l)
        area = 3.14159265358979 * specimen->D1 * specimen->D2 / 2.0;
        break;
      default:
        area = specimen->Shape == 1 ? 3.14159265358979 * specimen->D1 * specimen->D1 / 4.0
                                    : specimen->D1 * specimen->D2;
        break;
    }
    double force = strength * area;  // N
    TPressRecord r{};
    Put8(r, 0, series % 256);
    Put8(r, 1, number);
    Put8(r, 2, specimen->Material);
    Put8(r, 3, specimen->Shape);
    Put8(r, 4, specimen->TestKind);
    Put32(r, 5, Micrometres(specimen->D1));
    Put32(r, 9, Micrometres(specimen->D2));
    Put32(r, 13, Micrometres(specimen->D3));
    Put32(r, 17, std::uint32_t(std::lround(force)));
    Put32(r, 21, std::uint32_t(std::lround(force / area * 1000.0)));  // kPa
    Put16(r, 25, specimen->Coefficient);
    Put8(r, 27, specimen->RateUnit);
    double rateScale = specimen->RateUnit == 1 ? 1e6 : 1e3;
    Put32(r, 28, std::uint32_t(std::lround(specimen->Rate * rateScale)));
    Put32(r, 32, std::uint32_t(std::lround(rnd.Between(0.2, 4.0) * 1000.0)));  // travel, um
    Put8(r, 36, std::uint32_t(second));
    Put8(r, 37, std::uint32_t(minute));
    Put8(r, 38, std::uint32_t(hour));
    Put8(r, 39, std::uint32_t(day));
    Put8(r, 40, std::uint32_t(month));
    Put8(r, 41, std::uint32_t(year - 2000));
    Put8(r, 42, rnd.Below(4) == 0 ? 4 : 5);
    Put32(r, 43, additional ? std::uint32_t(rnd.Between(0.5, 60.0) * 1000.0) : 0);  // mJ
    out.push_back(r);
  }
  return out;
}

}  // namespace

// One generator feeds both archives, main first. The main records therefore do not depend on
// additionalCount, while another mainCount changes the additional ones too.
TPressArchive GenerateArchive(std::uint64_t seed, std::size_t mainCount, std::size_t additionalCount) {
  TRandom rnd{seed};
  TPressArchive archive;
  archive.Main = GenerateRecords(rnd, mainCount, false);
  archive.Additional = GenerateRecords(rnd, additionalCount, true);
  return archive;
}

// The fixed seed gives the same archive on each call: ten full series in the main part and four in
// the additional one, both numbered from 1.
TPressArchive MakeDemoArchive() { return GenerateArchive(2015, 30, 12); }

}  // namespace ftdi
