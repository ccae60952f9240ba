// End-to-end: the ready files of examples/ as a sysop installs them. For each
// BBS package the drop file is laid out as that package writes it, the
// caller is handed over as that package does (standard I/O, an inherited
// socket, the serial port) and the door is started with the command line,
// script or menu entry exactly as the example gives it, with the package's
// own tokens filled in. Where the BBS takes the minutes back in its own user
// file, the file is laid out as the BBS writes it, and after a deposit only
// the hand-back's field of the caller's record may have changed. A package is
// one row of kPackages.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/amount_typing.h"
#include "support/bank_files.h"
#include "support/caller_end.h"
#include "support/caller_modem.h"
#include "support/door_test.h"
#include "tests/support/bbs_user_records.h"

namespace e2e {
namespace {

std::string sourceFile(const std::string& name) {
  std::ifstream in(std::string(KELVARO_SOURCE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// DOOR32.SYS lines 1-11, CR LF unless the package ends them otherwise.
std::string door32Sys(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text.append(line).append(lineEnd);
  return text;
}

// The caller's account name: a DOOR32.SYS's login, line 7; a classic drop
// file's name.
std::string accountNameIn(const std::string& dropFileText, const std::string& dropFile) {
  std::string lower = dropFile;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("door32.sys") == std::string::npos) return "Jane Caller";
  size_t start = 0;
  for (int line = 1; line < 7; ++line) start = dropFileText.find('\n', start) + 1;
  std::string login = dropFileText.substr(start, dropFileText.find('\n', start) - start);
  if (!login.empty() && login.back() == '\r') login.pop_back();
  return login;
}

enum class Launch {
  commandWords,  // the example's command line, split at blanks; its first word is the program
  shellCommand,  // the example's command line run by /bin/sh -c, as the package runs it
  script,        // the example file is a script, run with scriptArguments
  argsArray,     // the quoted words of the example's args: [ ... ] line, for the program
};

enum class Line { standardIo, socket, serialPort };

enum class HandBack { none, modUser, doorsTmp, wwivUserLst, lastUsBbs };

struct PackageExample {
  const char* package;
  const char* exampleFile;  // under examples/
  const char* configFile;   // under examples/: becomes KELVARO.CFG in the door's folder
  std::string command;      // as it stands in the example file (the package's tokens unfilled)
  Launch launch;
  std::vector<std::pair<std::string, std::string>> tokens;  // the package's tokens, as filled in
  std::vector<std::string> scriptArguments;
  const char* dropFile;  // where the package writes it, under the BBS's folder
  std::string dropFileText;
  Line line;
  HandBack handBack;
  const char* handBackFile;                // under the BBS's folder
  const char* doorScript = nullptr;        // under examples/: copied into the door's folder, run by the command
  const char* doorConfig = "KELVARO.CFG";  // where configFile goes in the door's folder
};

// The BBS's folders (/bbs/...) are folders of the test's; kSocket in the
// tokens, the drop file and the script's arguments is the socket's
// descriptor number (not "#", which the examples' comments hold).
constexpr char kSocket[] = "<socket>";
const std::vector<PackageExample> kPackages = {
    {"Synchronet",
     "synchronet.txt",
     "KELVARO.CFG",
     "/usr/bin/kelvaro KELVARO.CFG SECURITY.LVL --drop %f --stdio --handback moduser --bank %m",
     Launch::commandWords,
     {{"%f", "/bbs/sbbs/node1/DOOR32.SYS"}, {"%m", "50"}},
     {},
     "sbbs/node1/DOOR32.SYS",
     door32Sys({"2", "2000", "38400", "Harbor BBS", "1", "Jane Caller", "Jane", "10", "30", "1", "1"}),
     Line::standardIo,
     HandBack::modUser,
     "sbbs/node1/MODUSER.DAT"},
    {"Mystic",
     "mystic.txt",
     "KELVARO.CFG",
     "cd /bbs/doors/kelvaro && /usr/bin/kelvaro KELVARO.CFG SECURITY.LVL --drop %P --stdio --minutes %T --handback "
     "none",
     Launch::shellCommand,
     {{"%P", "/bbs/mystic/temp1/"}, {"%T", "30"}},
     {},
     "mystic/temp1/DOOR32.SYS",
     door32Sys({"2", "7", "38400", "Harbor BBS", "1", "Jane Caller", "Jane", "10", "30", "1", "1"}),
     Line::standardIo,
     HandBack::none,
     nullptr},
    {"ENiGMA½",
     "enigma.hjson",
     "KELVARO.CFG",
     R"(args: [ "KELVARO.CFG", "SECURITY.LVL", "--drop", "{dropFilePath}", "--stdio", "--handback", "none" ])",
     Launch::argsArray,
     {{"{dropFilePath}", "/bbs/enigma/drop/node1/DOOR32.SYS"}},
     {},
     "enigma/drop/node1/DOOR32.SYS",
     // As ENiGMA½ writes it: no usable socket, 546 minutes whatever the caller has.
     door32Sys({"2", "-1", "57600", "Harbor BBS", "1", "Jane Caller", "jane", "10", "546", "1", "1"}),
     Line::standardIo,
     HandBack::none,
     nullptr},
    {"Talisman",
     "kelvaro-talisman.sh",
     "KELVARO.CFG",
     R"(--drop "/bbs/talisman/temp/$1/door32.sys" --socket "$2" --handback none)",
     Launch::script,
     {},
     {"1", kSocket},
     "talisman/temp/1/door32.sys",
     door32Sys({"2", kSocket, "38400", "Harbor BBS", "1", "Jane Caller", "Jane", "10", "30", "1", "1"}),
     Line::socket,
     HandBack::none,
     nullptr},
    {"WWIV",
     "wwiv.txt",
     "KELVARO.CFG",
     "/bbs/doors/kelvaro/kelvaro-wwiv.sh %E %H %T",
     Launch::shellCommand,
     {{"%E", "/bbs/wwiv/e/1/temp/door32.sys"}, {"%H", kSocket}, {"%T", "30"}},
     {},
     "wwiv/e/1/temp/door32.sys",
     // As WWIV writes it on Linux: comm type 0, LF lines, user 2 on line 5,
     // the handle on line 7, seconds on line 9.
     door32Sys({"0", kSocket, "38400", "WWIV 5.9", "2", "Jane Caller", "JANIE", "10", "1800", "1", "1"}, "\n"),
     Line::socket,
     HandBack::wwivUserLst,
     "wwiv/data/user.lst",
     "kelvaro-wwiv.sh"},
    // Each node its own configuration, so its minutes go back in its own DOORS.TMP.
    {"a classic DOS-style BBS",
     "classic/command.txt",
     "classic/node1/KELVARO.CFG",
     "cd /bbs/doors/kelvaro && /usr/bin/kelvaro node1/KELVARO.CFG SECURITY.LVL",
     Launch::shellCommand,
     {},
     {},
     "node1/DOOR.SYS",
     doorSys({.port = "COM1:", .speed = "38400", .name = "Jane Caller", .minutesLeft = 30}),
     Line::serialPort,
     HandBack::doorsTmp,
     "node1/DOORS.TMP",
     nullptr,
     "node1/KELVARO.CFG"},
    {"a classic DOS-style BBS, node 2",
     "classic/command.txt",
     "classic/node2/KELVARO.CFG",
     "cd /bbs/doors/kelvaro && /usr/bin/kelvaro node2/KELVARO.CFG SECURITY.LVL",
     Launch::shellCommand,
     {},
     {},
     "node2/DOOR.SYS",
     doorSys({.port = "COM1:", .speed = "38400", .name = "Jane Caller", .minutesLeft = 30}),
     Line::serialPort,
     HandBack::doorsTmp,
     "node2/DOORS.TMP",
     nullptr,
     "node2/KELVARO.CFG"},
    {"Maximus",
     "maximus.toml",
     "KELVARO.CFG",
     "cd /bbs/doors/kelvaro && /usr/bin/kelvaro KELVARO.CFG SECURITY.LVL --drop %# --handback "
     "lastus:/bbs/maximus/run/node/%K/lastus.bbs",
     Launch::shellCommand,
     {{"%#", "/bbs/maximus/temp/node01"}, {"%K", "01"}},
     {},
     "maximus/temp/node01/door32.sys",
     // As Maximus NG writes it: LF lines, the socket on line 2, the
     // emulation as a word on line 10.
     door32Sys({"2", kSocket, "38400", "Harbor BBS", "1", "Jane Caller", "Jane Caller", "10", "30", "ANSI", "1"}, "\n"),
     Line::socket,
     HandBack::lastUsBbs,
     "maximus/run/node/01/lastus.bbs"},
};

// The caller's record in the BBS's user file as the BBS leaves it before
// the door, and where the hand-back's field is in the file.
struct UserFileFixture {
  std::string before;
  size_t fieldOffset;
  size_t fieldLength;
};

UserFileFixture userFileBefore(HandBack kind) {
  using namespace bbsUserRecords;
  if (kind == HandBack::wwivUserLst) {
    // The caller is user 2 (DOOR32.SYS line 5), between two others, with 120 extra seconds.
    return {wwivRecord(0, "", "", 0) + wwivRecord(1, "SYSOP", "Sam Sysop", 600) +
                wwivRecord(2, "JANIE", "Jane Caller", 120) + wwivRecord(3, "SAM SPADE", "Sam Spade", -60),
            2 * 1024 + 872, 4};
  }
  if (kind == HandBack::lastUsBbs) return {lastUserRecord("Jane Caller", "", 30), 110, 2};
  return {};
}

constexpr char kAccountFile[] = "ZORERAZE.DAT";

class PackageExamples : public DoorTest, public ::testing::WithParamInterface<PackageExample> {
 protected:
  // The example's paths made the test's: the installed program is the one
  // built, the BBS's folders are under the test's folder.
  std::string localised(std::string text, const PackageExample& example, const std::string& socketNumber) const {
    for (const auto& [token, value] : example.tokens) replaceAll(text, token, value);
    replaceAll(text, "/usr/bin/kelvaro", KELVARO_BINARY);
    replaceAll(text, "/bbs/doors/kelvaro", work.path());
    replaceAll(text, "/bbs/", work.path() + "/bbs/");
    replaceAll(text, kSocket, socketNumber);
    return text;
  }

  static void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }

  static std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    std::string word;
    for (char c : text) {
      if (c == ' ') {
        if (!word.empty()) result.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    if (!word.empty()) result.push_back(word);
    return result;
  }

  static std::vector<std::string> quotedWords(const std::string& text) {
    std::vector<std::string> result;
    for (size_t open = text.find('"'); open != std::string::npos; open = text.find('"', open)) {
      size_t close = text.find('"', open + 1);
      result.push_back(text.substr(open + 1, close - open - 1));
      open = close + 1;
    }
    return result;
  }

  // The program and its arguments as the package would start them.
  DoorOptions launchOptions(const PackageExample& example, const std::string& socketNumber) const {
    DoorOptions options;
    std::string command = localised(example.command, example, socketNumber);
    switch (example.launch) {
      case Launch::commandWords: {
        std::vector<std::string> all = words(command);
        options.binary = all.front();
        options.arguments.assign(all.begin() + 1, all.end());
        break;
      }
      case Launch::shellCommand:
        options.binary = "/bin/sh";
        options.arguments = {"-c", command};
        break;
      case Launch::script: {
        work.write("package-script.sh",
                   localised(sourceFile(std::string("examples/") + example.exampleFile), example, socketNumber));
        options.binary = "/bin/sh";
        options.arguments = {work.path("package-script.sh")};
        for (const std::string& argument : example.scriptArguments) {
          options.arguments.push_back(localised(argument, example, socketNumber));
        }
        break;
      }
      case Launch::argsArray:
        options.binary = KELVARO_BINARY;
        options.arguments = quotedWords(command);
        break;
    }
    return options;
  }
};

TEST_P(PackageExamples, StartsTheDoorAsItsExampleSays) {
  const std::string socketNumber = std::to_string(kInheritedFdNumber);
  const PackageExample& example = GetParam();
  {
    // The example names the command exactly as the test runs it.
    std::string exampleText = sourceFile(std::string("examples/") + example.exampleFile);
    ASSERT_NE(exampleText.find(example.command), std::string::npos) << exampleText;
    // And the README's section shows the same, the script's command line too.
    const std::string readme = sourceFile("README.md");
    EXPECT_NE(readme.find(example.command), std::string::npos) << example.command;
    if (example.doorScript) {
      std::string script = sourceFile(std::string("examples/") + example.doorScript);
      std::string commandLine = script.substr(script.find("\ncd ") + 1);
      commandLine.resize(commandLine.find('\n'));
      EXPECT_NE(readme.find(commandLine), std::string::npos) << commandLine;
    }

    // The door's folder as the README's steps make it, from the installed files.
    WorkDir& folder = work;
    if (std::string(example.doorConfig).find('/') != std::string::npos) {
      folder.makeDirectory(std::string(example.doorConfig).substr(0, std::string(example.doorConfig).find('/')));
    }
    folder.write(example.doorConfig, localised(sourceFile(std::string("examples/") + example.configFile), example, ""));
    folder.write("SECURITY.LVL", sourceFile("examples/SECURITY.LVL"));
    folder.write("ATM.ANS", sourceFile("demo/files/ATM.ANS"));
    folder.write(kAccountFile, accountRecord(accountNameIn(example.dropFileText, example.dropFile), 0, 5));
    auto makeFoldersFor = [&](const std::string& file) {
      for (size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        if (!folder.exists(file.substr(0, slash))) folder.makeDirectory(file.substr(0, slash));
      }
    };
    std::string drop = std::string("bbs/") + example.dropFile;
    makeFoldersFor(drop);
    folder.write(drop, localised(example.dropFileText, example, socketNumber));
    const std::string handBackFile = example.handBackFile ? std::string("bbs/") + example.handBackFile : "";
    if (!handBackFile.empty()) makeFoldersFor(handBackFile);
    if (example.handBack == HandBack::doorsTmp) folder.write(handBackFile, doorsTmpBlock());
    const UserFileFixture userFile = userFileBefore(example.handBack);
    if (example.handBack == HandBack::wwivUserLst || example.handBack == HandBack::lastUsBbs) {
      folder.write(handBackFile, userFile.before);
    }
    if (example.doorScript) {
      folder.write(example.doorScript,
                   localised(sourceFile(std::string("examples/") + example.doorScript), example, socketNumber));
      std::filesystem::permissions(folder.path(example.doorScript), std::filesystem::perms::owner_all);
    }

    DoorOptions options = launchOptions(example, socketNumber);
    std::function<void(std::string_view)> send;
    std::function<::testing::AssertionResult(std::string_view)> waitForText;
    BbsTerminal terminal;
    TelnetConnection connection;
    CallerModem modem;
    switch (example.line) {
      case Line::standardIo:
        options.standardIoFd = terminal.slave;
        send = [&](std::string_view keys) { terminal.caller->send(keys); };
        waitForText = [&](std::string_view text) { return terminal.caller->waitForText(text); };
        break;
      case Line::socket:
        options.inheritedFd = connection.bbsFd;
        send = [&](std::string_view keys) { connection.caller->send(keys); };
        waitForText = [&](std::string_view text) { return connection.caller->waitForText(text); };
        break;
      case Line::serialPort:
        options.environment = {"KELVARO_COM1=" + modem.deviceName()};
        modem.answerQuestions();
        send = [&](std::string_view keys) { modem.send(keys); };
        waitForText = [&](std::string_view text) { return modem.waitForText(text); };
        break;
    }
    DoorProcess door(work.path(), std::move(options));

    ASSERT_TRUE(waitForText("Do you want (R)ipScrip, or (A)nsi Graphics?"));
    send("a");
    ASSERT_TRUE(waitForText("Choice :"));
    if (example.handBack != HandBack::none) {
      send("d");
      ASSERT_TRUE(waitForText("Deposit Amount  :"));
      ASSERT_TRUE(typeAmountAsShown(send, waitForText, "Deposit Amount  : ", "10"));
      ASSERT_TRUE(waitForText("Account Balance : 15"));
      send("q");
      ASSERT_TRUE(waitForText("Choice :"));
    }
    send("q");
    ASSERT_TRUE(waitForText("Kelvaro Version " KELVARO_VERSION));
    ASSERT_TRUE(door.waitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(door.exitCode(), 0);

    const std::string account = accountNameIn(example.dropFileText, example.dropFile);
    switch (example.handBack) {
      case HandBack::none:
        EXPECT_EQ(work.read(kAccountFile), accountRecord(account, 0, 5));
        break;
      case HandBack::modUser:
        EXPECT_EQ(work.read(kAccountFile), accountRecord(account, 0, 15));
        // Lines 1-8 empty, line 9 the change of the caller's minute bank.
        EXPECT_EQ(work.read(std::string("bbs/") + example.handBackFile), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-10\r\n");
        break;
      case HandBack::doorsTmp:
        EXPECT_EQ(work.read(kAccountFile), accountRecord(account, 0, 15));
        EXPECT_EQ(minutesIn(work.read(handBackFile)), 20);
        break;
      case HandBack::wwivUserLst:
      case HandBack::lastUsBbs: {
        EXPECT_EQ(work.read(kAccountFile), accountRecord(account, 0, 15));
        const std::string after = work.read(handBackFile);
        ASSERT_EQ(after.size(), userFile.before.size());
        if (example.handBack == HandBack::wwivUserLst) {
          EXPECT_EQ(bbsUserRecords::extraTimeOf(after, 2), 120 - 10 * 60);
        } else {
          EXPECT_EQ(bbsUserRecords::timeRemainingOf(after), 30 - 10);
        }
        EXPECT_EQ(after, bbsUserRecords::withField(userFile.before, after, userFile.fieldOffset, userFile.fieldLength));
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageExamples, ::testing::ValuesIn(kPackages),
                         [](const ::testing::TestParamInfo<PackageExample>& info) {
                           std::string name;
                           for (char c : std::string(info.param.package)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace e2e
