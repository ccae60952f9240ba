// The output the benchmarks send: about one screen of ANSI art, a colour
// change every few characters and a cursor move on every row (some 4 KB).
#pragma once

#include <string>

inline std::string ansiPicture() {
  std::string picture = "\x1B[2J";
  for (int row = 1; row <= 23; ++row) {
    picture += "\x1B[" + std::to_string(row) + ";1H";
    for (int column = 0; column < 79; column += 8) {
      picture += "\x1B[0;1;3" + std::to_string(row % 8) + ";4" + std::to_string(column % 8) + "m";
      picture += "\xDC\xDC\xDF\xDF\xB0\xB1\xB2\xDB";
    }
  }
  return picture;
}
