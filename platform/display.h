// Paints the console's cells where the sysop can see them.
#pragma once

#include "platform/console.h"

class Display {
 public:
  virtual ~Display() = default;
  // Brings the visible screen up to date with the console (and sounds new BELs).
  virtual void present(const Console& console) = 0;
  // Puts the terminal back the way it was found; the last screen stays.
  virtual void restore(const Console& console) = 0;
  // The door clears the whole screen and owns it from now on; text written
  // before this appeared teletype style where the terminal's cursor stood.
  virtual void takeOverScreen(Console&) {}
};

class NullDisplay : public Display {
 public:
  void present(const Console&) override {}
  void restore(const Console&) override {}
};
