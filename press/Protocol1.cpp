// The three commands. State changes only when a command's own reply is valid; the
// identification texts and status word are taken before the texts are compared, so a device
// with other texts still leaves them behind.
#include "press/Protocol1.h"

#include <cstring>
#include <string_view>

#include "press/Ft232u.h"
#include "press/PressVoice.h"
#include "press/Usbbus.h"

namespace press {

std::uint32_t StatusWord = 0;
std::uint32_t MainRecordCount = 0;
std::uint32_t AdditionalRecordCount = 0;
std::uint8_t MainArchiveBuffer[kArchiveSlots * kRecordSize] = {};
std::uint8_t AdditionalArchiveBuffer[kArchiveSlots * kRecordSize] = {};

namespace {

// The exchange that every command makes: empty both queues, send the request of
// requestLength bytes already in Tx, wait for a reply of replyLength bytes and check that it
// repeats the command byte. False at the first of these that fails, with nothing done after.
bool Exchange(std::uint8_t command, std::uint32_t requestLength, std::uint32_t replyLength) {
  TFtPort& port = UsbBus.Port;
  if (!Purge()) return false;
  if (!WriteFrame(port, requestLength)) return false;
  if (!ReadFrame(port, replyLength, kReplyPolls)) return false;
  return port.Rx[0] == command;
}

bool ReadCell(std::int32_t cell, std::uint8_t archive, std::uint8_t* buffer) {
  if (cell < 0 || cell > kLastCell) {
    PressVoice().ShowMessage(AnsiString("Ячейка архива вне диапазона!"_a));
    return false;
  }
  UsbBus.Port.Tx[0] = CmdReadCell;
  PutRequestWord(std::uint16_t(cell), 1);
  UsbBus.Port.Tx[kCellArchiveByte] = archive;
  if (!Exchange(CmdReadCell, kReadCellRequestLength, kReadCellReplyLength)) return false;
  CopyReply(buffer + std::size_t(cell) * kRecordSize, kCellRecord, kRecordSize);
  return true;
}

}  // namespace

bool Purge() {
  UsbBus.LastStatus = ftdi::FT_Purge(UsbBus.Port.Handle, ftdi::kPurgeRx | ftdi::kPurgeTx);
  return UsbBus.LastStatus == ftdi::kStatusOk;
}

std::uint16_t ReplyWord(std::uint16_t i) {
  return std::uint16_t(UsbBus.Port.Rx[i] * 256 + UsbBus.Port.Rx[i + 1]);
}

void PutRequestWord(std::uint16_t v, std::uint16_t i) {
  UsbBus.Port.Tx[i] = std::uint8_t(v >> 8);
  UsbBus.Port.Tx[i + 1] = std::uint8_t(v & 0xFF);
  UsbBus.Port.Tx[i + 2] = 0;
}

void CopyReply(std::uint8_t* dst, std::uint32_t from, std::uint32_t count) {
  std::memcpy(dst, UsbBus.Port.Rx + from, count);
}

bool IdentifyPress() {
  UsbBus.Port.Tx[0] = CmdIdentify;
  UsbBus.Port.Tx[1] = 0x00;
  if (!Exchange(CmdIdentify, kIdentifyRequestLength, kIdentifyReplyLength)) return false;
  StatusWord = ReplyWord(kIdentifyStatusWord);
  CopyReply(reinterpret_cast<std::uint8_t*>(UsbBus.DeviceType), kIdentifyDeviceType, kTextLength);
  UsbBus.DeviceType[kTextLength] = 0;
  CopyReply(reinterpret_cast<std::uint8_t*>(UsbBus.MakerName), kIdentifyMaker, kTextLength);
  UsbBus.MakerName[kTextLength] = 0;
  CopyReply(reinterpret_cast<std::uint8_t*>(UsbBus.FirmwareVersion), kIdentifyFirmware, kFirmwareLength);
  UsbBus.FirmwareVersion[kFirmwareLength] = 0;
  // Exact comparisons of the texts up to their NUL, as Windows-1251 bytes.
  if (std::string_view(UsbBus.MakerName) != "Велтакомпромтек"_a) return false;
  if (std::string_view(UsbBus.DeviceType) != "КЛВ-ВР7"_a) return false;
  return true;
}

bool ReadRecordCounts() {
  UsbBus.Port.Tx[0] = CmdRecordCounts;
  if (!Exchange(CmdRecordCounts, kRecordCountsRequestLength, kRecordCountsReplyLength)) return false;
  MainRecordCount = ReplyWord(kCountsMain);
  AdditionalRecordCount = ReplyWord(kCountsAdditional);
  return true;
}

bool ReadMainCell(std::int32_t cell) { return ReadCell(cell, kArchiveMain, MainArchiveBuffer); }
bool ReadAdditionalCell(std::int32_t cell) { return ReadCell(cell, kArchiveAdditional, AdditionalArchiveBuffer); }

}  // namespace press
