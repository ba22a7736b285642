#include "text/login_words.h"

#include <gtest/gtest.h>

#include <iterator>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "text/input_line.h"

namespace qinghe {
namespace {

// The login was read with the stream's own word reads before: the rule keeps
// their separators, their stream states and what they leave unread.
TEST(LoginWords, SeparatorsAreTheBlanksOfTheClassicLocale) {
  const auto& classic = std::use_facet<std::ctype<char>>(std::locale::classic());
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    EXPECT_EQ(isLoginSeparator(byte), classic.is(std::ctype_base::space, byte)) << value;
  }
}

struct Read {
  std::string name;
  std::string password;
  bool ok;
  bool eof;
  std::string rest;
};

Read readWith(std::string_view input, bool byRule) {
  std::istringstream in{std::string(input)};
  Read read;
  if (byRule) {
    bool nameTooLong = false;
    bool passwordTooLong = false;
    read.ok = readLoginWord(in, read.name, &nameTooLong) && readLoginWord(in, read.password, &passwordTooLong);
    EXPECT_FALSE(nameTooLong || passwordTooLong) << input;
  } else {
    read.ok = static_cast<bool>(in >> read.name >> read.password);
  }
  read.eof = in.eof();
  in.clear();
  read.rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return read;
}

TEST(LoginWords, ReadsAsTheStreamReadsWords) {
  const std::string_view inputs[] = {
      "张三1 123\n小学\n",
      "  \t张三1\n\n\v\f\r 123  rest\n",
      "张三1\xE3\x80\x80"
      "123 456\n",                // a full-width blank stays in the word
      "\xC2\xA0name\x85 pass\n",  // so do bytes from 0x80 on
      "张三1 123",                // the password ends the input
      "张三1",
      "张三1 \n",
      "",
      " \n\t",
      std::string_view("a\0b c\n", 6),
  };
  for (const std::string_view input : inputs) {
    const Read byRule = readWith(input, true);
    const Read byStream = readWith(input, false);
    EXPECT_EQ(byRule.ok, byStream.ok) << input;
    EXPECT_EQ(byRule.name, byStream.name) << input;
    EXPECT_EQ(byRule.password, byStream.password) << input;
    EXPECT_EQ(byRule.eof, byStream.eof) << input;
    EXPECT_EQ(byRule.rest, byStream.rest) << input;
  }
}

TEST(LoginWords, AStreamThatFailedReadsNothing) {
  std::istringstream in("张三1 123\n");
  in.setstate(std::ios_base::failbit);
  std::string word = "old";
  bool tooLong = true;
  EXPECT_FALSE(readLoginWord(in, word, &tooLong));
  EXPECT_FALSE(tooLong);
  EXPECT_EQ(word, "");
  EXPECT_TRUE(in.fail());
}

// A word longer than any input is read whole and kept by nobody; the words
// after it are read as ever.
TEST(LoginWords, AWordOverTheLimitIsPassedOverAndMarked) {
  const std::string longest(MAX_INPUT_LINE, 'n');
  std::istringstream in(" " + longest + " " + longest + "p\t123\n");
  std::string word;
  bool tooLong = true;
  ASSERT_TRUE(readLoginWord(in, word, &tooLong));
  EXPECT_FALSE(tooLong);
  EXPECT_EQ(word, longest);
  ASSERT_TRUE(readLoginWord(in, word, &tooLong));
  EXPECT_TRUE(tooLong);
  EXPECT_EQ(word, "");
  ASSERT_TRUE(readLoginWord(in, word, &tooLong));
  EXPECT_FALSE(tooLong);
  EXPECT_EQ(word, "123");
  EXPECT_EQ(in.get(), '\n');
}

}  // namespace
}  // namespace qinghe
