/*
 * Pins down how TextReader splits lines and reads numbers, and which texts parseDosInteger
 * accepts.
 */
#include "platform/text_reader.h"

#include <gtest/gtest.h>

TEST(TextReader, LineEndsAndCtrlZ) {
  // A CR ends a line with or without LF, a lone LF is ordinary text, and Ctrl-Z ends the input, so
  // "hidden" is not read.
  TextReader reader("one\r\ntwo\rthree\nstill three\r\x1Ahidden\r\n");
  EXPECT_EQ(reader.readLineText(), "one");
  EXPECT_EQ(reader.readLineText(), "two");
  EXPECT_EQ(reader.readLineText(), "three\nstill three");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(reader.readLineText(), "");
  EXPECT_FALSE(reader.failed());
}

TEST(TextReader, LongLineIsCutAndItsRestSkipped) {
  TextReader reader(std::string(300, 'x') + "\r\nnext\r\n");
  // Of the 300 characters 255 are kept; the other 45 must not turn up as the next line.
  EXPECT_EQ(reader.readLineText().size(), 255u);
  EXPECT_EQ(reader.readLineText(), "next");
}

TEST(TextReader, NumbersSkipEmptyLinesAndStickOnError) {
  TextReader reader("\r\n  42 rest\r\n4x\r\n$1f\r\nabc\r\n7\r\n");
  EXPECT_EQ(reader.readLineNumber(), 42);
  EXPECT_EQ(reader.readLineNumber(), 0);  // "4x" is no integer
  EXPECT_TRUE(reader.failed());
  // Lines are still left here, but after the failure text reads give "" and number reads 0.
  EXPECT_EQ(reader.readLineText(), "");
  EXPECT_EQ(reader.readLineNumber(), 0);
}

TEST(TextReader, NumberAtEndOfFileIsZeroWithoutError) {
  TextReader reader("1\r\n\r\n  \r\n");
  EXPECT_EQ(reader.readLineNumber(), 1);
  EXPECT_EQ(reader.readLineNumber(), 0);
  // The value 0 alone can't tell the end of input from a bad number; failed() does.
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
  // The sign comes before the $ of a hex number, and 2147483648, one past INT32_MAX, is refused
  // instead of wrapping.
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(parseDosInteger(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}
