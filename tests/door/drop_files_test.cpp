#include "door/drop_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>

#include "door/drop_file_readers.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/files.h"
#include "tests/support/failing_file_system.h"
#include "tests/support/fake_door.h"
#include "tests/support/temp_directory.h"

namespace fs = std::filesystem;

namespace {
// The block character of the DOS character set that opens each start-up error message.
const std::string kSquare = "\xFE";
const fs::path kFixtures = fs::path(KELVARO_SOURCE_DIR) / "tests/fixtures/dropfiles";

// Opened as binary so that CR LF and bytes such as Ctrl-Z arrive unchanged. A missing fixture is
// reported by name, but the test goes on with an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), {}};
}

// The text with line `number` (from 1) replaced; CR LF lines.
std::string withLine(const std::string& text, int number, const std::string& line) {
  size_t start = 0;
  for (int i = 1; i < number; ++i) start = text.find("\r\n", start) + 2;
  size_t end = text.find("\r\n", start);
  return text.substr(0, start) + line + text.substr(end);
}

// The first `count` lines of the text.
std::string firstLines(const std::string& text, int count) {
  // Keeps the line end of the last line taken. The text must hold at least count CR LF pairs,
  // since a failed search would wrap round to the start.
  size_t end = 0;
  for (int i = 0; i < count; ++i) end = text.find("\r\n", end) + 2;
  return text.substr(0, end);
}

// Overwrites in place: as long as the patch ends within the bytes, the length and every later
// offset stay the same, which the fixed records depend on.
std::string withBytes(std::string bytes, size_t offset, const std::string& patch) {
  bytes.replace(offset, patch.size(), patch);
  return bytes;
}

// Low byte first, as the PCBoard records store their integers. The step through uint16_t makes the
// shift work on plain bits: -5 is 0xFFFB and gives FB FF.
std::string int16Bytes(int16_t value) {
  auto bits = static_cast<uint16_t>(value);
  return {static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)};
}

// Every field a reader may set, so a wrong or missing one shows in the diff.
std::string describe(const DoorSession& s) {
  // Sessions are compared through this text, so a field left out here goes unchecked by the tests.
  // A new field of DoorSession that a reader fills has to be added.
  std::ostringstream out;
  out << "userName='" << s.userName << "' alias='" << s.alias << "' city='" << s.city << "' phone='" << s.phoneNumber
      << "' ansi=" << s.ansi << " level=" << s.securityLevel << " baud=" << s.baudRate << " minutes=" << s.minutesLeft
      << " errorCorrecting=" << s.errorCorrecting << " node=" << s.nodeNumber << " port=" << s.comPort
      << " commType=" << s.commType << " commHandle=" << s.commHandle << " user=" << s.userNumber;
  return out.str();
}

// Holds everything a reader works with, so a test can damage the files, the path or the disk
// separately and then look at the session.
class DropFiles : public FakeDoor {
 protected:
  void SetUp() override {
    FakeDoor::SetUp();
    removeDirectory();  // the tables run SetUp again for each case
    scratch_.emplace("kelvaro-dropfiles");
    directory_ = scratch_->path();
    config = DoorConfig{};
    // Ends in a backslash, as a DOS path does; shownPath gives the form in which the messages show
    // it.
    config.dropFilePath = directory_.string() + "\\";
    session = DoorSession{};
    // A new disk also drops the failure that an earlier case may have planned.
    disk = FailingFileSystem{};
  }
  void TearDown() override {
    removeDirectory();
    FakeDoor::TearDown();
  }

  // Harmless to call twice, since resetting an empty optional does nothing. That happens
  // regularly: a loop's own TearDown is followed by the one GoogleTest calls.
  void removeDirectory() {
    scratch_.reset();
    directory_.clear();
  }

  void writeFile(const std::string& name, const std::string& bytes) { scratch_->write(name, bytes); }

  // Runs the kind's reader as a start does, on `config` into `session`; its
  // exit code, -1 when it returned.
  int run(const DropFileKind& kind) {
    // loadDropFile only returns its problem; endOnStartupProblem shows it and ends the door.
    // exitCodeOf turns that end into a number, so the test process itself survives.
    return exitCodeOf([&] { endOnStartupProblem(loadDropFile(kind, config, disk, session)); });
  }

  // The configuration file `name` of the scratch folder read as a start
  // reads it, with these options, into `records`; the exit code.
  int readConfiguration(const std::string& name, const DoorOptions& options = {}) {
    // The assignment happens only when readDoorConfig returns. After an exit, records still holds
    // what the last successful reading left there.
    return exitCodeOf([&] { records = readDoorConfig({(directory_ / name).string()}, options, disk, DoorSession{}); });
  }

  // The message rows: a long message wraps onto the next rows.
  std::string messageText() const {
    // Rows are joined at full width, so a message that wraps at the right edge reads on without a
    // gap. On blank rows find_last_not_of gives npos, npos + 1 is 0, and the whole text is erased.
    std::string text;
    for (int row = 1; row <= 4; ++row) text += screenRow(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  std::string shownPath() const { return nativePath(config.dropFilePath); }

  // Expects a start-up error: two bells, the message, exit code 1.
  void expectStartupError(const DropFileKind& kind, const std::string& message) {
    // Needs a SetUp just before it: the two bells are counted from zero, and the message is read
    // from the top rows of a clean screen.
    EXPECT_EQ(run(kind), 1) << message;
    EXPECT_EQ(services().console.bellCount, 2u) << message;
    EXPECT_EQ(messageText(), message);
  }

  // Runs a kind's reader as a user that file permissions bind: this one, or, when
  // the tests run as root, "nobody" in a child process. The exit code and
  // the message rows.
  std::pair<int, std::string> runUnprivileged(const DropFileKind& kind) {
    // Root passes file permission checks, so as root a file without permissions would open and the
    // test would prove nothing.
    if (geteuid() != 0) {
      int code = run(kind);
      return {code, messageText()};
    }
    int pipeFds[2];
    // -2 stands for trouble in this helper, not in the reader; it matches no exit code that the
    // tests expect.
    if (pipe(pipeFds) != 0) return {-2, "no pipe"};
    pid_t child = fork();
    // The child has its own copy of the fixture, so only what goes through the pipe reaches the
    // test. It gives up the group before the user, because after setuid it would no longer have
    // the right to change its group.
    if (child == 0) {
      close(pipeFds[0]);
      // No such user to become, or one that cannot reach the directory: skip.
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || access(directory_.c_str(), X_OK) != 0) _exit(2);
      int code = run(kind);  // before messageText(): the operands of + are unsequenced
      // The code comes first and ends at the first newline, so the parent can split the two even
      // though the message is free text.
      std::string result = std::to_string(code) + "\n" + messageText();
      // _exit skips destructors and exit handlers. A normal exit from the child could run clean-up
      // that belongs to the parent.
      _exit(write(pipeFds[1], result.data(), result.size()) == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    // The parent has to close its copy of the writing end, or read would never report the end of
    // the data and the loop below would hang.
    close(pipeFds[1]);
    std::string result;
    char buffer[512];
    // The pipe is emptied before waitpid, so a child with more to write than the pipe holds cannot
    // block while the parent waits for it. A read error, -1, ends the loop as the end of data
    // does.
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, got);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    size_t newline = result.find('\n');
    // Status 2 is the child's sign that it could not become the other user or reach the folder. It
    // is told apart from a failure, so the caller can skip the test.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) return {kCannotDropPrivileges, ""};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || newline == std::string::npos) return {-2, "child failed"};
    return {std::stoi(result.substr(0, newline)), result.substr(newline + 1)};
  }

  static constexpr uid_t kNobody = 65534;
  // Kept different from -1, a reader that returned, and from -2, a failed helper.
  static constexpr int kCannotDropPrivileges = -3;
  // An optional, so that each case can destroy the folder and make a new one within the same test.
  std::optional<TempDirectory> scratch_;
  fs::path directory_;
  // Where the reader looks, what it reads into, and the disk it reads through.
  DoorConfig config;
  DoorSession session;
  FailingFileSystem disk;
  DoorRecords records;  // what readConfiguration read
};

// An unknown keyword fails the test but still yields the first kind, because a reference has to
// refer to something and the test goes on after EXPECT.
const DropFileKind& kindOf(const char* keyword) {
  const DropFileKind* kind = dropFileKindOf(keyword);
  EXPECT_NE(kind, nullptr) << keyword;
  return kind ? *kind : dropFileKinds().front();
}

// Starts from a default session and lets the lambda set what the file gives. Fields the lambda
// doesn't name are thereby expected to keep their defaults, so a reader that sets too much fails
// as well.
DoorSession yielding(void (*change)(DoorSession&)) {
  DoorSession s;
  change(s);
  return s;
}

// The two wordings of a read error. Each ends where the folder begins; the row's readError
// supplies the file name and, for most kinds, an exclamation mark.
const std::string kCouldNotRead = " ERROR: Could not read from file: ";
const std::string kReading = " ERROR reading from file: ";

// One row per drop-file kind: a well-formed file of the kind (and what lies
// beside it) and what it yields. The tests of every kind take the kinds from
// here, so a new kind is a row here and its fixture.
struct KindFixture {
  const char* keyword;
  // Its files in tests/fixtures/dropfiles, the kind's own first (named as
  // the kind names it, in upper case), each with a name a BBS may give it in
  // another letter case.
  std::vector<std::pair<std::string, std::string>> files;
  // A text kind's line that must hold a number (0: a kind of records, whose
  // damage PcboardDropFiles tries), and the read error of its file, after
  // the folder.
  int numberLine;
  // A text kind's line of the minutes left (CHAIN.TXT's: the seconds).
  int minutesLine;
  std::string readErrorPrefix;
  std::string readError;
  DoorSession yields;
};

const std::vector<KindFixture>& kindFixtures() {
  static const std::vector<KindFixture> rows = {
      {"GAP", {{"DOOR.SYS", "Door.Sys"}}, 15, 19, kCouldNotRead, "DOOR.SYS", yielding([](DoorSession& s) {
         s.comPort = 2, s.baudRate = 14400, s.nodeNumber = 3, s.userName = "Jane Caller";
         s.city = "Springfield, IL", s.phoneNumber = "217 555-0142", s.securityLevel = 50, s.minutesLeft = 43;
         s.ansi = true, s.alias = "Janie", s.errorCorrecting = true, s.userNumber = 27;
       })},
      {"PCB",
       {{"PCBOARD.SYS", "pcboard.SYS"}, {"USERS", "users"}},
       0,
       0,
       kReading,
       "PCBOARD.SYS!",
       yielding([](DoorSession& s) {
         s.errorCorrecting = true, s.ansi = true, s.baudRate = 2400;
         s.userName = "JANE CALLER", s.alias = "JANE CALLER", s.minutesLeft = 43;
         s.nodeNumber = 3, s.comPort = 2, s.userNumber = 2;
         // From record 2 of USERS.
         s.city = "SPRINGFIELD, IL", s.phoneNumber = "217-555-0142", s.securityLevel = 50;
       })},
      {"SF", {{"SFDOORS.DAT", "sfdoors.dat"}}, 24, 7, kReading, "SFDOORS.DAT!", yielding([](DoorSession& s) {
         s.userName = "Jane Caller", s.alias = "Jane Caller", s.baudRate = 9600, s.comPort = 2;
         s.minutesLeft = 38, s.ansi = true, s.securityLevel = 50, s.errorCorrecting = true, s.nodeNumber = 2;
         s.userNumber = 27;
       })},
      {"RBBS", {{"DORINFO1.DEF", "DORINFO1.def"}}, 11, 12, kReading, "DORINFO1.DEF", yielding([](DoorSession& s) {
         s.comPort = 1, s.baudRate = 2400, s.userName = "JANE CALLER", s.alias = "JANE CALLER";
         s.city = "SPRINGFIELD, IL", s.ansi = true, s.securityLevel = 30, s.minutesLeft = 45;
       })},
      {"WC", {{"CALLINFO.BBS", "CALLINFO.BBS"}}, 35, 5, kReading, "CALLINFO.BBS!", yielding([](DoorSession& s) {
         s.userName = "Jane Caller", s.alias = "Jane Caller", s.baudRate = 9600, s.city = "Springfield, IL";
         s.securityLevel = 50, s.minutesLeft = 43, s.ansi = true, s.phoneNumber = "217-555-0142";
         s.comPort = 2, s.errorCorrecting = true, s.nodeNumber = 2;
       })},
      {"TRIBBS", {{"TRIBBS.SYS", "TRIBBS.SYS"}}, 13, 7, kReading, "TRIBBS.SYS!", yielding([](DoorSession& s) {
         s.userName = "Jane Caller", s.securityLevel = 50, s.ansi = true, s.minutesLeft = 43, s.nodeNumber = 2;
         s.comPort = 2, s.baudRate = 14400, s.errorCorrecting = true, s.alias = "Janie", s.userNumber = 27;
       })},
      {"WWIV", {{"CHAIN.TXT", "chain.txt"}}, 16, 16, kReading, "CHAIN.TXT!", yielding([](DoorSession& s) {
         s.alias = "JANIE", s.userName = "Jane Caller", s.securityLevel = 50, s.ansi = true;
         s.minutesLeft = 43, s.baudRate = 14400, s.comPort = 2, s.userNumber = 27;
       })},
      {"DOOR32", {{"DOOR32.SYS", "Door32.Sys"}}, 8, 9, kReading, "DOOR32.SYS!", yielding([](DoorSession& s) {
         s.commType = 2, s.commHandle = 5, s.baudRate = 115200, s.userName = "Jane Caller", s.alias = "Janie";
         s.securityLevel = 50, s.minutesLeft = 43, s.ansi = true, s.nodeNumber = 3, s.userNumber = 12;
       })},
  };
  return rows;
}

const DropFileKind& kindOf(const KindFixture& row) { return kindOf(row.keyword); }
const std::string& fileOf(const KindFixture& row) { return row.files.front().first; }

// Every text kind, with its fixture.
struct TextKindCase {
  std::string fixtureName;
  const DropFileKind& kind;
};

std::vector<TextKindCase> textKinds() {
  std::vector<TextKindCase> kinds;
  for (const KindFixture& row : kindFixtures()) {
    // A kind without parseText is one of fixed records, for which changed or cut lines make no
    // sense; PcboardDropFiles covers it.
    if (kindOf(row).parseText) kinds.push_back({fileOf(row), kindOf(row)});
  }
  return kinds;
}
}  // namespace

// trimBlanks changes its argument in place, which is why the loop takes the cases by non-const
// reference. The case with a zero byte gives its length, since the literal would otherwise end at
// that byte.
TEST(DropFileText, TrimBlanksTakesOnlyBlanks) {
  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {"  GUEST USER   ", "GUEST USER"},
      {"", ""},
      {"     ", ""},
      {"\t x \t", "\t x \t"},  // tabs are not blanks
      {std::string(" a\0b ", 5), std::string("a\0b", 3)},
  };
  for (Case& c : cases) {
    trimBlanks(c.text);
    EXPECT_EQ(c.text, c.trimmed);
  }
}

TEST(DropFileText, CopyFixedTextKeepsEveryByte) {
  // Ten letters and 15 blanks make the 25 bytes that a PCBoard name field takes; only the padding
  // at the end is cut.
  EXPECT_EQ(copyFixedText("GUEST USER" + std::string(15, ' ')), "GUEST USER");
  EXPECT_EQ(copyFixedText(std::string(25, ' ')), "");
  // No stop at a zero byte.
  EXPECT_EQ(copyFixedText(std::string("JO\0E  ", 6)), std::string("JO\0E", 4));
  EXPECT_EQ(copyFixedText(std::string_view()), "");
}

// The port is the single character after COM in either letter case, so "COM12" gives 1, and a
// missing or non-digit character gives 0. integerValueOf allows blanks before a number but not
// after it, reads $ as hexadecimal ($1F is 31), and gives 0 for text that is no number or doesn't
// fit, such as 99999999999.
TEST(DropFileText, PortDigitAndIntegerValue) {
  struct PortCase {
    const char* line;
    int16_t port;
  } ports[] = {{"COM2:", 2}, {"COM0", 0}, {"com9", 9}, {"COM", 0}, {"", 0}, {"COMX", 0}, {"COM12", 1}};
  for (const PortCase& c : ports) EXPECT_EQ(portDigit(c.line), c.port) << c.line;

  struct ValueCase {
    const char* text;
    int32_t value;
  } values[] = {{"3", 3}, {"  3", 3}, {"3 ", 0}, {"", 0}, {"x", 0}, {"$1F", 31}, {"-5", -5}, {"99999999999", 0}};
  for (const ValueCase& c : values) EXPECT_EQ(integerValueOf(c.text), c.value) << c.text;
}

// The fixture table and the kinds' table hold the same kinds, each once,
// and a kind's first fixture is named as the kind names its file.
TEST(DropFileKinds, EveryKindHasOneFixtureRow) {
  for (const DropFileKind& kind : dropFileKinds()) {
    size_t rows = 0;
    for (const KindFixture& row : kindFixtures()) {
      if (row.keyword == std::string(kind.keyword)) {
        ++rows;
        EXPECT_EQ(fileOf(row), upperCase(kind.fileName)) << kind.keyword;
        EXPECT_EQ(row.numberLine > 0, kind.parseText != nullptr) << kind.keyword << ": a text kind names a number line";
        EXPECT_EQ(row.minutesLine > 0, kind.parseText != nullptr) << kind.keyword << ": and its minutes line";
      }
    }
    EXPECT_EQ(rows, 1u) << kind.keyword << ": a new kind's fixture belongs in kindFixtures()";
  }
  EXPECT_EQ(kindFixtures().size(), dropFileKinds().size());
}

TEST_F(DropFiles, FixturesFillTheSession) {
  for (const KindFixture& row : kindFixtures()) {
    SetUp();
    for (const auto& [name, onDisk] : row.files) writeFile(name, fixture(name));
    EXPECT_EQ(run(kindOf(row)), -1) << row.keyword << ": " << messageText();
    // Comparing whole descriptions also catches a value put into a field that this kind should
    // leave alone.
    EXPECT_EQ(describe(session), describe(row.yields)) << row.keyword;
    EXPECT_EQ(services().console.bellCount, 0u);
    TearDown();
  }
}

// Linux BBSes write LF lines, some editors CR alone: the same caller.
TEST_F(DropFiles, LinuxLineEndsReadAsDosOnes) {
  for (const TextKindCase& kind : textKinds()) {
    const std::string dos = fixture(kind.fixtureName);
    SetUp();
    writeFile(kind.fixtureName, dos);
    // The CR LF result is the yardstick for the two other line ends, so there is no point in going
    // on without it.
    ASSERT_EQ(run(kind.kind), -1) << kind.fixtureName;
    const std::string expected = describe(session);
    TearDown();
    for (const char* lineEnd : {"\n", "\r"}) {
      std::string other;
      // Copies each line without its CR LF and adds the other line end. For "A\r\nB\r\n" and "\n"
      // it takes A at 0, goes on at 3, takes B, and gives "A\nB\n".
      for (size_t at = 0, end; (end = dos.find("\r\n", at)) != std::string::npos; at = end + 2) {
        other += dos.substr(at, end - at) + lineEnd;
      }
      SetUp();
      writeFile(kind.fixtureName, other);
      EXPECT_EQ(run(kind.kind), -1) << kind.fixtureName << ": " << messageText();
      EXPECT_EQ(describe(session), expected) << kind.fixtureName;
      TearDown();
    }
  }
}

// The BBS may write the names in any letter case; the directory too.
TEST_F(DropFiles, FileNamesMatchWhateverTheCase) {
  for (const KindFixture& row : kindFixtures()) {
    SetUp();
    fs::create_directories(directory_ / "Node1");
    for (const auto& [name, onDisk] : row.files) writeFile("Node1/" + onDisk, fixture(name));
    // The folder is Node1 on the disk but NODE1 in the path, so on a case-sensitive file system
    // the folder needs the same search as the file.
    config.dropFilePath = directory_.string() + "\\NODE1\\";
    EXPECT_EQ(run(kindOf(row)), -1) << row.files.front().second << ": " << messageText();
    EXPECT_EQ(describe(session), describe(row.yields)) << row.files.front().second;
    TearDown();
  }
}

TEST_F(DropFiles, MissingFileOrADirectoryInItsPlaceIsNotFound) {
  for (const KindFixture& row : kindFixtures()) {
    const std::string& name = fileOf(row);
    SetUp();
    expectStartupError(kindOf(row), kSquare + " ERROR: " + shownPath() + name + " not found!");
    TearDown();
    SetUp();
    // A folder with the right name must not pass as the drop file, so it gives the same message as
    // no file at all.
    fs::create_directories(directory_ / name);
    expectStartupError(kindOf(row), kSquare + " ERROR: " + shownPath() + name + " not found!");
    TearDown();
  }
  // The directory of the example: shown as configured, with Linux separators.
  SetUp();
  // Separators come out as forward slashes while the drive letter stays as it was configured.
  config.dropFilePath = "c:\\bbs\\";
  expectStartupError(kindOf("GAP"), kSquare + " ERROR: c:/bbs/DOOR.SYS not found!");
}

TEST_F(DropFiles, ABadNumberIsTheKindsReadError) {
  for (const KindFixture& row : kindFixtures()) {
    if (row.numberLine == 0) continue;
    SetUp();
    writeFile(fileOf(row), withLine(fixture(fileOf(row)), row.numberLine, "SYSOP"));
    DoorSession before = session;
    expectStartupError(kindOf(row), kSquare + row.readErrorPrefix + shownPath() + row.readError);
    // Nothing of a damaged file is taken over.
    EXPECT_EQ(describe(session), describe(before)) << row.keyword;
    TearDown();
  }
  // A number beyond 32 bits is no integer either, but on a line of minutes.
  SetUp();
  writeFile("DOOR.SYS", withLine(fixture("DOOR.SYS"), 15, "99999999999"));
  expectStartupError(kindOf("GAP"), kSquare + " ERROR: Could not read from file: " + shownPath() + "DOOR.SYS");
}

// A BBS writes a figure no call can use up for "unlimited": on every kind's
// line of the time left, one beyond 32 bits is a day, as the largest the
// door takes; the same line damaged is still the kind's read error.
TEST_F(DropFiles, TimeLeftBeyond32BitsIsADay) {
  const struct {
    const char* line;
    bool read;
  } values[] = {{"99999999999", true},   {"+99999999999", true},  {"  184467440737095516160", true},
                {"-99999999999", false}, {"99999999999x", false}, {"$FFFFFFFFFF", false}};
  for (const KindFixture& row : kindFixtures()) {
    if (row.minutesLine == 0) continue;
    for (const auto& value : values) {
      SetUp();
      writeFile(fileOf(row), withLine(fixture(fileOf(row)), row.minutesLine, value.line));
      if (value.read) {
        EXPECT_EQ(run(kindOf(row)), -1) << row.keyword << " " << value.line << ": " << messageText();
        DoorSession expected = row.yields;
        expected.minutesLeft = 24 * 60;
        EXPECT_EQ(describe(session), describe(expected)) << row.keyword << " " << value.line;
      } else {
        expectStartupError(kindOf(row), kSquare + row.readErrorPrefix + shownPath() + row.readError);
      }
      TearDown();
    }
  }
}

// A file that opens but cannot be read, as a failing disk gives it: the
// kind's read error, through the file system the reader is handed.
TEST_F(DropFiles, AFailingReadIsTheKindsReadError) {
  for (const KindFixture& row : kindFixtures()) {
    SetUp();
    for (const auto& [name, onDisk] : row.files) writeFile(name, fixture(name));
    // The failure is set on reading, so the file is still found and opened and the error cannot be
    // mistaken for the opening message. For PCB the expected name shows that PCBOARD.SYS is read
    // first.
    disk.fail(FileCall::readAt, 1, EIO);
    expectStartupError(kindOf(row), kSquare + row.readErrorPrefix + shownPath() + row.readError);
    EXPECT_EQ(describe(session), describe(DoorSession{})) << row.keyword;
    TearDown();
  }
}

TEST_F(DropFiles, UnopenableFilesGiveTheOpeningMessage) {
  for (const TextKindCase& kind : textKinds()) {
    SetUp();
    writeFile(kind.fixtureName, fixture(kind.fixtureName));
    // With no permissions the file is still found, since the search needs only the folder, but
    // opening it fails. That separates this message from the one for a missing file.
    fs::permissions(directory_ / kind.fixtureName, fs::perms::none);
    const auto [code, message] = runUnprivileged(kind.kind);
    // Leaves the whole test; GoogleTest still calls TearDown, so the scratch folder is removed.
    if (code == kCannotDropPrivileges) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(code, 1) << kind.fixtureName;
    EXPECT_EQ(message, kSquare + " ERROR opening file:  " + shownPath() + kind.fixtureName + "!");
    TearDown();
  }
}

TEST_F(DropFiles, DoorSysEdgeCases) {
  // Each case changes this one sound file, so a difference in the session comes from the changed
  // lines alone.
  const std::string full = fixture("DOOR.SYS");
  struct Case {
    std::string bytes;
    const char* what;
    std::function<void(const DoorSession&)> check;
  };
  // Each case must read without an error. The ANSI line has to be exactly GR, so lower case or a
  // trailing blank turns colour off. Minutes are cut to 16 bits: 70000 - 65536 = 4464.
  const Case cases[] = {
      {withLine(withLine(full, 1, "COM0:"), 2, "2400"), "COM0: is local whatever the speed",
       [](const DoorSession& s) {
         EXPECT_EQ(s.comPort, 0);
         EXPECT_EQ(s.baudRate, 0);
         EXPECT_EQ(s.nodeNumber, 3);  // line 2 still passed over
       }},
      {withLine(withLine(full, 1, "COM0"), 2, "SYSOP"), "COM0 passes over line 2 unread",
       [](const DoorSession& s) { EXPECT_EQ(s.baudRate, 0); }},
      {withLine(withLine(full, 1, "COM2:"), 2, "2400"), "COM2: at 2400",
       [](const DoorSession& s) {
         EXPECT_EQ(s.comPort, 2);
         EXPECT_EQ(s.baudRate, 2400);
       }},
      {withLine(full, 20, "NG"), "NG", [](const DoorSession& s) { EXPECT_FALSE(s.ansi); }},
      {withLine(full, 20, "gr"), "gr", [](const DoorSession& s) { EXPECT_FALSE(s.ansi); }},
      {withLine(full, 20, "GR "), "GR and a blank", [](const DoorSession& s) { EXPECT_FALSE(s.ansi); }},
      {withLine(full, 38, "N"), "line 38 N", [](const DoorSession& s) { EXPECT_FALSE(s.errorCorrecting); }},
      {firstLines(full, 12), "12 lines only",
       [](const DoorSession& s) {
         // The last line present is still taken. The fields of later lines stay at their defaults,
         // so a short file is no error.
         EXPECT_EQ(s.phoneNumber, "217 555-0142");
         EXPECT_EQ(s.securityLevel, 0);
         EXPECT_EQ(s.minutesLeft, 0);
         EXPECT_FALSE(s.ansi);
         EXPECT_EQ(s.alias, "");
         EXPECT_FALSE(s.errorCorrecting);
       }},
      {withLine(full, 19, "70000"), "16-bit fields keep the low bits",
       [](const DoorSession& s) { EXPECT_EQ(s.minutesLeft, 70000 - 65536); }},
      {withLine(full, 10, std::string(300, 'x')), "an over-long name is cut at 255",
       [](const DoorSession& s) {
         // The city comes from the next line, so the 45 characters beyond 255 are dropped and not
         // read as a line of their own.
         EXPECT_EQ(s.userName, std::string(255, 'x'));
         EXPECT_EQ(s.city, "Springfield, IL");
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    writeFile("DOOR.SYS", c.bytes);
    ASSERT_EQ(run(kindOf("GAP")), -1) << c.what << ": " << messageText();
    c.check(session);
    TearDown();
  }
  // An empty node line takes line 5's number and moves every later line one
  // down, so the minutes are read from "GR".
  SetUp();
  writeFile("DOOR.SYS", withLine(full, 4, ""));
  expectStartupError(kindOf("GAP"), kSquare + " ERROR: Could not read from file: " + shownPath() + "DOOR.SYS");
}

TEST_F(DropFiles, TextKindEdgeCases) {
  const std::string dorinfo = fixture("DORINFO1.DEF");
  const std::string callinfo = fixture("CALLINFO.BBS");
  const std::string sfdoors = fixture("SFDOORS.DAT");
  const std::string chain = fixture("CHAIN.TXT");
  const std::string tribbs = fixture("TRIBBS.SYS");
  struct Case {
    const char* what;
    const char* fileName;
    std::string bytes;
    const DropFileKind& kind;
    std::function<void(const DoorSession&)> check;
  };
  const Case cases[] = {
      {"DORINFO1.DEF names", "DORINFO1.DEF", withLine(withLine(dorinfo, 7, "GUEST"), 8, "USER"), kindOf("RBBS"),
       [](const DoorSession& s) {
         EXPECT_EQ(s.userName, "GUEST USER");
         EXPECT_EQ(s.alias, "GUEST USER");
       }},
      {"DORINFO1.DEF empty line 8", "DORINFO1.DEF", withLine(withLine(dorinfo, 7, "GUEST"), 8, ""), kindOf("RBBS"),
       [](const DoorSession& s) { EXPECT_EQ(s.userName, "GUEST "); }},
      {"DORINFO1.DEF two long halves", "DORINFO1.DEF",
       withLine(withLine(dorinfo, 7, std::string(200, 'a')), 8, std::string(200, 'b')), kindOf("RBBS"),
       [](const DoorSession& s) { EXPECT_EQ(s.userName, std::string(200, 'a') + " " + std::string(54, 'b')); }},
      {"DORINFO1.DEF line 10 2", "DORINFO1.DEF", withLine(dorinfo, 10, "2"), kindOf("RBBS"),
       [](const DoorSession& s) { EXPECT_FALSE(s.ansi); }},
      {"DORINFO1.DEF COM0 and 0 BAUD", "DORINFO1.DEF", withLine(withLine(dorinfo, 4, "COM0"), 5, "0 BAUD,N,8,1"),
       kindOf("RBBS"),
       [](const DoorSession& s) {
         EXPECT_EQ(s.comPort, 0);
         EXPECT_EQ(s.baudRate, 0);
       }},
      {"CALLINFO.BBS ends before line 33", "CALLINFO.BBS", firstLines(callinfo, 30), kindOf("WC"),
       [](const DoorSession& s) {
         EXPECT_TRUE(s.errorCorrecting);
         EXPECT_EQ(s.nodeNumber, 0);
       }},
      {"CALLINFO.BBS normal connection", "CALLINFO.BBS", withLine(callinfo, 33, "Normal Connection"), kindOf("WC"),
       [](const DoorSession& s) { EXPECT_FALSE(s.errorCorrecting); }},
      {"CALLINFO.BBS MONO", "CALLINFO.BBS", withLine(callinfo, 6, "MONO"), kindOf("WC"),
       [](const DoorSession& s) { EXPECT_FALSE(s.ansi); }},
      {"SFDOORS.DAT FALSE", "SFDOORS.DAT", withLine(sfdoors, 10, "FALSE"), kindOf("SF"),
       [](const DoorSession& s) { EXPECT_FALSE(s.ansi); }},
      {"SFDOORS.DAT local", "SFDOORS.DAT", withLine(sfdoors, 5, "0"), kindOf("SF"),
       [](const DoorSession& s) { EXPECT_EQ(s.baudRate, 0); }},
      // An empty speed line shifts every later line up by one.
      {"SFDOORS.DAT empty line 5", "SFDOORS.DAT", withLine(sfdoors, 5, ""), kindOf("SF"),
       [](const DoorSession& s) {
         // The reader takes the port's 2 as the speed and the 38 minutes as the port. The line
         // after them, 76215, lands in the 16-bit minutes and becomes 10679.
         EXPECT_EQ(s.baudRate, 2);
         EXPECT_EQ(s.comPort, 38);
         EXPECT_EQ(s.minutesLeft, 76215 - 65536);
         EXPECT_FALSE(s.ansi);  // reads "50"
         EXPECT_EQ(s.securityLevel, 12);
         EXPECT_FALSE(s.errorCorrecting);
         EXPECT_EQ(s.nodeNumber, 20);
       }},
      {"CHAIN.TXT line 14 0, line 20 0", "CHAIN.TXT", withLine(withLine(chain, 14, "0"), 20, "0"), kindOf("WWIV"),
       [](const DoorSession& s) {
         EXPECT_FALSE(s.ansi);
         EXPECT_EQ(s.baudRate, 0);
       }},
      {"TRIBBS.SYS y and N", "TRIBBS.SYS", withLine(withLine(tribbs, 6, "y"), 16, "N"), kindOf("TRIBBS"),
       [](const DoorSession& s) {
         EXPECT_FALSE(s.ansi);
         EXPECT_FALSE(s.errorCorrecting);
       }},
      {"TRIBBS.SYS without an alias line", "TRIBBS.SYS", firstLines(tribbs, 18), kindOf("TRIBBS"),
       [](const DoorSession& s) { EXPECT_EQ(s.alias, ""); }},
  };
  for (const Case& c : cases) {
    SetUp();
    writeFile(c.fileName, c.bytes);
    // The messages on the screen are added to the failure text, since the exit code alone wouldn't
    // say what the reader objected to.
    ASSERT_EQ(run(c.kind), -1) << c.what << ": " << messageText();
    c.check(session);
    TearDown();
  }
}

TEST_F(DropFiles, Door32SysLines) {
  const std::string full = fixture("DOOR32.SYS");
  struct Case {
    std::string bytes;
    const char* what;
    std::function<void(const DoorSession&)> check;
  };
  const Case cases[] = {
      {withLine(withLine(withLine(full, 1, "0"), 2, "-1"), 3, "38400"), "local: no handle, no speed",
       [](const DoorSession& s) {
         EXPECT_EQ(s.commType, 0);
         EXPECT_EQ(s.commHandle, -1);
         EXPECT_EQ(s.baudRate, 0);
         EXPECT_EQ(s.comPort, 0);
       }},
      {withLine(full, 2, "-1"), "telnet with no handle",
       [](const DoorSession& s) {
         EXPECT_EQ(s.commType, 2);
         EXPECT_EQ(s.commHandle, -1);
         EXPECT_EQ(s.baudRate, 115200);
       }},
      {withLine(withLine(withLine(full, 1, "1"), 2, "2"), 3, "19200"), "serial names its port",
       [](const DoorSession& s) {
         EXPECT_EQ(s.commType, 1);
         EXPECT_EQ(s.comPort, 2);
         EXPECT_EQ(s.baudRate, 19200);
       }},
      {withLine(full, 6, ""), "no real name: the alias",
       [](const DoorSession& s) {
         EXPECT_EQ(s.userName, "Janie");
         EXPECT_EQ(s.alias, "Janie");
       }},
      {withLine(full, 7, ""), "no alias", [](const DoorSession& s) { EXPECT_EQ(s.userName, "Jane Caller"); }},
      {withLine(full, 9, "2580"), "seconds for minutes: a day at most",
       [](const DoorSession& s) { EXPECT_EQ(s.minutesLeft, 1440); }},
      {withLine(full, 9, "1440"), "a whole day", [](const DoorSession& s) { EXPECT_EQ(s.minutesLeft, 1440); }},
      {withLine(full, 9, "99999999"), "beyond 16 bits", [](const DoorSession& s) { EXPECT_EQ(s.minutesLeft, 1440); }},
      {withLine(full, 10, "0"), "ASCII", [](const DoorSession& s) { EXPECT_FALSE(s.ansi); }},
      {withLine(full, 10, "2"), "Avatar", [](const DoorSession& s) { EXPECT_TRUE(s.ansi); }},
      {withLine(full, 10, "3"), "RIP", [](const DoorSession& s) { EXPECT_TRUE(s.ansi); }},
      {withLine(full, 10, "4"), "the richest mode", [](const DoorSession& s) { EXPECT_TRUE(s.ansi); }},
      // Maximus NG writes the emulation as a word; any letter case, blanks around it.
      {withLine(full, 10, "ASCII"), "the word ASCII", [](const DoorSession& s) { EXPECT_FALSE(s.ansi); }},
      {withLine(full, 10, "ascii "), "ascii, lower case", [](const DoorSession& s) { EXPECT_FALSE(s.ansi); }},
      {withLine(full, 10, "ANSI"), "the word ANSI", [](const DoorSession& s) { EXPECT_TRUE(s.ansi); }},
      {withLine(full, 10, " Avatar"), "the word Avatar", [](const DoorSession& s) { EXPECT_TRUE(s.ansi); }},
      {withLine(full, 10, "rip"), "the word rip", [](const DoorSession& s) { EXPECT_TRUE(s.ansi); }},
      {withLine(full, 5, "Jane"), "a user record that is no number: none",
       [](const DoorSession& s) { EXPECT_EQ(s.userNumber, 0); }},
      {firstLines(full, 8), "ends after the level",
       [](const DoorSession& s) {
         EXPECT_EQ(s.securityLevel, 50);
         EXPECT_EQ(s.minutesLeft, 0);
         EXPECT_FALSE(s.ansi);
       }},
      {full.substr(0, full.size() - 2), "no line end after the node",
       [](const DoorSession& s) { EXPECT_EQ(s.nodeNumber, 3); }},
      {withLine(full, 4, ""), "an empty BBS name is passed over like any line",
       [](const DoorSession& s) { EXPECT_EQ(s.userName, "Jane Caller"); }},
  };
  for (const Case& c : cases) {
    SetUp();
    // The lower-case name is deliberate, so each case also goes through the search that ignores
    // letter case.
    writeFile("door32.sys", c.bytes);
    ASSERT_EQ(run(kindOf("DOOR32")), -1) << c.what << ": " << messageText();
    c.check(session);
    TearDown();
  }
}

// As Maximus NG writes it: LF lines in its node folder, a lower-case name, the
// socket on line 2 and the emulation as a word.
TEST_F(DropFiles, Door32SysAsMaximusNgWritesIt) {
  const std::string written = fixture("maximus/door32.sys");
  for (const char* word : {"ANSI", "ASCII"}) {
    SetUp();
    std::string bytes = written;
    // The search includes both line feeds so that only a whole line matches, and + 1 leaves the
    // first one in place. Four letters are replaced by a word that may be longer.
    bytes.replace(bytes.find("\nANSI\n") + 1, 4, word);
    writeFile("node01/door32.sys", bytes);
    writeFile("door.cfg", "DOOR32\r\n" + directory_.string() + "/node01\r\nThe Harbor\r\nJohn\r\n0\r\n");
    ASSERT_EQ(readConfiguration("door.cfg"), -1) << word << ": " << messageText();
    const DoorSession& read = records.session;
    EXPECT_EQ(read.commType, 2) << word;
    EXPECT_EQ(read.commHandle, 7) << word;
    EXPECT_EQ(read.userName, "Jane Caller") << word;
    EXPECT_EQ(read.minutesLeft, 57) << word;
    EXPECT_EQ(read.nodeNumber, 1) << word;
    EXPECT_EQ(read.ansi, std::string(word) == "ANSI") << word;
    TearDown();
  }
}

TEST_F(DropFiles, CallinfoSpeedCodes) {
  const struct {
    const char* line2;
    int32_t baudRate;
  } cases[] = {
      {"0", 2400},   {"1", 300}, {"2", 1200}, {"3", 9600}, {"4", 19200}, {"5", 0},  // local
      {"6", 38400},                                                                 // today's code for 38400
      {"7", 19200},                                                                 // any other rate: line 31's
      {"12", 19200}, {"-1", 0},                                                     // unknown: stays at its start value
      {"  3", 9600},                                                                // leading blanks allowed
      {"3 ", 2400},                                                                 // not an integer, so code 0
      {"", 2400},                                                                   // not an integer, so code 0
  };
  const std::string callinfo = fixture("CALLINFO.BBS");
  for (const auto& c : cases) {
    SetUp();
    writeFile("CALLINFO.BBS", withLine(callinfo, 2, c.line2));
    ASSERT_EQ(run(kindOf("WC")), -1) << c.line2;
    EXPECT_EQ(session.baudRate, c.baudRate) << "'" << c.line2 << "'";
    TearDown();
  }
}

// CALLINFO.BBS as Linux BBSes write it today (LF lines): codes above 5 with
// the rate on line 31, a bare port number on line 29, port 0 for a local call.
TEST_F(DropFiles, CallinfoBbsOfTodaysPackages) {
  const std::string synchronet = fixture("synchronet/CALLINFO.BBS");
  const std::string wwiv = fixture("wwiv/CALLINFO.BBS");
  // The counterpart of withLine for files with bare line feeds. It steps one character past each
  // line end and, like withLine, needs the line to exist and to be ended.
  auto lfLine = [](const std::string& text, int number, const std::string& line) {
    size_t start = 0;
    for (int i = 1; i < number; ++i) start = text.find('\n', start) + 1;
    return text.substr(0, start) + line + text.substr(text.find('\n', start));
  };
  const struct {
    const char* what;
    std::string bytes;
    int32_t baudRate;
    int16_t comPort;
  } cases[] = {
      {"Synchronet, telnet at 115200", synchronet, 115200, 1},
      {"Synchronet, 38400", lfLine(lfLine(synchronet, 2, "6"), 31, "38400"), 38400, 1},
      {"Synchronet, a rate that is no number", lfLine(synchronet, 31, "fast"), 0, 1},
      {"Synchronet, COM0", lfLine(synchronet, 29, "COM0"), 0, 0},
      {"WWIV, remote on port 1", wwiv, 9600, 1},
      {"WWIV, the sysop's local logon", lfLine(lfLine(wwiv, 28, "LOCAL"), 29, "0"), 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();
    writeFile("callinfo.bbs", c.bytes);
    ASSERT_EQ(run(kindOf("WC")), -1) << c.what << ": " << messageText();
    EXPECT_EQ(session.baudRate, c.baudRate) << c.what;
    EXPECT_EQ(session.comPort, c.comPort) << c.what;
    EXPECT_EQ(session.userName, "Jane Caller") << c.what;
    EXPECT_EQ(session.minutesLeft, 43) << c.what;
    TearDown();
  }
}

TEST_F(DropFiles, ChainTxtLocalSpeedAndDamagedSeconds) {
  const std::string chain = fixture("CHAIN.TXT");
  // The first case uses the folder that GoogleTest's own SetUp made. KB in capitals stands in
  // place of a speed and means a local call.
  writeFile("CHAIN.TXT", withLine(chain, 20, "KB"));
  ASSERT_EQ(run(kindOf("WWIV")), -1);
  EXPECT_EQ(session.baudRate, 0);
  EXPECT_EQ(session.comPort, 2);  // line 21 still read after the speed
  // A fraction needs digits before the point, at most one point and nothing but digits after it.
  // These four each break one of those rules and have to be refused, not read as far as they go.
  for (const char* seconds : {".5", "25.8x", "1.2.3", "-.5"}) {
    SetUp();
    writeFile("CHAIN.TXT", withLine(chain, 16, seconds));
    EXPECT_EQ(run(kindOf("WWIV")), 1) << seconds;
    TearDown();
  }
  SetUp();
  writeFile("CHAIN.TXT", withLine(chain, 20, "kb"));  // only the BBS's own spelling
  EXPECT_EQ(run(kindOf("WWIV")), 1);
}

// The seconds are divided by 60 before they are stored in 16 bits. 45000 would not fit as seconds
// but gives 750 minutes; 2147483647 / 60 is 35791394, and its low 16 bits are 8738.
TEST_F(DropFiles, ChainTxtSecondsBecomeMinutes) {
  const struct {
    const char* seconds;
    int16_t minutes;
  } cases[] = {
      {"3600", 60},
      {"59", 0},
      {"45000", 750},
      {"0", 0},
      {"-59", 0},  // truncated toward zero
      {"-120", -2},
      // Divided on the full value, then cut to 16 bits: 35791394 & 0xFFFF.
      {"2147483647", 8738},
      {"   2580.00", 43},  // as the BBS writes it, with two decimals
      {"59.99", 0},
  };
  const std::string chain = fixture("CHAIN.TXT");
  for (const auto& c : cases) {
    SetUp();
    writeFile("CHAIN.TXT", withLine(chain, 16, c.seconds));
    ASSERT_EQ(run(kindOf("WWIV")), -1) << c.seconds;
    EXPECT_EQ(session.minutesLeft, c.minutes) << c.seconds;
    TearDown();
  }
}

// Keeps both files as strings in memory. A test patches or cuts them first, and read() then writes
// them out and runs the reader.
class PcboardDropFiles : public DropFiles {
 protected:
  void SetUp() override {
    DropFiles::SetUp();
    pcboard = fixture("PCBOARD.SYS");
    users = fixture("USERS");
  }
  // Changes to pcboard and users count only if made before this call. Both files are written each
  // time, since the reader looks for both.
  int read() {
    writeFile("PCBOARD.SYS", pcboard);
    writeFile("USERS", users);
    return run(kindOf("PCB"));
  }
  std::string readError(const std::string& file) const {
    return kSquare + " ERROR reading from file: " + shownPath() + file + "!";
  }

  std::string pcboard, users;
};

TEST_F(PcboardDropFiles, FieldsOfTheRecord) {
  // Offsets count from 0 within PCBOARD.SYS. The two bytes at 23 choose the USERS record, and the
  // port at 125 is a character from which '0' is subtracted: a blank gives 32 - 48 = -16.
  const struct {
    size_t offset;
    std::string bytes;
    const char* what;
    std::function<void(const DoorSession&)> check;
  } cases[] = {
      {18, "Local", "speed Local", [](const DoorSession& s) { EXPECT_EQ(s.baudRate, 0); }},
      {18, " 2400", "speed with a leading blank", [](const DoorSession& s) { EXPECT_EQ(s.baudRate, 2400); }},
      {18, "2400 ", "speed with a trailing blank", [](const DoorSession& s) { EXPECT_EQ(s.baudRate, 2400); }},
      {18, "14400", "five digits", [](const DoorSession& s) { EXPECT_EQ(s.baudRate, 14400); }},
      {84, "GUEST USER" + std::string(15, ' '), "padded name",
       [](const DoorSession& s) {
         EXPECT_EQ(s.userName, "GUEST USER");
         EXPECT_EQ(s.alias, "GUEST USER");
       }},
      {84, std::string(25, ' '), "blank name", [](const DoorSession& s) { EXPECT_EQ(s.userName, ""); }},
      {125, "2", "port 2", [](const DoorSession& s) { EXPECT_EQ(s.comPort, 2); }},
      {125, "0", "port 0", [](const DoorSession& s) { EXPECT_EQ(s.comPort, 0); }},
      {125, " ", "blank port", [](const DoorSession& s) { EXPECT_EQ(s.comPort, -16); }},
      {10, "1Y", "error-correcting with ANSI",
       [](const DoorSession& s) {
         EXPECT_TRUE(s.errorCorrecting);
         EXPECT_TRUE(s.ansi);
       }},
      {9, " 0N", "neither",
       [](const DoorSession& s) {
         // The patch starts at byte 9, so the 0 falls on byte 10, the error-correcting flag, and
         // the N on byte 11, the ANSI flag.
         EXPECT_FALSE(s.errorCorrecting);
         EXPECT_FALSE(s.ansi);
       }},
      {111, "\xFF", "node is unsigned", [](const DoorSession& s) { EXPECT_EQ(s.nodeNumber, 255); }},
      {109, int16Bytes(-5), "minutes are signed", [](const DoorSession& s) { EXPECT_EQ(s.minutesLeft, -5); }},
      {23, int16Bytes(1), "record 1 is the first 400 bytes",
       [](const DoorSession& s) {
         // Records are numbered from 1. City and level change with the number in PCBOARD.SYS,
         // which shows that they come from USERS.
         EXPECT_EQ(s.city, "HARBOR CITY, IL");
         EXPECT_EQ(s.securityLevel, 110);
       }},
      {23, int16Bytes(3), "the last record", [](const DoorSession& s) { EXPECT_EQ(s.city, "PEORIA, IL"); }},
  };
  for (const auto& c : cases) {
    SetUp();
    pcboard = withBytes(pcboard, c.offset, c.bytes);
    ASSERT_EQ(read(), -1) << c.what << ": " << messageText();
    c.check(session);
    TearDown();
  }
  // The security level byte is unsigned; a longer PCBOARD.SYS is fine.
  SetUp();
  // The fixture selects record 2, which starts at byte 400, and the level is byte 107 of a record.
  // 0xC8 is 200; read as a signed byte it would be -56.
  users = withBytes(users, 400 + 107, "\xC8");
  pcboard += std::string(100, 'x');
  ASSERT_EQ(read(), -1) << messageText();
  EXPECT_EQ(session.securityLevel, 200);
}

TEST_F(PcboardDropFiles, DamagedRecordsAreReadErrors) {
  // A full USERS here is three records of 400 bytes. Record 4 would start at 1200, exactly the end
  // of the file; with 1000 bytes, record 3 starts at 800 and has only 200 of its 400 bytes.
  const struct {
    int16_t record;
    size_t usersSize;
    const char* what;
  } cases[] = {
      {0, 1200, "record 0"},
      {-1, 1200, "a negative record"},
      {-32768, 1200, "the lowest record"},
      {4, 1200, "one beyond the last"},
      {32767, 1200, "far beyond the last"},
      {3, 1000, "a cut-off last record"},
      {1, 0, "an empty USERS"},
  };
  for (const auto& c : cases) {
    SetUp();
    pcboard = withBytes(pcboard, 23, int16Bytes(c.record));
    users.resize(c.usersSize);
    DoorSession before = session;
    EXPECT_EQ(read(), 1) << c.what;
    EXPECT_EQ(messageText(), readError("USERS")) << c.what;
    // PCBOARD.SYS was read without trouble by then, yet nothing of it may show in the session
    // unless the USERS record can be read too.
    EXPECT_EQ(describe(session), describe(before)) << c.what;
    TearDown();
  }
  // Each size is too short for the record, and 127 bytes still cover the port at offset 125. So
  // the whole record is required, not just the fields that are used.
  for (size_t size : {0, 1, 127}) {
    SetUp();
    pcboard.resize(size);
    EXPECT_EQ(read(), 1) << size;
    EXPECT_EQ(messageText(), readError("PCBOARD.SYS")) << size;
    TearDown();
  }
}

TEST_F(PcboardDropFiles, BothFilesAreLookedForBeforeEitherIsOpened) {
  // A short PCBOARD.SYS would be a read error, had it been opened.
  writeFile("PCBOARD.SYS", "short");
  expectStartupError(kindOf("PCB"), kSquare + " ERROR: " + shownPath() + "USERS not found!");
  // A fresh start is needed here: it removes the short PCBOARD.SYS and sets the bell count back
  // for the next expected error.
  TearDown();
  SetUp();
  writeFile("USERS", users);
  expectStartupError(kindOf("PCB"), kSquare + " ERROR: " + shownPath() + "PCBOARD.SYS not found!");
  TearDown();
  SetUp();
  writeFile("PCBOARD.SYS", pcboard);
  // A folder called users matches the name in any letter case but is no file, so USERS still
  // counts as missing.
  fs::create_directories(directory_ / "users");
  expectStartupError(kindOf("PCB"), kSquare + " ERROR: " + shownPath() + "USERS not found!");
}

// Both files are opened for reading and writing, so a read-only one fails.
TEST_F(PcboardDropFiles, UnopenableFilesGiveTheOpeningMessages) {
  // Given to everyone, since the child may run as a user who is neither the owner nor in the
  // group.
  const auto readWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const char* file : {"PCBOARD.SYS", "USERS"}) {
    SetUp();
    writeFile("PCBOARD.SYS", pcboard);
    writeFile("USERS", users);
    fs::permissions(directory_ / "PCBOARD.SYS", readWrite);
    fs::permissions(directory_ / "USERS", readWrite);
    // Done last, so that it overrides the full rights of just the one file under test; the message
    // then has to name that file.
    fs::permissions(directory_ / file, readOnly);
    const auto [code, message] = runUnprivileged(kindOf("PCB"));
    if (code == kCannotDropPrivileges) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(code, 1) << file;
    EXPECT_EQ(message, kSquare + " ERROR opening file:  " + shownPath() + file + "!");
    TearDown();
  }
}

TEST(PcboardRecords, ShortBuffersAreRefused) {
  DoorSession session;
  // 99 is a marker: if it is still there after the refused call, the function has not written to
  // its output.
  int16_t record = 99;
  EXPECT_FALSE(applyPcboardSys(std::string(kPcboardSysSize - 1, ' '), session, record));
  EXPECT_EQ(record, 99);
  EXPECT_FALSE(applyUsersRecord(std::string(kUsersRecordSize - 1, ' '), session));
  EXPECT_EQ(describe(session), describe(DoorSession{}));
  // The offset is (record - 1) * 400, and numbers below 1 give -1. A caller has to test for that
  // before seeking.
  EXPECT_EQ(usersRecordOffset(1), 0);
  EXPECT_EQ(usersRecordOffset(2), 400);
  EXPECT_EQ(usersRecordOffset(32767), 32766LL * 400);
  EXPECT_EQ(usersRecordOffset(0), -1);
  EXPECT_EQ(usersRecordOffset(-32768), -1);
}

// Damaged files from other programs: each reads soundly or ends with the
// kind's read error, never a crash (the sanitizer build checks the rest).
TEST_F(DropFiles, DamagedTextFilesNeverCrash) {
  std::string junk;
  // The multiplier is odd, so the low byte runs through all 256 values before it repeats. The junk
  // is the same on each run, and a failure can be repeated.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 37 + 11) & 0xFF);
  // Strings with zero bytes give their length, or they would end at the first one. The Ctrl-Z case
  // is split into two literals because the digits of 2400 would otherwise be read as part of the
  // hexadecimal escape.
  const std::string damaged[] = {
      "",
      "\x1A",
      std::string(100000, 'x'),  // one endless line
      std::string(5000, '\r'),   // only line ends
      std::string(5000, '\n'),   // only Linux line ends
      std::string("COM1:\r\n\x1A"
                  "2400\r\n"),  // Ctrl-Z hides the rest
      std::string("\0\0\0\r\n\0\r\n", 8),
      std::string(70, '9') + "\r\n",  // far beyond 32 bits
      junk,
  };
  for (const TextKindCase& kind : textKinds()) {
    for (const std::string& bytes : damaged) {
      SetUp();
      // The bytes go straight to the parser without a file, which keeps the many rounds quick and
      // leaves the disk out of it.
      int code = exitCodeOf([&] { endOnStartupProblem(parseTextDropFile(kind.kind, config, bytes, session)); });
      EXPECT_TRUE(code == -1 || code == 1) << kind.fixtureName;
      // The limit of 255 characters has to hold even if the reader stopped with an error part of
      // the way through.
      EXPECT_LE(session.userName.size(), 255u);
      EXPECT_LE(session.alias.size(), 255u);
      EXPECT_LE(session.city.size(), 255u);
      if (code == 0) {
        EXPECT_NE(messageText().find(shownPath()), std::string::npos) << messageText();
      }
      TearDown();
    }
  }
  // Every fixture cut after any byte still reads or fails soundly.
  for (const TextKindCase& kind : textKinds()) {
    const std::string full = fixture(kind.fixtureName);
    // Runs from 0 to the full size inclusive, so the empty file and the uncut one are both
    // covered, as are cuts between a CR and its LF.
    for (size_t length = 0; length <= full.size(); ++length) {
      SetUp();
      int code = exitCodeOf(
          [&] { endOnStartupProblem(parseTextDropFile(kind.kind, config, full.substr(0, length), session)); });
      EXPECT_TRUE(code == -1 || code == 0) << kind.fixtureName << " cut at " << length;
      TearDown();
    }
  }
}

// Inputs the fuzzers once found troublesome stay here as regressions.
TEST_F(DropFiles, FuzzFindingsStayFixed) {
  const fs::path findings = kFixtures / "fuzz";
  if (!fs::exists(findings)) GTEST_SKIP() << "no findings kept";
  for (const auto& entry : fs::directory_iterator(findings)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // A finding is given to each text parser and not just to the one it came from, since the bytes
    // carry no note of their kind.
    for (const TextKindCase& kind : textKinds()) {
      SetUp();
      int code = exitCodeOf([&] { endOnStartupProblem(parseTextDropFile(kind.kind, config, bytes, session)); });
      EXPECT_TRUE(code == -1 || code == 1) << entry.path();
      TearDown();
    }
    // A session of its own, hiding the fixture's member, so the record functions start from
    // defaults and not from what the text parsers left.
    DoorSession session;
    int16_t record = 0;
    // The offset test keeps -1 from turning into a huge unsigned position. The size test keeps
    // substr from throwing; an offset equal to the size is allowed and gives an empty view, which
    // applyUsersRecord refuses as too short.
    if (applyPcboardSys(bytes, session, record) && usersRecordOffset(record) >= 0 &&
        static_cast<size_t>(usersRecordOffset(record)) <= bytes.size()) {
      applyUsersRecord(std::string_view(bytes).substr(usersRecordOffset(record)), session);
    }
  }
}

// --drop names the folder, or the file itself, whatever the configuration says.
TEST_F(DropFiles, DropOptionNamesTheFileOrItsFolder) {
  // Two files of one kind lie in the same folder with different first names, so the user name
  // tells which of them was read.
  writeFile("node2/dorinfo2.def", fixture("DORINFO1.DEF"));
  writeFile("node2/DORINFO1.DEF", withLine(fixture("DORINFO1.DEF"), 7, "OTHER"));
  writeFile("node3/PCBOARD.SYS", fixture("PCBOARD.SYS"));
  writeFile("node3/USERS", fixture("USERS"));
  // Both configurations name a folder that has no drop file, so a successful read can only have
  // used the option.
  writeFile("door.cfg", "RBBS\r\n/nowhere\r\n\r\nSysop\r\n0\r\n");
  writeFile("pcb.cfg", "PCB\r\n/nowhere\r\n\r\nSysop\r\n0\r\n");
  const std::string node2 = (directory_ / "node2").string();
  const struct {
    const char* config;
    std::string drop;
    std::string path;  // dropFilePath after it
    const char* userName;
  } cases[] = {
      {"door.cfg", node2, node2 + "/", "OTHER CALLER"},  // a folder: the kind's own file in it
      {"door.cfg", node2 + "/", node2 + "/", "OTHER CALLER"},
      {"door.cfg", node2 + "/DORINFO2.DEF", node2 + "/", "JANE CALLER"},  // a file whatever its name and case
      {"pcb.cfg", (directory_ / "node3/pcboard.sys").string(), (directory_ / "node3").string() + "/",
       "JANE CALLER"},  // USERS beside it
  };
  for (const auto& c : cases) {
    DoorOptions options;
    options.dropPath = c.drop;
    EXPECT_EQ(readConfiguration(c.config, options), -1) << c.drop << ": " << messageText();
    EXPECT_EQ(records.config.dropFilePath, c.path);
    EXPECT_EQ(records.session.userName, c.userName) << c.drop;
  }
  // A missing file is named as given, after the folder the message shows.
  DoorOptions options;
  // The folder exists but the file doesn't. The kind's usual DORINFO1.DEF lies beside it and must
  // not be read in its place.
  options.dropPath = node2 + "/DORINFO9.DEF";
  EXPECT_EQ(readConfiguration("door.cfg", options), 1);
  EXPECT_EQ(messageText(), kSquare + " ERROR: " + node2 + "/DORINFO9.DEF not found!");
}

// --alias: the alias names the account, where the drop file has one.
TEST_F(DropFiles, AliasOptionNamesTheAccount) {
  DoorOptions alias;
  alias.aliasIsName = true;
  for (const KindFixture& row : kindFixtures()) {
    SetUp();
    for (const auto& [name, onDisk] : row.files) writeFile(name, fixture(name));
    writeFile("door.cfg", std::string(row.keyword) + "\r\n" + directory_.string() + "\r\n\r\nSysop\r\n0\r\n");
    EXPECT_EQ(readConfiguration("door.cfg", alias), -1) << row.keyword << ": " << messageText();
    // A kind without an alias of its own gives the name as one.
    EXPECT_EQ(records.session.userName, row.yields.alias.empty() ? row.yields.userName : row.yields.alias)
        << row.keyword;
    TearDown();
  }
  // An empty alias leaves the name.
  SetUp();
  writeFile("DOOR32.SYS", withLine(fixture("DOOR32.SYS"), 7, ""));
  writeFile("door.cfg", "DOOR32\r\n" + directory_.string() + "\r\n\r\nSysop\r\n0\r\n");
  EXPECT_EQ(readConfiguration("door.cfg", alias), -1) << messageText();
  EXPECT_EQ(records.session.userName, "Jane Caller");
}

// readDoorConfig picks the reader by line 1, in any letter case, and gives
// the path its separator.
TEST_F(DropFiles, ConfigurationSelectsTheReader) {
  for (const KindFixture& row : kindFixtures()) {
    // "Door32", "Gap": line 1 as a sysop may write it.
    std::string keyword = row.keyword;
    // Leaves the first letter as it is. Digits pass through tolower unchanged, so DOOR32 becomes
    // Door32.
    for (size_t i = 1; i < keyword.size(); ++i) keyword[i] = static_cast<char>(std::tolower(keyword[i]));
    SetUp();
    fs::create_directories(directory_ / "node");
    for (const auto& [name, onDisk] : row.files) writeFile("node/" + name, fixture(name));
    writeFile("door.cfg", keyword + "\r\n" + directory_.string() + "\\node\r\nThe Harbor\r\nJohn\r\n0\r\n");
    EXPECT_EQ(readConfiguration("door.cfg"), -1) << keyword << ": " << messageText();
    EXPECT_EQ(describe(records.session), describe(row.yields)) << keyword;
    // Only the missing separator is added, as a forward slash; the backslash inside the path stays
    // as written.
    EXPECT_EQ(records.config.dropFilePath, directory_.string() + "\\node/");
    // Compares addresses: the configuration has to point at the entry of the kinds' table itself,
    // not at a copy.
    EXPECT_EQ(records.config.bbsType, &kindOf(row)) << keyword;
    EXPECT_EQ(records.config.sysopName, "John");
    TearDown();
  }
}

// A check of the set-up picks its advice by the cause of a reader's problem,
// and the door's state stays as it was.
TEST_F(DropFiles, AProblemComesBackWithItsCauseAndTheSessionUnchanged) {
  const struct {
    const char* what;
    const DropFileKind& kind;
    std::vector<std::pair<std::string, std::string>> files;
    StartupCause cause;
  } cases[] = {
      {"no DOOR.SYS", kindOf("GAP"), {}, StartupCause::missing},
      {"PCBOARD.SYS without USERS", kindOf("PCB"), {{"PCBOARD.SYS", fixture("PCBOARD.SYS")}}, StartupCause::missing},
      {"a letter where DOOR.SYS has its level",
       kindOf("GAP"),
       {{"DOOR.SYS", withLine(fixture("DOOR.SYS"), 15, "x")}},
       StartupCause::content},
      {"PCBOARD.SYS cut short",
       kindOf("PCB"),
       {{"PCBOARD.SYS", fixture("PCBOARD.SYS").substr(0, 100)}, {"USERS", fixture("USERS")}},
       StartupCause::unreadable},
      {"a sound DOOR32.SYS", kindOf("DOOR32"), {{"DOOR32.SYS", fixture("DOOR32.SYS")}}, StartupCause::none},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const auto& [name, bytes] : c.files) writeFile(name, bytes);
    // A marker that no fixture contains, so any write to the name by a failing reader shows.
    session.userName = "before";
    // Called without endOnStartupProblem, so the problem comes back as a value and neither screen
    // nor bell is touched.
    StartupProblem problem = loadDropFile(c.kind, config, disk, session);
    EXPECT_EQ(problem.cause, c.cause) << c.what << ": " << problem.message;
    // The message is empty exactly when the cause is none, so a caller may test either of them.
    EXPECT_EQ(problem.message.empty(), c.cause == StartupCause::none) << c.what;
    // Only a failed load has to leave the session alone; the sound DOOR32.SYS replaces the marker.
    if (problem) {
      EXPECT_EQ(session.userName, "before") << c.what;
    }
    EXPECT_EQ(services().console.bellCount, 0u) << c.what;  // nothing shown: that is the door's to do
  }
}
