// Screens kept as text under tests/golden/ (the format is described in
// tests/golden/README.md) and compared with what a scripted session shows.
// With KELVARO_GOLDEN_UPDATE=1 in the environment (tests/golden/update sets
// it) the comparison writes the screen it got instead.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/vt_screen.h"

namespace e2e {

// The screen as text rows, then its foreground and background maps, one hex
// digit of the PC attribute per cell.
std::string screenDump(const VtScreen& screen);

// A RIP caller's stream, one line per line end and per cursor placement or
// screen clear outside RIP commands, and each further command of a RIP line
// ("|c00") on a line of its own; control bytes written as \e, \r, \a, \b
// and \xNN, CP437 as UTF-8.
std::string ripStreamDump(std::string_view stream);

// What a RIP terminal puts into its text window: the stream without the RIP
// commands, from "!|" to the end of their line.
std::string ripTextWindowBytes(std::string_view stream);

// The screen as an ANSI picture in CP437, each row placed by a cursor move.
std::string ansiPicture(const VtScreen& screen);

// With KELVARO_GOLDEN_PICTURES naming a folder, writes the screen's picture
// there as <name>.ans with "/" turned into "-" (scripts/render-screens makes
// PNG images of them).
void savePicture(const std::string& name, const VtScreen& screen);

// Compares `dump` with tests/golden/<name>.txt; a difference is shown row by
// row together with the command that accepts the new screen.
::testing::AssertionResult matchesGoldenScreen(const std::string& name, const std::string& dump);

}  // namespace e2e
