/*
 * Checks how a paper of questions is filled: a generator's candidates come first, within a limited
 * number of attempts, and fallback questions built from two random numbers make up what is
 * missing. The tests control both sources. A scripted, counting or recording generator is passed
 * in, while a ScriptedDraws object is not passed and must be alive around the call to supply the
 * numbers. The QuestionSet history carries state between calls: known texts in it are refused, and
 * each question taken is added to it. The later tests run the same path with content options, and
 * then to replace questions in a finished paper that were taken elsewhere.
 */
#include "papers/paper_assembly.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "content/content_options.h"
#include "generators/level_generator.h"
#include "generators/primary_question_generator.h"
#include "generators/random_source.h"
#include "values/question_value.h"

namespace qinghe {
namespace {

// Hands out the scripted texts in order, then repeats the last one; counts calls.
class ScriptedGenerator : public MathQuestionGenerator {
 public:
  explicit ScriptedGenerator(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  std::string generateQuestion() override {
    // The script needs at least one text, since with an empty one size() - 1 would wrap around.
    // With {"n1", "n2"} calls 0 and 1 give the two texts and call 2 onwards gives "n2" again,
    // which the assembler sees as an endless repeat.
    const std::size_t index = calls < texts_.size() ? calls : texts_.size() - 1;
    ++calls;
    return texts_[index];
  }
  std::size_t calls = 0;

 private:
  std::vector<std::string> texts_;
};

// A new text on every call: "g0", "g1", ... (appended: the MinGW g++ 12 warns
// falsely, -Wrestrict, inside the insert that "g" + std::string becomes).
class FreshGenerator : public MathQuestionGenerator {
 public:
  // The number is used before it is raised, so after n calls the texts g0 to g(n-1) are out and
  // calls equals n. A second paper from the same generator therefore goes on where the first one
  // stopped.
  std::string generateQuestion() override { return std::string("g").append(std::to_string(calls++)); }
  std::size_t calls = 0;
};

// Two draws per fallback question: the right number's first, then the left's.
std::vector<int> drawsFor(const std::vector<std::pair<int, int>>& leftRight) {
  std::vector<int> draws;
  for (const auto& [a, b] : leftRight) {
    // A draw is reduced to the range 1 to 100 by taking the remainder by 100 and adding 1, so
    // number - 1 is the smallest draw that gives it. The pair (7, 42) becomes 41, 6; a draw of 141
    // would give 42 as well.
    draws.push_back(b - 1);
    draws.push_back(a - 1);
  }
  return draws;
}

// Makes all 100 * 100 = 10000 plain "+" fallbacks of one level known. The level must be the one
// the paper is assembled for, because the text differs by level and another level's texts would
// block nothing.
void fillAllFallbacks(std::string_view level, QuestionSet& history) {
  for (int a = 1; a <= 100; ++a) {
    for (int b = 1; b <= 100; ++b) history.insert(fallbackQuestion(level, a, b));
  }
}

TEST(PaperAssemblyTest, FallbackQuestionOfEachLevelFromTheTwoDraws) {
  const struct {
    std::string level;
    std::string text;
  } cases[] = {{"小学", "7 + 42"}, {"初中", "7² + 42"}, {"高中", "sin(7) + 42"}};
  for (const auto& c : cases) {
    // 141 comes first and gives the right number, 141 % 100 + 1 = 42; then 6 gives the left
    // number, 7. Swapped draws would show as "42 + 7".
    ScriptedDraws draws({141, 6});
    ScriptedGenerator generator({"known"});
    QuestionSet history;
    history.insert("known");
    // A paper of one question is below what the dialogue asks, but shows one fallback.
    EXPECT_EQ(assemblePaper(1, c.level, generator, history), std::vector<std::string>{c.text}) << c.level;
    EXPECT_TRUE(draws.exactlyUsedUp()) << c.level;
    // One question allows 1 * 10 attempts, and each of them returns the known text, so the
    // fallback is reached after exactly ten calls.
    EXPECT_EQ(generator.calls, 10u);
  }
  // The widest numbers, and any level name but the first two, as stored papers hold them.
  EXPECT_EQ(fallbackQuestion("小学", 100, 1), "100 + 1");
  EXPECT_EQ(fallbackQuestion("初中", 1, 100), "1² + 100");
  EXPECT_EQ(fallbackQuestion("高中", 100, 100), "sin(100) + 100");
  // Even an empty level name gets the sin form: whatever is not one of the first two names falls
  // through to it.
  EXPECT_EQ(fallbackQuestion("", 10, 9), "sin(10) + 9");
}

TEST(PaperAssemblyTest, NewDistinctCandidatesFillThePaperWithoutDraws) {
  ScriptedDraws draws({});
  FreshGenerator generator;
  QuestionSet history;
  const std::vector<std::string> paper = assemblePaper(10, "小学", generator, history);
  EXPECT_EQ(paper, (std::vector<std::string>{"g0", "g1", "g2", "g3", "g4", "g5", "g6", "g7", "g8", "g9"}));
  // Ten calls for ten questions: the loop stops as soon as the paper is full and does not use up
  // its limit of 100 attempts.
  EXPECT_EQ(generator.calls, 10u);
  EXPECT_EQ(draws.consumed(), 0u);
  // assemblePaper itself adds what it takes to the history; the caller does not. The second paper
  // below depends on this.
  EXPECT_EQ(history.size(), 10u);
  for (const std::string& text : paper) EXPECT_TRUE(history.contains(text));

  // A second paper shares nothing with the first.
  const std::vector<std::string> second = assemblePaper(10, "小学", generator, history);
  EXPECT_EQ(second.front(), "g10");
  EXPECT_EQ(history.size(), 20u);
}

TEST(PaperAssemblyTest, ARepeatingGeneratorGivesOneQuestionThenFallbacks) {
  // Nine pairs, so 18 draws, for the nine places left after "T".
  ScriptedDraws draws(drawsFor({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}));
  ScriptedGenerator generator({"T"});
  QuestionSet history;
  const std::vector<std::string> paper = assemblePaper(10, "小学", generator, history);
  EXPECT_EQ(paper, (std::vector<std::string>{"T", "1 + 1", "2 + 2", "3 + 3", "4 + 4", "5 + 5", "6 + 6", "7 + 7",
                                             "8 + 8", "9 + 9"}));
  // "T" is taken on the first call and refused on the other 99. A repeat still costs an attempt,
  // which is what bounds the loop at 10 * 10 calls.
  EXPECT_EQ(generator.calls, 100u);
  EXPECT_TRUE(draws.exactlyUsedUp());
}

TEST(PaperAssemblyTest, KnownCandidatesAndKnownFallbacksAreSkipped) {
  // The generator's texts are all known; it is asked count * 10 times.
  ScriptedGenerator generator({"a", "b", "a", "b"});
  QuestionSet history;
  history.insert("a");
  history.insert("b");
  history.insert("1 + 1");
  // (1, 1) is known and (2, 2) drawn twice: both cost their draws and are skipped.
  ScriptedDraws draws(drawsFor({{1, 1}, {2, 2}, {2, 2}, {3, 3}}));
  // The second (2, 2) is refused because taking the first one put "2 + 2" into the history. Four
  // pairs are thus spent on two questions.
  const std::vector<std::string> paper = assemblePaper(2, "小学", generator, history);
  EXPECT_EQ(paper, (std::vector<std::string>{"2 + 2", "3 + 3"}));
  EXPECT_EQ(generator.calls, 20u);
  EXPECT_TRUE(draws.exactlyUsedUp());
  EXPECT_TRUE(history.contains("3 + 3"));
}

TEST(PaperAssemblyTest, ACandidateTwiceInOnePaperIsTakenOnce) {
  ScriptedDraws draws({});
  ScriptedGenerator generator({"x", "y", "x", "z", "y", "w"});
  QuestionSet history;
  history.insert("z");
  const std::vector<std::string> paper = assemblePaper(3, "小学", generator, history);
  EXPECT_EQ(paper, (std::vector<std::string>{"x", "y", "w"}));
  // Calls 1 and 2 give x and y, calls 3 to 5 give a repeat, the known z and another repeat, and
  // call 6 gives w, which fills the paper.
  EXPECT_EQ(generator.calls, 6u);
}

TEST(PaperAssemblyTest, ExhaustedFallbacksGiveAShorterPaperWithoutHanging) {
  const std::string level = "初中";
  {
    // Two new candidates, then only repeats; every fallback is known: no draw.
    ScriptedDraws draws({});
    ScriptedGenerator generator({"n1", "n2"});
    QuestionSet history;
    fillAllFallbacks(level, history);
    EXPECT_EQ(assemblePaper(10, level, generator, history), (std::vector<std::string>{"n1", "n2"}));
    // No draw at all means that the assembler knows that no unused fallback is left before it
    // draws. Drawing until a new text turned up would loop forever here.
    EXPECT_EQ(draws.consumed(), 0u);
  }
  {
    ScriptedDraws draws({});
    ScriptedGenerator generator({"known"});
    QuestionSet history;
    history.insert("known");
    fillAllFallbacks(level, history);
    EXPECT_TRUE(assemblePaper(10, level, generator, history).empty());
    EXPECT_EQ(draws.consumed(), 0u);
  }
}

TEST(PaperAssemblyTest, TheLastUnusedFallbacksAreAddedInDrawOrderThenTheLoopStops) {
  const std::string level = "高中";
  QuestionSet history;
  history.insert("known");
  for (int a = 1; a <= 100; ++a) {
    for (int b = 1; b <= 100; ++b) {
      // Leaves exactly three texts unused, fewer than the ten places of the paper, so the supply
      // of fallbacks ends the loop and not the paper's length.
      const bool missing = (a == 5 && b == 9) || (a == 100 && b == 100) || (a == 1 && b == 2);
      if (!missing) history.insert(fallbackQuestion(level, a, b));
    }
  }
  // Known draws in between still cost two draws each; nothing is drawn after
  // the third missing one.
  ScriptedDraws draws(drawsFor({{1, 1}, {100, 100}, {7, 7}, {100, 100}, {1, 2}, {3, 3}, {5, 9}}));
  ScriptedGenerator generator({"known"});
  EXPECT_EQ(assemblePaper(10, level, generator, history),
            (std::vector<std::string>{"sin(100) + 100", "sin(1) + 2", "sin(5) + 9"}));
  EXPECT_TRUE(draws.exactlyUsedUp());
  // All 10000 fallback texts are now known, plus "known" itself.
  EXPECT_EQ(history.size(), 10001u);
}

TEST(PaperAssemblyTest, GeneratedTextsOfFallbackFormCountAsUsed) {
  // The generator takes 2 of the 3 missing fallback texts; the paper lacks 8 and
  // one fallback text is left.
  const std::string level = "小学";
  QuestionSet history;
  for (int a = 1; a <= 100; ++a) {
    for (int b = 1; b <= 100; ++b) {
      if (!(a == 1 && b <= 3)) history.insert(fallbackQuestion(level, a, b));
    }
  }
  ScriptedGenerator generator({"1 + 1", "1 + 2"});
  // By the time of the draws the generator has used "1 + 1" and "1 + 2", so (1, 1) is skipped and
  // (1, 3) is the last one. A count of unused fallbacks made before the generator ran would be two
  // too high, and the loop would ask for more draws after it.
  ScriptedDraws draws(drawsFor({{1, 1}, {1, 3}}));
  EXPECT_EQ(assemblePaper(10, level, generator, history), (std::vector<std::string>{"1 + 1", "1 + 2", "1 + 3"}));
  EXPECT_TRUE(draws.exactlyUsedUp());
}

TEST(PaperAssemblyTest, ACandidateThatDividesByZeroIsPassedOverLikeARepeat) {
  {
    ScriptedDraws draws({});
    // Both bad divisors are zero only once worked out: 7 - 7, and √12 - √3 * 2, where √12 equals 2
    // * √3.
    ScriptedGenerator generator({"7 / (7 - 7)", "1 + 1", "3 / (√12 - √3 * 2)", "2 + 2"});
    QuestionSet history;
    EXPECT_EQ(assemblePaper(2, "小学", generator, history), (std::vector<std::string>{"1 + 1", "2 + 2"}));
    EXPECT_EQ(generator.calls, 4u);
    // A refused candidate stays out of the history as well, so the set holds just the two
    // questions taken.
    EXPECT_EQ(history.size(), 2u);
    EXPECT_FALSE(history.contains("7 / (7 - 7)"));
  }
  {
    // Each such candidate costs an attempt: after count * 10 the fallback comes.
    ScriptedDraws draws({141, 6});
    ScriptedGenerator generator({"tan(44) / (37 - 37)"});
    QuestionSet history;
    EXPECT_EQ(assemblePaper(1, "高中", generator, history), std::vector<std::string>{"sin(7) + 42"});
    EXPECT_EQ(generator.calls, 10u);
    EXPECT_TRUE(draws.exactlyUsedUp());
  }
}

TEST(PaperAssemblyTest, TheGeneratorsZeroDivisorCandidateKeepsItsDrawsAndTheNextIsDrawn) {
  // 3 operands; 7; "/" with divisor 7 and quotient 1; "-" with 7: "7 / (7 - 7)".
  // Then 2 operands; 5; "+"; 6: "5 + 6".
  ScriptedDraws draws({1, 6, 3, 6, 0, 1, 6, 0, 4, 0, 5});
  PrimaryQuestionGenerator generator;
  QuestionSet history;
  EXPECT_EQ(assemblePaper(1, "小学", generator, history), std::vector<std::string>{"5 + 6"});
  EXPECT_TRUE(draws.exactlyUsedUp());
  EXPECT_EQ(history.size(), 1u);
}

// Passes the real generator's questions on and keeps them.
class RecordingGenerator : public MathQuestionGenerator {
 public:
  explicit RecordingGenerator(std::string_view level) : generator_(createGenerator(level)) {}
  // The stored text is copied to the caller, so candidates also holds those that the assembler
  // refuses. The finished paper alone could not show whether a zero divisor came up.
  std::string generateQuestion() override { return candidates.emplace_back(generator_->generateQuestion()); }
  std::vector<std::string> candidates;

 private:
  std::unique_ptr<MathQuestionGenerator> generator_;
};

// The generator loop as it was before questions were evaluated: repeats are
// the only candidates passed over.
std::vector<std::string> paperByRepeatsAlone(int count, MathQuestionGenerator& generator) {
  std::vector<std::string> questions;
  QuestionSet taken;
  // The same limits as in the assembler without options: stop at count questions or at count * 10
  // attempts. There is no fallback stage, and taken starts empty like the history that the
  // comparison uses.
  for (int attempts = 0; static_cast<int>(questions.size()) < count && attempts < count * 10; ++attempts) {
    std::string question = generator.generateQuestion();
    // The insertion comes first because question must not be read after the move.
    if (taken.insert(question)) questions.push_back(std::move(question));
  }
  return questions;
}

TEST(PaperAssemblyTest, PapersWithoutAZeroDivisorCandidateAreTheSameDrawForDraw) {
  constexpr int PAPERS = 300;
  constexpr int COUNT = 30;
  for (const std::string_view level : {LEVEL_PRIMARY, LEVEL_MIDDLE, LEVEL_HIGH}) {
    int unchanged = 0;
    int mended = 0;
    for (int paper = 0; paper < PAPERS; ++paper) {
      // A fixed seed per paper makes a failing paper number repeatable, and paper + 1 keeps the
      // seeds from 1 to 300.
      std::srand(static_cast<unsigned>(paper) + 1);
      std::vector<int> recorded(4096);
      for (int& draw : recorded) draw = std::rand();

      RecordingGenerator generator(level);
      std::vector<std::string> questions;
      std::size_t consumed = 0;
      {
        // The inner block ends this script before sameDraws starts the same numbers from the
        // beginning again. That is why questions and consumed are declared outside it.
        ScriptedDraws draws(recorded);
        QuestionSet history;
        questions = assemblePaper(COUNT, level, generator, history);
        // Were the 4096 recorded numbers to run out, the two runs could no longer be compared, so
        // the test stops here.
        ASSERT_EQ(draws.overruns(), 0u);
        consumed = draws.consumed();
      }

      bool anyDividesByZero = false;
      for (const std::string& candidate : generator.candidates) anyDividesByZero |= dividesByZero(candidate);
      for (const std::string& question : questions) EXPECT_FALSE(dividesByZero(question)) << question;
      // After a refused zero divisor the generator is asked once more than the plain loop would
      // ask, so the two papers may differ from there on. What still has to hold is that the paper
      // is full and free of such questions.
      if (anyDividesByZero) {
        ++mended;
        EXPECT_EQ(questions.size(), static_cast<std::size_t>(COUNT));
        continue;
      }
      ++unchanged;
      ScriptedDraws sameDraws(recorded);
      const std::unique_ptr<MathQuestionGenerator> plain = createGenerator(level);
      EXPECT_EQ(questions, paperByRepeatsAlone(COUNT, *plain)) << level << " paper " << paper;
      // Equal texts are not enough: an extra draw that left this paper unchanged would shift the
      // questions of whatever is generated next.
      EXPECT_EQ(consumed, sameDraws.consumed()) << level << " paper " << paper;
    }
    // Without these counts the test could pass with one of its two branches never entered. A zero
    // divisor is demanded of the primary level alone.
    EXPECT_GT(unchanged, 0) << level;
    if (level == LEVEL_PRIMARY) {
      EXPECT_GT(mended, 0);
    }
  }
}

TEST(PaperAssemblyWithOptions, ACandidateThatMissesTheOptionsIsPassedOverLikeARepeat) {
  ScriptedDraws draws({});
  // A step below zero, a result over 20, an operator left out, then two that
  // meet the options around a repeat of one passed over.
  ScriptedGenerator generator({"5 - 7 + 9", "3 + 4", "15 + 16", "2 * 3", "15 + 16", "20 - 1"});
  QuestionSet history;
  // The values are, in order: whole steps, the largest result, the allowed operators, then
  // rational answers and degrees, which are left at their defaults here. "5 - 7 + 9" fails on its
  // step 5 - 7 = -2 although it ends at 7; 15 + 16 = 31 is over 20.
  const ContentOptions options = ContentOptions{true, 20, "+-"};
  EXPECT_EQ(assemblePaper(2, "小学", generator, history, options), (std::vector<std::string>{"3 + 4", "20 - 1"}));
  EXPECT_EQ(generator.calls, 6u);
  EXPECT_EQ(history.size(), 2u);
  EXPECT_FALSE(history.contains("15 + 16"));
}

TEST(PaperAssemblyWithOptions, FallbacksThatMissTheOptionsCostTheirDrawsAndAreSkipped) {
  // In the cases with two pairs the first misses the options and the second meets them: 50 + 60 =
  // 110 is over 20; 3 - 5 is below zero; 3² / 5 = 9 / 5 is not whole but 4² / 8 = 2 is; the sine
  // of 7 degrees is not rational but that of 30 degrees is 1/2, giving 2.5. The single pairs show
  // the operator chosen and that degrees alone exclude nothing here.
  const struct {
    const char* name;
    std::string level;
    ContentOptions options;
    std::vector<std::pair<int, int>> drawn;  // left and right numbers, in draw order
    std::string taken;
  } cases[] = {
      {"max-result", "小学", ContentOptions{false, 20}, {{50, 60}, {3, 4}}, "3 + 4"},
      {"whole steps without +", "小学", ContentOptions{true, std::nullopt, "-"}, {{3, 5}, {5, 3}}, "5 - 3"},
      {"whole steps of a division", "初中", ContentOptions{true, std::nullopt, "/"}, {{3, 5}, {4, 8}}, "4² / 8"},
      {"operator first allowed", "小学", ContentOptions{false, std::nullopt, "*/"}, {{6, 7}}, "6 * 7"},
      {"degrees", "高中", ContentOptions{false, std::nullopt, {}, false, true}, {{90, 1}}, "sin(90) + 1"},
      {"rational in degrees",
       "高中",
       ContentOptions{false, std::nullopt, {}, true, true},
       {{7, 1}, {30, 2}},
       "sin(30) + 2"},
  };
  for (const auto& c : cases) {
    ScriptedDraws draws(drawsFor(c.drawn));
    ScriptedGenerator generator({"known"});
    QuestionSet history;
    history.insert("known");
    EXPECT_EQ(assemblePaper(1, c.level, generator, history, c.options), std::vector<std::string>{c.taken}) << c.name;
    EXPECT_TRUE(draws.exactlyUsedUp()) << c.name;
    // With options the attempts per question come from this constant instead of the ten used
    // without them; for a paper of one question it is the whole limit.
    EXPECT_EQ(generator.calls, static_cast<std::size_t>(ATTEMPTS_PER_QUESTION_WITH_OPTIONS)) << c.name;
  }
}

TEST(PaperAssemblyWithOptions, WhenNoUnknownFallbackMeetsTheOptionsTheLoopStops) {
  {
    // Only "1 + 1" is a fallback of a result up to 2: after it nothing is drawn.
    ScriptedDraws draws(drawsFor({{5, 5}, {1, 1}}));
    ScriptedGenerator generator({"known"});
    QuestionSet history;
    history.insert("known");
    EXPECT_EQ(assemblePaper(3, "小学", generator, history, ContentOptions{false, 2, "+"}),
              std::vector<std::string>{"1 + 1"});
    EXPECT_TRUE(draws.exactlyUsedUp());
  }
  // No fallback meets them at all: the paper ends at once, without a draw.
  const struct {
    const char* name;
    std::string level;
    ContentOptions options;
  } cases[] = {
      {"rational answers in radians", "高中", ContentOptions{false, std::nullopt, {}, true}},
      {"whole steps in radians", "高中", ContentOptions{true, std::nullopt}},
      {"a result of 0 by multiplying", "小学", ContentOptions{false, 0, "*"}},
  };
  // In radians the sine of a whole number from 1 to 100 is irrational, so no upper-level fallback
  // has a rational answer or whole steps. By multiplying, the smallest result is 1 * 1 = 1, above
  // the limit of 0.
  for (const auto& c : cases) {
    ScriptedDraws draws({});
    ScriptedGenerator generator({"known"});
    QuestionSet history;
    history.insert("known");
    EXPECT_TRUE(assemblePaper(30, c.level, generator, history, c.options).empty()) << c.name;
    EXPECT_EQ(draws.consumed(), 0u) << c.name;
  }
}

TEST(PaperAssemblyWithOptions, TheRealGeneratorsGivePapersWhoseEveryQuestionMeetsTheOptions) {
  const struct {
    std::string_view level;
    ContentOptions options;
  } cases[] = {
      {LEVEL_PRIMARY, ContentOptions{true, 20, "+-"}},
      {LEVEL_PRIMARY, ContentOptions{false, std::nullopt, "*/", true}},
      {LEVEL_MIDDLE, ContentOptions{true, 100}},
      {LEVEL_MIDDLE, ContentOptions{false, std::nullopt, {}, true}},
      {LEVEL_HIGH, ContentOptions{false, std::nullopt, {}, true, true}},
      {LEVEL_HIGH, ContentOptions{false, 20, "+-", false, true}},
  };
  for (const auto& c : cases) {
    // Seeding again for each case keeps what std::rand gives from depending on the cases that ran
    // before.
    std::srand(5);
    const std::unique_ptr<MathQuestionGenerator> generator = createGenerator(c.level);
    QuestionSet history;
    for (int paper = 0; paper < 3; ++paper) {
      const std::vector<std::string> questions = assemblePaper(30, c.level, *generator, history, c.options);
      EXPECT_EQ(questions.size(), 30u) << c.level << " " << describeContentOptions(c.options);
      for (const std::string& question : questions) {
        EXPECT_TRUE(meetsContentOptions(question, c.options)) << question;
      }
    }
    // 3 * 30 = 90 is reached only if no question repeats across the three papers, as the set holds
    // each text once.
    EXPECT_EQ(history.size(), 90u) << c.level << " " << describeContentOptions(c.options);
  }
}

TEST(PaperAssemblyWithOptions, TheFallbackOperatorIsTheFirstAllowed) {
  const struct {
    std::string operations;
    char op;
    std::string middle;
  } cases[] = {{"", '+', "7² + 42"},
               {"+-", '+', "7² + 42"},
               {"-/", '-', "7² - 42"},
               {"*/", '*', "7² * 42"},
               {"/", '/', "7² / 42"}};
  for (const auto& c : cases) {
    // An empty operator string stands for no restriction, and "+" is then used. The operator
    // changes just the sign in the text; the level's form and both numbers stay.
    const ContentOptions options = ContentOptions{false, std::nullopt, c.operations};
    EXPECT_EQ(fallbackOperator(options), c.op) << c.operations;
    EXPECT_EQ(fallbackQuestion("初中", 7, 42, fallbackOperator(options)), c.middle) << c.operations;
  }
}

TEST(PaperAssemblyWithOptions, OnlyOptionsThatTheUpperLevelCannotMeetInRadiansUnsuitIt) {
  const struct {
    const char* name;
    std::string_view level;
    ContentOptions options;
    bool suits;
  } cases[] = {
      {"rational answers in radians", LEVEL_HIGH, ContentOptions{false, std::nullopt, {}, true}, false},
      {"whole steps in radians", LEVEL_HIGH, ContentOptions{true, 100}, false},
      {"rational answers in degrees", LEVEL_HIGH, ContentOptions{false, std::nullopt, {}, true, true}, true},
      {"a result's size", LEVEL_HIGH, ContentOptions{false, 20, "+-"}, true},
      {"none", LEVEL_HIGH, {}, true},
      {"rational answers without angles", LEVEL_MIDDLE, ContentOptions{false, std::nullopt, {}, true}, true},
      {"whole steps without angles", LEVEL_PRIMARY, ContentOptions{true, std::nullopt}, true},
  };
  // The upper level is unsuited when rational answers or whole steps are asked for without
  // degrees, because its sines are then irrational. A limit on size can still be met, and the
  // other two levels' questions hold no angles in these cases.
  for (const auto& c : cases) EXPECT_EQ(optionsSuitLevel(c.level, c.options), c.suits) << c.name;
}

TEST(ReplaceTakenQuestions, ReplacementsMeetTheOptions) {
  QuestionSet history;
  std::vector<std::string> paper = {"1 + 2", "3 + 4"};
  // A finished paper's own questions are already in the history, as assemblePaper leaves them.
  for (const std::string& q : paper) history.insert(q);
  QuestionSet taken;
  taken.insert("3 + 4");
  ScriptedDraws draws({});
  // "2 * 3" uses an operator that is not allowed and 90 + 90 = 180 is over 100, so the third
  // candidate, 5 + 6 = 11, takes the place.
  ScriptedGenerator generator({"2 * 3", "90 + 90", "5 + 6"});
  const ContentOptions options = ContentOptions{false, 100, "+"};
  EXPECT_EQ(replaceTakenQuestions(paper, taken, "小学", generator, history, options), 1);
  EXPECT_EQ(paper, (std::vector<std::string>{"1 + 2", "5 + 6"}));
  EXPECT_EQ(generator.calls, 3u);
}

TEST(ReplaceTakenQuestions, OnlyTakenQuestionsAreReplacedInPlaceByNewOnes) {
  const std::string level = "小学";
  QuestionSet history;
  std::vector<std::string> paper = {"a", "b", "c", "d"};
  for (const std::string& q : paper) history.insert(q);
  QuestionSet taken;
  // "x" is taken but not in the paper. It must not count as a replacement, yet it must be refused
  // as a candidate, which is why it goes into the history too.
  for (const char* q : {"b", "d", "x"}) {
    taken.insert(q);
    history.insert(q);
  }
  {
    // Nothing taken: no candidate, no draw.
    ScriptedDraws draws({});
    ScriptedGenerator generator({"never"});
    QuestionSet none;
    // A copy, so that the second half of the test starts from the untouched paper.
    std::vector<std::string> same = paper;
    EXPECT_EQ(replaceTakenQuestions(same, none, level, generator, history), 0);
    EXPECT_EQ(same, paper);
    EXPECT_EQ(generator.calls, 0u);
    EXPECT_EQ(draws.consumed(), 0u);
  }
  // Known candidates are passed over; new ones take the taken places in order.
  ScriptedDraws draws({});
  ScriptedGenerator generator({"a", "x", "n1", "n2"});
  // "a" and "x" are refused, then n1 goes to the place of b and n2 to that of d; a and c do not
  // move.
  EXPECT_EQ(replaceTakenQuestions(paper, taken, level, generator, history), 2);
  EXPECT_EQ(paper, (std::vector<std::string>{"a", "n1", "c", "n2"}));
  EXPECT_TRUE(history.contains("n1") && history.contains("n2"));
  EXPECT_EQ(draws.consumed(), 0u);
}

TEST(ReplaceTakenQuestions, FallbacksFillWhatTheGeneratorCannotAndAShortPaperEndsIt) {
  const std::string level = "小学";
  {
    // Ten known candidates per taken question, then fallbacks from two draws each.
    ScriptedDraws draws(drawsFor({{7, 8}}));
    ScriptedGenerator generator({"a"});
    QuestionSet history;
    history.insert("a");
    history.insert("b");
    QuestionSet taken;
    taken.insert("b");
    std::vector<std::string> paper = {"a", "b"};
    EXPECT_EQ(replaceTakenQuestions(paper, taken, level, generator, history), 1);
    EXPECT_EQ(paper, (std::vector<std::string>{"a", fallbackQuestion(level, 7, 8)}));
    // The limit is counted from the one taken question, not from the two questions of the paper.
    EXPECT_EQ(generator.calls, 10u);
  }
  {
    // Every fallback known: the taken question leaves the paper.
    ScriptedDraws draws({});
    ScriptedGenerator generator({"a"});
    QuestionSet history;
    fillAllFallbacks(level, history);
    for (const char* q : {"a", "b", "c"}) history.insert(q);
    QuestionSet taken;
    taken.insert("b");
    std::vector<std::string> paper = {"a", "b", "c"};
    // The result counts the taken questions found in the paper, not the new ones put in: it is 1
    // even though nothing could replace "b". The gap is closed and the remaining questions keep
    // their order, so a caller must allow for a shorter paper.
    EXPECT_EQ(replaceTakenQuestions(paper, taken, level, generator, history), 1);
    EXPECT_EQ(paper, (std::vector<std::string>{"a", "c"}));
  }
}

}  // namespace
}  // namespace qinghe
