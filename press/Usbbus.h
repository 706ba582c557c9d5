// The press link object UsbBus and the bus scan: finds the one press among the FTDI devices,
// connects and disconnects it, and tells the user each outcome through the press voice
// (status panel 0, message dialog). Connecting leaves its outcome in UsbBus.Connected.
//
// States: disconnected (Connected false, no device open) or connected (the press's port open
// for commands). ConnectPress always passes through disconnected first; during a scan each
// FT232R device is open only while it is probed.
#pragma once

#include "press/Ft232u.h"
#include "press/Protocol1.h"

namespace press {

// The one press link object, zero at start-up; every press-link routine works on it.
extern TUsbBus UsbBus;

// The unit's start-up work: empty identification texts, no presses found, not connected.
// The program entry calls it before any window exists; there is no exit work.
void UsbbusInitialize();

// Scans the bus; true when exactly one press was found (its driver index in PressIndex).
// Every probed device is closed again when it returns.
bool FindPress(TUsbBus& bus);
// Disconnects, scans and opens the press; callers read bus.Connected.
void ConnectPress(TUsbBus& bus);
// Closes the press if connected and clears Connected.
void DisconnectPress(TUsbBus& bus);

}  // namespace press
