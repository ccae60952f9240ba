// A kind is one row of its table to the end: every list of kinds a sysop
// reads (--help, the manual page, the README) is made from the tables or
// checked against them here, so a new row that a hand-written list lacks
// fails the test command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "account/account.h"
#include "account/account_journal.h"
#include "account/account_lock.h"
#include "account/account_log.h"
#include "bank/hand_back.h"
#include "door/caller_line_rules.h"
#include "door/command_line.h"
#include "door/drop_file_readers.h"

namespace {
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string readme() { return readText(KELVARO_SOURCE_DIR "/README.md"); }

// The README's section under `heading` ("## Drop files"), up to the next heading.
std::string readmeSection(const std::string& heading) {
  const std::string text = readme();
  const size_t start = text.find("\n" + heading + "\n");
  EXPECT_NE(start, std::string::npos) << heading;
  if (start == std::string::npos) return {};
  const size_t end = text.find("\n#", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The first `word` of each line of `section` that `item` matches.
std::vector<std::string> itemsOf(const std::string& section, const std::regex& item) {
  std::vector<std::string> found;
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, item)) found.push_back(match[1]);
  }
  return found;
}

std::vector<std::string> callerLineNames() {
  std::vector<std::string> names;
  for (const CallerLineRule& rule : callerLineRules()) names.push_back(rule.name);
  return names;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// What a row of each table is called where a text names it.
std::vector<std::string> dropFileNames() {
  std::vector<std::string> names;
  for (const DropFileKind& kind : dropFileKinds()) names.push_back(upper(kind.fileName));
  return names;
}

std::vector<std::string> handBackWords() {
  std::vector<std::string> words;
  for (const HandBackKeyword& kind : handBackKeywords()) words.push_back(kind.keyword);
  return words;
}

// A text's blocks: its paragraphs, and each row of a table or each troff
// request on its own, so a list that one block gives whole is found whole.
std::vector<std::string> blocks(const std::string& text) {
  std::vector<std::string> found(1);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const bool ownBlock = line.starts_with("|") || line.starts_with(".");
    if (line.empty() || ownBlock) found.emplace_back();
    found.back() += line + "\n";
    if (ownBlock) found.emplace_back();
  }
  return found;
}

// The names of `names` a block mentions; `pattern` makes a name a regex.
std::set<std::string> mentioned(const std::string& block, const std::vector<std::string>& names,
                                const std::string& pattern) {
  std::set<std::string> found;
  for (const std::string& name : names) {
    std::string escaped = std::regex_replace(name, std::regex(R"([.])"), R"(\.)");
    if (std::regex_search(block,
                          std::regex(std::regex_replace(pattern, std::regex("NAME"), escaped), std::regex::icase))) {
      found.insert(name);
    }
  }
  return found;
}

// Every block that names more than half of the kinds names them all
// (`allBut`: or all but that one, the default a list of the others leaves
// out); fewer is a word about those kinds, not a list of them.
void expectNoPartialList(const std::string& where, const std::string& text, const std::vector<std::string>& names,
                         const std::string& pattern, const std::string& allBut = {}) {
  const std::set<std::string> all(names.begin(), names.end());
  std::set<std::string> others = all;
  others.erase(allBut);
  for (const std::string& block : blocks(text)) {
    const std::set<std::string> found = mentioned(block, names, pattern);
    if (found.size() * 2 <= all.size() || found == all || (!allBut.empty() && found == others)) continue;
    ADD_FAILURE() << where << " lists " << found.size() << " of the " << names.size()
                  << " kinds by hand; name them all, or point at the list made from the table:\n"
                  << block;
  }
}

// The rows --help shows under `heading`, their first words.
std::vector<std::string> helpRows(const std::string& heading) {
  const std::string help = helpText(handBackKeywords());
  std::istringstream lines(help.substr(help.find("\r\n" + heading + "\r\n") + heading.size() + 4));
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line) && line.starts_with("  ");) {
    rows.push_back(line.substr(2, line.find("  ", 2) - 2));  // the name ends at the column's blanks
  }
  return rows;
}

std::string handBackForm(const HandBackKeyword& kind, const char* optional) {
  return kind.keyword + std::string(kind.path == HandBackPath::required   ? ":PATH"
                                    : kind.path == HandBackPath::optional ? optional
                                                                          : "");
}
}  // namespace

TEST(KindLists, HelpListsEveryRowOfEachTableOneALine) {
  std::vector<std::string> dropKinds, handBacks;
  for (const DropFileKind& kind : dropFileKinds()) dropKinds.push_back(kind.keyword);
  for (const HandBackKeyword& kind : handBackKeywords()) handBacks.push_back(handBackForm(kind, "[:PATH]"));
  EXPECT_EQ(helpRows("Caller's lines (the first that applies):"), callerLineNames());
  EXPECT_EQ(helpRows("Drop-file kinds (configuration line 1):"), dropKinds);
  EXPECT_EQ(helpRows("Hand-back kinds (--handback):"), handBacks);
  // Every file the door writes is among the files.
  const std::vector<std::string> files = helpRows("Files:");
  for (const char* file : {kAccountFileName, kAccountLockFileName, kAccountJournalFileName, kAccountReplacementFileName,
                           kAccountLogFileName}) {
    EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
  }
}

TEST(KindLists, TheManualPageListsEveryRowAndItsTemplateNone) {
  const std::string page = readText(KELVARO_MAN_PAGE);
  for (const DropFileKind& kind : dropFileKinds()) {
    EXPECT_NE(page.find(".TP\n.B " + std::string(kind.keyword) + "\n" + upper(kind.fileName) + "\n"), std::string::npos)
        << kind.keyword;
  }
  for (const HandBackKeyword& kind : handBackKeywords()) {
    EXPECT_NE(page.find(".TP\n.B " + handBackForm(kind, "[:PATH]") + "\n"), std::string::npos) << kind.keyword;
  }
  for (const CallerLineRule& rule : callerLineRules()) {
    EXPECT_NE(page.find(".TP\n.B " + std::regex_replace(rule.name, std::regex("-"), "\\-") + "\n"), std::string::npos)
        << rule.name;
  }
  const std::string pageTemplate = readText(KELVARO_SOURCE_DIR "/man/kelvaro.1.in");
  expectNoPartialList("man/kelvaro.1.in", pageTemplate, dropFileNames(), R"(\bNAME\b)");
  expectNoPartialList("man/kelvaro.1.in", pageTemplate, handBackWords(), R"(\bNAME\b)");
  for (const char* file : {kAccountFileName, kAccountLockFileName, kAccountJournalFileName, kAccountReplacementFileName,
                           kAccountLogFileName}) {
    EXPECT_NE(page.find(".B " + std::string(file) + "\n"), std::string::npos) << file;
  }
}

TEST(KindLists, TheReadmeHasARowOrParagraphForEachKindAndNoPartialList) {
  // "Drop files": a table row per kind, in the table's order.
  std::vector<std::string> rows;
  const std::regex dropRow(R"(^\| `([A-Z0-9]+)` \| ([A-Z0-9]+\.[A-Z]+))");
  std::istringstream dropLines(readmeSection("## Drop files"));
  for (std::string line; std::getline(dropLines, line);) {
    std::smatch row;
    if (std::regex_search(line, row, dropRow)) rows.push_back(row[1].str() + " " + row[2].str());
  }
  std::vector<std::string> expectedRows;
  for (const DropFileKind& kind : dropFileKinds()) expectedRows.push_back(kind.keyword + (" " + upper(kind.fileName)));
  EXPECT_EQ(rows, expectedRows);

  // "Handing the minutes back": a paragraph per kind, in the table's order.
  std::vector<std::string> paragraphs;
  const std::regex handBackItem(R"(^- `([a-z0-9]+(:PATH)?)`)");
  std::istringstream handBackLines(readmeSection("## Handing the minutes back"));
  for (std::string line; std::getline(handBackLines, line);) {
    std::smatch item;
    if (std::regex_search(line, item, handBackItem)) paragraphs.push_back(item[1]);
  }
  std::vector<std::string> expectedParagraphs;
  for (const HandBackKeyword& kind : handBackKeywords()) expectedParagraphs.push_back(handBackForm(kind, ""));
  EXPECT_EQ(paragraphs, expectedParagraphs);

  // "The caller's line and hang-ups": an item per way to the caller, in order.
  EXPECT_EQ(itemsOf(readmeSection("### The caller's line and hang-ups"), std::regex(R"(^\d+\. `([^`]+)`)")),
            callerLineNames());

  // "What the door writes, and where": every file the door writes.
  const std::string written = readmeSection("## What the door writes, and where");
  for (const char* file : {kAccountFileName, kAccountLockFileName, kAccountJournalFileName, kAccountReplacementFileName,
                           kAccountLogFileName}) {
    EXPECT_NE(written.find(std::string("- `") + file + "`"), std::string::npos) << file;
  }

  // Anywhere else, a list names every kind or points at these.
  const std::string text = readme();
  expectNoPartialList("README.md", text, dropFileNames(), R"(\bNAME\b)");
  expectNoPartialList("README.md", text, handBackWords(), R"(`(--handback )?NAME(:PATH)?`)",
                      handBackKeywords().front().keyword);
}
