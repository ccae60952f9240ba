/*
 * Reads keys and whole lines from the local keyboard through the shared services, blocking in the
 * event wait while no key is there. Both line readers run one editing loop and differ in what
 * Ctrl+C does. The loop keeps the typed bytes in step with their echo on the console.
 */
#include "platform/console_line_input.h"

#include <algorithm>
#include <cstdint>

#include "platform/services.h"

namespace {
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kDelete = 127;
}  // namespace

bool waitForConsoleKey(int timeoutMs) {
  Services& svc = services();
  const uint64_t start = svc.clock->milliseconds();
  while (!svc.keyboard->keyPressed()) {
    // With 2500 ms and no key the waits last at most 1000, 1000 and 500; a negative limit keeps
    // them at 1000 and never gives up.
    int wait = 1000;
    if (timeoutMs >= 0) {
      uint64_t waited = svc.clock->milliseconds() - start;
      if (waited >= static_cast<uint64_t>(timeoutMs)) return false;
      wait = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(timeoutMs) - waited, 1000));
    }
    svc.events->waitForInput(wait);
  }
  if (svc.keyboard->readKey() == 0) svc.keyboard->readKey();  // an extended key's scan code
  return true;
}

namespace {
// Stops at Ctrl+C with nothing when `stopOnBreak`, else calls onBreak.
std::optional<std::string> readLine(size_t maxLength, void (*onBreak)(), void (*onEscape)(), bool stopOnBreak) {
  Services& svc = services();
  std::string line;
  for (;;) {
    while (!svc.keyboard->keyPressed()) svc.events->waitForInput(1000);
    uint8_t key = svc.keyboard->readKey();
    if (key == 0) {
      svc.keyboard->readKey();
      continue;
    }
    if (key == kCarriageReturn) {
      svc.console.writeText("\r\n");
      return line;
    }
    if (key == kBackspace || key == kDelete) {
      if (!line.empty()) {
        line.pop_back();
        svc.console.writeText("\b \b");
      }
      continue;
    }
    if (key == kCtrlC && stopOnBreak) return std::nullopt;
    if (key == kCtrlC && onBreak) onBreak();
    if (key == kEscape && onEscape) onEscape();
    // Enter and rubout are handled above, so a full line can still be ended or shortened; bytes
    // from 128 up are taken.
    if (key < ' ' || line.size() >= maxLength) continue;
    line.push_back(static_cast<char>(key));
    svc.console.writeGlyph(key);
  }
}
}  // namespace

std::string readConsoleLine(size_t maxLength, void (*onBreak)(), void (*onEscape)()) {
  // Without stopOnBreak the loop returns only through Enter, so there is a value to dereference.
  return *readLine(maxLength, onBreak, onEscape, false);
}

std::optional<std::string> readConsoleLineOrBreak(size_t maxLength) {
  return readLine(maxLength, nullptr, nullptr, true);
}
