/*
 * Sets up a door folder for one BBS package and then has the door check the result.
 * runDoorFolderInit reads the request, loads three templates and asks planDoorFolder for a plan,
 * which the package's own function fills with files, command lines, checks and the step left to
 * the sysop. Nothing reaches the disk until the plan has no problem and, without --force, none of
 * its files exists yet. Then folders are made, files written and each planned check run in the new
 * folder. Paths are tested first, since they go into scripts and command lines unquoted.
 */
#include "bank/door_folder_init.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

#include "door/check_report.h"
#include "platform/captured_run.h"
#include "platform/data_folder.h"
#include "platform/files.h"
#include "platform/program_exit.h"

namespace {
constexpr char kUsage[] =
    "Usage: kelvaro --init DIR --for PACKAGE [--sysop LOGIN] [--bbs BBSDIR] [--nodes N] [--force]";
// A check waits for the account file's lock as a start does: long enough.
constexpr int kCheckTimeoutMs = 120000;
constexpr int kMostNodes = 250;

// The characters a path may hold here: none that a shell, Synchronet's
// blank-split command line or a TOML or HJSON string would read as anything
// but itself, so that every entry holds the path as it is.
bool plainPath(const std::string& path) {
  if (path.empty()) return false;
  for (char c : path) {
    // A list of what is allowed, so a character not thought of is refused, bytes above ASCII
    // included. % and $ are left out because the BBS fills in words such as %f or %K and a script
    // fills in $1: a path cannot be mistaken for a placeholder.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("/._+,:@~=-", c) != nullptr;
    if (!plain) return false;
  }
  return true;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// The same words as a shell script has them: a word with a script
// argument ($1) in double quotes.
std::string scriptLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    line += line.empty() ? "" : " ";
    // The quotes keep an argument whole when the BBS passes a path with a blank in it, while the
    // shell still fills in $1, as in "/bbs/temp/$1/door32.sys". Since plainPath lets no $ into a
    // path, the test finds only script arguments.
    line += word.find('$') != std::string::npos ? "\"" + word + "\"" : word;
  }
  return line;
}

// The order counts: the program, configuration and level file take places 0 to 2 and the options
// start at 3. planSynchronet relies on this when it replaces words by position, and checkWords
// when it skips the program.
std::vector<std::string> doorWords(const std::string& program, const std::string& configuration,
                                   const std::vector<std::string>& options, int sysopLevel) {
  std::vector<std::string> words = {program, configuration, "SECURITY.LVL"};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), {"--sysop-level", std::to_string(sysopLevel)});
  return words;
}

// The check of an entry: its parameters and options without those the BBS
// fills in at a call (the drop file, the socket, the minutes), node 1's
// number where the hand-back's path holds the node, and the caller's line
// on standard I/O so that no serial port is looked for.
std::vector<std::string> checkWords(const std::vector<std::string>& doorWordsOfEntry, bool classic) {
  // Synchronet's entry, with --drop %f --stdio --handback moduser --bank %m among its options,
  // comes out as --check KELVARO.CFG SECURITY.LVL --handback moduser --sysop-level 90 --stdio.
  std::vector<std::string> words = {"--check"};
  for (size_t at = 1; at < doorWordsOfEntry.size(); ++at) {
    const std::string& word = doorWordsOfEntry[at];
    if (word == "--drop" || word == "--socket" || word == "--minutes" || word == "--bank" || word == "--stdio") {
      // The other four options carry a value in the next word, which must go with them; --stdio
      // stands alone, so nothing after it is skipped.
      if (word != "--stdio") ++at;
      continue;
    }
    std::string filled = word;
    // Searches again from the start after each replacement, which ends because 01 holds no %K.
    // Maximus's node/%K/lastus.bbs becomes node/01/lastus.bbs.
    for (size_t token = filled.find("%K"); token != std::string::npos; token = filled.find("%K")) {
      filled.replace(token, 2, "01");
    }
    words.push_back(filled);
  }
  // Added once at the end, whether or not the entry had it: the entries of WWIV, Maximus and
  // Talisman do not carry it and get it only for the check. A classic entry has its caller on the
  // serial port, so its check goes without.
  if (!classic) words.push_back("--stdio");
  return words;
}

// KELVARO.CFG from the template: line 1 the kind, 2 the drop file's folder,
// 4 the sysop's login, 6 the folder of DOORS.TMP; lines 3 and 5 and the
// template's line ends kept.
std::string configurationFile(const std::string& templateText, const std::string& kind, const std::string& dropFolder,
                              const std::string& sysopLogin, const std::string& handBackFolder) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : templateText) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  // A last line without a line end still counts; an empty rest does not, or a text ending in a
  // line feed would gain a blank line.
  if (!line.empty()) lines.push_back(line);
  // A short template is filled up with empty lines, so that the writes to places 0, 1, 3 and 5
  // below stay inside the vector; lines after the sixth are kept.
  lines.resize(std::max<size_t>(lines.size(), 6));
  lines[0] = kind;
  lines[1] = dropFolder;
  lines[3] = sysopLogin;
  lines[5] = handBackFolder;
  // One CRLF in the template is enough to give every line CRLF, so mixed line ends come out
  // uniform.
  const std::string lineEnd = templateText.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string text;
  for (const std::string& each : lines) text += each + lineEnd;
  return text;
}

// What a package's function gets to build its plan. The request and templates are references, so
// the object must not outlive them; planDoorFolder makes it for one call.
struct PackageInput {
  const DoorFolderRequest& request;
  std::string program;
  std::string folder;  // the door folder, without a trailing "/"
  std::string bbs;     // the BBS's folder, without a trailing "/"
  const DoorFolderTemplates& templates;
};

// For the packages that share one KELVARO.CFG between their nodes. It can name the door folder
// itself (. and ./) because their entries pass --drop at each call. planClassic does not use this,
// as each of its nodes needs folders of its own.
void addCommonFiles(DoorFolderPlan& plan, const PackageInput& in) {
  plan.files.push_back(
      {"KELVARO.CFG", configurationFile(in.templates.configuration, "DOOR32", ".", in.request.sysopLogin, "./")});
  plan.files.push_back({"SECURITY.LVL", in.templates.levels});
  plan.files.push_back({"ATM.ANS", in.templates.atmPicture});
}

// The comment must end in a line end, as cd follows straight after it. If cd fails, && keeps the
// door from starting in a wrong folder, where KELVARO.CFG would not be found by its relative name.
// exec puts the door in the shell's process, so no shell stays between it and the BBS.
std::string script(const std::string& comment, const std::string& folder, const std::vector<std::string>& words) {
  return "#!/bin/sh\n" + comment + "cd " + folder + " && exec " + scriptLine(words) + "\n";
}

// ---- the packages

constexpr int kSynchronetSysopLevel = 90;  // SYSOP_LEVEL in Synchronet's source
constexpr int kWwivSysopLevel = 255;       // WWIV's so(): a security level of 255
constexpr int kMaximusSysopLevel = 100;    // the Sysop access level of Maximus's access file
constexpr int kEnigmaSysopLevel = 100;     // the level ENiGMA writes for its sysops group
constexpr int kMysticSysopLevel = 255;     // Mystic's sysop access, s255
constexpr int kTalismanSysopLevel = 255;
constexpr int kClassicSysopLevel = 255;

// Plans an entry that Synchronet runs directly when the line is short enough, or through a start
// script when it is not; either way the same command goes into both text files and entryLines.
void planSynchronet(DoorFolderPlan& plan, const PackageInput& in) {
  addCommonFiles(plan, in);
  const std::vector<std::string> words =
      doorWords(in.program, "KELVARO.CFG", {"--drop", "%f", "--stdio", "--handback", "moduser", "--bank", "%m"},
                kSynchronetSysopLevel);
  // After the program's path come 89 characters, so under a limit of 100 only a path of up to 11
  // characters, such as /k/kelvaro, needs no script.
  std::string command = joined(words);
  if (command.size() > kSynchronetCommandLineLimit) {
    // Synchronet cuts a longer line without a word: a start script carries
    // the options, and the line passes only what Synchronet fills in.
    std::vector<std::string> scriptWords = words;
    // Word 4 is %f, after --drop, and word 9 is %m, after --bank. A change to the options above
    // must move these positions with it, or the script would overwrite an option's name.
    scriptWords[4] = "$1";
    scriptWords[9] = "$2";
    plan.files.push_back({"kelvaro-synchronet.sh",
                          script("# Synchronet runs this with the drop file's path (%f) and the minutes of the\n"
                                 "# caller's minute bank (%m): the door's own command line is longer than the\n"
                                 "# 100 characters Synchronet takes.\n",
                                 in.folder, scriptWords),
                          true});
    command = in.folder + "/kelvaro-synchronet.sh %f %m";
    // The script's name and its two arguments add 28 characters, so with a limit of 100 the
    // folder's path may have 72.
    if (command.size() > kSynchronetCommandLineLimit) {
      plan.problem = "Synchronet takes a command line of at most 100 characters, and the start script's in " +
                     in.folder + " has " + std::to_string(command.size()) + ": choose a folder with a shorter path";
      return;
    }
  }
  plan.files.push_back({"install-xtrn.ini",
                        "; Synchronet's installer reads this file: in Synchronet's exec folder run\n"
                        ";   ./jsexec install-xtrn " +
                            in.folder +
                            "\n"
                            "; (or type the values of synchronet.txt into SCFG). With no startup_dir, the\n"
                            "; installer makes this folder the door's start-up folder.\n"
                            "[prog:KELVARO]\n"
                            "name = Kelvaro Time Bank\n"
                            "cmd = " +
                            command +
                            "\n"
                            "type = XTRN_DOOR32\n"
                            "settings = XTRN_MULTIUSER | XTRN_NATIVE | XTRN_IO_INTS | XTRN_MODUSERDAT\n"});
  plan.files.push_back({"synchronet.txt",
                        "Synchronet: SCFG -> External Programs -> Online Programs (Doors) -> a section\n"
                        "-> Available Online Programs -> a new entry, with these values (or let\n"
                        "Synchronet's installer read install-xtrn.ini beside this file).\n\n"
                        "Name                        Kelvaro Time Bank\n"
                        "Internal Code               KELVARO\n"
                        "Start-up Directory          " +
                            in.folder +
                            "\n"
                            "Command Line                " +
                            command +
                            "\n"
                            "Multiple Concurrent Users   Yes\n"
                            "Native Executable           Yes\n"
                            "I/O Method                  Standard\n"
                            "Modify User Data            Yes\n"
                            "BBS Drop File Type          Door32.sys\n"
                            "Place Drop File In          Node Directory\n\n"
                            "%f is the path of the drop file Synchronet wrote, %m the minutes in the\n"
                            "caller's minute bank. Synchronet translates the door's CP437 for UTF-8\n"
                            "callers itself: leave --charset out.\n"});
  plan.entryLines.push_back(command);
  plan.stepLeft = "in Synchronet's exec folder (" + in.bbs + "/exec) run  ./jsexec install-xtrn " + in.folder +
                  "  (or enter the values of synchronet.txt in SCFG)";
  // Checks the door's own words and not the script's: both lead to the same check, since
  // checkWords drops --drop and --bank with their values.
  plan.checks.push_back(checkWords(words, false));
  plan.handBackWrittenAtCall = true;  // MODUSER.DAT goes beside the drop file
}

// The script's $1, $2 and $3 stand for %E, %H and %T in the chain's command line. The two lists
// must keep the same order, or the door would take the socket for the minutes.
void planWwiv(DoorFolderPlan& plan, const PackageInput& in) {
  addCommonFiles(plan, in);
  const std::vector<std::string> words = doorWords(
      in.program, "KELVARO.CFG",
      {"--drop", "$1", "--socket", "$2", "--minutes", "$3", "--handback", "wwiv:" + in.bbs + "/data/user.lst"},
      kWwivSysopLevel);
  plan.files.push_back({"kelvaro-wwiv.sh",
                        script("# WWIV's chain runs this with DOOR32.SYS's path, the caller's socket and the\n"
                               "# minutes left (%E %H %T).\n",
                               in.folder, words),
                        true});
  const std::string command = in.folder + "/kelvaro-wwiv.sh %E %H %T";
  plan.files.push_back({"wwiv.txt",
                        "WWIV 5: a chain, added inside the BBS with //CHEDIT (or the chain editor of\n"
                        "the sysop's waiting screen); WWIV keeps it in data/chains.json.\n\n"
                        "Description   Kelvaro Time Bank\n"
                        "Filename      " +
                            command +
                            "\n"
                            "Exec Mode     DOOR32 (Socket)\n"
                            "Multi user    Yes\n\n"
                            "%E is the full path of DOOR32.SYS, %H the caller's socket, %T the minutes\n"
                            "left (WWIV writes seconds on line 9 of DOOR32.SYS, and comm type 0 on line\n"
                            "1, hence --minutes and --socket in the script). The door hands the minutes\n"
                            "back in the caller's extra time in user.lst, which WWIV reads back after the\n"
                            "chain. Add --charset auto in the script for callers on ordinary (UTF-8)\n"
                            "terminals.\n"});
  plan.entryLines.push_back(command);
  plan.stepLeft = "inside WWIV, //CHEDIT: add a chain with the values of wwiv.txt";
  // handBackWrittenAtCall is not set here, unlike for Synchronet: user.lst is the BBS's own user
  // file and is there between calls, so a problem with it counts.
  plan.checks.push_back(checkWords(words, false));
}

// No script is needed, as the whole line with its cd goes into the arguments of the menu option.
// The hand-back path keeps %K for Maximus to fill in, so that each node gets its own lastus.bbs;
// only the check uses a fixed node.
void planMaximus(DoorFolderPlan& plan, const PackageInput& in) {
  addCommonFiles(plan, in);
  const std::vector<std::string> words =
      doorWords(in.program, "KELVARO.CFG",
                {"--drop", "%#", "--handback", "lastus:" + in.bbs + "/run/node/%K/lastus.bbs"}, kMaximusSysopLevel);
  const std::string command = "cd " + in.folder + " && " + joined(words);
  plan.files.push_back({"maximus.toml",
                        "# Maximus NG: a menu option for a menu's TOML file (the main menu's, for\n"
                        "# example), which runs the door with the Door32_Run command: Maximus writes\n"
                        "# door32.sys in the node's temporary folder (%#) and leaves the caller's\n"
                        "# socket open for the door, naming it on line 2. The door hands the minutes\n"
                        "# back in lastus.bbs in the node's folder (%K gives its two hex digits);\n"
                        "# Maximus reads the record back only with the Reread modifier: keep it.\n"
                        "[[option]]\n"
                        "command = \"Door32_Run\"\n"
                        "arguments = \"" +
                            command +
                            "\"\n"
                            "priv_level = \"Limited\"\n"
                            "description = \"Time bank\"\n"
                            "key_poke = \"\"\n"
                            "modifiers = [\"Reread\"]\n"});
  plan.entryLines.push_back(command);
  plan.stepLeft = "add the [[option]] of maximus.toml to a menu's TOML file of Maximus (the main menu's, for example)";
  plan.checks.push_back(checkWords(words, false));
  plan.handBackWrittenAtCall = true;  // Maximus writes lastus.bbs when a caller starts a door
}

void planEnigma(DoorFolderPlan& plan, const PackageInput& in) {
  addCommonFiles(plan, in);
  const std::vector<std::string> words = doorWords(
      in.program, "KELVARO.CFG", {"--drop", "{dropFilePath}", "--stdio", "--handback", "none"}, kEnigmaSysopLevel);
  std::string arguments;
  // Starts at 1 because the program goes into cmd by itself. The words come out as a quoted list,
  // "KELVARO.CFG", "SECURITY.LVL", "--drop" and so on, with the comma put before each word but the
  // first.
  for (size_t at = 1; at < words.size(); ++at) arguments += (at == 1 ? "\"" : ", \"") + words[at] + "\"";
  plan.files.push_back({"enigma.hjson",
                        "// ENiGMA: the door's menu entry and the item that reaches it, in place in\n"
                        "// the menus block of a menu file (a theme's, or menu.hjson): merge the two\n"
                        "// into yours. ENiGMA reads nothing back, so the door can only show the\n"
                        "// balance there: callers bank no minutes. ENiGMA translates the door's CP437\n"
                        "// for UTF-8 callers (encoding: cp437): leave --charset out.\n"
                        "{\n"
                        "    menus: {\n"
                        "        // The item: one more in the submit list of the menu that reaches\n"
                        "        // the door (here the main menu's).\n"
                        "        mainMenu: {\n"
                        "            submit: [\n"
                        "                {\n"
                        "                    value: { command: \"BANK\" }\n"
                        "                    action: @menu:doorKelvaro\n"
                        "                }\n"
                        "            ]\n"
                        "        }\n"
                        "        // The door.\n"
                        "        doorKelvaro: {\n"
                        "            desc: Time bank\n"
                        "            module: abracadabra\n"
                        "            config: {\n"
                        "                name: Kelvaro\n"
                        "                dropFileType: DOOR32\n"
                        "                cmd: \"" +
                            in.program +
                            "\"\n"
                            "                args: [ " +
                            arguments +
                            " ]\n"
                            "                cwd: \"" +
                            in.folder +
                            "\"\n"
                            "                io: stdio\n"
                            "                encoding: cp437\n"
                            "            }\n"
                            "        }\n"
                            "    }\n"
                            "}\n"});
  plan.entryLines.push_back(joined(words));
  plan.stepLeft =
      "merge the menus block of enigma.hjson into your ENiGMA menu file: the doorKelvaro entry beside the others, "
      "the item into the submit list of the menu that reaches it";
  plan.note = "ENiGMA reads nothing back: the door shows the balance, and callers bank no minutes there.";
  plan.checks.push_back(checkWords(words, false));
}

void planMystic(DoorFolderPlan& plan, const PackageInput& in) {
  addCommonFiles(plan, in);
  // --handback none goes with the note below: with nothing read back, the entry moves no minutes.
  // Mystic fills in %P and %T at a call, so checkWords leaves both out of the check with their
  // options.
  const std::vector<std::string> words =
      doorWords(in.program, "KELVARO.CFG", {"--drop", "%P", "--stdio", "--minutes", "%T", "--handback", "none"},
                kMysticSysopLevel);
  const std::string command = "cd " + in.folder + " && " + joined(words);
  plan.files.push_back({"mystic.txt",
                        "Mystic: a menu command that runs a DOOR32.SYS door (D3), with this in its\n"
                        "data field:\n\n" +
                            command +
                            "\n\n"
                            "%P is the node's temporary folder, where Mystic writes DOOR32.SYS; %T the\n"
                            "caller's minutes left. Mystic reads nothing back, so the door can only show\n"
                            "the balance there: callers bank no minutes. Add --charset auto for callers\n"
                            "on ordinary (UTF-8) terminals.\n"});
  plan.entryLines.push_back(command);
  plan.stepLeft = "in Mystic's menu editor, add a command D3 (DOOR32.SYS door) with the data field of mystic.txt";
  plan.note = "Mystic reads nothing back: the door shows the balance, and callers bank no minutes there.";
  plan.checks.push_back(checkWords(words, false));
}

// The BBS gives the script the node number and the socket by itself, so the command has no
// placeholders. For node 2 the drop file's path becomes temp/2/door32.sys below the BBS's folder.
void planTalisman(DoorFolderPlan& plan, const PackageInput& in) {
  addCommonFiles(plan, in);
  const std::vector<std::string> words = doorWords(
      in.program, "KELVARO.CFG", {"--drop", in.bbs + "/temp/$1/door32.sys", "--socket", "$2", "--handback", "none"},
      kTalismanSysopLevel);
  plan.files.push_back({"kelvaro-talisman.sh",
                        script("# Talisman runs this (a door entry with standard I/O off) with the node number\n"
                               "# and the caller's socket, after writing the drop files in its temp folder,\n"
                               "# one folder per node. Talisman reads nothing back, so the door can only\n"
                               "# show the balance there: callers bank no minutes.\n",
                               in.folder, words),
                        true});
  const std::string command = in.folder + "/kelvaro-talisman.sh";
  plan.entryLines.push_back(command);
  plan.stepLeft = "in Talisman's door configuration, add a door with standard I/O off whose command is " + command;
  plan.note = "Talisman reads nothing back: the door shows the balance, and callers bank no minutes there.";
  plan.checks.push_back(checkWords(words, false));
}

// Gives each node its own configuration, command line and check, while the level file, the picture
// and the accounts stay shared in the door folder. The commands change to that folder and name
// node1/KELVARO.CFG, node2/KELVARO.CFG and so on from there.
void planClassic(DoorFolderPlan& plan, const PackageInput& in) {
  plan.files.push_back({"SECURITY.LVL", in.templates.levels});
  plan.files.push_back({"ATM.ANS", in.templates.atmPicture});
  std::string listing =
      "A classic DOS-style BBS writes DOOR.SYS and DOORS.TMP in the node's folder and\n"
      "starts the door with the caller on the serial port DOOR.SYS names (COM1-COM4\n"
      "are /dev/ttyS0-/dev/ttyS3; KELVARO_COM1 ... move one). Each node has its own\n"
      "KELVARO.CFG (nodeN/ here), whose lines 2 and 6 name that node's folder, so\n"
      "that each node's minutes go back in its own DOORS.TMP; the accounts in this\n"
      "folder are shared. Line 1 is the drop file's kind (GAP: DOOR.SYS).\n\n";
  for (int node = 1; node <= in.request.nodes; ++node) {
    const std::string nodeName = "node" + std::to_string(node);
    // This is the node's folder at the BBS, /bbs/node1/ by default, and not the door folder's
    // subfolder of the same name, which holds KELVARO.CFG.
    const std::string nodeFolder = in.bbs + "/" + nodeName + "/";
    plan.subfolders.push_back(nodeName);
    plan.files.push_back({nodeName + "/KELVARO.CFG", configurationFile(in.templates.configuration, "GAP", nodeFolder,
                                                                       in.request.sysopLogin, nodeFolder)});
    const std::vector<std::string> words = doorWords(in.program, nodeName + "/KELVARO.CFG", {}, kClassicSysopLevel);
    const std::string command = "cd " + in.folder + " && " + joined(words);
    listing += "Node " + std::to_string(node) + ":\n" + command + "\n\n";
    plan.entryLines.push_back(command);
    plan.checks.push_back(checkWords(words, true));
  }
  plan.files.push_back({"classic.txt", listing});
  plan.stepLeft = "give each node of the BBS its command line of classic.txt as the door's command";
  plan.handBackWrittenAtCall = true;  // the BBS writes DOORS.TMP before it starts the door
}

// One value of --for. The function only fills in the plan and reports trouble in plan.problem, so
// a new package takes a function and a row in kPackages.
struct PackageRow {
  const char* name;        // --for
  const char* defaultBbs;  // its usual place
  void (*plan)(DoorFolderPlan& plan, const PackageInput& in);
};

constexpr PackageRow kPackages[] = {
    {"synchronet", "/sbbs", planSynchronet},  {"wwiv", "/home/wwiv", planWwiv},
    {"maximus", "/opt/maximus", planMaximus}, {"enigma", "/opt/enigma-bbs", planEnigma},
    {"mystic", "/mystic", planMystic},        {"talisman", "/opt/talisman", planTalisman},
    {"classic", "/bbs", planClassic},
};

const PackageRow* findPackage(const std::string& name) {
  for (const PackageRow& row : kPackages) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// Keeps a lone / as it is, so that the root does not become an empty path. Other paths come out
// ready for a "/" and a name to be added.
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Absolute and without "." or ".." parts, as the entries name it.
std::string absolute(const std::string& path, const std::string& currentFolder) {
  // A relative path starts at the current folder: ../door/ given in /home/bbs becomes /home/door.
  // The tidying works on the text alone, so symbolic links are not followed and the folder need
  // not exist yet.
  const std::filesystem::path whole =
      !path.empty() && path[0] == '/' ? std::filesystem::path(path) : std::filesystem::path(currentFolder) / path;
  return withoutTrailingSlash(whole.lexically_normal().string());
}

// Uses fputs and not a format function, because the text holds %f, %K and the like, which must
// come out as they are.
void say(const std::string& text) { std::fputs(text.c_str(), stdout); }

// Says why --init is refused; its exit code is 1.
int refuse(const std::string& reason) {
  // Brings out the lines already said, such as those of files written, before the reason on
  // stderr.
  std::fflush(stdout);
  std::fprintf(stderr, "kelvaro --init: %s\n%s\n", reason.c_str(), kUsage);
  return 1;
}

// The folder and any missing above it, as mkdir -p.
bool makeFolders(const std::string& path) {
  // The search starts at 1 to pass over the leading /. For /bbs/door it makes /bbs, then, with no
  // slash left, the whole path, and ends there.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// The file whole and flushed, under its own name; 0755 for a script.
int writeFile(const std::string& path, const PlannedFile& file, FileSystem& files) {
  int error = replaceWholeFile(path, file.bytes, files);
  if (error != 0 || !file.executable) return error;
  // The mode is set through a descriptor of the file just put in place. A failure here is returned
  // as an error though the contents are already written.
  const int fd = files.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return dosError::accessDenied;
  error = files.fchmod(fd, 0755) == 0 ? 0 : dosError::accessDenied;
  files.close(fd);
  return error;
}

// The template `name` into `bytes`; why not, when it cannot be read.
std::string readTemplate(const std::string& folder, const char* name, std::string& bytes, FileSystem& files) {
  if (readWholeFile(folder + "/" + name, bytes, files) == 0) return {};
  return std::string("the run-time file ") + name + " is not in " + folder + ": install the package again";
}
}  // namespace

std::string doorFolderPackages() {
  std::string names;
  for (const PackageRow& row : kPackages) names += (names.empty() ? "" : ", ") + std::string(row.name);
  return names;
}

bool asksForDoorFolder(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (word == "--init") return true;
  }
  return false;
}

// Fills in `request` as it goes and returns the reason for a refusal, empty when the request is
// good. The contents count only after an empty return, as a refusal can leave the request half
// filled.
std::string readDoorFolderRequest(const std::vector<std::string>& words, const std::string& currentFolder,
                                  DoorFolderRequest& request) {
  std::string folder;
  for (size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    if (word == "--force") {
      request.force = true;
      continue;
    }
    const bool takesValue =
        word == "--init" || word == "--for" || word == "--sysop" || word == "--bbs" || word == "--nodes";
    if (!takesValue) return "'" + word + "' is not an option of --init";
    if (at + 1 >= words.size()) return word + " needs a value";
    // Moves past the value, so that the loop does not read it as an option. A repeated option
    // overwrites the earlier value.
    const std::string& value = words[++at];
    if (word == "--init") {
      folder = value;
    } else if (word == "--for") {
      request.package = value;
    } else if (word == "--sysop") {
      request.sysopLogin = value;
    } else if (word == "--bbs") {
      request.bbsFolder = value;
    } else {
      char* end = nullptr;
      const long nodes = std::strtol(value.c_str(), &end, 10);
      // strtol stops at the first character that is no digit, so 12x leaves `end` at the x and is
      // refused. A number too large for a long comes back as LONG_MAX and fails the upper bound.
      if (value.empty() || *end != '\0' || nodes < 1 || nodes > kMostNodes) {
        return "--nodes takes a number from 1 to " + std::to_string(kMostNodes);
      }
      request.nodes = static_cast<int>(nodes);
    }
  }
  if (folder.empty()) return "--init needs the door folder";
  if (request.package.empty()) return "--for needs one of " + doorFolderPackages();
  const PackageRow* package = findPackage(request.package);
  if (!package) return "'" + request.package + "' is not a package --for knows; give one of " + doorFolderPackages();
  if (request.nodes != 1 && request.package != "classic") return "--nodes is for --for classic only";
  if (request.sysopLogin.find_first_of("\r\n") != std::string::npos) return "--sysop is one line";
  request.folder = absolute(folder, currentFolder);
  request.bbsFolder = absolute(request.bbsFolder.empty() ? package->defaultBbs : request.bbsFolder, currentFolder);
  // Tested in absolute form, so that a blank in the current folder is caught too when a relative
  // path was given.
  for (const std::string* path : {&request.folder, &request.bbsFolder}) {
    if (!plainPath(*path)) {
      return "'" + *path +
             "' holds a character a BBS's command line would read otherwise (a blank, a quote, a $ ...): choose "
             "a path of letters, digits and / . _ + , : @ ~ = -";
    }
  }
  return {};
}

// Works out the plan from its arguments alone and touches no file, so the result can be looked at
// before anything is written. The caller must look at plan.problem first; the rest counts only
// when that is empty.
DoorFolderPlan planDoorFolder(const DoorFolderRequest& request, const std::string& programPath,
                              const DoorFolderTemplates& templates) {
  DoorFolderPlan plan;
  const PackageRow* package = findPackage(request.package);
  if (!package) {
    plan.problem = "'" + request.package + "' is not a package --init knows";
    return plan;
  }
  if (!plainPath(programPath)) {
    plan.problem = "the door's own path '" + programPath + "' holds a character a BBS's command line would read";
    return plan;
  }
  package->plan(plan, {request, programPath, request.folder, request.bbsFolder, templates});
  return plan;
}

// Takes the report line apart at the first marker and judges by the item before it. A problem of
// the "Drop file" item is set aside for every package, one of the "Hand-back file" item only with
// the flag, and other items count as problems.
bool checkProblemIsWrittenAtCall(const std::string& reportLine, bool handBackWrittenAtCall) {
  const size_t marker = reportLine.find(": PROBLEM: ");
  if (marker == std::string::npos) return false;
  const std::string item = reportLine.substr(0, marker);
  if (item.rfind("Drop file", 0) == 0) return true;
  return handBackWrittenAtCall && item.rfind("Hand-back file", 0) == 0;
}

int runDoorFolderInit(FileSystem& files, const std::vector<std::string>& words) {
  char current[PATH_MAX];
  DoorFolderRequest request;
  const std::string wrong = readDoorFolderRequest(words, getcwd(current, sizeof current) ? current : "/", request);
  if (!wrong.empty()) return refuse(wrong);

  const std::string program = runningProgramPath();
  const std::string data = findDataFolder(program, files);
  if (data.empty()) {
    std::string places;
    for (const std::string& place : dataFolderCandidates(program)) places += (places.empty() ? "" : " or ") + place;
    return refuse("the run-time files (ATM.ANS, KELVARO.CFG, SECURITY.LVL) are not in " + places +
                  ": install the package again");
  }
  DoorFolderTemplates templates;
  for (const auto& [name, bytes] : {std::pair<const char*, std::string*>{"ATM.ANS", &templates.atmPicture},
                                    {"KELVARO.CFG", &templates.configuration},
                                    {"SECURITY.LVL", &templates.levels}}) {
    const std::string missing = readTemplate(data, name, *bytes, files);
    if (!missing.empty()) return refuse(missing);
  }
  const DoorFolderPlan plan = planDoorFolder(request, program, templates);
  if (!plan.problem.empty()) return refuse(plan.problem);

  // Nothing is replaced without --force: every file is looked at before the first is written.
  if (!request.force) {
    std::string there;
    // Collects the names before refusing, so that the sysop sees them all at once. Only files of
    // the plan are looked for; others in the folder, such as accounts, do not stand in the way.
    for (const PlannedFile& file : plan.files) {
      struct stat info {};
      if (files.stat((request.folder + "/" + file.name).c_str(), info) == 0) there += " " + file.name;
    }
    if (!there.empty()) return refuse("already in " + request.folder + ":" + there + "; --force replaces them");
  }
  std::vector<std::string> folders = {request.folder};
  for (const std::string& sub : plan.subfolders) folders.push_back(request.folder + "/" + sub);
  for (const std::string& folder : folders) {
    if (!makeFolders(folder)) return refuse("cannot make the folder " + folder + ": " + std::strerror(errno));
  }
  for (const PlannedFile& file : plan.files) {
    const std::string path = request.folder + "/" + file.name;
    const int error = writeFile(path, file, files);
    // Stops at the first file that fails and leaves the earlier ones in place, so the next run
    // finds them and needs --force.
    if (error != 0) return refuse("cannot write " + path + ": " + dosErrorText(error));
    say("Wrote " + path + "\n");
  }

  // The door's own check of each entry, in the folder as the BBS starts it.
  int problems = 0;
  for (const std::vector<std::string>& check : plan.checks) {
    say("\n" + joined(check) + ":\n");
    // Runs in the door folder because the entries name KELVARO.CFG and SECURITY.LVL by relative
    // paths. The time limit is two minutes.
    const CapturedRun run = runCapturingOutput(program, check, request.folder, kCheckTimeoutMs);
    // A check that did not finish counts as one problem, and its lines are not sorted, as half a
    // report could look free of problems.
    if (!run.started || run.timedOut) {
      ++problems;
      say("  the check did not run to its end: " + run.output + "\n");
      continue;
    }
    std::istringstream lines(run.output);
    int setAside = 0;
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find(": PROBLEM: ") == std::string::npos) {
        say("  " + line + "\n");
      } else if (checkProblemIsWrittenAtCall(line, plan.handBackWrittenAtCall)) {
        ++setAside;
        say("  " + line + "\n    (set aside: the BBS writes it at a call)\n");
      } else {
        ++found;
        say("  " + line + "\n");
      }
    }
    if (found == 0 && setAside > 0) say("  Usable once the BBS writes what is set aside above.\n");
    problems += found;
  }
  say("\nThe BBS runs:\n");
  for (const std::string& line : plan.entryLines) say("  " + line + "\n");
  if (!plan.note.empty()) say(plan.note + "\n");
  if (request.sysopLogin.empty()) say("No --sysop: line 4 of KELVARO.CFG is empty, so nobody gets the sysop menu.\n");
  // The files stay written, hence the hint at --force: the next run would otherwise refuse them as
  // already there.
  if (problems > 0) {
    say("Not ready: " + std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
        " above to fix (then run the same --init with --force).\n");
    std::fflush(stdout);
    return 1;
  }
  say("Ready. The one step left, inside the BBS: " + plan.stepLeft + ".\n");
  std::fflush(stdout);
  return 0;
}
