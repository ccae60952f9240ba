// The local console when there is none to draw: the caller has stdin and
// stdout, or nobody watches the node. Text written before the door takes
// over the screen (start-up messages) goes to stderr as a program's messages
// would; the screen itself is drawn nowhere. At the end, what the door wrote
// on the status rows after its shut-down (a run-time error) follows on
// stderr too.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "platform/local_terminal_display.h"

class StandardErrorDisplay : public Display {
 public:
  // onCallersLine: the output is the caller's line too, so it gets CP437
  // bytes and CR LF line ends; otherwise UTF-8 text for a log.
  explicit StandardErrorDisplay(int outputFd = 2, bool onCallersLine = false);

  // Takes over the console's teletype log, with what is in it already.
  void start(ConsoleCells& console, std::vector<uint16_t> logSoFar = {});

  void present(const ConsoleCells& console) override;
  void restore(const ConsoleCells& console) override;
  void takeOverScreen(ConsoleCells& console) override;
  bool seenBySysop() const override { return false; }

 private:
  void write(const std::string& bytes);
  void flushLog();

  int outputFd_;
  bool onCallersLine_;
  std::vector<uint16_t> log_;
  TeletypePrinter printer_;
  bool takenOver_ = false;
  bool restored_ = false;
};
