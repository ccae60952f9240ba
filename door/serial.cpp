#include "door/serial.h"

#include "platform/services.h"

SerialPort serialPort;

namespace {
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr int kSendBudgetTicks = 2160;  // about 119 seconds per byte
constexpr uint16_t kRingSize = sizeof serialPort.rxRing;

LineDevice* line() { return serialPort.isOpen ? services().line : nullptr; }

// Waits for at most the rest of the byte's tick budget, a tick at a time.
bool spendTick(uint32_t& lastTick, int& budget) {
  Services& svc = services();
  svc.events->waitForInput(55);
  uint32_t now = svc.clock->ticks();
  if (now != lastTick) {
    budget -= static_cast<int>(now - lastTick);
    lastTick = now;
  }
  return budget > 0;
}
}  // namespace

void serialOpen(int port) {
  if (serialPort.isOpen || port < 1 || port > 4) return;
  Services& svc = services();
  if (!svc.line && svc.openLine) svc.line = svc.openLine(port);
  if (!svc.line) return;
  std::vector<uint8_t> stale;
  svc.line->receive(stale);  // clears what is pending
  serialPort.rxHead = serialPort.rxTail = 0;
  serialPort.xoffHeld = false;
  serialPort.isOpen = true;
}

void serialClose() {
  if (!serialPort.isOpen) return;
  serialPort.isOpen = false;
  services().line->release();
}

void serialSetParams(int32_t speed, int dataBits, int parity, int stopBits) {
  LineDevice* device = line();
  if (!device) return;
  if (speed != 0) device->setSpeed(speed);
  if (dataBits >= 5 && dataBits <= 8 && parity >= 0 && parity <= 2 && stopBits >= 1 && stopBits <= 2) {
    device->setFraming(dataBits, parity, stopBits);
  }
}

void serialPollReceive() {
  LineDevice* device = line();
  if (!device) return;
  std::vector<uint8_t> received;
  device->receive(received);
  for (uint8_t byte : received) {
    if (serialPort.xonXoffFlow && byte == kXoff) {
      serialPort.xoffHeld = true;
    } else if (serialPort.xonXoffFlow && byte == kXon) {
      serialPort.xoffHeld = false;
    } else {
      // A full ring overwrites the oldest bytes, as the receive interrupt did.
      serialPort.xoffHeld = false;
      serialPort.rxRing[serialPort.rxTail] = byte;
      serialPort.rxTail = static_cast<uint16_t>((serialPort.rxTail + 1) % kRingSize);
    }
  }
}

bool serialCharReady() {
  serialPollReceive();
  return serialPort.rxHead != serialPort.rxTail;
}

uint8_t serialReadByte() {
  if (!serialCharReady()) return 255;
  uint8_t byte = serialPort.rxRing[serialPort.rxHead];
  serialPort.rxHead = static_cast<uint16_t>((serialPort.rxHead + 1) % kRingSize);
  return byte;
}

void serialSendByte(uint8_t byte) {
  LineDevice* device = line();
  if (!device) return;
  Services& svc = services();
  uint32_t lastTick = svc.clock->ticks();
  int budget = kSendBudgetTicks;
  if (serialPort.ctsFlow) {
    while (!device->clearToSend()) {
      if (!spendTick(lastTick, budget)) return;
    }
  }
  if (serialPort.xonXoffFlow) {
    serialPollReceive();
    while (serialPort.xoffHeld && device->carrierDetect()) {
      svc.events->waitForInput(1000);
      serialPollReceive();
    }
  }
  while (!device->transmit(byte)) {
    if (!spendTick(lastTick, budget)) return;
  }
}

void serialSendString(const CountedString& text) {
  for (char c : text) serialSendByte(static_cast<uint8_t>(c));
}

// No open line means nobody is on it.
bool carrierDetect() {
  LineDevice* device = line();
  return device && device->carrierDetect();
}
