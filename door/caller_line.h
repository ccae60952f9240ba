// The door's driver of the caller's line, over one of the platform's line
// devices (platform/line_device.h): a serial port, an inherited socket or
// standard I/O. Output is buffered and goes out in large writes: when the
// buffer is full and before every wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "door/session.h"
#include "platform/line_device.h"
#include "platform/utf8_reader.h"

struct CallerLineState {
  int16_t nonstandardIrq = 0;  // checked by start-up; the kernel's driver owns the IRQ
  bool isOpen = false;
  bool ctsFlow = true;
  bool xonXoffFlow = true;
  bool xoffHeld = false;
  uint64_t xoffHeldSinceMs = 0;  // a hold is released after a minute
  uint8_t rxRing[1024] = {};
  uint16_t rxHead = 0;
  uint16_t rxTail = 0;
  // Bytes that arrived while the ring was full, oldest first; they move into
  // the ring as it is read.
  std::deque<uint8_t> rxWaiting;
  // Output not yet handed to the line, oldest first.
  std::string txBuffer;
  size_t txBufferSize = 4096;  // sent once it holds this much
  bool sending = false;        // a send is under way; output added meanwhile joins it
  bool callerGone = false;     // the caller hung up: output goes nowhere
  // The caller's terminal shows UTF-8: the door's CP437 goes out as UTF-8,
  // and what the caller types comes in as CP437.
  bool utf8 = false;
  Utf8Reader utf8Input;  // a typed character may arrive in pieces
  uint8_t clearMatched = 0;  // bytes of a clear-screen sequence the last output ended in
};

extern CallerLineState callerLine;

// What the line runs while a send is held up and when it finds the caller
// gone: the watchdog's business, handed in by key input, the layer above.
struct CallerLineWatch {
  void (*whileSending)() = nullptr;  // one pass of the hot keys and the time limit
  void (*onHangUp)() = nullptr;      // ends the call; must not return
};
void setCallerLineWatch(CallerLineWatch watch);

// Opens the caller's line of the kind `choice` names: COM1-COM4, an inherited
// socket (telnet handled unless raw), or standard input and output. False
// when it cannot be used (a port outside COM1-COM4 is not tried), with the
// device and the reason in `failure` when given. Nothing happens when a line
// is open already.
bool callerLineOpen(const LineChoice& choice, std::string* failure = nullptr);
// UTF-8 on the line from now on, or CP437 byte for byte (as it starts).
void callerLineUseUtf8(bool on);
// Sends the buffered output (the waits call it). While the line cannot take
// it, the sysop's hot keys and the time limit go on, a caller's XOFF is
// released after a minute, output that makes no headway for the send budget
// is dropped, and a hang-up ends the call.
void callerLineFlush();
// The caller has hung up: from now on output goes nowhere and the line
// reports no carrier.
void callerLineForgetCaller();
// Sends what is left (a few seconds at most), then gives the line back.
void callerLineClose();
void serialSetParams(int32_t speed, int dataBits, int parity, int stopBits);
bool callerLineCharReady();
uint8_t callerLineReadByte();
// Up to `most` of the bytes received and not yet read, oldest first, left
// where they are.
std::string callerLinePeek(size_t most);
void callerLineSendByte(uint8_t byte);
void callerLineSendString(const CountedString& text);
bool carrierDetect();
// Moves bytes the line has received into the ring (XON/XOFF taken out).
void callerLinePollReceive();

// The line's speed: the UART divisor 115200 div speed (low 16 bits) and the
// speed that divisor really gives (33600 runs at 38400).
uint16_t baudDivisor(int32_t speed);
// 0 leaves the speed as it is (speed 0 or below); above 115200, where the
// divisor would be 0, the speed itself.
int32_t lineSpeedFor(int32_t speed);
// A speed the port refuses leaves it as it was, and says so on the console
// and on standard error.
void setBaudRate(int32_t speed);
// Any argument out of range: nothing.
void setLineControl(int dataBits, int parity, int stopBits);
