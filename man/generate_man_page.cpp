// Writes a manual page from its template: @VERSION@ becomes the project's
// version, @OPTIONS@, @FILES@, @DROP_FILE_KINDS@ and @CALLER_LINES@ the
// entries of kelvaro's option, file, drop-file kind and caller's line tables (the ones --help shows, with the
// bank's hand-back kinds),
// @EXIT_CODES@ the exit-code table of the README, so the manual, --help and
// the README cannot disagree.
//   generate_man_page TEMPLATE README OUTPUT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bank/hand_back.h"
#include "door/command_line.h"

namespace {
bool readFile(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return true;
}

void replaceAll(std::string& text, const std::string& name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
}

std::string trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

// Markdown's `code` and **bold** as troff's bold; a minus as troff's.
std::string troffCell(const std::string& cell) {
  std::string out;
  bool bold = false;
  for (size_t i = 0; i < cell.size(); ++i) {
    char c = cell[i];
    if (c == '`') {
      out += bold ? "\\fR" : "\\fB";
      bold = !bold;
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
  }
  return out;
}

// The rows of the README's table between "<!-- exit codes -->" and the next
// empty line, as .TP entries.
bool exitCodesFromReadme(const std::string& readme, std::string& troff) {
  size_t start = readme.find("<!-- exit codes -->");
  if (start == std::string::npos) return false;
  std::istringstream lines(readme.substr(start));
  std::string line;
  std::getline(lines, line);
  int row = 0;
  while (std::getline(lines, line) && !line.empty() && line[0] == '|') {
    if (++row <= 2) continue;  // the heading and its rule
    std::istringstream cells(line.substr(1));
    std::string code, meaning;
    std::getline(cells, code, '|');
    std::getline(cells, meaning, '|');
    troff += ".TP\n.B " + troffCell(trimmed(code)) + "\n" + troffCell(trimmed(meaning)) + "\n";
  }
  return row > 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: generate_man_page TEMPLATE README OUTPUT\n";
    return 1;
  }
  std::string page, readme, exitCodes;
  if (!readFile(argv[1], page) || !readFile(argv[2], readme)) {
    std::cerr << "generate_man_page: cannot read " << argv[1] << " or " << argv[2] << "\n";
    return 1;
  }
  if (page.find("@EXIT_CODES@") != std::string::npos && !exitCodesFromReadme(readme, exitCodes)) {
    std::cerr << "generate_man_page: no exit-code table after <!-- exit codes --> in " << argv[2] << "\n";
    return 1;
  }
  replaceAll(page, "@VERSION@", KELVARO_VERSION);
  replaceAll(page, "@OPTIONS@", manualOptions(handBackKeywords()));
  replaceAll(page, "@FILES@", manualFiles(handBackKeywords()));
  replaceAll(page, "@DROP_FILE_KINDS@", manualDropFileKinds());
  replaceAll(page, "@CALLER_LINES@", manualCallerLines());
  replaceAll(page, "@EXIT_CODES@", exitCodes);
  std::ofstream out(argv[3], std::ios::binary);
  out << page;
  return out.good() ? 0 : 1;
}
