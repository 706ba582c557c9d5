// The virtual press: the press's side of the wire protocol, answering identify, record-count
// and read-cell requests from archives held in memory. The simulated bus and the press
// simulator program (tools/presssim) both serve this model, so they cannot drift apart.
// It keeps its own bitwise CRC and wire constants: it plays the other party of the line, and
// an independent implementation checks the press link's table-driven one.
//
// Request frames (computer -> press), CRC-16/XMODEM of the payload, low byte first:
//   identify      0:0x11 1:0x00 2:crc-lo 3:crc-hi
//   counts        0:0x30 1:crc-lo 2:crc-hi
//   read cell     0:0x31 1:cell-hi 2:cell-lo 3:archive (0 main, 1 additional) 4:crc-lo 5:crc-hi
// Reply frames (press -> computer), CRC of the payload, high byte first:
//   identify      0:0x11 1..2:status word (BE) 3..18:device type 19..34:maker 35..42:firmware
//                 43:crc-hi 44:crc-lo
//   counts        0:0x30 1..2:main count (BE) 3..4:additional count (BE) 5:crc-hi 6:crc-lo
//   read cell     0:0x31 1..47:record 48..66:further bytes 67:crc-hi 68:crc-lo
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ftdi {

inline constexpr std::size_t kPressRecordSize = 47;
using TPressRecord = std::array<std::uint8_t, kPressRecordSize>;

// The two archives of a press, record 1 of each at index 0.
struct TPressArchive {
  std::vector<TPressRecord> Main;
  std::vector<TPressRecord> Additional;
};

// Archive files for the simulator: "KLVA", main count (u16 BE), additional count (u16 BE),
// then the main records and the additional records, 47 bytes each.
bool LoadArchiveFile(const std::string& path, TPressArchive& archive, std::string* error);
bool SaveArchiveFile(const std::string& path, const TPressArchive& archive, std::string* error);

// Plausible test records (materials, shapes, test kinds, sizes and strengths that go
// together, series of three, dates moving forward), the same for the same seed.
TPressArchive GenerateArchive(std::uint64_t seed, std::size_t mainCount, std::size_t additionalCount);
// The demo press's archives: a few dozen records of varied materials, shapes and test kinds.
TPressArchive MakeDemoArchive();

// CRC-16/XMODEM, bit by bit, as the press computes it.
std::uint16_t PressCrc16(const std::uint8_t* data, std::size_t n);

// Ways the press can misbehave.
struct TPressFaults {
  bool NoReply = false;           // takes requests, never answers
  bool CrcLowFirst = false;       // sends its CRC low byte first (as the computer does)
  bool ExtraByte = false;         // one byte more after a valid frame
  bool DropLastByte = false;      // the frame without its last byte
  bool CorruptData = false;       // one payload bit flipped after the CRC was computed
  bool WrongCommandByte = false;  // byte 0 of the reply is not the request's command byte
  std::uint32_t Chunks = 1;       // the reply reaches the line in this many parts...
  std::uint32_t ChunkGapMs = 3;   // ...this far apart
};

class TVirtualPress {
 public:
  static constexpr std::uint8_t kCmdIdentify = 0x11;
  static constexpr std::uint8_t kCmdRecordCounts = 0x30;
  static constexpr std::uint8_t kCmdReadCell = 0x31;
  static constexpr std::size_t kCellReplyPayload = 67;

  explicit TVirtualPress(TPressArchive archive = {});

  // Sets a text field from Windows-1251 bytes: cut to the field, NUL-padded.
  void SetDeviceType(std::string_view text);
  void SetMaker(std::string_view text);
  void SetFirmware(std::string_view text);

  // Bytes from the line. Returns the reply frame (payload and CRC) of every complete request
  // they finish, in order. Bytes that start no known request and frames with a bad CRC are
  // dropped one byte at a time, so the press finds the next frame again.
  std::vector<std::vector<std::uint8_t>> Receive(const std::uint8_t* data, std::size_t n);
  // Forgets a partly received request.
  void ResetInput() { Input.clear(); }

  // The reply payload to one valid request payload (no CRC); empty for an unknown command.
  std::vector<std::uint8_t> ReplyPayload(const std::uint8_t* request, std::size_t n) const;
  // The further bytes 48..66 of a cell reply: a pattern, never record bytes.
  static std::uint8_t FurtherByte(std::size_t offset) { return std::uint8_t(0xA0 + offset); }

  std::uint16_t StatusWord = 0;
  std::array<std::uint8_t, 16> DeviceTypeField{};
  std::array<std::uint8_t, 16> MakerField{};
  std::array<std::uint8_t, 8> FirmwareField{};
  TPressArchive Archive;
  TPressFaults Faults;

  // What the press has seen: valid requests, and the payload of the last one.
  std::uint32_t Requests = 0;
  std::uint32_t DroppedBytes = 0;
  std::vector<std::uint8_t> LastRequest;

 private:
  std::vector<std::uint8_t> Input;
};

}  // namespace ftdi
