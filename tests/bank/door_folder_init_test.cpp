/*
 * Checks how command-line words become a request, and how a request, a program path and the
 * template texts become a plan of files, BBS entry lines and check commands. The tests look only
 * at the returned values and write no folder themselves. The planning tests take their request
 * from request(), which bypasses the reader and its checks, and pick single files out of the plan
 * with fileOf. An empty error or problem text means success.
 */
#include "bank/door_folder_init.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Short texts that are easy to find again in a plan: the screen, the six-line configuration and
// the security levels. "Sam Sysop" on line four differs from the request's login "SAM", so a test
// can tell that the line was replaced.
const DoorFolderTemplates kTemplates = {"ATM", "DOOR32\r\n.\r\nKelvaro time bank\r\nSam Sysop\r\n0\r\n./\r\n",
                                        "20\r\n10,60\r\n"};

DoorFolderRequest request(const std::string& package, const std::string& folder = "/home/sam/door") {
  DoorFolderRequest made;
  made.folder = folder;
  made.package = package;
  made.sysopLogin = "SAM";
  made.bbsFolder = "/srv/bbs";
  return made;
}

// The pointer leads into the plan's own list, so it is good only while that plan lives and is not
// assigned anew. A name that is not planned gives nullptr.
const PlannedFile* fileOf(const DoorFolderPlan& plan, const std::string& name) {
  for (const PlannedFile& file : plan.files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

TEST(DoorFolderInit, ReadsTheRequestOrSaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // empty: read
  };
  // Options may come in any order, and a number must be digits to its end, so "2x" is refused. A
  // relative folder is joined to the current directory before its characters are checked, which is
  // why the message for "my door" names '/home/sam/my door'.
  const std::vector<Case> cases = {
      {{"--init", "door", "--for", "wwiv"}, ""},
      {{"--for", "classic", "--init", "/d", "--nodes", "4", "--force"}, ""},
      {{"--init", "door"}, "--for needs one of synchronet, wwiv, maximus, enigma, mystic, talisman, classic"},
      {{"--init", "door", "--for", "renegade"},
       "'renegade' is not a package --for knows; give one of synchronet, "
       "wwiv, maximus, enigma, mystic, talisman, classic"},
      {{"--init", "door", "--for", "wwiv", "--nodes", "2"}, "--nodes is for --for classic only"},
      {{"--init", "door", "--for", "classic", "--nodes", "0"}, "--nodes takes a number from 1 to 250"},
      {{"--init", "door", "--for", "classic", "--nodes", "2x"}, "--nodes takes a number from 1 to 250"},
      {{"--init", "door", "--for", "wwiv", "--sysop"}, "--sysop needs a value"},
      {{"--init", "door", "--for", "wwiv", "--stdio"}, "'--stdio' is not an option of --init"},
      {{"--for", "wwiv"}, "--init needs the door folder"},
      // A blank or a quote would split or end the BBS's command line.
      {{"--init", "my door", "--for", "wwiv"},
       "'/home/sam/my door' holds a character a BBS's command line would read otherwise (a blank, a quote, a $ "
       "...): choose a path of letters, digits and / . _ + , : @ ~ = -"},
      {{"--init", "door", "--for", "wwiv", "--bbs", "/srv/$HOME"},
       "'/srv/$HOME' holds a character a BBS's command line would read otherwise (a blank, a quote, a $ ...): "
       "choose a path of letters, digits and / . _ + , : @ ~ = -"},
  };
  for (const Case& c : cases) {
    // A new request for each case keeps values read from one word list out of the next.
    DoorFolderRequest read;
    EXPECT_EQ(readDoorFolderRequest(c.words, "/home/sam", read), c.error) << c.words.back();
  }
  DoorFolderRequest read;
  ASSERT_EQ(readDoorFolderRequest({"--init", "./door/", "--for", "wwiv"}, "/home/sam", read), "");
  // The leading "./" and the closing slash are both dropped, so paths built from the folder have
  // no doubled parts.
  EXPECT_EQ(read.folder, "/home/sam/door");
  EXPECT_EQ(read.bbsFolder, "/home/wwiv");  // the package's usual place
}

TEST(DoorFolderInit, SynchronetLineStaysWithinItsLimit) {
  // A short program path: the door's own line fits, and no script is written.
  DoorFolderPlan plan = planDoorFolder(request("synchronet"), "/k", kTemplates);
  ASSERT_EQ(plan.problem, "");
  // With the two-letter program path this line is 91 characters long, within the limit of 100.
  EXPECT_EQ(plan.entryLines,
            std::vector<std::string>{
                "/k KELVARO.CFG SECURITY.LVL --drop %f --stdio --handback moduser --bank %m --sysop-level 90"});
  EXPECT_EQ(fileOf(plan, "kelvaro-synchronet.sh"), nullptr);

  // The installed program's line passes 100: a start script carries it.
  plan = planDoorFolder(request("synchronet"), "/usr/bin/kelvaro", kTemplates);
  ASSERT_EQ(plan.problem, "");
  EXPECT_EQ(plan.entryLines, std::vector<std::string>{"/home/sam/door/kelvaro-synchronet.sh %f %m"});
  const PlannedFile* script = fileOf(plan, "kelvaro-synchronet.sh");
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(script->executable);
  // The BBS fills in %f and %m on the script's own line, so inside they arrive as $1 and $2,
  // quoted to stay single words. The cd comes first because the configuration and level files are
  // named relative to the door folder, and && keeps the door from starting elsewhere.
  EXPECT_NE(script->bytes.find("\ncd /home/sam/door && exec /usr/bin/kelvaro KELVARO.CFG SECURITY.LVL --drop \"$1\" "
                               "--stdio --handback moduser --bank \"$2\" --sysop-level 90\n"),
            std::string::npos)
      << script->bytes;
  EXPECT_NE(fileOf(plan, "install-xtrn.ini")->bytes.find("\ncmd = /home/sam/door/kelvaro-synchronet.sh %f %m\n"),
            std::string::npos);

  // A folder whose script path alone passes 100 is refused, not cut.
  plan = planDoorFolder(request("synchronet", "/home/sam/" + std::string(80, 'd')), "/usr/bin/kelvaro", kTemplates);
  EXPECT_NE(plan.problem.find("at most 100 characters"), std::string::npos) << plan.problem;
}

TEST(DoorFolderInit, EveryEntryCarriesThePackagesSysopLevelAndTheLoginIsLineFour) {
  const std::vector<std::pair<std::string, std::string>> levels = {
      {"synchronet", "--sysop-level 90"},       {"wwiv", "--sysop-level 255"},   {"maximus", "--sysop-level 100"},
      {"enigma", "\"--sysop-level\", \"100\""}, {"mystic", "--sysop-level 255"}, {"talisman", "--sysop-level 255"},
      {"classic", "--sysop-level 255"}};
  for (const auto& [package, level] : levels) {
    const DoorFolderPlan plan = planDoorFolder(request(package), "/usr/bin/kelvaro", kTemplates);
    ASSERT_EQ(plan.problem, "") << package;
    bool found = false;
    // The file that carries the entry differs by package, so the level is looked for in all of
    // them. Enigma's is written as separate quoted words, hence its different search text.
    for (const PlannedFile& file : plan.files) found = found || file.bytes.find(level) != std::string::npos;
    EXPECT_TRUE(found) << package << " lacks " << level;
    const PlannedFile* configuration = fileOf(plan, package == "classic" ? "node1/KELVARO.CFG" : "KELVARO.CFG");
    ASSERT_NE(configuration, nullptr) << package;
    EXPECT_NE(configuration->bytes.find("\r\nKelvaro time bank\r\nSAM\r\n0\r\n"), std::string::npos) << package;
    EXPECT_EQ(fileOf(plan, "ATM.ANS")->bytes, "ATM");
  }
}

TEST(DoorFolderInit, ClassicNodesHaveTheirOwnFolders) {
  DoorFolderRequest classic = request("classic");
  classic.nodes = 2;
  const DoorFolderPlan plan = planDoorFolder(classic, "/usr/bin/kelvaro", kTemplates);
  // Lines two and six both become the node's folder under the BBS folder, and line one changes
  // from the template's DOOR32 to GAP.
  EXPECT_EQ(fileOf(plan, "node1/KELVARO.CFG")->bytes,
            "GAP\r\n/srv/bbs/node1/\r\nKelvaro time bank\r\nSAM\r\n0\r\n/srv/bbs/node1/\r\n");
  EXPECT_EQ(fileOf(plan, "node2/KELVARO.CFG")->bytes,
            "GAP\r\n/srv/bbs/node2/\r\nKelvaro time bank\r\nSAM\r\n0\r\n/srv/bbs/node2/\r\n");
  // Both nodes start in the same door folder and share one SECURITY.LVL; only the configuration
  // path differs.
  EXPECT_EQ(plan.entryLines,
            (std::vector<std::string>{
                "cd /home/sam/door && /usr/bin/kelvaro node1/KELVARO.CFG SECURITY.LVL --sysop-level 255",
                "cd /home/sam/door && /usr/bin/kelvaro node2/KELVARO.CFG SECURITY.LVL --sysop-level 255"}));
  EXPECT_EQ(plan.checks.size(), 2u);
}

TEST(DoorFolderInit, ChecksLeaveOutWhatTheBbsFillsInAtACall) {
  const DoorFolderPlan maximus = planDoorFolder(request("maximus"), "/usr/bin/kelvaro", kTemplates);
  // The check has no call to take a node number from, so the hand-back path is written out for
  // node 01.
  EXPECT_EQ(maximus.checks, (std::vector<std::vector<std::string>>{
                                {"--check", "KELVARO.CFG", "SECURITY.LVL", "--handback",
                                 "lastus:/srv/bbs/run/node/01/lastus.bbs", "--sysop-level", "100", "--stdio"}}));
  // The drop file, and a hand-back the BBS writes at a call, are set aside.
  EXPECT_TRUE(checkProblemIsWrittenAtCall("Drop file './DOOR32.SYS': PROBLEM: not found; ...", false));
  // The flag says whether the BBS writes the hand-back file at a call. It matters for hand-back
  // lines alone: a drop file's problem is set aside even with false, and a security-level problem
  // counts even with true.
  EXPECT_TRUE(checkProblemIsWrittenAtCall("Hand-back file '/srv/bbs/node1/DOORS.TMP': PROBLEM: x; y", true));
  EXPECT_FALSE(checkProblemIsWrittenAtCall("Hand-back file '/home/wwiv/data/user.lst': PROBLEM: x; y", false));
  EXPECT_FALSE(checkProblemIsWrittenAtCall("Security-level file 'SECURITY.LVL': PROBLEM: x; y", true));
  EXPECT_FALSE(checkProblemIsWrittenAtCall("Drop file './DOOR32.SYS': ok", true));
}

}  // namespace
