#include "bank/balance_limits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bank/time_bank_state.h"
#include "bank_fixture.h"
#include "door/session_writable.h"

namespace {
constexpr char kThreeLevels[] = "20\r\n10,30\r\n50,120\r\n";
}  // namespace

TEST(SecurityLimitLookup, FirstMatchingLevelLineWins) {
  struct Case {
    const char* file;
    int16_t level;
    int16_t maxBalance;
    bool matched;
  };
  const Case cases[] = {
      {kThreeLevels, 50, 120, true},
      {kThreeLevels, 11, 20, false},  // not listed: line 1
      {kThreeLevels, 10, 30, true},
      {"20\r\n10,30\r\n10,40\r\n", 10, 30, true},  // the first of two lines counts
      {"", 0, 0, false},                           // empty file: empty line 1 gives 0
      {"20", 7, 20, false},                        // no line end at all
      {"20\r\n5,600 \r\n", 5, 0, true},            // a blank after the digits reads as 0
      {"20\r\n  +7,  -5\r\n", 7, -5, true},        // leading blanks and signs
      {"20\r\n45\r\n", 0, 45, true},               // no comma: level 0, the whole line
      {"20\r\n\r\n30,5\r\n", 0, 0, true},          // an empty line is level 0, maximum 0
      {"20\r\nabc,50\r\n", 0, 50, true},           // a malformed level reads as 0
      {"20\r\n5,1,2\r\n", 5, 0, true},             // the maximum is all after the first comma
      {"20\r\n5,$10\r\n", 5, 0, true},             // decimal only
      {"x\r\n10,30\r\n", 3, 0, false},             // malformed default
      {"20\r\n-3,8\r\n", -3, 8, true},
      {"20\n10,30\n", 10, 30, true},             // LF lines, as Linux editors write them
      {"20\r10,30\n50,120\r\n", 50, 120, true},  // CR, LF and CR LF in one file
      {"20\r\n10,30\r\n\x1A"
       "3,99\r\n",
       3, 20, false},  // Ctrl-Z ends the file
  };
  for (const Case& c : cases) {
    SecurityLimit limit = securityLimitFor(c.file, c.level);
    EXPECT_EQ(limit.maxBalance, c.maxBalance) << c.file << " level " << c.level;
    EXPECT_EQ(limit.levelMatched, c.matched) << c.file << " level " << c.level;
  }
}

TEST(SecurityLimitLookup, NumbersBeyondSixteenBits) {
  struct Case {
    const char* file;
    int16_t level;
    int16_t maxBalance;
    bool matched;
  };
  const Case cases[] = {
      {"20\r\n10,99999\r\n", 10, 32767, true},  // a huge maximum is the most the bank holds
      {"20\r\n10,-99999\r\n", 10, -32768, true},
      {"70000\r\n", 1, 32767, false},
      {"20\r\n10,123456789012345678901\r\n", 10, 32767, true},
      {"20\r\n65546,50\r\n", 10, 50, true},  // levels compare in 16 bits, as drop files give them
      {"20\r\n65546,50\r\n", 0, 20, false},
      {"20\r\n99999999999,50\r\n", 0, 20, false},  // beyond 32 bits: no caller has that level
      {"20\r\n99999999999,50\r\n", 5, 20, false},
  };
  for (const Case& c : cases) {
    SecurityLimit limit = securityLimitFor(c.file, c.level);
    EXPECT_EQ(limit.maxBalance, c.maxBalance) << c.file << " level " << c.level;
    EXPECT_EQ(limit.levelMatched, c.matched) << c.file << " level " << c.level;
  }
}

// What a check of the set-up reports: each line as the lookup reads it, and
// whether the sysop wrote it as the file's form asks.
TEST(SecurityLevelLines, EachLineAsReadAndWhetherItIsWellFormed) {
  // "line level maximum", then "?" for a malformed line, "-" for one that names no level.
  auto describe = [](const SecurityLevelLine& line) {
    return std::to_string(line.lineNumber) + " " + std::to_string(line.level) + " " + std::to_string(line.maximum) +
           (line.wellFormed ? "" : " ?") + (line.namesLevel ? "" : " -");
  };
  const struct {
    const char* file;
    std::vector<std::string> lines;  // line 1 first
  } cases[] = {
      {kThreeLevels, {"1 0 20", "2 10 30", "3 50 120"}},
      {"20\n10,30\n", {"1 0 20", "2 10 30"}},  // LF lines are lines
      {"", {"1 0 0 ?"}},
      {"20 \r\n 7, -5\r\n", {"1 0 0 ?", "2 7 -5"}},
      {"20\r\n45\r\n\r\n5,600 \r\nabc,50\r\n", {"1 0 20", "2 0 45 ?", "3 0 0 ?", "4 5 0 ?", "5 0 50 ?"}},
      {"20\r\n10,99999\r\n65546,50\r\n99999999999,5\r\n", {"1 0 20", "2 10 32767 ?", "3 10 50 ?", "4 0 5 ? -"}},
  };
  for (const auto& c : cases) {
    SecurityLevels levels = readSecurityLevels(c.file);
    std::vector<std::string> lines = {describe(levels.defaultLine)};
    for (const SecurityLevelLine& line : levels.levelLines) lines.push_back(describe(line));
    EXPECT_EQ(lines, c.lines) << c.file;
  }
}

TEST(SecurityLimitLookup, DigitsOfTheMaximum) {
  EXPECT_EQ(decimalLength(20), 2);
  EXPECT_EQ(decimalLength(600), 3);
  EXPECT_EQ(decimalLength(0), 1);
  EXPECT_EQ(decimalLength(-5), 2);
  EXPECT_EQ(decimalLength(32767), 5);
  EXPECT_EQ(decimalLength(-32768), 6);
}

class BalanceLimits : public BankDoor {
 protected:
  int setLimits(const std::string& parameter2) {
    bank.call.parameters = {"door.cfg"};
    if (!parameter2.empty()) bank.call.parameters.push_back(parameter2);
    return exitCodeOn(setBalanceLimits);
  }

  std::string panelText(int row) const { return trimmedRow(row).substr(std::min<size_t>(45, trimmedRow(row).size())); }
};

TEST_F(BalanceLimits, ListedLevelRingsOnceAndSetsTheDigits) {
  writeFile("SECURITY.LVL", kThreeLevels);
  writableDoorSession.securityLevel = 50;
  bank.call = bankCallFromRecords();
  EXPECT_EQ(setLimits("security.lvl"), -1);
  EXPECT_EQ(bank.maxBalance, 120);
  EXPECT_EQ(bank.maxDigits, 3);
  EXPECT_EQ(bells(), 1u);

  writableDoorSession.securityLevel = 11;
  bank.call = bankCallFromRecords();
  EXPECT_EQ(setLimits("SECURITY.LVL"), -1);
  EXPECT_EQ(bank.maxBalance, 20);
  EXPECT_EQ(bank.maxDigits, 2);
  EXPECT_EQ(bells(), 1u);
}

// The file is read through the run's file system: a read that fails there
// is the run-time error of a file that cannot be read, with no limit taken.
TEST_F(BalanceLimits, AReadErrorOfTheFileThroughTheRunsFileSystemEndsTheProgram) {
  writeFile("SECURITY.LVL", kThreeLevels);
  FailingFileSystem failing;
  failing.fail(FileCall::readAt, 1, EIO);
  bank = TimeBankState(failing);
  bank.call = bankCallFromRecords();
  EXPECT_EQ(setLimits("SECURITY.LVL"), 100);
  EXPECT_EQ(bank.maxBalance, kDefaultMaxBalance);
}

TEST_F(BalanceLimits, EmptyFileAllowsNoDeposit) {
  writeFile("EMPTY.LVL", "");
  EXPECT_EQ(setLimits("EMPTY.LVL"), -1);
  EXPECT_EQ(bank.maxBalance, 0);
  EXPECT_EQ(bank.maxDigits, 1);
}

TEST_F(BalanceLimits, MissingFileShowsTheErrorScreenAndKeepsTwenty) {
  // A local logon's "/L", an IRQ number, no parameter at all: no such file.
  for (const char* parameter : {"/L", "5", ""}) {
    services().console = ConsoleCells{};
    services().console.setWindow(1, 1, kScreenColumns, 23);
    bank.maxBalance = kDefaultMaxBalance;
    keyboard.type("x ");
    keyboard.type({13});
    EXPECT_EQ(setLimits(parameter), -1) << parameter;
    EXPECT_EQ(keyboard.pending(), 0u);
    EXPECT_EQ(bank.maxBalance, 20);
    EXPECT_EQ(bank.maxDigits, 2);
    EXPECT_EQ(bells(), 3u) << "other keys are ignored without a bell";
    EXPECT_EQ(panelText(5), "ERROR: Can not find the");
    EXPECT_EQ(panelText(6), "Security Level data file.");
    EXPECT_EQ(panelText(7), "Now defaulting to the 20");
    EXPECT_EQ(panelText(8), "Minutes Maximum Account");
    EXPECT_EQ(panelText(9), "Balance size. please tell");
    EXPECT_EQ(panelText(10), "the sysop of this problem.");
    EXPECT_EQ(panelText(11), "So He/She can correct it.");
    EXPECT_EQ(panelText(13), "Press [ENTER] to continue.");
    EXPECT_EQ(services().console.cell(46, 5).attribute, 0x0C);
    EXPECT_EQ(services().console.cell(53, 5).attribute, 0x0E);
    EXPECT_EQ(services().console.cell(46, 13).attribute, 0x0A);
  }
}

TEST_F(BalanceLimits, ErrorScreenInRipModeClearsAndStartsAtColumnThree) {
  bank.ripMode = true;
  services().console.writeText("old text");
  keyboard.type({13});
  EXPECT_EQ(setLimits("NOFILE"), -1);
  EXPECT_EQ(trimmedRow(1), "");
  EXPECT_EQ(trimmedRow(2), "  ERROR: Can not find the");
  EXPECT_EQ(trimmedRow(10), "  Press [ENTER] to continue.");
}

TEST_F(BalanceLimits, ADirectoryInPlaceOfTheFileIsTreatedAsMissing) {
  std::filesystem::create_directory(directory_ / "LEVELS");
  keyboard.type({13});
  EXPECT_EQ(setLimits("LEVELS"), -1);
  EXPECT_EQ(bank.maxBalance, 20);
  EXPECT_EQ(bells(), 3u);
}
