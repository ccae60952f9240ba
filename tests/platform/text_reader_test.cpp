/*
 * Reads lines and numbers from text held in memory, and tests the two helpers for path lines and
 * integers on their own. Each read moves one shared position forward, so the order of the calls in
 * a test is the order of the lines. A bad number sets a lasting error, while running out of text
 * does not.
 */
#include "platform/text_reader.h"

#include <gtest/gtest.h>

TEST(TextReader, LineEndsAndCtrlZ) {
  TextReader reader("one\r\ntwo\rthree\nfour\n\rsix\r\x1Ahidden\r\n");
  EXPECT_EQ(reader.readLineText(), "one");
  EXPECT_EQ(reader.readLineText(), "two");
  EXPECT_EQ(reader.readLineText(), "three");
  EXPECT_EQ(reader.readLineText(), "four");
  EXPECT_EQ(reader.readLineText(), "");  // LF CR is two line ends
  EXPECT_EQ(reader.readLineText(), "six");
  EXPECT_TRUE(reader.atEnd());
  // Reading past the end gives an empty line, not a failure, so atEnd must tell the two apart.
  EXPECT_EQ(reader.readLineText(), "");
  EXPECT_FALSE(reader.failed());
}

TEST(TextReader, LongLineIsCutAndItsRestSkipped) {
  for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
    TextReader reader(std::string(300, 'x') + lineEnd + "next" + lineEnd + "7" + lineEnd + "last");
    // Of 300 characters 255 are kept; the other 45 go with the line end, or the next read would
    // return them.
    EXPECT_EQ(reader.readLineText().size(), 255u);
    EXPECT_EQ(reader.readLineText(), "next");
    reader.skipLines(1);
    EXPECT_EQ(reader.readLineText(), "last");
  }
}

TEST(TextReader, NumbersOnLfLines) {
  TextReader reader("12 rest\n\n-3\nx\n");
  // The number read drops " rest" together with its line end.
  EXPECT_EQ(reader.readLineNumber(), 12);
  EXPECT_EQ(reader.readLineNumber(), -3);  // the empty line is passed over
  EXPECT_EQ(reader.readLineText(), "x");
  EXPECT_FALSE(reader.failed());
}

TEST(TextReader, PathLinesLoseTheirTrailingBlanksAndTabs) {
  EXPECT_EQ(withoutTrailingBlanks("/bbs/node1/ \t "), "/bbs/node1/");
  EXPECT_EQ(withoutTrailingBlanks(" C:\\BBS"), " C:\\BBS");  // only the end
  EXPECT_EQ(withoutTrailingBlanks(" \t"), "");
}

TEST(TextReader, NumbersSkipEmptyLinesAndStickOnError) {
  TextReader reader("\r\n  42 rest\r\n4x\r\n$1f\r\nabc\r\n7\r\n");
  EXPECT_EQ(reader.readLineNumber(), 42);
  EXPECT_EQ(reader.readLineNumber(), 0);  // "4x" is no integer
  EXPECT_TRUE(reader.failed());
  // The "$1f" line is still unread, but after a failure the reader returns only empty lines and
  // zeros.
  EXPECT_EQ(reader.readLineText(), "");
  EXPECT_EQ(reader.readLineNumber(), 0);
}

TEST(TextReader, NumberAtEndOfFileIsZeroWithoutError) {
  TextReader reader("1\r\n\r\n  \r\n");
  EXPECT_EQ(reader.readLineNumber(), 1);
  // Only blank lines remain, so this zero means the end of the text; failed() separates it from a
  // bad number.
  EXPECT_EQ(reader.readLineNumber(), 0);
  EXPECT_FALSE(reader.failed());
}

TEST(TextReader, IntegerForms) {
  struct Case {
    const char* text;
    bool valid;
    int32_t value;
  } cases[] = {
      {"12", true, 12},          {"-7", true, -7},       {"+7", true, 7},
      {"$1F", true, 31},         {"$ff", true, 255},     {"-$10", true, -16},
      {"2147483647", true, 2147483647},                  {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},  {"12a", false, 0},      {"", false, 0},
      {"-", false, 0},           {"$", false, 0},        {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(parseDosInteger(c.text, value), c.valid) << c.text;
    // The value is compared only for accepted text; what a refused one leaves there is not part of
    // the test.
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}
