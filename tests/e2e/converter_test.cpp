// End-to-end: vaultconv on a real terminal, turning an old VAULT.DAT into a
// new ZORERAZE.DAT in its current directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "support/bank_files.h"
#include "support/door_test.h"
#include "support/fake_time.h"

namespace e2e {
namespace {

constexpr uint8_t kWhite = 0x0F;
// In a text attribute bit 7 blinks, bits 4 to 6 are the background and the low four bits the
// colour: 0x8E is blinking, black behind, 14 for yellow.
constexpr uint8_t kBlinkingYellow = 0x8E;

// One 262-byte record of the old file: counted name, 16-bit balance, 4 bytes unused.
std::string oldRecord(const std::string& name, int16_t balance) {
  // 1 count byte, 255 for the name, 2 for the balance and 4 unused make 262. The filler is not
  // zero, so a converter that read past the count would show it in the name.
  std::string bytes(262, '\x55');
  bytes[0] = static_cast<char>(name.size());
  bytes.replace(1, name.size(), name);
  // Low byte first: 300 is 0x012C and gives 2C 01, -5 is 0xFFFB and gives FB FF.
  bytes[256] = static_cast<char>(balance & 0xFF);
  bytes[257] = static_cast<char>((balance >> 8) & 0xFF);
  return bytes;
}

// The progress row: the name in a field of 31 columns, then the count.
std::string progressRow(const std::string& name, int done, int total) {
  // The name must not exceed 31 bytes, since 31 - name.size() is unsigned and would wrap. "Jo"
  // gets 29 blanks, then "3 of 3".
  return "Converting User : " + name + std::string(31 - name.size(), ' ') + std::to_string(done) + " of " +
         std::to_string(total);
}

class ConverterEndToEnd : public DoorTest {
 protected:
  DoorProcess& convert(DoorOptions options = {}, std::vector<std::string> arguments = {}) {
    options.binary = VAULTCONV_BINARY;
    return start(std::move(arguments), std::move(options));
  }

  // The converter up to its question, then the typed answer.
  DoorProcess& convertFrom(const std::string& typed) {
    // The keys go in once the question is on the screen. An empty answer still sends Enter and
    // means the current directory.
    DoorProcess& run = convert();
    EXPECT_TRUE(run.waitForText("Enter old Kelvaro Path : "));
    run.type(typed + std::string(keys::enter));
    return run;
  }

  // The scratch folder's path with symbolic links resolved, in the form getcwd gives. The string
  // from realpath is allocated with malloc and must be freed; on failure it is null, the plain
  // path is used and free does nothing.
  std::string currentDirectory() const {
    char* real = realpath(work.path().c_str(), nullptr);
    std::string path = real ? real : work.path();
    free(real);
    return path;
  }
};

TEST_F(ConverterEndToEnd, ConvertsTheAccountsOfATypedDirectory) {
  work.makeDirectory("old");
  // 40 letters test the cut to the new file's 30; -5 and 300 test a negative balance and one that
  // needs both bytes.
  work.write("old/VAULT.DAT", oldRecord("Sam Spade", 12) + oldRecord(std::string(40, 'L'), -5) + oldRecord("Jo", 300));
  DoorProcess& run = convertFrom("old");
  ASSERT_TRUE(run.waitForExit());
  EXPECT_EQ(run.exitCode(), 0);

  EXPECT_EQ(work.read("ZORERAZE.DAT"), accountRecord("Sam Spade", 0, 12) + accountRecord(std::string(30, 'L'), 1, -5) +
                                           accountRecord("Jo", 2, 300));
  EXPECT_EQ(work.read("old/VAULT.DAT").size(), 3u * 262u);  // the old file is only read

  EXPECT_EQ(run.screen().textAt(1, 1, 16), "   ██  ██ ▄████▄") << run.describe();
  EXPECT_EQ(run.row(7), std::string(19, ' ') + "Version 3.0 to " KELVARO_VERSION " ZoreRaze Converter");
  EXPECT_EQ(run.row(9), "Enter path to the old zedavovez datafile that you wish to convert,");
  EXPECT_EQ(run.row(13), "The Current path is : " + currentDirectory());
  EXPECT_EQ(run.row(15), "Enter old Kelvaro Path : old");
  EXPECT_EQ(run.screen().attribute(26, 15), kWhite);
  EXPECT_EQ(run.row(17), progressRow("Jo", 3, 3));
  EXPECT_EQ(run.row(18), "** Conversion Completed **");
  EXPECT_EQ(run.screen().attribute(1, 18), kBlinkingYellow);
  EXPECT_EQ(run.screen().cursorRow(), 20);
  EXPECT_TRUE(echoAndCanonical(run.terminalModes()));
  EXPECT_TRUE(run.screen().unknownSequences().empty()) << run.screen().unknownSequences()[0];
}

TEST_F(ConverterEndToEnd, EveryRunKeepsTheAccountFileItReplaces) {
  work.write("VAULT.DAT", oldRecord("Ann", 7));
  DoorProcess& first = convertFrom("");
  ASSERT_TRUE(first.waitForExit());
  // The door has added an account since.
  std::string live = accountRecord("Ann", 0, 7) + accountRecord("Bob", 1, 20);
  work.write("ZORERAZE.DAT", live);

  DoorProcess& second = convertFrom("");
  ASSERT_TRUE(second.waitForExit());
  EXPECT_EQ(second.exitCode(), 0);
  // A conversion starts afresh from VAULT.DAT and merges nothing: Bob is absent here and lives on
  // in the backup.
  EXPECT_EQ(work.read("ZORERAZE.DAT"), accountRecord("Ann", 0, 7));
  EXPECT_EQ(work.read("ZORERAZE.BAK"), live);
  EXPECT_EQ(second.row(18), "The accounts already in ZORERAZE.DAT are kept in ZORERAZE.BAK.") << second.describe();
  EXPECT_EQ(second.row(19), "** Conversion Completed **");

  // A third run, from a script: the folder on the command line, no question.
  work.makeDirectory("old");
  work.write("old/VAULT.DAT", oldRecord("Cy", 3));
  DoorProcess& third = convert({}, {work.path("old")});
  ASSERT_TRUE(third.waitForExit());
  EXPECT_EQ(third.exitCode(), 0);
  EXPECT_EQ(work.read("ZORERAZE.DAT"), accountRecord("Cy", 0, 3));
  // ZORERAZE.BAK is taken, so the next backup goes to .BA1. It holds what the second run produced,
  // and the older backup must stay as it was.
  EXPECT_EQ(work.read("ZORERAZE.BA1"), accountRecord("Ann", 0, 7));
  EXPECT_EQ(work.read("ZORERAZE.BAK"), live);
  EXPECT_EQ(third.row(15), "Enter old Kelvaro Path : " + work.path("old")) << third.describe();
  EXPECT_EQ(third.row(18), "The accounts already in ZORERAZE.DAT are kept in ZORERAZE.BA1.");
  EXPECT_FALSE(work.exists("ZORERAZE.NEW"));
}

// Killed at a random moment, the run leaves either the account file it found
// or the whole new one with the old one kept beside it; never a part of one.
TEST_F(ConverterEndToEnd, KilledRunLeavesAWholeAccountFile) {
  constexpr int kAccounts = 2000;
  std::string old;
  std::string converted;
  for (int k = 0; k < kAccounts; ++k) {
    old += oldRecord("Caller " + std::to_string(k), static_cast<int16_t>(k));
    converted += accountRecord("Caller " + std::to_string(k), k, k);
  }
  work.write("VAULT.DAT", old);
  const std::string live = accountRecord("Live", 0, 77);
  // The run's 2 s of pauses, ten times as fast under libfaketime; the kill
  // comes at any moment from the first name shown to a while after the end.
  DoorOptions options;
  // Longer than the 2 s of pauses, so a kill can also fall after the end; at ten times the speed
  // the pauses take 200 ms and 400 is enough.
  int killWithinMs = 3000;
  if (std::string library = fakeTimeLibrary(); !library.empty()) {
    options.environment = {"LD_PRELOAD=" + library, "FAKETIME=+0 x10"};
    killWithinMs = 400;
  }
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 4; ++round) {
    work.write("ZORERAZE.DAT", live);
    // A backup from the round before would send this round's to ZORERAZE.BA1, and the check by
    // name would fail.
    std::remove(work.path("ZORERAZE.BAK").c_str());
    DoorProcess& run = convert(options, {"."});
    ASSERT_TRUE(run.waitForText("of 2000"));
    run.settle(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, killWithinMs)(random)));
    run.sendSignal(SIGKILL);
    ASSERT_TRUE(run.waitForExit());
    // Both conditions are needed: a kill may also land after the new file is in place, and then
    // the branch below applies, as it does for a run that ended before the signal. While the old
    // file still stands, no backup may be there.
    if (run.killedBySignal() == SIGKILL && work.read("ZORERAZE.DAT") == live) {
      EXPECT_FALSE(work.exists("ZORERAZE.BAK")) << "round " << round;
    } else {
      EXPECT_EQ(work.read("ZORERAZE.DAT"), converted) << "round " << round;
      EXPECT_EQ(work.read("ZORERAZE.BAK"), live) << "round " << round;
    }
  }
  // What a killed run left unfinished is no obstacle to the next.
  work.write("ZORERAZE.NEW", "left over");
  DoorProcess& last = convert(options, {"."});
  ASSERT_TRUE(last.waitForExit());
  EXPECT_EQ(last.exitCode(), 0);
  EXPECT_EQ(work.read("ZORERAZE.DAT"), converted);
  EXPECT_FALSE(work.exists("ZORERAZE.NEW"));
}

// Two runs at once: one converts, the other is refused at its start and
// touches nothing. The account file is the old one or the whole new one at
// every moment, never a part of either.
TEST_F(ConverterEndToEnd, OfTwoRunsAtOnceOneConvertsAndTheOtherIsRefused) {
  constexpr int kAccounts = 20000;
  std::string old;
  std::string converted;
  for (int k = 0; k < kAccounts; ++k) {
    old += oldRecord("Caller " + std::to_string(k), static_cast<int16_t>(k));
    converted += accountRecord("Caller " + std::to_string(k), k, k);
  }
  work.write("VAULT.DAT", old);
  const std::string live = accountRecord("Live", 0, 77) + accountRecord("Also", 1, 5);
  const std::string refusal = "Another vaultconv run is converting in this folder (it holds ZORERAZE.NEW).";
  for (bool together : {true, false}) {
    SCOPED_TRACE(together ? "started together" : "the second while the first converts");
    work.write("ZORERAZE.DAT", live);
    std::remove(work.path("ZORERAZE.BAK").c_str());
    DoorProcess& first = convert({}, {"."});
    if (!together) {
      // Once a count is shown the first run holds ZORERAZE.NEW, which settles that the second is
      // the one refused.
      ASSERT_TRUE(first.waitForText("of 20000"));
    }
    // The second with its console on a pipe, so that standard error is seen apart.
    DoorProcess& second = convert({.plainStdout = true}, {"."});
    // The size tells which file is in place: 2 live records of 39 bytes make 78, the 20000
    // converted ones 780000. A value other than these two would be a file seen half written.
    std::set<uintmax_t> sizes;
    while (first.running() || second.running()) {
      std::error_code error;
      uintmax_t size = std::filesystem::file_size(work.path("ZORERAZE.DAT"), error);
      if (!error) sizes.insert(size);
      first.settle(std::chrono::milliseconds(2));
      second.settle(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(first.waitForExit());
    ASSERT_TRUE(second.waitForExit());
    for (uintmax_t size : sizes) EXPECT_TRUE(size == live.size() || size == converted.size()) << size << " bytes";
    EXPECT_EQ(work.read("ZORERAZE.DAT"), converted);
    EXPECT_EQ(work.read("ZORERAZE.BAK"), live);
    EXPECT_FALSE(work.exists("ZORERAZE.BA1"));
    EXPECT_FALSE(work.exists("ZORERAZE.NEW"));
    // One 0 and one 1: started together, either run may be the one refused, so the branches below
    // ask which.
    ASSERT_EQ(first.exitCode() + second.exitCode(), 1) << first.describe() << second.describe();
    if (first.exitCode() == 1) {
      EXPECT_NE(first.screen().text().find(refusal), std::string::npos) << first.describe();
    } else {
      EXPECT_NE(second.plainOutput().find(refusal), std::string::npos) << second.plainOutput();
      EXPECT_NE(second.terminalOutput().find("vaultconv: another run is converting in this folder"), std::string::npos)
          << second.terminalOutput();
      EXPECT_EQ(first.row(18), "The accounts already in ZORERAZE.DAT are kept in ZORERAZE.BAK.") << first.describe();
    }
    if (!together) {
      EXPECT_EQ(second.exitCode(), 1);
    }
  }
}

// The first argument alone would convert, as VAULT.DAT is there; the extra one must stop the run
// before it writes.
TEST_F(ConverterEndToEnd, MoreThanOneArgumentIsAUsageError) {
  work.write("VAULT.DAT", oldRecord("Ann", 7));
  DoorProcess& run = convert({}, {".", "extra"});
  ASSERT_TRUE(run.waitForExit());
  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_EQ(run.row(1), "Usage: vaultconv [directory of VAULT.DAT]") << run.describe();
  EXPECT_FALSE(work.exists("ZORERAZE.DAT"));
}

TEST_F(ConverterEndToEnd, HelpAndVersionAnswerAndTouchNothing) {
  const struct {
    const char* word;
    std::string shown;
  } cases[] = {
      {"--help", "Usage: vaultconv [directory of VAULT.DAT]"}, {"-h", "Usage: vaultconv [directory of VAULT.DAT]"},
      {"-?", "Usage: vaultconv [directory of VAULT.DAT]"},    {"--version", "vaultconv " KELVARO_VERSION},
      {"-V", "vaultconv " KELVARO_VERSION},
  };
  for (const auto& c : cases) {
    DoorProcess& run = convert({}, {c.word});
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exitCode(), 0) << c.word;
    EXPECT_EQ(run.row(1), c.shown) << c.word;
  }
  EXPECT_FALSE(work.exists("ZORERAZE.DAT"));
}

// The upgrade's move of accounts kept under real names to the logins, one
// journaled, logged step each; a name typed in UTF-8 is the account's CP437.
TEST_F(ConverterEndToEnd, RenameAndUnbindChangeOneAccountAndSaySo) {
  // 35 bytes: a count and 30 bytes of name (6 written, 25 zeros), then user number 12 in four
  // bytes, low byte first. The lengths are given because a plain C string would end at its first
  // zero.
  const std::string bound = std::string("\x05janie", 6) + std::string(25, '\0') + std::string("\x0C\0\0\0", 4);
  // 0x94 is o with diaeresis in CP437; the arguments and messages below hold the same letter in
  // UTF-8.
  work.write("ZORERAZE.DAT", accountRecord("J\x94ns Caller", 0, 25) + accountRecord("janie", 1, 0));
  work.write("ZORERAZE.UID", bound);
  // The steps run in order on the same files, and each expects what the one before left. 'janie'
  // exists, so the first rename is refused; the fourth step releases the binding, and the fifth,
  // the same command again, finds none.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string said;
    std::string accounts;  // after
  } steps[] = {
      {{"--rename", "J\u00f6ns Caller", "janie"},
       1,
       "vaultconv: an account 'janie' exists already: note its balance, delete it in the sysop's menu, rename, "
       "then add the balance to the renamed account",
       accountRecord("J\x94ns Caller", 0, 25) + accountRecord("janie", 1, 0)},
      {{"--rename", "Nobody", "jane"},
       1,
       "vaultconv: there is no account 'Nobody' (letter case counts)",
       accountRecord("J\x94ns Caller", 0, 25) + accountRecord("janie", 1, 0)},
      {{"--rename", "J\u00f6ns Caller", "jane"},
       0,
       "Renamed 'J\u00f6ns Caller' to 'jane'.",
       accountRecord("jane", 0, 25) + accountRecord("janie", 1, 0)},
      {{"--unbind", "janie"},
       0,
       "Unbound 'janie' from BBS user 12; the next caller of that name with a user number binds it.",
       accountRecord("jane", 0, 25) + accountRecord("janie", 1, 0)},
      {{"--unbind", "janie"},
       1,
       "vaultconv: 'janie' is bound to no BBS user",
       accountRecord("jane", 0, 25) + accountRecord("janie", 1, 0)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.arguments[0] + " " + step.arguments[1]);
    DoorProcess& run = convert({.plainStdout = true}, step.arguments);
    ASSERT_TRUE(run.waitForExit());
    EXPECT_EQ(run.exitCode(), step.exitCode);
    if (step.exitCode == 0) {
      EXPECT_EQ(run.plainOutput(), step.said + "\n");
    } else {
      // On standard error, the terminal's: its first row.
      EXPECT_EQ(run.plainOutput(), "");
      // A message longer than the 80 columns runs on to the next row, so its first 80 bytes are
      // compared; the refusals here are ASCII, one byte a column.
      EXPECT_EQ(run.row(1), step.said.substr(0, std::min<size_t>(step.said.size(), 80))) << run.describe();
    }
    EXPECT_EQ(work.read("ZORERAZE.DAT"), step.accounts);
  }
  // The record stays, name and all, with its number set to 0: 6 + 29 = 35 bytes as before.
  EXPECT_EQ(work.read("ZORERAZE.UID"), std::string("\x05janie", 6) + std::string(29, '\0'));
  const std::string log = work.read("KELVARO.LOG");
  EXPECT_NE(log.find("| J\u00f6ns Caller | renamed to jane | balance 25 -> 25 | minutes - | sysop\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("| janie | unbound from BBS user 12 | balance - | minutes - | sysop\n"), std::string::npos) << log;
}

TEST_F(ConverterEndToEnd, MissingOldFileShowsItsMessage) {
  DoorProcess& run = convertFrom("nowhere");
  ASSERT_TRUE(run.waitForExit());
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(run.row(17), "ERROR: The old zedavovez datafile was not found.") << run.describe();
  EXPECT_EQ(run.row(20), "       try again. The file is called: VAULT.DAT");
  EXPECT_EQ(run.screen().attribute(1, 17), kWhite);
  EXPECT_FALSE(work.exists("ZORERAZE.DAT"));
  EXPECT_TRUE(echoAndCanonical(run.terminalModes()));
}

TEST_F(ConverterEndToEnd, CutLastRecordEndsWithRuntimeError100) {
  // 262 + 200 bytes: one whole record and a part of the next. The total counts whole records, so
  // the progress reads 1 of 1, and that account is in the new file although the run ends with 100.
  work.write("VAULT.DAT", oldRecord("First", 1) + oldRecord("Cut", 2).substr(0, 200));
  DoorProcess& run = convertFrom("");
  ASSERT_TRUE(run.waitForExit());
  EXPECT_EQ(run.exitCode(), 100);
  EXPECT_EQ(work.read("ZORERAZE.DAT"), accountRecord("First", 0, 1));
  EXPECT_EQ(run.row(17), progressRow("First", 1, 1)) << run.describe();
  EXPECT_EQ(run.row(18), "VAULT.DAT is damaged: 200 bytes after the last whole account were left over.");
  EXPECT_EQ(run.row(19), "Runtime error 100 reading 'VAULT.DAT' (read error)");
  EXPECT_TRUE(echoAndCanonical(run.terminalModes()));
}

TEST_F(ConverterEndToEnd, RunsWithKeysAndOutputOnPipes) {
  work.write("VAULT.DAT", oldRecord("Ann", 7));
  DoorProcess& run = convert({.plainStdout = true, .keysFromPipe = true});
  // A bare line feed, as there is no terminal here to turn Enter into one; the empty line chooses
  // the current directory.
  run.type("\n");
  ASSERT_TRUE(run.waitForExit());
  EXPECT_EQ(run.exitCode(), 0);
  EXPECT_EQ(work.read("ZORERAZE.DAT"), accountRecord("Ann", 0, 7));
  // The last screen as plain text, no control sequences.
  const std::string& out = run.plainOutput();
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
  EXPECT_NE(out.find(progressRow("Ann", 1, 1) + "\n** Conversion Completed **\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace e2e
