#include "door/serial.h"

#include <memory>

#include "platform/services.h"

SerialPort serialPort;

namespace {
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr int kSendBudgetTicks = 2160;  // about 119 seconds per byte
constexpr int kTickMs = 55;             // one tick of the 18.2 Hz timer
constexpr uint16_t kRingSize = sizeof serialPort.rxRing;
// A caller flooding a door that is not reading loses what goes beyond this.
constexpr size_t kMostWaiting = 65536;
constexpr int32_t kUartClock = 115200;

// The device serialOpen opened itself, and so gives back at close. A line put
// into services() beforehand (a test's fake) belongs to whoever put it there.
std::unique_ptr<LineDevice> ownedLine;

// Nothing touches a device that was never opened.
LineDevice* line() { return serialPort.isOpen ? services().line : nullptr; }

uint16_t unreadInRing() { return static_cast<uint16_t>((serialPort.rxTail - serialPort.rxHead + kRingSize) % kRingSize); }

// The ring keeps one place free, so that full and empty stay apart.
bool ringFull() { return unreadInRing() == kRingSize - 1; }

void putInRing(uint8_t byte) {
  serialPort.rxRing[serialPort.rxTail] = byte;
  serialPort.rxTail = static_cast<uint16_t>((serialPort.rxTail + 1) % kRingSize);
}

void moveWaitingIntoRing() {
  while (!serialPort.rxWaiting.empty() && !ringFull()) {
    putInRing(serialPort.rxWaiting.front());
    serialPort.rxWaiting.pop_front();
  }
}

// Sleeps about one tick and takes the ticks that passed from the byte's budget;
// false once it is used up.
bool spendTick(uint32_t& lastTick, int& budget) {
  Services& svc = services();
  svc.events->pause(kTickMs);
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
  if (!svc.line && svc.openLine) {
    ownedLine.reset(svc.openLine(port));
    svc.line = ownedLine.get();
  }
  if (!svc.line) return;
  std::vector<uint8_t> stale;
  svc.line->receive(stale);  // what came before the door is not for it
  serialPort.rxHead = serialPort.rxTail = 0;
  serialPort.rxWaiting.clear();
  serialPort.xoffHeld = false;
  serialPort.isOpen = true;
}

void serialClose() {
  if (!serialPort.isOpen) return;
  serialPort.isOpen = false;
  Services& svc = services();
  svc.line->release();
  if (ownedLine && svc.line == ownedLine.get()) {
    svc.line = nullptr;
    ownedLine.reset();
  }
}

uint16_t baudDivisor(int32_t speed) {
  if (speed <= 0) return 0;
  return static_cast<uint16_t>(kUartClock / speed);
}

int32_t lineSpeedFor(int32_t speed) {
  if (speed <= 0) return 0;
  uint16_t divisor = baudDivisor(speed);
  return divisor == 0 ? speed : kUartClock / divisor;
}

void setBaudRate(int32_t speed) {
  LineDevice* device = line();
  int32_t lineSpeed = lineSpeedFor(speed);
  if (device && lineSpeed != 0) device->setSpeed(lineSpeed);
}

void setLineControl(int dataBits, int parity, int stopBits) {
  LineDevice* device = line();
  if (!device) return;
  if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 2 || stopBits < 1 || stopBits > 2) return;
  device->setFraming(dataBits, parity, stopBits);
}

void serialSetParams(int32_t speed, int dataBits, int parity, int stopBits) {
  if (!line()) return;
  setBaudRate(speed);
  setLineControl(dataBits, parity, stopBits);
}

void serialPollReceive() {
  LineDevice* device = line();
  if (!device) return;
  std::vector<uint8_t> received;
  device->receive(received);
  moveWaitingIntoRing();
  for (uint8_t byte : received) {
    if (serialPort.xonXoffFlow && byte == kXoff) {
      serialPort.xoffHeld = true;
    } else if (serialPort.xonXoffFlow && byte == kXon) {
      serialPort.xoffHeld = false;
    } else {
      serialPort.xoffHeld = false;
      // A full ring does not overwrite unread bytes: they wait behind it.
      if (serialPort.rxWaiting.empty() && !ringFull()) {
        putInRing(byte);
      } else if (serialPort.rxWaiting.size() < kMostWaiting) {
        serialPort.rxWaiting.push_back(byte);
      }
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
  moveWaitingIntoRing();
  return byte;
}

void serialSendByte(uint8_t byte) {
  LineDevice* device = line();
  if (!device) return;
  Services& svc = services();
  // One budget for the CTS wait and the transmitter wait together.
  uint32_t lastTick = svc.clock->ticks();
  int budget = kSendBudgetTicks;
  if (serialPort.ctsFlow) {
    while (!device->clearToSend()) {
      if (!spendTick(lastTick, budget)) return;
    }
  }
  if (serialPort.xonXoffFlow) {
    // Held without a time limit: until XON, any other byte, or carrier loss.
    serialPollReceive();
    while (serialPort.xoffHeld && device->carrierDetect()) {
      svc.events->pause(kTickMs);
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
