// The serial link to the caller, over the platform's line device.
#pragma once

#include <cstdint>
#include <vector>

#include "door/session.h"

struct SerialPort {
  int16_t nonstandardIrq = 0;
  bool isOpen = false;
  bool ctsFlow = true;
  bool xonXoffFlow = true;
  bool xoffHeld = false;
  uint8_t rxRing[1024] = {};
  uint16_t rxHead = 0;
  uint16_t rxTail = 0;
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
