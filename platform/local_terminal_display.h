// Paints the console onto the terminal the door runs in (stdout).
//
// Until the door takes over the screen, text written to the console appears
// teletype style where the terminal's cursor stands, with real line ends, so
// start-up messages and the local logon prompt scroll like any program's
// output. From the take-over on, the door owns the top-left 80x25 of the
// terminal and only cells that changed are painted. At the end the last
// screen stays and the terminal's modes are put back.
//
// When stdout is not a terminal, the text goes out plainly instead (no
// control sequences, CP437 as UTF-8, "\n" line ends): the teletype text, and
// at the end the last screen if the door had taken it over.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console_cells.h"
#include "platform/display.h"

// SGR of a PC text attribute, stating the whole colour: ESC "[0", ";5" for
// blink, the foreground as 30-37 (bright as 90-97), the background as 40-47.
std::string sgrSequence(uint8_t attribute);

// Turns console cells into terminal bytes: CUP, SGR and UTF-8 glyphs, only
// for cells that differ from what it painted last; then the cursor (placed
// and shown or hidden) and the bells not yet sounded.
class ScreenPainter {
 public:
  // Forgets what the terminal shows, so the next paint draws every cell.
  void invalidate();
  // Counts the console's bells up to now as sounded.
  void syncBells(uint32_t bellCount) { bellsSounded_ = bellCount; }
  // The bytes that bring a terminal of the given size up to date; only the
  // part of the 80x25 screen inside it is painted. Empty when nothing changed.
  std::string paint(const ConsoleCells& console, int terminalColumns = kScreenColumns,
                    int terminalRows = kScreenRows);

 private:
  std::array<Cell, kScreenColumns * kScreenRows> painted_{};
  bool valid_ = false;
  int attribute_ = -1;  // the SGR in force on the terminal, -1 unknown
  int column_ = 0;      // the terminal's cursor, 0 unknown
  int row_ = 0;
  int cursorShown_ = -1;  // -1 unknown
  uint64_t generation_ = 0;
  uint32_t bellsSounded_ = 0;
  int sizeColumns_ = 0, sizeRows_ = 0;
};

// Turns the console's teletype log into bytes: for a terminal, glyphs as
// UTF-8 and CR, LF, BS and BEL as they are; plainly, for a pipe or a file,
// each line is collected (CR and BS edit it) and written with "\n" at its LF.
class TeletypePrinter {
 public:
  // What a plain printer's lines are: UTF-8 with LF, or CP437 with CR LF
  // (for a caller's line).
  enum class Text { utf8, cp437Lines };
  explicit TeletypePrinter(bool plain, Text text = Text::utf8) : plain_(plain), text_(text) {}
  std::string print(const std::vector<uint16_t>& log);
  // Plainly: the unfinished last line.
  std::string finish();

 private:
  std::string takeLine();

  bool plain_;
  Text text_;
  std::string line_;  // CP437 glyphs of the current line
  size_t column_ = 0;
};

// The last screen as plain text: rows with their trailing blanks removed,
// trailing empty rows left out, each ending in "\n".
std::string plainScreenText(const ConsoleCells& console);

class LocalTerminalDisplay : public Display {
 public:
  LocalTerminalDisplay(int inputFd = 0, int outputFd = 1);
  ~LocalTerminalDisplay() override;

  // The console's teletype log; raw terminal modes, Alt as an ESC prefix and
  // the size check once the first thing is shown. Call once, before the door
  // writes anything.
  void start(ConsoleCells& console);
  // Gives up the console before showing anything (modes put back should they
  // have been changed): hands over the teletype text not yet shown, and
  // does nothing more, not even at the end.
  std::vector<uint16_t> stepAside(ConsoleCells& console);

  void present(const ConsoleCells& console) override;
  void restore(const ConsoleCells& console) override;
  void takeOverScreen(ConsoleCells& console) override;
  // Asks with ESC [ 8 ; 25 ; 80 t and waits a moment for the terminal to grow.
  bool makeRoomForScreen(int& columns, int& rows) override;
  void suspend(const ConsoleCells& console) override;
  void resume(const ConsoleCells& console) override;
  bool seenBySysop() const override { return outputIsTerminal_; }
  void noticeWhileSuspended(const std::string& text) override;

  bool outputIsTerminal() const { return outputIsTerminal_; }

  // Puts the terminal's modes back.
  void restoreModes();
  // The safety net for an exit that bypassed restore().
  void restoreAtExit();

 private:
  void takeTerminal();
  void flushTeletype();
  void write(const std::string& bytes);
  bool readSize(int& columns, int& rows) const;
  void waitForResize(int& columns, int& rows) const;

  int outputFd_;
  ConsoleCells* console_ = nullptr;
  int modesFd_ = -1;  // the terminal whose modes are changed
  bool outputIsTerminal_ = false;
  bool modesChanged_ = false;
  bool terminalTaken_ = false;
  bool takenOver_ = false;
  bool restored_ = false;
  bool outputFailed_ = false;
  bool suspended_ = false;      // another program has the terminal
  bool modesToResume_ = false;  // raw modes were on when it got it
  termios savedModes_{};
  std::vector<uint16_t> teletypeLog_;
  TeletypePrinter teletype_;
  ScreenPainter painter_;
  int columns_ = kScreenColumns, rows_ = kScreenRows;
};
