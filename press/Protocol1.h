// The press's commands on the frame layer: identify, record counts, read cell of either
// archive, and what they leave for the rest of the program (status word, identification
// texts in UsbBus, the two counts and the two record buffers). Each command purges, sends,
// waits for its reply (500 polls) and checks the command byte; any failure returns false and
// changes nothing. Only the refusal of a cell number out of range speaks to the user.
#pragma once

#include <cstdint>

#include "press/PressWire.h"

namespace press {

inline constexpr std::uint32_t BootloaderMode = 0x8000;  // bit 15 of StatusWord

// Status word of the last valid identify reply (0..65535).
extern std::uint32_t StatusWord;
// Counts of the last valid record-count reply (0..65535 each).
extern std::uint32_t MainRecordCount;
extern std::uint32_t AdditionalRecordCount;
// 10,000 slots of 47 bytes back to back: slot i (bytes 47*i .. 47*i+46) holds the record of
// cell i. Slots 1..9999 are filled by cell reads, slot 0 never.
extern std::uint8_t MainArchiveBuffer[kArchiveSlots * kRecordSize];
extern std::uint8_t AdditionalArchiveBuffer[kArchiveSlots * kRecordSize];

// Empties both driver queues of the press's port.
bool Purge();
// Rx[i] * 256 + Rx[i+1].
std::uint16_t ReplyWord(std::uint16_t i);
// Tx[i] = high byte of v, Tx[i+1] = low byte, Tx[i+2] = 0.
void PutRequestWord(std::uint16_t v, std::uint16_t i);
// Copies Rx[from .. from+count-1] to dst.
void CopyReply(std::uint8_t* dst, std::uint32_t from, std::uint32_t count);

bool IdentifyPress();
bool ReadRecordCounts();
bool ReadMainCell(std::int32_t cell);
bool ReadAdditionalCell(std::int32_t cell);

}  // namespace press
