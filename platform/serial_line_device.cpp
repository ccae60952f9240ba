#include "platform/serial_line_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/serial_speed_linux.h"

namespace {
struct SpeedConstant {
  int32_t bitsPerSecond;
  speed_t constant;
};

// Ascending; B0 is left out on purpose: setting it drops DTR.
constexpr SpeedConstant kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// Most a single receive() takes, so a flooding caller cannot keep it reading.
constexpr size_t kMostPerReceive = 4096;

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Why a device could not be used, in the system's words; a file that is no
// terminal gets plainer ones than "Inappropriate ioctl for device".
std::string reasonFor(int error) { return error == ENOTTY ? "not a serial device" : std::strerror(error); }
}  // namespace

bool termiosConstantFor(int32_t bitsPerSecond, unsigned& constant) {
  for (const SpeedConstant& speed : kSpeeds) {
    if (speed.bitsPerSecond == bitsPerSecond) {
      constant = speed.constant;
      return true;
    }
  }
  return false;
}

bool applyFraming(termios& settings, int dataBits, int parity, int stopBits) {
  if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 2 || stopBits < 1 || stopBits > 2) return false;
  constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
  settings.c_cflag |= kSizes[dataBits - 5];
  if (stopBits == 2) settings.c_cflag |= CSTOPB;
  if (parity == 1) settings.c_cflag |= PARENB;
  if (parity == 2) settings.c_cflag |= PARENB | PARODD;
  return true;
}

std::string serialDevicePath(int port) {
  std::string variable = "KELVARO_COM" + std::to_string(port);
  const char* mapped = std::getenv(variable.c_str());
  if (mapped && *mapped) return mapped;
  return "/dev/ttyS" + std::to_string(port - 1);
}

LineDevice* openSerialLine(int port, std::string& failure) {
  if (port < 1 || port > 4) {
    failure = "COM1-COM4 only";
    return nullptr;
  }
  std::string path = serialDevicePath(port);
  SerialLineDevice* line = SerialLineDevice::open(path, &failure);
  if (!line) failure = path + ": " + failure;
  return line;
}

namespace {
// The device and its settings, or -1 with errno set.
int openTerminalDevice(const std::string& path, termios& settings) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (tcgetattr(fd, &settings) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
}  // namespace

SerialDeviceProbe probeSerialDevice(const std::string& path) {
  SerialDeviceProbe probe;
  termios settings{};
  int fd = openTerminalDevice(path, settings);
  if (fd < 0) {
    probe.error = errno;
    return probe;
  }
  int lines = 0;
  probe.hasModemLines = ioctl(fd, TIOCMGET, &lines) == 0;
  probe.carrier = probe.hasModemLines && (lines & TIOCM_CD) != 0;
  ::close(fd);
  return probe;
}

SerialLineDevice* SerialLineDevice::open(const std::string& path, std::string* failure) {
  auto fail = [failure](int error) -> SerialLineDevice* {
    if (failure) *failure = reasonFor(error);
    return nullptr;
  };
  termios settings{};
  int fd = openTerminalDevice(path, settings);
  if (fd < 0) return fail(errno);
  cfmakeraw(&settings);
  // CLOCAL: no waiting for carrier and no hang-up of our own when it drops
  // (carrierDetect reports it). HUPCL off: closing must leave DTR on, or the
  // modem would hang up on the caller the BBS still has.
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~(HUPCL | CRTSCTS);
  // XON/XOFF and CTS are the driver's business, so the kernel must pass them.
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    int error = errno;
    ::close(fd);
    return fail(error);
  }
  int lines = 0;
  bool hasModemLines = ioctl(fd, TIOCMGET, &lines) == 0;
  if (hasModemLines) {
    // DTR and RTS on, as the BBS left them for the call.
    int raise = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &raise);
  }
  return new SerialLineDevice(fd, hasModemLines);
}

SerialLineDevice::~SerialLineDevice() {
  if (fd_ >= 0) ::close(fd_);
}

void SerialLineDevice::receive(std::vector<uint8_t>& out) {
  if (fd_ < 0 || hungUp_) return;
  uint8_t buffer[512];
  size_t taken = 0;
  while (taken < kMostPerReceive) {
    ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      out.insert(out.end(), buffer, buffer + count);
      taken += static_cast<size_t>(count);
      if (static_cast<size_t>(count) < sizeof buffer) return;
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && wouldBlock(errno)) return;
    // End of file (a hung-up terminal) or EIO (a pty whose master closed, an
    // unplugged adapter): nobody is on the line any more.
    hungUp_ = true;
    return;
  }
}

size_t SerialLineDevice::transmit(const uint8_t* bytes, size_t count) {
  if (fd_ < 0) return 0;
  if (hungUp_) return count;  // like a UART sending into a dead line: the bytes are gone
  for (;;) {
    ssize_t written = ::write(fd_, bytes, count);
    if (written >= 0) return static_cast<size_t>(written);
    if (errno == EINTR) continue;
    if (wouldBlock(errno)) return 0;
    // The line is gone. Reporting "sent" spares the sender waiting on a line
    // that will not come back.
    hungUp_ = true;
    return count;
  }
}

int SerialLineDevice::modemLines(bool& ok) {
  int lines = 0;
  ok = fd_ >= 0 && ioctl(fd_, TIOCMGET, &lines) == 0;
  return lines;
}

bool SerialLineDevice::carrierDetect() {
  if (fd_ < 0 || hungUp_) return false;
  if (hasModemLines_) {
    bool ok = false;
    int lines = modemLines(ok);
    if (!ok) {
      hungUp_ = true;
      return false;
    }
    return (lines & TIOCM_CD) != 0;
  }
  // A pty has no modem lines: the caller is there while the far side is open.
  pollfd probe{fd_, 0, 0};
  int ready;
  do {
    ready = ::poll(&probe, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    hungUp_ = true;
    return false;
  }
  return true;
}

bool SerialLineDevice::clearToSend() {
  if (!hasModemLines_ || hungUp_) return true;
  bool ok = false;
  int lines = modemLines(ok);
  return !ok || (lines & TIOCM_CTS) != 0;
}

bool SerialLineDevice::setSpeed(int32_t bitsPerSecond) {
  if (fd_ < 0 || bitsPerSecond <= 0) return false;
  unsigned constant = 0;
  if (!termiosConstantFor(bitsPerSecond, constant)) return setExactLineSpeed(fd_, bitsPerSecond);
  termios before{};
  if (tcgetattr(fd_, &before) != 0) return false;
  termios settings = before;
  cfsetispeed(&settings, constant);
  cfsetospeed(&settings, constant);
  if (tcsetattr(fd_, TCSANOW, &settings) != 0) return false;
  // tcsetattr succeeds when any part of the change was made, and a driver
  // may fall back on another rate: only the rate read back counts.
  termios now{};
  if (tcgetattr(fd_, &now) == 0 && cfgetospeed(&now) == constant) return true;
  tcsetattr(fd_, TCSANOW, &before);
  return false;
}

int32_t SerialLineDevice::runningSpeed() { return fd_ < 0 ? 0 : lineSpeedOf(fd_); }

void SerialLineDevice::setFraming(int dataBits, int parity, int stopBits) {
  if (fd_ < 0) return;
  termios settings{};
  if (tcgetattr(fd_, &settings) != 0) return;
  if (applyFraming(settings, dataBits, parity, stopBits)) tcsetattr(fd_, TCSANOW, &settings);
}

void SerialLineDevice::release() {
  if (fd_ < 0) return;
  if (hasModemLines_ && !hungUp_) {
    int rts = TIOCM_RTS;
    ioctl(fd_, TIOCMBIC, &rts);
  }
  // HUPCL is off, so DTR stays on after the close.
  ::close(fd_);
  fd_ = -1;
}

int SerialLineDevice::pollFd() const { return hungUp_ ? -1 : fd_; }
