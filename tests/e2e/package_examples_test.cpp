// End-to-end: the ready files of examples/ as a sysop installs them. For each
// BBS package the drop file is laid out as that package writes it, the
// caller is handed over as that package does (standard I/O, an inherited
// socket, the serial port) and the door is started with the command line,
// script or menu entry exactly as the example gives it, with the package's
// own tokens filled in. A package is one row of kPackages.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/bank_files.h"
#include "support/caller_end.h"
#include "support/caller_modem.h"
#include "support/door_test.h"

namespace e2e {
namespace {

std::string sourceFile(const std::string& name) {
  std::ifstream in(std::string(KELVARO_SOURCE_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// DOOR32.SYS lines 1-11, CR LF.
std::string door32Sys(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).append("\r\n");
  return text;
}

enum class Launch {
  commandWords,  // the example's command line, split at blanks; its first word is the program
  shellCommand,  // the example's command line run by /bin/sh -c, as the package runs it
  script,        // the example file is a script, run with scriptArguments
  argsArray,     // the quoted words of the example's args: [ ... ] line, for the program
};

enum class Line { standardIo, socket, serialPort };

enum class HandBack { none, modUser, doorsTmp };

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
  const char* handBackFile;  // under the BBS's folder
};

// The BBS's folders (/bbs/...) are folders of the test's; @ is the test's
// folder and # the socket's descriptor number in the tokens.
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
     {"1", "#"},
     "talisman/temp/1/door32.sys",
     door32Sys({"2", "#", "38400", "Harbor BBS", "1", "Jane Caller", "Jane", "10", "30", "1", "1"}),
     Line::socket,
     HandBack::none,
     nullptr},
    // WWIV and Maximus come with their hand-backs.
    {"a classic DOS-style BBS",
     "classic/command.txt",
     "classic/KELVARO.CFG",
     "cd /bbs/doors/kelvaro && /usr/bin/kelvaro KELVARO.CFG SECURITY.LVL",
     Launch::shellCommand,
     {},
     {},
     "node1/DOOR.SYS",
     doorSys({.port = "COM1:", .speed = "38400", .name = "Jane Caller", .minutesLeft = 30}),
     Line::serialPort,
     HandBack::doorsTmp,
     "node1/DOORS.TMP"},
};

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
    replaceAll(text, "#", socketNumber);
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

    // The door's folder as the README's steps make it, from the installed files.
    WorkDir& folder = work;
    folder.write("KELVARO.CFG", localised(sourceFile(std::string("examples/") + example.configFile), example, ""));
    folder.write("SECURITY.LVL", sourceFile("examples/SECURITY.LVL"));
    folder.write("ATM.ANS", sourceFile("demo/files/ATM.ANS"));
    folder.write(kAccountFile, accountRecord("Jane Caller", 0, 5));
    std::string drop = std::string("bbs/") + example.dropFile;
    for (size_t slash = drop.find('/'); slash != std::string::npos; slash = drop.find('/', slash + 1)) {
      if (!folder.exists(drop.substr(0, slash))) folder.makeDirectory(drop.substr(0, slash));
    }
    folder.write(drop, localised(example.dropFileText, example, socketNumber));
    if (example.handBack == HandBack::doorsTmp) {
      folder.write(std::string("bbs/") + example.handBackFile, doorsTmpBlock());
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
      for (char key : std::string("10\r")) {
        send(std::string(1, key));
        ::poll(nullptr, 0, 150);
      }
      ASSERT_TRUE(waitForText("Account Balance : 15"));
      send("q");
      ASSERT_TRUE(waitForText("Choice :"));
    }
    send("q");
    ASSERT_TRUE(waitForText("Kelvaro Version " KELVARO_VERSION));
    ASSERT_TRUE(door.waitForExit(std::chrono::seconds(30)));
    EXPECT_EQ(door.exitCode(), 0);

    switch (example.handBack) {
      case HandBack::none:
        EXPECT_EQ(work.read(kAccountFile), accountRecord("Jane Caller", 0, 5));
        break;
      case HandBack::modUser:
        EXPECT_EQ(work.read(kAccountFile), accountRecord("Jane Caller", 0, 15));
        // Lines 1-8 empty, line 9 the change of the caller's minute bank.
        EXPECT_EQ(work.read(std::string("bbs/") + example.handBackFile), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-10\r\n");
        break;
      case HandBack::doorsTmp:
        EXPECT_EQ(work.read(kAccountFile), accountRecord("Jane Caller", 0, 15));
        EXPECT_EQ(minutesIn(work.read(std::string("bbs/") + example.handBackFile)), 20);
        break;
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
