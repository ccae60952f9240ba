/*
 * Feeds byte strings to a KeyDecoder and compares the PC key codes that come out, then repeats the
 * basics through a LocalTerminalKeyboard reading a pipe. An ordinary key comes out as one code, an
 * extended key as a 0 and then its scan code. The decoder tests say with timeOut() that nothing
 * more came. The pipe tests make no such call, so there the keyboard has to end the wait itself.
 */
#include "platform/local_terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kBack = 8;

// An extended key as the reader gets it: ext(0x48) is {0, 0x48}.
std::vector<uint8_t> ext(uint8_t scanCode) { return {0, scanCode}; }

// Runs one whole input through a new decoder, so no case inherits half a sequence from another.
// Without timeOut only what the bytes settle by themselves comes out: a lone ESC gives no key, and
// with it {27}.
std::vector<uint8_t> decode(const std::string& bytes, bool timeOut) {
  KeyDecoder decoder;
  decoder.feed(bytes);
  if (timeOut) decoder.timeOut();
  std::vector<uint8_t> keys;
  while (decoder.hasKey()) keys.push_back(decoder.nextKey());
  return keys;
}

struct DecoderCase {
  const char* what;
  std::string bytes;
  bool timeOut;  // no further byte came after these
  std::vector<uint8_t> keys;
};

// Some literals are split because a hex escape takes in every hex digit after it: "\x1Bd" would be
// the single value 0x1BD, while "\x1Bq" ends before the q. Where input is dropped, a trailing x
// shows that the decoder stopped dropping in time and took the next byte as a key.
const std::vector<DecoderCase> kDecoderCases = {
    {"ordinary keys", "aZ5 ", false, {'a', 'Z', '5', ' '}},
    {"Enter as CR", "\r", false, {kEnter}},
    {"Enter as LF", "\n", false, {kEnter}},
    {"CR LF from a pipe is one Enter", "\r\nx", false, {kEnter, 'x'}},
    {"two LFs are two Enters", "\n\n", false, {kEnter, kEnter}},
    {"DEL is Backspace", "\x7F", false, {kBack}},
    {"BS is Backspace", "\b", false, {kBack}},
    {"Ctrl keys are their codes", "\x01\x09\x1A", false, {1, 9, 0x1A}},
    {"NUL never starts a false extended key", std::string("\0a", 2), false, {'a'}},
    // the hot keys in xterm / Linux console / tmux forms
    {"F6", "\x1B[17~", false, ext(scan::f6)},
    {"F7", "\x1B[18~", false, ext(scan::f7)},
    {"F9", "\x1B[20~", false, ext(scan::f9)},
    {"F10", "\x1B[21~", false, ext(scan::f10)},
    {"F6 with Shift", "\x1B[17;2~", false, ext(scan::f6)},
    {"Home, xterm", "\x1B[H", false, ext(scan::home)},
    {"Home, application mode", "\x1BOH", false, ext(scan::home)},
    {"Home, Linux console and tmux", "\x1B[1~", false, ext(scan::home)},
    {"Home, rxvt", "\x1B[7~", false, ext(scan::home)},
    {"Home with Ctrl", "\x1B[1;5H", false, ext(scan::home)},
    {"Alt+D", "\x1B" "d", false, ext(scan::altD)},
    {"Alt+Shift+D", "\x1B" "D", false, ext(scan::altD)},
    // other PC keys
    {"Up", "\x1B[A", false, ext(0x48)},
    {"Left, application mode", "\x1BOD", false, ext(0x4B)},
    {"F1, xterm", "\x1BOP", false, ext(0x3B)},
    {"F1, Linux console", "\x1B[[A", false, ext(0x3B)},
    {"F5", "\x1B[15~", false, ext(0x3F)},
    {"Delete", "\x1B[3~", false, ext(0x53)},
    {"Alt+Q", "\x1Bq", false, ext(0x10)},
    // ESC on its own
    {"lone ESC once the wait is over", "\x1B", true, {kEsc}},
    {"ESC still undecided", "\x1B", false, {}},
    {"ESC ESC", "\x1B\x1B", true, {kEsc, kEsc}},
    {"ESC then a sequence", "\x1B\x1B[17~", false, {kEsc, 0, scan::f6}},
    {"ESC O and nothing more is Alt+O", "\x1BO", true, ext(0x18)},
    // what is not a key is swallowed whole
    {"unknown tilde key", "\x1B[99~x", false, {'x'}},
    {"F12", "\x1B[24~x", false, {'x'}},
    {"mouse report", "\x1B[<0;10;5Mx", false, {'x'}},
    {"device attributes answer", "\x1B[?1;2cx", false, {'x'}},
    {"ESC [ P is no F1", "\x1B[Px", false, {'x'}},
    {"cut-off sequence", "\x1B[1", true, {}},
    {"endless parameters", "\x1B[" + std::string(100, '1') + "~x", false, {'x'}},
    {"Alt with a control key", "\x1B\rx", false, {'x'}},
    {"Linux console unknown", "\x1B[[Zx", false, {'x'}},
    // UTF-8
    {"a-umlaut", "\xC3\xA4", false, {0x84}},
    {"e-acute and pound", "\xC3\xA9\xC2\xA3", false, {0x82, 0x9C}},
    {"box line and square", "\xE2\x94\x80\xE2\x96\xA0", false, {0xC4, 0xFE}},
    {"no-break space", "\xC2\xA0", false, {0xFF}},
    {"euro sign has no CP437 code", "\xE2\x82\xAC" "x", false, {'x'}},
    {"emoji dropped", "\xF0\x9F\x98\x80" "x", false, {'x'}},
    {"smiley picture is not Ctrl+A", "\xE2\x98\xBA" "x", false, {'x'}},
    {"8-bit meta byte is not Alt+D", "\xE4" "x", false, {'x'}},
    {"lone lead byte at the end", "\xC3", true, {}},
    {"overlong form", "\xC0\x80\xE0\x80\x80" "x", false, {'x'}},
    {"stray continuation", "\x80\xBF" "x", false, {'x'}},
};

TEST(KeyDecoder, TerminalBytesBecomePcKeys) {
  for (const DecoderCase& c : kDecoderCases) {
    EXPECT_EQ(decode(c.bytes, c.timeOut), c.keys) << c.what;
  }
}

TEST(KeyDecoder, SequencesMayArriveInPieces) {
  KeyDecoder decoder;
  decoder.feed("\x1B[1");
  EXPECT_TRUE(decoder.waitingForMore());
  EXPECT_FALSE(decoder.hasKey());
  // The 7 joins the 1 from the feed before, so ESC [ 17 ~ is F6 now. C3 opens a two-byte
  // character, so the decoder waits again although a key is ready; BC completes u-umlaut, 0x81 in
  // CP437.
  decoder.feed("7~\xC3");
  EXPECT_TRUE(decoder.waitingForMore());
  decoder.feed("\xBC");
  EXPECT_FALSE(decoder.waitingForMore());
  std::vector<uint8_t> keys;
  while (decoder.hasKey()) keys.push_back(decoder.nextKey());
  EXPECT_EQ(keys, (std::vector<uint8_t>{0, scan::f6, 0x81}));

  // A character cut off by the wait is gone; the next one starts afresh.
  decoder.feed("\xE2\x94");
  decoder.timeOut();
  decoder.feed("\xC3\xA4");
  ASSERT_TRUE(decoder.hasKey());
  EXPECT_EQ(decoder.nextKey(), 0x84);
}

// Whatever a terminal (or line noise) sends, a 0 is always followed by its
// scan code in the same batch, so the reader of the second code never waits,
// and the decoder is ready for new input once the short wait is over.
TEST(KeyDecoder, RandomBytesNeverSplitAnExtendedKey) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(20261222);
  // ESC stands here three times and [ twice, which makes starts of sequences more frequent than an
  // even choice would.
  const std::string alphabet = "\x1B\x1B\x1B[[O;~0123456789HdDAPZ<?\r\n\x7F\x80\xC3\xA4\xE2\x96\xA0\xF0\x9F";
  for (int round = 0; round < 2000; ++round) {
    KeyDecoder decoder;
    std::string bytes;
    int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      // About three bytes in four come from the alphabet; the rest can have any value, 0 included.
      bytes.push_back(random() % 4 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256));
    }
    decoder.feed(bytes);
    decoder.timeOut();
    EXPECT_FALSE(decoder.waitingForMore());
    while (decoder.hasKey()) {
      // A code other than 0 is a whole key; after a 0 the next code must be there already and must
      // not be 0 itself.
      if (decoder.nextKey() != 0) continue;
      ASSERT_TRUE(decoder.hasKey()) << "lone 0 from " << testing::PrintToString(bytes);
      EXPECT_NE(decoder.nextKey(), 0);
    }
  }
}

class LocalTerminalKeyboardOnPipe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  void TearDown() override {
    ::close(fds_[0]);
    // A test may have closed the write end already and left -1 here.
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void send(const std::string& bytes) { ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  // Asks keyPressed() before each readKey(), and puts both codes of an extended key in the list.
  std::vector<uint8_t> keys(LocalTerminalKeyboard& keyboard) {
    std::vector<uint8_t> out;
    while (keyboard.keyPressed()) out.push_back(keyboard.readKey());
    return out;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(LocalTerminalKeyboardOnPipe, ReadsWhatIsThereWithoutBlocking) {
  LocalTerminalKeyboard keyboard(fds_[0]);
  // The pipe is empty but its write end is open, so a blocking read would hang here.
  EXPECT_FALSE(keyboard.keyPressed());
  send("ok\x1B[21~");
  EXPECT_EQ(keys(keyboard), (std::vector<uint8_t>{'o', 'k', 0, scan::f10}));
  EXPECT_EQ(keyboard.pollFd(), fds_[0]);
}

TEST_F(LocalTerminalKeyboardOnPipe, LoneEscapeArrivesAfterTheShortWait) {
  LocalTerminalKeyboard keyboard(fds_[0]);
  send("\x1B");
  EXPECT_EQ(keys(keyboard), (std::vector<uint8_t>{kEsc}));
}

TEST_F(LocalTerminalKeyboardOnPipe, EndOfInputStopsThePolling) {
  LocalTerminalKeyboard keyboard(fds_[0]);
  // The byte stays in the pipe after the write end closes, so it must still come out before the
  // end of input counts.
  send("a");
  ::close(fds_[1]);
  fds_[1] = -1;
  EXPECT_EQ(keys(keyboard), (std::vector<uint8_t>{'a'}));
  EXPECT_FALSE(keyboard.keyPressed());
  EXPECT_EQ(keyboard.pollFd(), -1);  // a wait must not wake on it for ever
}

}  // namespace
