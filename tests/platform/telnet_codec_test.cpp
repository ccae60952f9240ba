/*
 * Feeds raw socket bytes to TelnetCodec and checks which bytes reach the program and which go out
 * on the wire. Decoding appends to a caller's vector and may stop in the middle of a command or
 * line end, so the codec object carries that state from one read to the next. Encoding is checked
 * apart, with the codec used directly.
 */
#include "platform/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Telnet's command bytes (RFC 854) and the options used below.
const std::string IAC = "\xFF";
const std::string WILL = "\xFB", WONT = "\xFC", DO = "\xFD", DONT = "\xFE";
const std::string SB = "\xFA", SE = "\xF0", NOP = "\xF1";
const std::string ECHO = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1F";

std::string decodeReads(TelnetCodec& codec, const std::vector<std::string>& reads) {
  std::vector<uint8_t> data;
  for (const std::string& read : reads) {
    // The same codec and vector serve the whole list of reads, so a sequence cut after IAC is
    // finished by the next read.
    codec.decode(reinterpret_cast<const uint8_t*>(read.data()), read.size(), data);
  }
  return std::string(data.begin(), data.end());
}

TEST(TelnetCodec, CallersBytesComeOutWithoutTheProtocol) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;  // what each read from the socket brought
    std::string keys;
  };
  const Case cases[] = {
      {"plain text", {"d10\r"}, "d10\r"},
      {"negotiation between keys", {"a" + IAC + WILL + NAWS + "b" + IAC + DO + ECHO + "c"}, "abc"},
      {"every kind of negotiation", {IAC + WILL + SGA + IAC + WONT + SGA + IAC + DO + SGA + IAC + DONT + SGA + "x"}, "x"},
      {"a bare command", {"y" + IAC + NOP + "z"}, "yz"},
      {"negotiation cut after IAC", {"q" + IAC, WILL + TTYPE + "w"}, "qw"},
      {"negotiation cut after the verb", {IAC + DO, ECHO + "k"}, "k"},
      {"a subnegotiation", {"1" + IAC + SB + NAWS + std::string("\x00\x50\x00\x19", 4) + IAC + SE + "2"}, "12"},
      {"a subnegotiation over three reads", {IAC + SB + TTYPE, std::string("\x00", 1) + "ANSI", IAC + SE + "3"}, "3"},
      {"IAC IAC inside an amount", {"1" + IAC + IAC + "5"}, "1\xFF" "5"},
      {"IAC IAC cut between reads", {"1" + IAC, IAC + "5"}, "1\xFF" "5"},
      {"CR NUL", {"ab" + std::string("\r\0", 2) + "c"}, "ab\rc"},
      {"CR LF", {"ab\r\nc"}, "ab\rc"},
      {"CR LF cut between reads", {"ab\r", "\nc"}, "ab\rc"},
      {"CR NUL cut between reads", {"\r", std::string("\0", 1)}, "\r"},
      {"two line ends", {"\r\n\r\n"}, "\r\r"},
      {"a lone LF and NUL stay", {"a\nb" + std::string("\0", 1)}, "a\nb" + std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    // A new codec for each case: "plain text" ends in CR, and that state would otherwise affect
    // the start of the next case.
    TelnetCodec codec;
    EXPECT_EQ(decodeReads(codec, c.reads), c.keys) << c.what;
  }
}

TEST(TelnetCodec, NothingIsAnsweredAndEveryFFSentIsDoubled) {
  TelnetCodec codec;
  std::string wire;
  // Offers that a telnet program would answer: the door answers none.
  std::string offers = IAC + DO + ECHO + IAC + WILL + SGA + IAC + DO + TTYPE;
  std::vector<uint8_t> data;
  codec.decode(reinterpret_cast<const uint8_t*>(offers.data()), offers.size(), data);
  EXPECT_TRUE(data.empty());

  // The literal is split because B is a hex digit and would be taken into the \xFF escape.
  const std::string text = "A\xFF\xFF" "B\r\n\xFE";
  codec.encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), wire);
  // Two FF bytes become four. FE, though a telnet verb after IAC, is plain data here and stays
  // single, as do CR and LF.
  EXPECT_EQ(wire, "A\xFF\xFF\xFF\xFF" "B\r\n\xFE");
}
}  // namespace
