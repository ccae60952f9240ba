/*
 * Turns what a caller sees into text that can be stored and compared. screenDump() writes a screen
 * as grids of characters and colours, and ripStreamDump() breaks a raw stream into lines.
 * matchesGoldenScreen() compares such a dump byte for byte with the stored file and on a mismatch
 * shows just the lines that differ; with the update variable set it writes the file instead and
 * reports success. ansiPicture() plays no part in the comparison: savePicture() stores it when the
 * environment names a folder.
 */
#include "support/golden_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/cp437.h"

namespace e2e {

namespace {
constexpr char kEscape = '\x1B';
constexpr char kUpdateVariable[] = "KELVARO_GOLDEN_UPDATE";
constexpr char kUpdateCommand[] = "tests/golden/update";
constexpr char kPicturesVariable[] = "KELVARO_GOLDEN_PICTURES";

std::string rowLabel(int row) {
  char label[16];
  std::snprintf(label, sizeof label, "%2d|", row);
  return label;
}

// The mask keeps the low four bits: for attribute 0x1E the foreground grid shows E, and the
// background grid, which shifts the value first, shows 1.
char hexDigit(int value) { return "0123456789ABCDEF"[value & 0x0F]; }

// One byte of the stream as it is shown in a dump.
void appendShown(std::string& out, uint8_t byte) {
  switch (byte) {
    case 0x1B:
      out += "\\e";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
  }
  if (byte < 0x20 || byte == 0x7F) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    out += code;
  } else if (byte >= 0x80) {
    appendCp437AsUtf8(out, byte);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

// The length of the CSI sequence at `at` (ESC [ ... final), or 0.
size_t csiLength(std::string_view stream, size_t at) {
  // For ESC [ 2 J the loop passes the 2, stops at the J at offset 3 and returns 4. A byte that
  // cannot stand in a sequence, or a stream that ends too soon, gives 0, and the bytes are then
  // shown singly.
  if (at + 1 >= stream.size() || stream[at] != kEscape || stream[at + 1] != '[') return 0;
  for (size_t i = at + 2; i < stream.size(); ++i) {
    auto byte = static_cast<unsigned char>(stream[i]);
    if (byte >= 0x40 && byte <= 0x7E) return i - at + 1;
    if (byte < 0x20 || byte > 0x3F) return 0;
  }
  return 0;
}

bool startsRip(std::string_view stream, size_t at) {
  return at + 1 < stream.size() && stream[at] == '!' && stream[at + 1] == '|';
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Section names start a line with a letter; rows and stream lines do not.
bool isSectionName(const std::string& line) {
  return !line.empty() && ((line[0] >= 'a' && line[0] <= 'z') || (line[0] >= 'A' && line[0] <= 'Z'));
}

// The lines that differ, as "- stored" and "+ now" under the name of their
// section, by a longest common subsequence of the lines.
std::string lineDifference(const std::vector<std::string>& stored, const std::vector<std::string>& now) {
  const size_t n = stored.size(), m = now.size();
  // common[i][j] is the length of the longest common subsequence of stored from i on and now from
  // j on. It is filled from the end because each cell needs those after it; the extra row and
  // column stay 0 for an empty rest.
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      common[i][j] = stored[i] == now[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string out;
  std::string section, shownSection;
  auto note = [&](char sign, const std::string& line) {
    // The heading is held back until a line under it differs, so unchanged sections leave no
    // trace.
    if (section != shownSection) {
      out += "  " + section + "\n";
      shownSection = section;
    }
    out += std::string("  ") + sign + " " + line + "\n";
  };
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && stored[i] == now[j]) {
      if (isSectionName(stored[i])) section = stored[i];
      ++i, ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      // On a tie the stored line goes first: from the lines text, a, b to text, a, c the result is
      // "- b" and then "+ c" under text.
      if (isSectionName(stored[i])) section = stored[i];
      note('-', stored[i++]);
    } else {
      if (isSectionName(now[j])) section = now[j];
      note('+', now[j++]);
    }
  }
  return out;
}

bool updating() {
  const char* value = std::getenv(kUpdateVariable);
  // Unset, empty and "0" all mean off.
  return value && *value && std::string_view(value) != "0";
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

std::string screenDump(const VtScreen& screen) {
  std::ostringstream out;
  out << "screen " << screen.columns() << "x" << screen.rows() << ", cursor at column " << screen.cursorColumn()
      << " row " << screen.cursorRow() << (screen.cursorVisible() ? ", shown" : ", hidden") << "\n";
  out << "text\n";
  for (int row = 1; row <= screen.rows(); ++row) out << rowLabel(row) << screen.rowText(row) << "\n";
  out << "foreground\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    out << rowLabel(row);
    for (int column = 1; column <= screen.columns(); ++column) out << hexDigit(screen.attribute(column, row));
    out << "\n";
  }
  out << "background\n";
  for (int row = 1; row <= screen.rows(); ++row) {
    out << rowLabel(row);
    for (int column = 1; column <= screen.columns(); ++column) out << hexDigit(screen.attribute(column, row) >> 4);
    out << "\n";
  }
  return out.str();
}

std::string ripStreamDump(std::string_view stream) {
  std::string out;
  std::string line;
  auto endLine = [&] {
    if (!line.empty()) out += "  " + line + "\n";
    line.clear();
  };
  bool inRip = false;
  for (size_t i = 0; i < stream.size(); ++i) {
    char byte = stream[i];
    if (byte == '\n') {
      endLine();
      // A plain newline ends RIP mode; an escaped one is taken below together with its backslash
      // and leaves the mode on.
      inRip = false;
      continue;
    }
    if (startsRip(stream, i)) {
      inRip = true;
      line += "!|";
      ++i;
      continue;
    }
    if (inRip && byte == '\\' && i + 1 < stream.size()) {
      // An escaped character (a "|" in a text) or a line continuation.
      line.push_back(byte);
      appendShown(line, static_cast<uint8_t>(stream[++i]));
      continue;
    } else if (inRip && byte == '|') {
      // The bar is not used up here: it goes on to appendShown() and opens the next line, so
      // "!|c02|L00" gives two lines.
      endLine();
    } else if (size_t length = csiLength(stream, i)) {
      char final = stream[i + length - 1];
      // A new line for each cursor placement and screen clear.
      if (!inRip && (final == 'H' || final == 'f' || final == 'J')) endLine();
      for (size_t k = 0; k < length; ++k) appendShown(line, static_cast<uint8_t>(stream[i + k]));
      // One less than the length, because the for loop adds the last step.
      i += length - 1;
      continue;
    }
    appendShown(line, static_cast<uint8_t>(byte));
  }
  endLine();
  return out;
}

std::string ripTextWindowBytes(std::string_view stream) {
  // The inner loop steps over a backslash and the byte after it, so an escaped newline does not
  // end the RIP line. It stops on the plain newline, which the outer ++i then drops as well.
  std::string text;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (!startsRip(stream, i)) {
      text.push_back(stream[i]);
      continue;
    }
    // To the end of the line, continuations included.
    while (i < stream.size() && stream[i] != '\n') {
      if (stream[i] == '\\') ++i;
      ++i;
    }
  }
  return text;
}

std::string ansiPicture(const VtScreen& screen) {
  // ANSI colour number of each PC colour number.
  static constexpr char kAnsiColour[] = "04261537";
  std::string out;
  for (int row = 1; row <= screen.rows(); ++row) {
    int last = screen.columns();
    // Blanks on black at the end need no cells, and a last column written
    // would wrap the picture onto a row of its own.
    while (last > 0 && screen.cell(last, row).character == U' ' && (screen.attribute(last, row) & 0x70) == 0) --last;
    if (row == screen.rows()) last = std::max(last, 1);  // the picture keeps the screen's height
    out += "\x1B[" + std::to_string(row) + ";1H";
    // No attribute equals -1, so the first cell written in a row sets its colours.
    int attribute = -1;
    for (int column = 1; column <= last; ++column) {
      ScreenCell cell = screen.cell(column, row);
      if (cell.attribute != attribute) {
        // Each change starts from a reset, since bold and blink are only ever added. Attribute
        // 0x1E becomes ESC[0;1;33;44m: bit 3 gives the 1, colour 6 maps to 3 and background 1 maps
        // to 4.
        attribute = cell.attribute;
        out += std::string("\x1B[0;") + ((attribute & 0x08) ? "1;" : "") + ((attribute & 0x80) ? "5;" : "") + "3" +
               kAnsiColour[attribute & 7] + ";4" + kAnsiColour[(attribute >> 4) & 7] + "m";
      }
      int byte = unicodeToCp437(cell.character);
      // A code below 0x20 could act as a control in the terminal, so its cell gets a question
      // mark.
      out.push_back(byte < 0x20 ? '?' : static_cast<char>(byte));
    }
  }
  return out + "\x1B[0m";
}

void savePicture(const std::string& name, const VtScreen& screen) {
  const char* folder = std::getenv(kPicturesVariable);
  if (!folder || !*folder) return;
  std::string file = name;
  // A slash would name a subfolder: "menu/main" is saved as "menu-main.ans".
  std::replace(file.begin(), file.end(), '/', '-');
  std::ofstream(std::filesystem::path(folder) / (file + ".ans"), std::ios::binary) << ansiPicture(screen);
}

::testing::AssertionResult matchesGoldenScreen(const std::string& name, const std::string& dump) {
  const std::string relative = "tests/golden/" + name + ".txt";
  const std::filesystem::path path = std::filesystem::path(KELVARO_SOURCE_DIR) / relative;
  const bool stored = std::filesystem::exists(path);
  const std::string before = stored ? readFile(path) : std::string();
  if (updating()) {
    // A file that already matches is not written, so its modification time stays as it was.
    if (before != dump) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << dump;
    }
    return ::testing::AssertionSuccess();
  }
  if (before == dump) return ::testing::AssertionSuccess();

  std::ostringstream message;
  if (!stored) {
    message << "no stored screen " << relative << "; the screen now:\n" << dump;
  } else {
    message << "the screen differs from " << relative << " (- stored, + now):\n"
            << lineDifference(linesOf(before), linesOf(dump));
  }
  message << "If the new screen is intended, run " << kUpdateCommand
          << " (it rewrites the stored screens and shows what changed) and commit tests/golden/.";
  return ::testing::AssertionFailure() << message.str();
}

}  // namespace e2e
