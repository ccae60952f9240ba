// End-to-end: kelvaro --init as a sysop runs it, for each BBS package. The
// door folder is made by a user who is not root (nobody, when the tests run
// as root), the generated entry is read with a real parser of its format
// where it has one (Python's configparser and tomllib, hjson-go's
// hjson-cli), and the door is started from that entry the way the package
// starts it: its drop file as the package writes it, its caller's line, its
// hand-back file. A deposit moves the hand-back, and the door's --check with
// the same command line says the set-up is usable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/amount_typing.h"
#include "support/bank_files.h"
#include "support/caller_end.h"
#include "support/caller_modem.h"
#include "support/door_test.h"
#include "tests/support/bbs_user_records.h"

namespace e2e {
namespace {

constexpr uid_t kNobody = 65534;

std::string door32Sys(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n") {
  std::string text;
  for (const std::string& line : lines) text.append(line).append(lineEnd);
  return text;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::vector<std::string> wordsOf(const std::string& text, char separator = ' ') {
  std::vector<std::string> words;
  std::string word;
  std::istringstream in(text);
  while (std::getline(in, word, separator)) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// The first line of `text` that starts with `prefix`, without it.
std::string lineAfter(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  ADD_FAILURE() << "no line starts with '" << prefix << "' in:\n" << text;
  return {};
}

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The caller's end, the way the package hands the line to the door.
enum class Line { standardIo, socket, serialPort };

class DoorFolderInit : public DoorTest {
 protected:
  void SetUp() override {
    // The sysop's own folder, where the door folder goes, and the BBS's,
    // both the sysop's: --init runs as that user.
    std::filesystem::permissions(work.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_read |
                                                  std::filesystem::perms::others_exec);
    work.makeDirectory("sysop");
    work.makeDirectory("bbs");
    doorFolder = work.path("sysop/door");
    bbs = work.path("bbs");
  }

  void writeBbsFile(const std::string& name, const std::string& bytes) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      if (!work.exists("bbs/" + name.substr(0, slash))) work.makeDirectory("bbs/" + name.substr(0, slash));
    }
    work.write("bbs/" + name, bytes);
  }

  // Everything under `top` is the sysop's (nobody's when the tests run as root).
  void handToTheSysop(const std::string& top) const {
    if (geteuid() != 0) return;
    ASSERT_EQ(::chown(top.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    }
  }

  // A program run to its end with its output read: the sysop's --init, a parser.
  struct Run {
    int exitCode = -1;
    std::string output;
    std::string messages;  // its standard error
  };
  Run run(const std::string& binary, std::vector<std::string> arguments, bool asSysop = false) {
    DoorOptions options;
    options.binary = binary;
    options.plainStdout = true;
    if (asSysop && geteuid() == 0) {
      arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", binary});
      options.binary = "/usr/bin/setpriv";
    }
    options.arguments = std::move(arguments);
    DoorProcess process(work.path(), std::move(options));
    EXPECT_TRUE(process.waitForExit(std::chrono::seconds(60))) << process.describe();
    return {process.exitCode(), process.plainOutput(), process.terminalOutput()};
  }

  // kelvaro --init DIR --for PACKAGE as the sysop: it says the folder is ready.
  std::string init(const std::string& package, std::vector<std::string> more = {}) {
    handToTheSysop(work.path("sysop"));
    handToTheSysop(bbs);
    std::vector<std::string> arguments = {"--init", doorFolder, "--for", package, "--sysop", "SYSOP", "--bbs", bbs};
    arguments.insert(arguments.end(), more.begin(), more.end());
    Run made = run(KELVARO_BINARY, arguments, true);
    EXPECT_EQ(made.exitCode, 0) << made.output << made.messages;
    EXPECT_NE(made.output.find("Ready. The one step left, inside the BBS: "), std::string::npos) << made.output;
    for (const char* file : {package == "classic" ? "node1/KELVARO.CFG" : "KELVARO.CFG", "SECURITY.LVL", "ATM.ANS"}) {
      EXPECT_TRUE(std::filesystem::exists(doorFolder + "/" + file)) << file;
    }
    if (package != "classic") {
      EXPECT_EQ(lineOf(read("KELVARO.CFG"), 4), "SYSOP");
    }
    return made.output;
  }

  std::string read(const std::string& name) const {
    std::ifstream in(name[0] == '/' ? name : doorFolder + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static std::string lineOf(const std::string& text, int number) {
    std::istringstream lines(text);
    std::string line;
    for (int at = 0; at < number && std::getline(lines, line);) ++at;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }

  // What a parser of the format prints of the file, one value a line.
  std::string parsed(const std::string& python, const std::string& file) {
    Run parser = run("/usr/bin/python3", {"-c", python, file});
    EXPECT_EQ(parser.exitCode, 0) << parser.output << parser.messages;
    return parser.output;
  }

  // A call as the package makes it: the caller answers the graphics
  // question, deposits 10 minutes when the BBS takes minutes back (which
  // leaves balanceAfter), and quits.
  // Then the same command line with --check says the set-up is usable.
  void call(DoorOptions options, Line line, const std::string& workingFolder, const std::string& balanceAfter,
            const std::function<DoorOptions(DoorOptions)>& asCheck) {
    BbsTerminal terminal;
    TelnetConnection connection;
    CallerModem modem;
    std::function<void(std::string_view)> send;
    std::function<::testing::AssertionResult(std::string_view)> waitForText;
    auto attach = [&](DoorOptions& each) {
      switch (line) {
        case Line::standardIo:
          each.standardIoFd = terminal.slave;
          break;
        case Line::socket:
          each.inheritedFd = connection.bbsFd;
          break;
        case Line::serialPort:
          break;
      }
    };
    switch (line) {
      case Line::standardIo:
        send = [&](std::string_view keys) { terminal.caller->send(keys); };
        waitForText = [&](std::string_view text) { return terminal.caller->waitForText(text); };
        break;
      case Line::socket:
        send = [&](std::string_view keys) { connection.caller->send(keys); };
        waitForText = [&](std::string_view text) { return connection.caller->waitForText(text); };
        break;
      case Line::serialPort:
        for (std::string& entry : options.environment) replaceAll(entry, "<modem>", modem.deviceName());
        modem.answerQuestions();
        send = [&](std::string_view keys) { modem.send(keys); };
        waitForText = [&](std::string_view text) { return modem.waitForText(text); };
        break;
    }
    DoorOptions check = asCheck(options);
    attach(options);
    attach(check);
    {
      DoorProcess door(workingFolder, std::move(options));
      ASSERT_TRUE(waitForText("Do you want (R)ipScrip, or (A)nsi Graphics?")) << door.describe();
      send("a");
      ASSERT_TRUE(waitForText("Choice :"));
      if (!balanceAfter.empty()) {
        send("d");
        ASSERT_TRUE(waitForText("Deposit Amount  :"));
        ASSERT_TRUE(typeAmountAsShown(send, waitForText, "Deposit Amount  : ", "10"));
        ASSERT_TRUE(waitForText("Account Balance : " + balanceAfter));
        send("q");
        ASSERT_TRUE(waitForText("Choice :"));
      }
      send("q");
      ASSERT_TRUE(waitForText("Kelvaro Version " KELVARO_VERSION));
      ASSERT_TRUE(door.waitForExit(std::chrono::seconds(30)));
      EXPECT_EQ(door.exitCode(), 0);
    }
    check.plainStdout = line != Line::standardIo;
    DoorProcess checked(workingFolder, std::move(check));
    ASSERT_TRUE(checked.waitForExit(std::chrono::seconds(60)));
    EXPECT_EQ(checked.exitCode(), 0) << checked.plainOutput() << checked.terminalOutput();
  }

  // The command line a shell runs: the door's own --check in its place.
  static DoorOptions shellCommand(const std::string& command) {
    DoorOptions options;
    options.binary = "/bin/sh";
    options.arguments = {"-c", command};
    return options;
  }
  static DoorOptions shellCheck(DoorOptions options) {
    replaceAll(options.arguments.back(), KELVARO_BINARY " ", KELVARO_BINARY " --check ");
    return options;
  }
  // A start script run by the BBS; the check runs a copy with --check.
  DoorOptions scriptCheck(DoorOptions options, const std::string& script) const {
    std::string text = read(script);
    replaceAll(text, KELVARO_BINARY " ", KELVARO_BINARY " --check ");
    work.write("check-" + script, text);
    std::filesystem::permissions(work.path("check-" + script), std::filesystem::perms::owner_all);
    replaceAll(options.binary, doorFolder + "/" + script, work.path("check-" + script));
    for (std::string& argument : options.arguments) {
      replaceAll(argument, doorFolder + "/" + script, work.path("check-" + script));
    }
    return options;
  }

  std::string doorFolder;
  std::string bbs;
  const std::string socketNumber = std::to_string(kInheritedFdNumber);
};

TEST_F(DoorFolderInit, SynchronetInstallsFromItsIniWithinItsCommandLineLimit) {
  // The door's own line passes Synchronet's 100 characters (as it does
  // for a door anywhere but in a short folder): a start script in the door
  // folder carries the options.
  doorFolder = work.path("sysop/doors/kelvaro-time-bank");
  ASSERT_GT(std::string(KELVARO_BINARY " KELVARO.CFG SECURITY.LVL --drop %f --stdio --handback moduser --bank %m "
                                       "--sysop-level 90")
                .size(),
            100u);
  init("synchronet");
  const std::string ini = parsed(
      "import configparser, sys\n"
      "ini = configparser.ConfigParser(interpolation=None)\n"
      "ini.read(sys.argv[1])\n"
      "prog = ini['prog:KELVARO']\n"
      "print(prog['cmd']); print(prog['type']); print(prog['settings']); print('startup_dir' in prog)\n",
      doorFolder + "/install-xtrn.ini");
  const std::string command = lineOf(ini, 1);
  EXPECT_EQ(lineOf(ini, 2), "XTRN_DOOR32");
  EXPECT_EQ(lineOf(ini, 3), "XTRN_MULTIUSER | XTRN_NATIVE | XTRN_IO_INTS | XTRN_MODUSERDAT");
  EXPECT_EQ(lineOf(ini, 4), "False");  // the ini's folder is the start-up folder
  EXPECT_LE(command.size(), 100u) << command;
  EXPECT_EQ(command, doorFolder + "/kelvaro-synchronet.sh %f %m");
  EXPECT_NE(read("synchronet.txt").find("Command Line                " + command + "\n"), std::string::npos);

  // Synchronet splits the line at blanks and fills in its tokens.
  std::string filled = command;
  replaceAll(filled, "%f", bbs + "/node1/DOOR32.SYS");
  replaceAll(filled, "%m", "50");
  writeBbsFile("node1/DOOR32.SYS", door32Sys({"2", "2000", "38400", "Harbor BBS", "1", "Jane Caller", "Jane Caller",
                                              "10", "30", "1", "1"}));
  DoorOptions options;
  std::vector<std::string> words = wordsOf(filled);
  options.binary = words.front();
  options.arguments.assign(words.begin() + 1, words.end());
  call(options, Line::standardIo, doorFolder, "10",
       [&](DoorOptions each) { return scriptCheck(each, "kelvaro-synchronet.sh"); });
  // Lines 1-8 empty, line 9 the change of the caller's minute bank.
  EXPECT_EQ(read(bbs + "/node1/MODUSER.DAT"), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-10\r\n");
}

TEST_F(DoorFolderInit, WwivChainHandsTheMinutesBackInUserLst) {
  using namespace bbsUserRecords;
  const std::string users =
      wwivRecord(0, "", "", 0) + wwivRecord(1, "SYSOP", "Sam Sysop", 600) + wwivRecord(2, "JANIE", "Jane Caller", 120);
  writeBbsFile("data/user.lst", users);
  init("wwiv");
  std::string command = lineAfter(read("wwiv.txt"), "Filename      ");
  EXPECT_EQ(command, doorFolder + "/kelvaro-wwiv.sh %E %H %T");
  replaceAll(command, "%E", bbs + "/e/1/temp/door32.sys");
  replaceAll(command, "%H", socketNumber);
  replaceAll(command, "%T", "30");
  // As WWIV writes it on Linux: comm type 0, LF lines, user 2 on line 5, seconds on line 9.
  writeBbsFile(
      "e/1/temp/door32.sys",
      door32Sys({"0", socketNumber, "38400", "WWIV 5.9", "2", "Jane Caller", "JANIE", "10", "1800", "1", "1"}, "\n"));
  call(shellCommand(command), Line::socket, bbs, "10",
       [&](DoorOptions each) { return scriptCheck(each, "kelvaro-wwiv.sh"); });
  EXPECT_EQ(extraTimeOf(read(bbs + "/data/user.lst"), 2), 120 - 10 * 60);
}

TEST_F(DoorFolderInit, MaximusTomlOptionHandsTheMinutesBackInLastusBbs) {
  init("maximus");
  const std::string option = parsed(
      "import tomllib, sys\n"
      "option = tomllib.load(open(sys.argv[1], 'rb'))['option'][0]\n"
      "print(option['arguments']); print(option['command']); print(option['modifiers'])\n",
      doorFolder + "/maximus.toml");
  EXPECT_EQ(lineOf(option, 2), "Door32_Run");
  EXPECT_EQ(lineOf(option, 3), "['Reread']");
  std::string command = lineOf(option, 1);
  replaceAll(command, "%#", bbs + "/temp/node01");
  replaceAll(command, "%K", "01");
  writeBbsFile("run/node/01/lastus.bbs", bbsUserRecords::lastUserRecord("Jane Caller", "", 30));
  // As Maximus NG writes it: LF lines, the socket on line 2, the emulation as a word.
  writeBbsFile("temp/node01/door32.sys", door32Sys({"2", socketNumber, "38400", "Harbor BBS", "1", "Jane Caller",
                                                    "Jane Caller", "10", "30", "ANSI", "1"},
                                                   "\n"));
  call(shellCommand(command), Line::socket, bbs, "10", shellCheck);
  EXPECT_EQ(bbsUserRecords::timeRemainingOf(read(bbs + "/run/node/01/lastus.bbs")), 30 - 10);
}

TEST_F(DoorFolderInit, EnigmaMenuBlockHoldsTheDoorAndTheItemThatReachesIt) {
  if (!onPath("hjson-cli")) GTEST_SKIP() << "no HJSON parser here (Debian's hjson-go)";
  init("enigma");
  Run json = run("/bin/sh", {"-c", "hjson-cli -c \"$1\"", "sh", doorFolder + "/enigma.hjson"});
  ASSERT_EQ(json.exitCode, 0) << json.output;
  work.write("enigma.json", json.output);
  const std::string menus = parsed(
      "import json, sys\n"
      "menus = json.load(open(sys.argv[1]))['menus']\n"
      "print(menus['mainMenu']['submit'][0]['action'])\n"
      "door = menus['doorKelvaro']\n"
      "print(door['module']); print(door['config']['cmd']); print(door['config']['cwd'])\n"
      "print('\\x1f'.join(door['config']['args']))\n",
      work.path("enigma.json"));
  EXPECT_EQ(lineOf(menus, 1), "@menu:doorKelvaro");
  EXPECT_EQ(lineOf(menus, 2), "abracadabra");
  EXPECT_EQ(lineOf(menus, 4), doorFolder);
  DoorOptions options;
  options.binary = lineOf(menus, 3);
  options.arguments = wordsOf(lineOf(menus, 5), '\x1f');
  for (std::string& argument : options.arguments) replaceAll(argument, "{dropFilePath}", bbs + "/drop/DOOR32.SYS");
  // As ENiGMA writes it: no usable socket, 546 minutes whatever the caller has.
  writeBbsFile("drop/DOOR32.SYS",
               door32Sys({"2", "-1", "57600", "Harbor BBS", "1", "Jane Caller", "jane", "10", "546", "1", "1"}));
  call(options, Line::standardIo, doorFolder, "", [](DoorOptions each) {
    each.arguments.insert(each.arguments.begin(), "--check");
    return each;
  });
}

TEST_F(DoorFolderInit, MysticDataFieldShowsTheBalance) {
  init("mystic");
  std::string command = lineAfter(read("mystic.txt"), "cd ");
  command = "cd " + command;
  replaceAll(command, "%P", bbs + "/temp1/");
  replaceAll(command, "%T", "30");
  writeBbsFile("temp1/DOOR32.SYS",
               door32Sys({"2", "7", "38400", "Harbor BBS", "1", "Jane Caller", "Jane Caller", "10", "30", "1", "1"}));
  call(shellCommand(command), Line::standardIo, bbs, "", shellCheck);
  EXPECT_NE(read("mystic.txt").find("the door can only show"), std::string::npos);
}

TEST_F(DoorFolderInit, TalismanScriptTakesTheNodeAndTheSocket) {
  init("talisman");
  writeBbsFile("temp/1/door32.sys", door32Sys({"2", socketNumber, "38400", "Harbor BBS", "1", "Jane Caller",
                                               "Jane Caller", "10", "30", "1", "1"}));
  DoorOptions options;
  options.binary = "/bin/sh";
  options.arguments = {doorFolder + "/kelvaro-talisman.sh", "1", socketNumber};
  call(options, Line::socket, bbs, "", [&](DoorOptions each) { return scriptCheck(each, "kelvaro-talisman.sh"); });
}

TEST_F(DoorFolderInit, ClassicNodesEachHandBackIntoTheirOwnDoorsTmp) {
  for (const char* node : {"node1", "node2"}) work.makeDirectory(std::string("bbs/") + node);
  init("classic", {"--nodes", "2"});
  const std::string listing = read("classic.txt");
  for (int node = 1; node <= 2; ++node) {
    const std::string name = "node" + std::to_string(node);
    EXPECT_EQ(lineOf(read(name + "/KELVARO.CFG"), 4), "SYSOP");
    EXPECT_EQ(lineOf(read(name + "/KELVARO.CFG"), 6), bbs + "/" + name + "/");
  }
  for (int node = 1; node <= 2; ++node) {
    const std::string name = "node" + std::to_string(node);
    // The BBS writes the node's drop file and DOORS.TMP, then starts the door.
    writeBbsFile(
        name + "/DOOR.SYS",
        doorSys(
            {.port = "COM" + std::to_string(node) + ":", .speed = "38400", .name = "Jane Caller", .minutesLeft = 30}));
    for (int each = 1; each <= 2; ++each) writeBbsFile("node" + std::to_string(each) + "/DOORS.TMP", doorsTmpBlock());
    std::string command = lineAfter(listing, "cd " + doorFolder + " && " KELVARO_BINARY " " + name);
    command = "cd " + doorFolder + " && " KELVARO_BINARY " " + name + command;
    DoorOptions options = shellCommand(command);
    options.environment = {"KELVARO_COM" + std::to_string(node) + "=<modem>"};
    call(options, Line::serialPort, bbs, std::to_string(10 * node), shellCheck);
    EXPECT_EQ(minutesIn(read(bbs + "/" + name + "/DOORS.TMP")), 20) << name;
    const std::string other = "node" + std::to_string(3 - node);
    EXPECT_EQ(read(bbs + "/" + other + "/DOORS.TMP"), doorsTmpBlock()) << other << " took " << name << "'s minutes";
  }
}

TEST_F(DoorFolderInit, ReplacesNothingWithoutForce) {
  init("mystic");
  std::ofstream(doorFolder + "/SECURITY.LVL") << "30\r\n";
  Run again = run(KELVARO_BINARY, {"--init", doorFolder, "--for", "mystic", "--bbs", bbs}, true);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(read("SECURITY.LVL"), "30\r\n");
  Run forced = run(KELVARO_BINARY, {"--init", doorFolder, "--for", "mystic", "--bbs", bbs, "--force"}, true);
  EXPECT_EQ(forced.exitCode, 0) << forced.output;
  EXPECT_NE(read("SECURITY.LVL"), "30\r\n");
}

}  // namespace
}  // namespace e2e
