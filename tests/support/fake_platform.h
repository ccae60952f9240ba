// Fakes of the platform services for unit tests and benchmarks: a clock that
// moves only when told to, waits that only move it on, keys and line bytes
// queued by the test, and a child process that records what would have run.
// They live here, not in platform/, so that no program carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/event_wait.h"
#include "platform/keyboard.h"
#include "platform/line_device.h"

// A clock that moves only when told to.
class FakeClock : public Clock {
 public:
  explicit FakeClock(TimeOfDay start = {10, 0, 0})
      : millisecondsOfDay_(static_cast<uint64_t>(start.secondsSinceMidnight()) * 1000) {}
  TimeOfDay timeOfDay() override;
  uint32_t ticks() override { return static_cast<uint32_t>(elapsed_ * 1193182 / 65536 / 1000); }
  uint64_t milliseconds() override { return elapsed_; }
  void advance(uint64_t ms) {
    elapsed_ += ms;
    millisecondsOfDay_ = (millisecondsOfDay_ + ms) % (86400ull * 1000);
  }
  // A step of the wall clock: the monotonic readings do not move.
  void set(TimeOfDay time) { millisecondsOfDay_ = static_cast<uint64_t>(time.secondsSinceMidnight()) * 1000; }

 private:
  uint64_t millisecondsOfDay_;
  uint64_t elapsed_ = 0;
};

// Waiting only moves the fake clock on.
class FakeEventWait : public EventWait {
 public:
  explicit FakeEventWait(FakeClock& clock) : clock_(clock) {}
  void waitForInput(int timeoutMs) override;
  void waitForLineInput(int timeoutMs) override { waitForInput(timeoutMs); }
  void pause(int ms) override;
  void waitForOutput(int timeoutMs) override;
  uint64_t waitedMs = 0;
  int waits = 0;

 private:
  FakeClock& clock_;
};

// Keys queued by a test.
class FakeKeyboard : public Keyboard {
 public:
  void type(std::initializer_list<uint8_t> codes) { codes_.insert(codes_.end(), codes); }
  void type(const char* text) {
    while (*text) codes_.push_back(static_cast<uint8_t>(*text++));
  }
  void pressExtended(uint8_t scanCode) { codes_.insert(codes_.end(), {0, scanCode}); }
  bool keyPressed() override { return !codes_.empty(); }
  uint8_t readKey() override {
    uint8_t code = codes_.front();
    codes_.pop_front();
    return code;
  }
  size_t pending() const { return codes_.size(); }

 private:
  std::deque<uint8_t> codes_;
};

class FakeLineDevice : public LineDevice {
 public:
  std::deque<uint8_t> incoming;  // bytes the caller will send
  std::string sent;              // bytes the door sent
  size_t transmits = 0;          // calls that took bytes
  bool carrier = true;
  bool cts = true;
  bool flowControl = true;
  bool released = false;
  int32_t speed = 0;
  bool refusesSpeed = false;  // setSpeed fails, and the speed stays

  void receive(std::vector<uint8_t>& out) override {
    out.insert(out.end(), incoming.begin(), incoming.end());
    incoming.clear();
  }
  size_t transmit(const uint8_t* bytes, size_t count) override {
    sent.append(reinterpret_cast<const char*>(bytes), count);
    ++transmits;
    return count;
  }
  bool carrierDetect() override { return carrier; }
  bool clearToSend() override { return cts; }
  bool hasFlowControl() const override { return flowControl; }
  bool setSpeed(int32_t bitsPerSecond) override {
    if (refusesSpeed) return false;
    speed = bitsPerSecond;
    return true;
  }
  int32_t runningSpeed() override { return speed; }
  void release() override { released = true; }
};

// Records what would have run; `program` plays the running program, after
// which the door's look of once a second comes once.
class FakeChildProcess : public ChildProcess {
 public:
  bool run(const std::string& path, const std::function<void()>& whileRunning = {}) override {
    started.push_back(path);
    if (!startable) return false;
    if (program) program();
    if (whileRunning) whileRunning();
    return true;
  }
  std::vector<std::string> started;
  bool startable = true;
  std::function<void()> program;
};
