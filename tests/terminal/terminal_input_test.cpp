// The login line editor (what is shown, what is delivered) and the terminal
// input built on it, driven through a real pseudo-terminal pair.
#include "terminal/terminal_input.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "text/input_line.h"

namespace qinghe {
namespace {

struct EditCase {
  const char* name;
  std::string pending;  // delivered earlier, not read yet
  std::string shown;    // typed while the terminal still echoed
  std::string typed;
  std::string echo;
  std::vector<std::string> lines;
  bool endOfInput = false;
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

// Five columns of erasing: the width of "张三1".
const std::string ERASE_5 = "\b \b\b \b\b \b\b \b\b \b";

const EditCase EDIT_CASES[] = {
    {"NameShownPasswordHidden", "", "", "张三1 947\n", "张三1\n", {"张三1 947\n"}},
    {"ThirdWordHiddenAndDelivered", "", "", "张三1 947 15\n", "张三1\n", {"张三1 947 15\n"}},
    {"BlanksBeforeTheNameShown", "", "", "  张三1\t947\n", "  张三1\n", {"  张三1\t947\n"}},
    {"PasswordOnItsOwnLineHiddenWholeAfterTheCue", "", "", "张三1\n9 4 7\n", "张三1\n密码: \n", {"张三1\n", "9 4 7\n"}},
    {"ABlankAfterTheNameAloneStillGetsTheCue", "", "", "张三1 \n947\n", "张三1\n密码: \n", {"张三1 \n", "947\n"}},
    {"EmptyLinesBeforeTheName", "", "", "\n\n李四1\n947\n", "\n\n李四1\n密码: \n", {"\n", "\n", "李四1\n", "947\n"}},
    {"EmptyLineAfterTheNameRepeatsTheCue",
     "",
     "",
     "李四1\n\n947\n",
     "李四1\n密码: \n密码: \n",
     {"李四1\n", "\n", "947\n"}},
    // The full-width blank belongs to the name word, so the line is the name
    // alone; nothing of it or after it shows, not even its first bytes.
    {"FullWidthBlankHidesTheRestOfTheLine",
     "",
     "",
     "张三1\xE3\x80\x80"
     "947\n",
     "张三1\n密码: ",
     {"张三1\xE3\x80\x80"
      "947\n"}},
    {"ErasingTheFullWidthBlankLetsTheNameShowAgain",
     "",
     "",
     "张三\xE3\x80\x80"
     "9\x7f\x7f"
     "1 947\n",
     "张三1\n",
     {"张三1 947\n"}},
    {"FullWidthBlankInANameFromAnEarlierLineHidesThisLine",
     "张三1\xE3\x80",
     "",
     "\x80"
     "947\n",
     "\n密码: ",
     {"\x80"
      "947\n"}},
    {"BackspaceErasesACjkCharacterTwoColumns",
     "",
     "",
     "张三王\x7f"
     "1 947\n",
     "张三王\b \b\b \b1\n",
     {"张三1 947\n"}},
    {"BackspaceKeyErasesOneAsciiColumn", "", "", "张三1x\b 947\n", "张三1x\b \b\n", {"张三1 947\n"}},
    {"ErasingThePasswordIsSilentAndTheNameShowsAgain",
     "",
     "",
     "张三 9\x7f\x7f"
     "1 947\n",
     "张三1\n",
     {"张三1 947\n"}},
    {"EraseOnAnEmptyLineDoesNothing", "", "", "\x7f张三1 947\n", "张三1\n", {"张三1 947\n"}},
    {"CtrlUErasesTheName", "", "", "李四\x15张三1 947\n", "李四\b \b\b \b\b \b\b \b张三1\n", {"张三1 947\n"}},
    {"CtrlUInThePasswordStartsTheLineAgain",
     "",
     "",
     "张三1 94\x15王五1 947\n",
     "张三1" + ERASE_5 + "王五1\n",
     {"王五1 947\n"}},
    {"CarriageReturnIsEnter", "", "", "张三1 947\r", "张三1\n", {"张三1 947\n"}},
    {"TabBeforeTheNameTakesOneColumn", "", "", "\t\x7f张三1 947\n", " \b \b张三1\n", {"张三1 947\n"}},
    {"CtrlDOnAnEmptyLineEndsTheInput", "", "", "\x04", "", {}, true},
    {"CtrlDAfterTextHandsItOverThenEnds", "", "", "张三1 947\x04\x04", "张三1", {"张三1 947"}, true},
    {"NameWaitingFromAnEarlierLineHidesTheNextLine", "李四1\n", "", "947\n", "\n", {"947\n"}},
    {"BlanksWaitingDoNotCountAsAName", "\n", "", "张三1 947\n", "张三1\n", {"张三1 947\n"}},
    {"TypedAheadIsNotShownTwice", "", "张三", "1 947\n", "1\n", {"张三1 947\n"}},
    {"ANameLineTypedAheadGetsTheCue", "", "张三1\n", "947\n", "密码: \n", {"张三1\n", "947\n"}},
    {"TypedAheadPasswordCanBeErased",
     "",
     "张三1 94",
     "\x7f\x7f"
     "947\n",
     "\b \b\b \b\n",
     {"张三1 947\n"}},
    {"TypedAheadCanBeErased", "", "张三", "\x7f\x7f李四1 947\n", "\b \b\b \b\b \b\b \b李四1\n", {"李四1 947\n"}},
};

class LoginLineEditorTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(LoginLineEditorTable, EchoesAndDelivers) {
  const EditCase& c = GetParam();
  LoginLineEditor editor;
  editor.begin(c.pending, c.shown.size(), "\n", true);
  std::string echo;
  std::vector<std::string> lines;
  bool ended = false;
  for (char byte : c.shown + c.typed) {
    ASSERT_FALSE(ended) << "a byte after the end of the input";
    const LoginEditStep step = editor.type(byte, &echo);
    if (step == LoginEditStep::LineDone) lines.push_back(editor.takeLine());
    if (step == LoginEditStep::EndOfInput) ended = true;
  }
  EXPECT_EQ(echo, c.echo);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(ended, c.endOfInput);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginLineEditorTable, ::testing::ValuesIn(EDIT_CASES),
                         [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

TEST(LoginLineEditor, LineBreakAndSilenceFollowTheTerminal) {
  LoginLineEditor editor;
  std::string echo;
  editor.begin("", 0, "\r\n", true);
  for (char byte : std::string("张三1\n947\n")) editor.type(byte, &echo);
  EXPECT_EQ(echo, "张三1\r\n密码: \r\n");

  // A terminal whose echo was off shows nothing, not even the cue, yet the
  // lines are the same.
  echo.clear();
  editor.begin("", 0, "\n", false);
  for (char byte : std::string("张三王\x7f"
                               "1\n"))
    editor.type(byte, &echo);
  EXPECT_EQ(editor.takeLine(), "张三1\n");
  for (char byte : std::string("947\n")) editor.type(byte, &echo);
  EXPECT_EQ(echo, "");
  EXPECT_EQ(editor.takeLine(), "947\n");
}

// A line past the longest input is kept no further and reaches the dialogue
// as a password too long for any account, after a name where it was to hold
// one; Ctrl-U starts the line again.
TEST(LoginLineEditor, ALineOverTheLongestInputIsHandedOverAsAPasswordTooLong) {
  LoginLineEditor editor;
  const std::string past = "张三1 " + std::string(MAX_INPUT_LINE, 'x');
  const std::string tooLong = std::string(MAX_INPUT_LINE + 1, '?') + "\n";
  const struct {
    const char* name;
    std::string typed;
    std::string echo;
    std::vector<std::string> lines;
  } cases[] = {
      {"the whole login", past + "\n", "张三1\n", {"? " + tooLong}},
      {"the password line",
       "张三1\n" + std::string(MAX_INPUT_LINE + 1, 'x') + "\n",
       "张三1\n密码: \n",
       {"张三1\n", tooLong}},
      {"started again", past + "\x15李四1 947\n", "张三1" + ERASE_5 + "李四1\n", {"李四1 947\n"}},
      {"at the limit", past.substr(0, MAX_INPUT_LINE) + "\n", "张三1\n", {past.substr(0, MAX_INPUT_LINE) + "\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    editor.begin("", 0, "\n", true);
    std::string echo;
    std::vector<std::string> lines;
    for (char byte : c.typed) {
      if (editor.type(byte, &echo) == LoginEditStep::LineDone) lines.push_back(editor.takeLine());
    }
    EXPECT_EQ(echo, c.echo);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(DisplayWidth, CountsTerminalColumns) {
  const struct {
    std::string text;
    std::size_t columns;
  } cases[] = {
      {"", 0},
      {"abc1", 4},
      {"张三", 4},
      {"\xE3\x80\x80", 2},              // full-width blank
      {"\xEF\xBC\x91\xEF\xBC\x95", 4},  // full-width digits
      {"\xC3\xA9", 1},                  // é
      {"e\xCC\x81", 1},                 // e and a combining acute accent
      {"\xF0\x9F\x98\x80", 2},          // an emoji
      {"\xFF", 1},                      // an invalid byte shows as one replacement character
      {"\xE5\xBC", 0},                  // a character not finished yet
      {"\x01", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(displayWidth(c.text), c.columns) << c.text;
}

// TerminalInput on the slave side of a real pseudo-terminal; the test is the
// keyboard and the screen on the master side.
class TerminalInputOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    input_.emplace(platform::Terminal(slave_, slave_));
    stream_.emplace(&*input_);
  }
  void TearDown() override {
    stream_.reset();
    input_.reset();
    close(slave_);
    close(master_);
  }

  void typeKeys(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }

  // What the screen got: read until it holds at least `bytes` bytes (the
  // terminal's echo comes a while after the keys, longer on a busy computer;
  // the bound of 20 s only ends a hang), then until nothing more came for a
  // moment, so that anything beyond what was expected shows too.
  std::string screen(std::size_t bytes) {
    std::string shown;
    pollfd poller{master_, POLLIN, 0};
    while (poll(&poller, 1, shown.size() < bytes ? 20000 : 100) > 0) {
      char buffer[1024];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    return shown;
  }
  void expectScreen(const std::string& expected) { EXPECT_EQ(screen(expected.size()), expected); }

  termios mode() const {
    termios current{};
    tcgetattr(slave_, &current);
    return current;
  }

  int master_ = -1;
  int slave_ = -1;
  std::optional<TerminalInput> input_;
  std::optional<std::istream> stream_;
};

TEST_F(TerminalInputOnPty, LoginModeIsOnOnlyDuringTheLogin) {
  typeKeys("张三1 947\n");
  input_->beginLogin();
  EXPECT_EQ(mode().c_lflag & (ECHO | ICANON), 0u);
  std::string username, password;
  *stream_ >> username >> password;
  stream_->get();
  input_->endLogin();
  EXPECT_EQ(mode().c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
  EXPECT_EQ(username, "张三1");
  EXPECT_EQ(password, "947");
}

TEST_F(TerminalInputOnPty, TypedAheadWhileEchoingIsShownOnceAndTheWorkLineStaysForLater) {
  // Typed while the terminal still echoes: the terminal shows it itself.
  typeKeys("李四1\n");
  expectScreen("李四1\r\n");
  input_->beginLogin();
  std::string username, password;
  *stream_ >> username;
  // The password and a work line come after the login mode is on.
  typeKeys("947 15\n切换为高中\n");
  *stream_ >> password;
  stream_->get();
  input_->endLogin();
  EXPECT_EQ(username, "李四1");
  EXPECT_EQ(password, "947");
  // The cue for the name line the terminal showed, and the line break of the
  // hidden password line.
  expectScreen("密码: \r\n");
  std::string line;
  ASSERT_TRUE(std::getline(*stream_, line));
  EXPECT_EQ(line, "15");
  ASSERT_TRUE(std::getline(*stream_, line));
  EXPECT_EQ(line, "切换为高中");
}

TEST_F(TerminalInputOnPty, CtrlDAtTheLoginIsEndOfInputAndTheModeComesBack) {
  input_->beginLogin();
  typeKeys("\x04");
  std::string username;
  EXPECT_FALSE(*stream_ >> username);
  input_->endLogin();
  EXPECT_EQ(mode().c_lflag & (ECHO | ICANON), tcflag_t(ECHO | ICANON));
}

}  // namespace
}  // namespace qinghe
