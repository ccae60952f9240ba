// Paints the console's cells where the sysop can see them.
#pragma once

#include <string>

#include "platform/console_cells.h"

class Display {
 public:
  virtual ~Display() = default;
  // Brings the visible screen up to date with the console (and sounds new BELs).
  virtual void present(const ConsoleCells& console) = 0;
  // Puts the terminal back the way it was found; the last screen stays.
  virtual void restore(const ConsoleCells& console) = 0;
  // The door clears the whole screen and owns it from now on; text written
  // before this appeared teletype style where the terminal's cursor stood.
  virtual void takeOverScreen(ConsoleCells&) {}
  // Before the take-over: a terminal smaller than the 80x25 screen is asked
  // to grow. False when it stays smaller; columns and rows give its size.
  virtual bool makeRoomForScreen(int& columns, int& rows) {
    columns = kScreenColumns;
    rows = kScreenRows;
    return true;
  }
  // Hands the terminal to another program (the sysop's shell): the console
  // painted a last time, the cursor shown where it stands, the terminal's own
  // modes and colours back. Nothing is painted until resume().
  virtual void suspend(const ConsoleCells&) {}
  // Takes the terminal back; the next present() paints the whole screen.
  virtual void resume(const ConsoleCells&) {}
  // Whether a sysop can see it (a terminal, not a pipe or a file).
  virtual bool seenBySysop() const { return true; }
  // While suspended: a line of CP437 text for the sysop, written where the
  // other program's output stands.
  virtual void noticeWhileSuspended(const std::string&) {}
};

class NullDisplay : public Display {
 public:
  void present(const ConsoleCells&) override {}
  void restore(const ConsoleCells&) override {}
};
