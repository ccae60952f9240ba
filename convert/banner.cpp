/*
 * Turns a picture drawn in readable ASCII into rows of CP437 block characters. The rows are
 * translated once, on the first request, and every caller then shares the same read-only array.
 */
#include "convert/banner.h"

namespace {
constexpr char kFullBlock = '\xDB';
constexpr char kLowerHalf = '\xDC';
constexpr char kLeftHalf = '\xDD';
constexpr char kRightHalf = '\xDE';

// Drawn in ASCII so the letters can be read here: '#' full block, '_' lower
// half, '[' left half, ']' right half.
constexpr const char* kPicture[5] = {
    "   ##  ## _####_ ##  ## ##     ###### _##### _####_ ##_ ## ##  ##   ",
    "   ##  ## ##  ## ##  ## ##       ##   ##     ##  ## ###_## ##  ##   ",
    "   ##  ## ###### ##  ## ##       ##   ##     ##  ## ##]### ##  ##   ",
    "   ]#__#[ ##  ## ##  ## ##       ##   ##     ##  ## ## ]## ]#__#[   ",
    "     ##   ##  ## ]####[ ######   ##   ]##### ]####[ ##  ##   ##     ",
};

std::string blockLine(const char* picture) {
  std::string line;
  for (const char* p = picture; *p; ++p) {
    switch (*p) {
      case '#':
        line += kFullBlock;
        break;
      case '_':
        line += kLowerHalf;
        break;
      case '[':
        line += kLeftHalf;
        break;
      case ']':
        line += kRightHalf;
        break;
      // Blanks and any unlisted character become a space, so each picture character yields exactly
      // one byte and a row keeps its drawn width.
      default:
        line += ' ';
    }
  }
  return line;
}
}  // namespace

const std::array<std::string, 5>& bannerLines() {
  // A function-local static lives until the program exits, so the returned reference stays good
  // after the call.
  static const std::array<std::string, 5> lines = {blockLine(kPicture[0]), blockLine(kPicture[1]),
                                                   blockLine(kPicture[2]), blockLine(kPicture[3]),
                                                   blockLine(kPicture[4])};
  return lines;
}
