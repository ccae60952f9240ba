#include "platform/serial_line_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_speed_linux.h"

namespace {
// A pty pair: the test holds the master and plays the caller's modem; the
// door's line opens the slave by its path.
class PtyLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slavePath_ = name;
    // Only the line under test keeps the slave open, as a modem's tty would be.
    ::close(slave_);
    line_.reset(SerialLineDevice::open(slavePath_));
    ASSERT_NE(line_, nullptr);
  }
  void TearDown() override {
    line_.reset();
    closeMaster();
  }

  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void modemSends(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the line receives within a second, once `count` bytes are there.
  std::string lineReceives(size_t count) {
    std::vector<uint8_t> got;
    for (int tries = 0; tries < 100 && got.size() < count; ++tries) {
      pollfd ready{line_->pollFd(), POLLIN, 0};
      ::poll(&ready, 1, 10);
      line_->receive(got);
    }
    return std::string(got.begin(), got.end());
  }
  // What the modem receives within a second, once `count` bytes are there.
  std::string modemReceives(size_t count) {
    std::string got;
    char buffer[256];
    for (int tries = 0; tries < 100 && got.size() < count; ++tries) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 10) <= 0) continue;
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // Hands `bytes` to the line; how many it took.
  size_t transmit(const std::string& bytes) {
    return line_->transmit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  termios settings() {
    termios now{};
    EXPECT_EQ(tcgetattr(master_, &now), 0);  // a pty's two sides share one setting
    return now;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::unique_ptr<SerialLineDevice> line_;
};

TEST_F(PtyLine, OpensRawEightNoneOneWithoutHangUpOnClose) {
  termios now = settings();
  EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(now.c_cflag & (PARENB | CSTOPB | HUPCL | CRTSCTS));
  EXPECT_TRUE(now.c_cflag & CLOCAL);
  EXPECT_FALSE(now.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(now.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_FALSE(now.c_oflag & OPOST);
  EXPECT_FALSE(line_->hasModemLines());
}

TEST_F(PtyLine, BytesPassBothWaysUnchanged) {
  // Every byte value, XON and XOFF and CR included: the driver, not the
  // kernel, decides what they mean.
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  modemSends(all);
  EXPECT_EQ(lineReceives(all.size()), all);

  ASSERT_EQ(transmit(all), all.size());
  EXPECT_EQ(modemReceives(all.size()), all);
}

TEST_F(PtyLine, ReceiveAndTransmitNeverBlock) {
  std::vector<uint8_t> got;
  line_->receive(got);  // nothing there: returns at once
  EXPECT_TRUE(got.empty());

  // Nobody reads the modem's side: the line's buffer fills and transmit says so.
  const std::string block(1024, 'x');
  size_t sent = 0;
  for (size_t taken = 1; sent < (1u << 22) && taken > 0; sent += taken) taken = transmit(block);
  EXPECT_LT(sent, 1u << 22);
  EXPECT_TRUE(line_->carrierDetect());
}

TEST_F(PtyLine, CarrierIsThereWhileTheModemSideIsOpen) {
  EXPECT_TRUE(line_->carrierDetect());
  EXPECT_TRUE(line_->clearToSend());
  EXPECT_EQ(line_->pollFd() >= 0, true);

  closeMaster();
  EXPECT_FALSE(line_->carrierDetect());
  EXPECT_FALSE(line_->carrierDetect());  // and it does not come back
  // A dead line takes bytes without waiting, so a sender is not held up.
  EXPECT_EQ(transmit("xy"), 2u);
  std::vector<uint8_t> got;
  line_->receive(got);
  EXPECT_TRUE(got.empty());
  // Waits no longer wake on a hung-up descriptor.
  EXPECT_EQ(line_->pollFd(), -1);
  line_->release();
}

TEST_F(PtyLine, CarrierLossIsAlsoSeenByReceive) {
  closeMaster();
  std::vector<uint8_t> got;
  line_->receive(got);
  EXPECT_EQ(line_->pollFd(), -1);
  EXPECT_FALSE(line_->carrierDetect());
}

TEST_F(PtyLine, SpeedIsSetExactlyAndFramingFollowsTheDriver) {
  // A pty reports whatever rate it was set to, as a port would that can run
  // at it; rates without a termios constant go through termios2.
  struct Case {
    int32_t speed;
    bool hasConstant;
  };
  const Case cases[] = {
      {300, true},     {2400, true},    {38400, true},   {115200, true},  {230400, true},
      {14400, false},  {28800, false},  {33600, false},  {7200, false},   {5000000, false},
      {10, false},     // below every constant: still exact, never B0 (hang-up)
  };
  for (const Case& c : cases) {
    unsigned constant = 0;
    EXPECT_EQ(termiosConstantFor(c.speed, constant), c.hasConstant) << c.speed;
    EXPECT_TRUE(line_->setSpeed(c.speed)) << c.speed;
    EXPECT_EQ(lineSpeedOf(master_), c.speed);  // what the other side of the pty sees
    EXPECT_EQ(line_->runningSpeed(), c.speed);
    termios now = settings();
    if (c.hasConstant) {
      EXPECT_EQ(cfgetospeed(&now), constant) << c.speed;
    }
  }
  EXPECT_FALSE(line_->setSpeed(0));  // leaves the speed alone
  EXPECT_EQ(lineSpeedOf(master_), 10);
  line_->setSpeed(19200);
  // The rest of the settings stay as they were.
  EXPECT_EQ(settings().c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(settings().c_cflag & CLOCAL);
  EXPECT_FALSE(settings().c_lflag & ICANON);

  // A descriptor that is no terminal refuses, and reads as no speed.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(setExactLineSpeed(pipeFds[0], 14400));
  EXPECT_EQ(lineSpeedOf(pipeFds[0]), 0);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  // A pty keeps 8 bits without parity whatever it is told; stop bits stay.
  line_->setFraming(8, 0, 2);
  EXPECT_TRUE(settings().c_cflag & CSTOPB);
  line_->setFraming(8, 0, 3);  // out of range: unchanged
  EXPECT_TRUE(settings().c_cflag & CSTOPB);
  line_->setFraming(8, 0, 1);
  EXPECT_FALSE(settings().c_cflag & CSTOPB);
}

TEST(SerialFraming, DataBitsParityAndStopBits) {
  struct Case {
    int dataBits, parity, stopBits;
    bool applied;
    tcflag_t flags;  // CSIZE, PARENB, PARODD and CSTOPB afterwards
  };
  const tcflag_t before = CS8 | CSTOPB | PARENB | PARODD;
  const Case cases[] = {
      {8, 0, 1, true, CS8},
      {7, 1, 1, true, CS7 | PARENB},           // even
      {7, 2, 2, true, CS7 | PARENB | PARODD | CSTOPB},  // odd, two stop bits
      {5, 0, 2, true, CS5 | CSTOPB},
      {6, 0, 1, true, CS6},
      {4, 0, 1, false, before},                // each argument out of range: nothing
      {9, 0, 1, false, before},
      {8, 3, 1, false, before},
      {8, -1, 1, false, before},
      {8, 0, 0, false, before},
      {8, 0, 3, false, before},
  };
  for (const Case& c : cases) {
    termios settings{};
    settings.c_cflag = before | CLOCAL | CREAD;
    EXPECT_EQ(applyFraming(settings, c.dataBits, c.parity, c.stopBits), c.applied) << c.dataBits << c.parity << c.stopBits;
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.flags) << c.dataBits << c.parity << c.stopBits;
    EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  }
}

TEST_F(PtyLine, ReleaseClosesTheLineAndLeavesItUsableByOthers) {
  line_->release();
  EXPECT_FALSE(settings().c_cflag & HUPCL);
  EXPECT_FALSE(line_->carrierDetect());
  EXPECT_EQ(transmit("x"), 0u);
  std::vector<uint8_t> got;
  line_->receive(got);
  line_->release();  // twice is harmless

  // The BBS takes the line back and the modem is still there.
  std::unique_ptr<SerialLineDevice> again(SerialLineDevice::open(slavePath_));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->carrierDetect());
  modemSends("back");
  std::vector<uint8_t> back;
  for (int tries = 0; tries < 100 && back.size() < 4; ++tries) {
    pollfd ready{again->pollFd(), POLLIN, 0};
    ::poll(&ready, 1, 10);
    again->receive(back);
  }
  EXPECT_EQ(std::string(back.begin(), back.end()), "back");
}

class SerialPortMapping : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int port = 1; port <= 4; ++port) unsetenv(("KELVARO_COM" + std::to_string(port)).c_str());
  }
};

TEST_F(SerialPortMapping, ComPortsAreTtySUnlessMappedElsewhere) {
  for (int port = 1; port <= 4; ++port) unsetenv(("KELVARO_COM" + std::to_string(port)).c_str());
  EXPECT_EQ(serialDevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(serialDevicePath(4), "/dev/ttyS3");
  setenv("KELVARO_COM2", "/dev/ttyUSB0", 1);
  EXPECT_EQ(serialDevicePath(2), "/dev/ttyUSB0");
  EXPECT_EQ(serialDevicePath(1), "/dev/ttyS0");
  setenv("KELVARO_COM3", "", 1);  // empty: not a mapping
  EXPECT_EQ(serialDevicePath(3), "/dev/ttyS2");
}

TEST_F(SerialPortMapping, OpensOnlyTerminalDevicesOfPortsOneToFourAndSaysWhyNot) {
  int master = -1, slave = -1;
  char name[128] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  setenv("KELVARO_COM1", name, 1);
  std::string failure;
  std::unique_ptr<LineDevice> opened(openSerialLine(1, failure));
  EXPECT_NE(opened, nullptr);
  opened.reset();

  std::filesystem::path plain =
      std::filesystem::temp_directory_path() / ("kelvaro-not-a-tty-" + std::to_string(getpid()));
  std::ofstream(plain) << "text";
  setenv("KELVARO_COM2", "/nonexistent/kelvaro-modem", 1);
  setenv("KELVARO_COM3", plain.c_str(), 1);
  struct Case {
    int port;
    std::string failure;
  };
  const Case cases[] = {
      {0, "COM1-COM4 only"},
      {5, "COM1-COM4 only"},
      {2, "/nonexistent/kelvaro-modem: No such file or directory"},
      {3, plain.string() + ": not a serial device"},
  };
  for (const Case& c : cases) {
    failure.clear();
    EXPECT_EQ(openSerialLine(c.port, failure), nullptr) << c.port;
    EXPECT_EQ(failure, c.failure) << c.port;
  }
  std::filesystem::remove(plain);
  ::close(slave);
  ::close(master);
}
}  // namespace
