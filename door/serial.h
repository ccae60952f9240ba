// The serial link to the caller, over the platform's line device.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "door/session.h"

struct SerialPort {
  int16_t nonstandardIrq = 0;  // checked by start-up; the kernel's driver owns the IRQ
  bool isOpen = false;
  bool ctsFlow = true;
  bool xonXoffFlow = true;
  bool xoffHeld = false;
  uint8_t rxRing[1024] = {};
  uint16_t rxHead = 0;
  uint16_t rxTail = 0;
  // Bytes that arrived while the ring was full, oldest first; they move into
  // the ring as it is read.
  std::deque<uint8_t> rxWaiting;
};

extern SerialPort serialPort;

void serialOpen(int port);
void serialClose();
void serialSetParams(int32_t speed, int dataBits, int parity, int stopBits);
bool serialCharReady();
uint8_t serialReadByte();
void serialSendByte(uint8_t byte);
void serialSendString(const CountedString& text);
bool carrierDetect();
// Moves bytes the line has received into the ring (XON/XOFF taken out).
void serialPollReceive();

// The line's speed: the UART divisor 115200 div speed (low 16 bits) and the
// speed that divisor really gives (33600 runs at 38400).
uint16_t baudDivisor(int32_t speed);
// 0 leaves the speed as it is (speed 0 or below); above 115200, where the
// divisor would be 0, the speed itself.
int32_t lineSpeedFor(int32_t speed);
void setBaudRate(int32_t speed);
// Any argument out of range: nothing.
void setLineControl(int dataBits, int parity, int stopBits);
