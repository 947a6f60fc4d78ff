// The link's state as one value: the device, the port and its speed, the receive ring,
// the echo expected back, the ECU's fault bitmap as last read and the switch
// for diagnostics. Whoever runs the program holds one and hands it to every
// request; nothing of it lives anywhere else.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/echo_match.h"
#include "serial/serial.h"

namespace tolv::link {

constexpr int kRxRingSize = 250;

using FaultBitmap = std::array<uint8_t, 16>;

struct Link {
  // The serial device the line runs on, with its own state; a test's fake
  // stands in for it where one is put in its place (SetSerialDevice).
  serial::SerialPort port;
  // Settings, set before OpenPort: LinkInit writes both, the start-up's port
  // choice writes ComPort. The line always runs 8 data bits, no parity, 1
  // stop bit.
  int16_t ComPort = 1;       // 1 = COM1, 2 = COM2
  uint16_t BaudDivisor = 3;  // 115200 / 3 = 38400 baud

  // The receive ring: the receive path (the device's wait) writes the slots
  // and RxHead, the reads take from RxTail; both in the program's one
  // thread.
  std::array<uint8_t, kRxRingSize> RxRing{};
  uint16_t RxHead = 0;
  uint16_t RxTail = 0;

  // The echo expected back: written by the sends and the reads.
  EchoState echo;
  // Written by OpenPort and ClosePort.
  bool opened = false;
  // A frame has gone out since the recordings were last written (SendFrame
  // sets it, the next wait for bytes takes it).
  bool frame_left = false;
  // The device was there for the frame sent last (SendFrame).
  bool device_there = true;
  // When the read took the last byte of the echo of the frame sent last; 0
  // until it came back whole.
  uint64_t echo_back_at = 0;

  // The switch for one-line diagnostics on failed answers: written by the
  // connection sequence (off for the whole run) and by tests.
  bool ShowLinkErrors = false;
  // The link's copy of the fault memory: written by FNRq131 when its answer
  // passes (the fault page reads into it, and TestFault through it), and
  // forgotten (ForgetFaults) before the ECU is asked to clear every fault.
  FaultBitmap FaultBits{};
  // Whether the last FNRq or RqLOG stored data: written by the requests.
  bool stored_data = false;

  // The pending fatal message, shown by the exit handler: written by the
  // start-up's FatalExit.
  std::string ExitMessage;
};

}  // namespace tolv::link
