// The press's wire protocol: command bytes, frame lengths and the offsets of every field,
// and the pure functions that seal a request and check a reply (bytes in, bytes or a verdict
// out). The waiting on the driver lives in Ft232u, the commands in Protocol1.
//
// Line: 115200 baud, 8 data bits, 1 stop bit, no parity, no flow control. One request, then
// one reply. Frame = payload + CRC-16/XMODEM of the payload (initial value 0); a request
// carries its CRC low byte first, a reply high byte first. Numbers are big-endian except
// inside the 47-byte test record, which is little-endian.
//
//   Identify request       0:0x11  1:0x00                          2:crc-lo 3:crc-hi
//   Identify reply         0:0x11  1-2:status word  3-18:device type  19-34:maker
//                          35-42:firmware version                 43:crc-hi 44:crc-lo
//   Record-count request   0:0x30                                  1:crc-lo 2:crc-hi
//   Record-count reply     0:0x30  1-2:main count  3-4:additional count  5:crc-hi 6:crc-lo
//   Read-cell request      0:0x31  1:cell hi  2:cell lo  3:archive (0 main, 1 additional)
//                                                                  4:crc-lo 5:crc-hi
//   Read-cell reply        0:0x31  1-47:test record  48-66:further bytes (not taken)
//                                                                  67:crc-hi 68:crc-lo
// Texts are Windows-1251, ended by NUL when shorter than their field.
#pragma once

#include <cstdint>

namespace press {

inline constexpr std::uint8_t CmdIdentify = 0x11;
inline constexpr std::uint8_t CmdRecordCounts = 0x30;
inline constexpr std::uint8_t CmdReadCell = 0x31;

inline constexpr std::uint32_t kIdentifyRequestLength = 2;  // payload bytes
inline constexpr std::uint32_t kRecordCountsRequestLength = 1;
inline constexpr std::uint32_t kReadCellRequestLength = 4;
inline constexpr std::uint32_t kIdentifyReplyLength = 43;
inline constexpr std::uint32_t kRecordCountsReplyLength = 5;
inline constexpr std::uint32_t kReadCellReplyLength = 67;
inline constexpr std::uint32_t kCrcLength = 2;

inline constexpr std::uint32_t kIdentifyStatusWord = 1;
inline constexpr std::uint32_t kIdentifyDeviceType = 3;
inline constexpr std::uint32_t kIdentifyMaker = 19;
inline constexpr std::uint32_t kIdentifyFirmware = 35;
inline constexpr std::uint32_t kTextLength = 16;
inline constexpr std::uint32_t kFirmwareLength = 8;
inline constexpr std::uint32_t kCountsMain = 1;
inline constexpr std::uint32_t kCountsAdditional = 3;
inline constexpr std::uint32_t kCellRecord = 1;
inline constexpr std::uint32_t kCellArchiveByte = 3;
inline constexpr std::uint8_t kArchiveMain = 0;
inline constexpr std::uint8_t kArchiveAdditional = 1;

inline constexpr std::uint32_t kRecordSize = 47;    // one test record
inline constexpr std::uint32_t kArchiveSlots = 10000;  // slots 0..9999 of a record buffer
inline constexpr std::int32_t kLastCell = 9999;
inline constexpr std::int32_t kReplyPolls = 500;

// Appends the request CRC (low byte first) after the n payload bytes of frame; returns the
// frame length n + 2. frame must have room for n + 2 bytes.
std::uint32_t SealRequest(std::uint8_t* frame, std::uint32_t n);
// True when the n payload bytes of a reply are followed by their CRC, high byte first.
bool ReplyCrcValid(const std::uint8_t* frame, std::uint32_t n);

}  // namespace press
