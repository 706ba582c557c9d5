// The simulated bus: device list, open/close with their refusals, and the receive queues fed
// by the virtual presses on the tick counter, with the wait that sleeps to their next byte.
#include "ftdi/SimBus.h"

#include <algorithm>
#include <cstring>

#include "os/Tick.h"

namespace ftdi {

// Devices and Handles grow together, so one index names the same device in both, and the 0 marks
// it closed. Open accepts the new index at once, but GetDeviceInfoList leaves the device out until
// CreateDeviceInfoList runs again.
std::size_t TSimBus::AddDevice(TSimDevice device) {
  Devices.push_back(std::move(device));
  Handles.push_back(0);
  return Devices.size() - 1;
}

std::size_t TSimBus::AddPress(std::shared_ptr<TVirtualPress> press) {
  TSimDevice d;
  d.Press = std::move(press);
  d.Description = "KLV-VR7 press";
  // Read before the device is added, so the first device gets KLV1; devices without a press count
  // too.
  d.SerialNumber = "KLV" + std::to_string(Devices.size() + 1);
  return AddDevice(std::move(d));
}

FT_STATUS TSimBus::CreateDeviceInfoList(std::uint32_t* count) {
  if (!count) return kStatusInvalidParameter;
  if (CreateListStatus != kStatusOk) return CreateListStatus;
  // Freezes the length that GetDeviceInfoList may report.
  Listed = Devices.size();
  *count = std::uint32_t(Listed);
  return kStatusOk;
}

FT_STATUS TSimBus::GetDeviceInfoList(TFtDeviceInfo* list, std::uint32_t* count) {
  if (!list || !count) return kStatusInvalidParameter;
  if (GetListStatus != kStatusOk) return GetListStatus;
  // On entry *count is the room in list, on return the entries written: room for 8 with 2 devices
  // listed gives 2.
  std::uint32_t n = std::min<std::uint32_t>(*count, std::uint32_t(Listed));
  for (std::uint32_t i = 0; i < n; ++i) {
    const TSimDevice& d = Devices[i];
    TFtDeviceInfo info{};
    info.Flags = d.IsOpen ? 1 : 0;
    info.Type = d.Type;
    info.Id = 0x04036001;
    info.LocId = i + 1;
    // Copying one byte less than the field keeps the last zero of info{} as the terminator when a
    // text is too long.
    std::strncpy(info.SerialNumber, d.SerialNumber.c_str(), sizeof info.SerialNumber - 1);
    std::strncpy(info.Description, d.Description.c_str(), sizeof info.Description - 1);
    info.Handle = Handles[i];
    list[i] = info;
  }
  *count = n;
  return kStatusOk;
}

FT_STATUS TSimBus::Open(int index, FT_HANDLE* handle) {
  if (!handle) return kStatusInvalidParameter;
  if (index < 0 || std::size_t(index) >= Devices.size()) return kStatusDeviceNotFound;
  TSimDevice& d = Devices[std::size_t(index)];
  if (d.IsOpen || d.RefuseOpen || d.OpensAllowed == 0) return kStatusDeviceNotOpened;
  // A negative count is never lowered and so allows every open. With 2, two opens succeed and the
  // third meets the 0 above; closing gives nothing back.
  if (d.OpensAllowed > 0) --d.OpensAllowed;
  d.IsOpen = true;
  ++d.Opens;
  d.RxQueue.clear();
  if (d.Press) d.Press->ResetInput();
  // Numbers are not handed out again after a close, so an old handle does not reach a device that
  // was reopened.
  Handles[std::size_t(index)] = *handle = NextHandle++;
  return kStatusOk;
}

namespace {

// How many bytes at the front of the receive queue are visible now.
std::size_t VisibleBytes(const TSimDevice& d) {
  std::uint32_t now = os::PeekTickCount();
  std::size_t visible = 0;
  while (visible < d.RxQueue.size() && std::int32_t(now - d.RxQueue[visible].VisibleAt) >= 0) ++visible;
  return visible;
}

}  // namespace

TSimDevice* TSimBus::Opened(FT_HANDLE h) {
  // Closed devices hold 0 in Handles, so without this test handle 0 would find the first closed
  // one. The returned pointer lasts until AddDevice grows the vector.
  if (h == 0) return nullptr;
  for (std::size_t i = 0; i < Handles.size(); ++i)
    if (Handles[i] == h) return &Devices[i];
  return nullptr;
}

FT_STATUS TSimBus::ResetDevice(FT_HANDLE h) { return Setting(h, TSimSetting::Reset); }

FT_STATUS TSimBus::Setting(FT_HANDLE h, TSimSetting which) {
  TSimDevice* d = Opened(h);
  if (!d) return kStatusInvalidHandle;
  d->SetupCalls.push_back(which);
  return d->RefuseSetting == which ? kStatusIoError : kStatusOk;
}

FT_STATUS TSimBus::SetBaudRate(FT_HANDLE h, std::uint32_t baud) {
  FT_STATUS s = Setting(h, TSimSetting::BaudRate);
  if (s == kStatusOk) Opened(h)->BaudRate = baud;
  return s;
}
FT_STATUS TSimBus::SetDataCharacteristics(FT_HANDLE h, std::uint8_t bits, std::uint8_t stopBits,
                                          std::uint8_t parity) {
  FT_STATUS s = Setting(h, TSimSetting::DataCharacteristics);
  if (s == kStatusOk) {
    TSimDevice* d = Opened(h);
    d->DataBits = bits;
    d->StopBits = stopBits;
    d->Parity = parity;
  }
  return s;
}
FT_STATUS TSimBus::SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs) {
  FT_STATUS s = Setting(h, TSimSetting::Timeouts);
  if (s == kStatusOk) {
    Opened(h)->ReadTimeoutMs = readMs;
    Opened(h)->WriteTimeoutMs = writeMs;
  }
  return s;
}
FT_STATUS TSimBus::SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) {
  FT_STATUS s = Setting(h, TSimSetting::FlowControl);
  if (s == kStatusOk) {
    TSimDevice* d = Opened(h);
    d->FlowControl = flow;
    d->Xon = xon;
    d->Xoff = xoff;
  }
  return s;
}

FT_STATUS TSimBus::Purge(FT_HANDLE h, std::uint32_t mask) {
  TSimDevice* d = Opened(h);
  if (!d) return kStatusInvalidHandle;
  ++d->Purges;
  d->PurgeMasks.push_back(mask);
  if (mask & kPurgeRx) d->RxQueue.clear();
  return kStatusOk;
}

FT_STATUS TSimBus::Write(FT_HANDLE h, const void* data, std::uint32_t n, std::uint32_t* written) {
  TSimDevice* d = Opened(h);
  if (!d) return kStatusInvalidHandle;
  if (!data || !written) return kStatusInvalidParameter;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  d->Written.insert(d->Written.end(), bytes, bytes + n);
  *written = n;
  if (!d->Press) return kStatusOk;
  std::uint32_t now = os::PeekTickCount();
  for (auto& reply : d->Press->Receive(bytes, n)) {
    // Chunk j of the reply is visible ReplyLatencyMs + j * ChunkGapMs after the request.
    std::uint32_t chunks = std::max<std::uint32_t>(1, std::min<std::uint32_t>(d->Press->Faults.Chunks,
                                                                              std::uint32_t(reply.size())));
    std::size_t per = (reply.size() + chunks - 1) / chunks;
    for (std::size_t k = 0; k < reply.size(); ++k) {
      std::uint32_t chunk = std::uint32_t(k / per);
      d->RxQueue.push_back({reply[k], now + d->ReplyLatencyMs + chunk * d->Press->Faults.ChunkGapMs});
    }
  }
  return kStatusOk;
}

FT_STATUS TSimBus::GetStatus(FT_HANDLE h, std::uint32_t* rxQueue, std::uint32_t* txQueue,
                             std::uint32_t* eventStatus) {
  TSimDevice* d = Opened(h);
  if (!d) return kStatusInvalidHandle;
  ++d->Polls;
  if (rxQueue) *rxQueue = std::uint32_t(VisibleBytes(*d));
  if (txQueue) *txQueue = 0;
  if (eventStatus) *eventStatus = 0;
  return kStatusOk;
}

FT_STATUS TSimBus::Read(FT_HANDLE h, void* data, std::uint32_t n, std::uint32_t* bytesRead) {
  TSimDevice* d = Opened(h);
  if (!d) return kStatusInvalidHandle;
  if (!data || !bytesRead) return kStatusInvalidParameter;
  // Only what has arrived: time does not move inside a call.
  auto* out = static_cast<std::uint8_t*>(data);
  std::uint32_t got = std::uint32_t(std::min<std::size_t>(n, VisibleBytes(*d)));
  for (std::uint32_t i = 0; i < got; ++i) out[i] = d->RxQueue[i].Byte;
  d->RxQueue.erase(d->RxQueue.begin(), d->RxQueue.begin() + got);
  *bytesRead = got;
  return kStatusOk;
}

FT_STATUS TSimBus::WaitForBytes(FT_HANDLE h, std::uint32_t count, std::uint32_t untilTick) {
  TSimDevice* d = Opened(h);
  if (!d) return kStatusInvalidHandle;
  ++d->Waits;
  std::size_t visible = VisibleBytes(*d);
  if (visible == count) return kStatusOk;
  // The queue is in order of visibility: its byte number count is the one that makes it as
  // long as asked.
  std::uint32_t wake = untilTick;
  if (visible < count && d->RxQueue.size() >= count) {
    std::uint32_t at = d->RxQueue[count - 1].VisibleAt;
    if (std::int32_t(at - untilTick) < 0) wake = at;
  }
  os::SleepUntilTick(wake);
  return kStatusOk;
}

FT_STATUS TSimBus::Close(FT_HANDLE h) {
  for (std::size_t i = 0; i < Handles.size(); ++i) {
    // A second close of the same handle finds no match, because the first one set the entry to 0,
    // and Closes is not raised again.
    if (h != 0 && Handles[i] == h) {
      Handles[i] = 0;
      Devices[i].IsOpen = false;
      ++Devices[i].Closes;
      Devices[i].RxQueue.clear();
      return kStatusOk;
    }
  }
  return kStatusInvalidHandle;
}

}  // namespace ftdi
