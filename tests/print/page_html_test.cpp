/*
 * Checks the HTML of papers and answer keys, for one paper and for several versions printed
 * together. readPaperPage() turns a file name and its content into a PaperPage, from which the
 * page functions build their documents, so the tests need no files. They then search the HTML for
 * exact pieces, which ties them to the markup and class names. Each document also carries a mark,
 * read back by pageMarkOf(), that depends on its kind, the paper's name and its bytes.
 */
#include "print/page_html.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qinghe {
namespace {

// Expects content that reads without a problem: questions numbered from 1 with a blank line
// between them. A problem is reported as a failure, but the page is still returned and the test
// goes on.
PaperPage pageOf(const std::string& fileName, const std::string& content) {
  PaperPage page;
  std::size_t line = 0;
  EXPECT_EQ(readPaperPage(fileName, content, &page, &line), PaperProblem::None);
  return page;
}

// Counts matches that don't overlap, as each search starts behind the last match. `part` must not
// be empty, or the search would never move on.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

TEST(PageHtmlTest, QuestionsShowTheSchoolSigns) {
  // The minus shown is the sign "−", not the hyphen of the paper's text, so the expected strings
  // here must keep that character.
  EXPECT_EQ(displayedQuestion("(3 + 4) * 5 / 7 - 2"), "(3 + 4) × 5 ÷ 7 − 2");
  EXPECT_EQ(displayedQuestion("√49 * sin(30) - 3²"),
            "<span class=\"root\">√<span class=\"radicand\">49</span></span> × sin(30) − 3²");
  // The bar stands over every digit of the number, and only over them.
  EXPECT_EQ(displayedQuestion("(√100 + 1)"), "(<span class=\"root\">√<span class=\"radicand\">100</span></span> + 1)");
  // In an answer '/' stays, since 14/25 is a fraction there; in a question it is a division and
  // becomes ÷.
  EXPECT_EQ(displayedAnswer("76√5 - 14/25 ≈ 169.38"),
            "76<span class=\"root\">√<span class=\"radicand\">5</span></span> − 14/25 ≈ 169.38");
  EXPECT_EQ(displayedAnswer("-37/8"), "−37/8");
}

TEST(PageHtmlTest, TextFromFilesIsEscapedEverywhere) {
  EXPECT_EQ(htmlEscaped("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
  const PaperPage page = pageOf("<x>&\".txt", "1. <script>alert(1)</script> & 1");
  for (const std::string& html : {paperPageHtml(page), answerKeyHtml(page, {"<b>"}, KeyAngles::Radians)}) {
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("<x>"), std::string::npos);
    // The '/' of "</script>" turns into ÷ like any other in a question, so the escaped text holds
    // "&lt;÷script".
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;÷script&gt; &amp; 1"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;x&gt;&amp;&quot;"), std::string::npos) << "the name stands in title and mark, escaped";
  }
}

TEST(PageHtmlTest, ThePaperPageHasTitleStudentLineAndEveryQuestion) {
  const PaperPage page = pageOf("2024-03-07-09-05-02.txt", "1. 7 + 42\n\n2. 15 * 3\n\n3. 8 / 2");
  const std::string html = paperPageHtml(page);
  EXPECT_NE(html.find("<title>小学数学练习 2024年3月7日 09:05:02</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<h1>小学数学练习</h1>"), std::string::npos);
  EXPECT_NE(html.find("姓名 <span class=\"blank\">____</span> 班级 <span class=\"blank\">____</span> 日期 "
                      "<span class=\"blank\">____</span> 得分 <span class=\"blank\">____</span>"),
            std::string::npos);
  EXPECT_EQ(count(html, "<li>"), 3u);
  // An answer span with no further class has the default width, enough for a short answer such as
  // 45.
  EXPECT_NE(html.find("<span class=\"lead\"><span class=\"number\">2.</span><span class=\"question\">15 × 3</span>"
                      "<span class=\"equals\">=</span></span><span class=\"answer\"></span>"),
            std::string::npos);
  EXPECT_NE(html.find("size: A4"), std::string::npos);
  // Nothing to load and nothing to run: no address, no script, and a policy that forbids both.
  EXPECT_EQ(count(html, "http"), 1u);
  // This attribute's own name is the one "http" counted above, so an address anywhere in the page
  // would raise the count.
  EXPECT_NE(html.find("http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
}

TEST(PageHtmlTest, TheWhenOfAPaperComesFromItsName) {
  // Month and day lose their leading zeros while the time keeps them, a number after the seconds
  // becomes 第3份, and a name that is no time is shown without its ".txt".
  EXPECT_EQ(paperWhen(pageOf("2024-11-27-19-00-59.txt", "1. 1 + 1")), "2024年11月27日 19:00:59");
  EXPECT_EQ(paperWhen(pageOf("2024-03-07-09-05-02-3.txt", "1. 1 + 1")), "2024年3月7日 09:05:02（第3份）");
  EXPECT_EQ(paperWhen(pageOf("期中练习.txt", "1. 1 + 1")), "期中练习");
}

TEST(PageHtmlTest, TheKeyShowsEachValueAndAtHighSchoolHowAnglesWereTaken) {
  const PaperPage primary = pageOf("2024-03-07-09-05-02.txt", "1. 7 + 42\n\n2. 15 / 4");
  // The second answer is deliberately not 15 / 4: the key shows the texts it is given and
  // calculates nothing.
  const std::string key = answerKeyHtml(primary, {"49", "-15/4"}, KeyAngles::Radians);
  EXPECT_NE(key.find("<h1>小学数学练习 答案</h1>"), std::string::npos) << key;
  EXPECT_NE(key.find("<span class=\"question\">15 ÷ 4</span><span class=\"equals\">=</span></span><span "
                     "class=\"value\">−15/4</span>"),
            std::string::npos);
  EXPECT_EQ(key.find("姓名"), std::string::npos);
  // A primary paper has no angles, so the key stays silent about them although Radians was passed.
  EXPECT_EQ(key.find("弧度"), std::string::npos);

  const PaperPage high = pageOf("2024-03-07-09-05-02.txt", "1. sin(30) + 1");
  EXPECT_NE(answerKeyHtml(high, {"≈ 0.01"}, KeyAngles::Radians).find("按弧度计算"), std::string::npos);
  EXPECT_NE(answerKeyHtml(high, {"1.50"}, KeyAngles::Degrees).find("按角度（度）计算"), std::string::npos);
}

TEST(PageHtmlTest, AMarkNamesKindPaperAndBytes) {
  const PaperPage page = pageOf("2024-03-07-09-05-02.txt", "1. 7 + 42");
  // Each of the next two papers differs from `page` in one thing, the content or the name, so that
  // each is shown to change the mark by itself.
  const PaperPage sameName = pageOf("2024-03-07-09-05-02.txt", "1. 7 + 43");
  const PaperPage sameBytes = pageOf("2024-03-07-09-05-03.txt", "1. 7 + 42");
  const std::string mark = pageMark(PageKind::Paper, page);
  EXPECT_EQ(pageMarkOf(paperPageHtml(page)), mark);
  EXPECT_EQ(pageMarkOf(answerKeyHtml(page, {"49"}, KeyAngles::Radians)), pageMark(PageKind::AnswerKey, page));
  EXPECT_NE(pageMark(PageKind::AnswerKey, page), mark);
  EXPECT_NE(pageMark(PageKind::Paper, sameName), mark);
  EXPECT_NE(pageMark(PageKind::Paper, sameBytes), mark);
  // A document without a mark gives nullopt, which tells somebody's own file from a generated
  // page.
  EXPECT_EQ(pageMarkOf("<html><body>my own notes</body></html>"), std::nullopt);
  EXPECT_EQ(pageMarkOf(""), std::nullopt);
}

// A paper of `count` questions: `question` each, numbered.
std::string paperOf(std::size_t count, const std::string& question) {
  std::string content;
  // The numbers start at 1 and a blank line follows each question, the form that readPaperPage()
  // accepts in these tests.
  for (std::size_t i = 1; i <= count; ++i) content += std::to_string(i) + ". " + question + "\n\n";
  return content;
}

// The parts of `html` that start with `open`, each up to the next `open` or the end.
std::vector<std::string> partsFrom(const std::string& html, const std::string& open) {
  std::vector<std::string> parts;
  // Whatever stands before the first `open` is dropped. The last part runs to the end of the
  // document, so it also holds what follows the last sheet.
  for (std::size_t at = html.find(open); at != std::string::npos;) {
    // The search starts behind this `open`, or it would find the same one again.
    const std::size_t next = html.find(open, at + open.size());
    parts.push_back(html.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return parts;
}

TEST(PageHtmlTest, EverySheetCarriesTitleCodeAndPageNumber) {
  // The first two cases have the same questions, so the layout alone takes the paper from one
  // sheet to two.
  const struct {
    const char* name;
    std::string question;
    PageLayout layout;
    std::size_t sheets;
  } cases[] = {
      {"小学, compact", "78 * 72 * 80 * (97 * 86)", PageLayout::Compact, 1},
      {"小学, room to work", "78 * 72 * 80 * (97 * 86)", PageLayout::RoomToWork, 2},
      {"初中", "√80 * 19 - 84 / 150", PageLayout::Compact, 2},
      {"高中", "√22 * sin(78) * (38² * 75² * 95²)", PageLayout::Compact, 2},
  };
  for (const auto& c : cases) {
    const PaperPage page = pageOf("2024-03-07-09-05-02.txt", paperOf(30, c.question));
    const std::string html = paperPageHtml(page, {}, c.layout);
    const std::vector<std::string> sheets = partsFrom(html, "<section class=\"sheet\">");
    ASSERT_EQ(sheets.size(), c.sheets) << c.name;
    EXPECT_EQ(count(html, "<li>"), 30u) << c.name;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      const std::string& sheet = sheets[i];
      // Heading, code and page number are repeated on each sheet, so loose sheets can be put
      // together again.
      EXPECT_NE(sheet.find("<h1>" + pageHeading(page) + "</h1>"), std::string::npos) << c.name << i;
      EXPECT_NE(sheet.find("试卷编号 " + page.code), std::string::npos) << c.name << i;
      EXPECT_NE(sheet.find("第" + std::to_string(i + 1) + "页/共" + std::to_string(c.sheets) + "页"), std::string::npos)
          << c.name << i;
      // Only the first sheet has the line for the pupil's name.
      EXPECT_EQ(count(sheet, "姓名"), i == 0 ? 1u : 0u) << c.name << i;
    }
  }
  // The code is made from the questions alone: paperCode() is given no file name and still agrees.
  EXPECT_EQ(pageOf("a.txt", "1. 7 + 42").code, paperCode({"7 + 42"}));
}

TEST(PageHtmlTest, TheHighSchoolPupilsPageSaysHowAnglesAreTakenAsItsKeyDoes) {
  PaperPage high = pageOf("2024-03-07-09-05-02.txt", paperOf(30, "sin(30) + 1"));
  const std::vector<std::string> answers(30, "≈ 0.01");
  constexpr const char* RADIANS = "sin、cos、tan 括号中的数按弧度计算";
  constexpr const char* DEGREES = "sin、cos、tan 括号中的数按角度（度）计算";
  const std::string page = paperPageHtml(high);
  // One note for each section, so the expected count follows the number of sheets.
  EXPECT_EQ(count(page, RADIANS), partsFrom(page, "<section").size()) << "on every sheet";
  EXPECT_NE(answerKeyHtml(high, answers, KeyAngles::Radians).find(RADIANS), std::string::npos);

  // Until here the page had no record and was taken in radians. With one, its `degrees` option
  // decides, for the page as for anglesOf().
  high.record.emplace();
  high.record->options.degrees = true;
  EXPECT_EQ(anglesOf(high), KeyAngles::Degrees);
  EXPECT_NE(paperPageHtml(high).find(DEGREES), std::string::npos);
  EXPECT_EQ(paperPageHtml(high).find(RADIANS), std::string::npos);

  const PaperPage middle = pageOf("2024-03-07-09-05-02.txt", "1. √80 + 1");
  // A paper with roots but no sin, cos or tan gets no note.
  EXPECT_EQ(paperPageHtml(middle).find("括号中的数"), std::string::npos);
}

// The width in millimetres of the blank on the page of the one question `question`.
double blankWidth(const std::string& question) {
  // One question makes one blank, so the first answer span found below is the one to measure.
  const std::string html = paperPageHtml(pageOf("a.txt", "1. " + question));
  constexpr std::string_view OPEN = "<span class=\"answer";
  // OPEN leaves out the closing quote, so it matches both the plain class and one followed by a
  // width class.
  const std::size_t at = html.find(OPEN) + OPEN.size();
  // What stands between "answer" and the closing quote: empty for a plain blank, " w30" for a
  // class of "answer w30".
  const std::string classes = html.substr(at, html.find('"', at) - at);
  // An empty rest means the default of 12 mm; otherwise the number behind the 'w' is the width, so
  // " w30" gives 30.
  return classes.empty() ? 12 : std::stod(classes.substr(classes.find('w') + 1));
}

TEST(PageHtmlTest, EachBlankHoldsItsAnswer) {
  // 13 pt digits of the page's font are 0.555 em, 2.55 mm, wide.
  const struct {
    const char* question;
    std::size_t answerLength;
  } cases[] = {
      {"7 + 42", 2},
      {"999 * 999", 6},
      {"78 * 72 * 80 * (97 * 86)", 10},
      {"1 - 999 * 999 * 999 * 999", 13},
      {"1 / 999999 + 1 / 999998", 24},
  };
  // The cases run from the shortest answer to the longest, so each blank must be at least as wide
  // as the one before.
  double before = 0;
  for (const auto& c : cases) {
    const double width = blankWidth(c.question);
    // Two characters need 2 * 2.55 + 2 = 7.1 mm and thirteen need 35.15 mm. Twenty-four would need
    // 63.2 mm, but no more than 60 is asked of a blank.
    EXPECT_GE(width, std::min(60.0, c.answerLength * 2.55 + 2)) << c.question;
    EXPECT_GE(width, before) << c.question;
    before = width;
  }
}

TEST(PageHtmlTest, AVersionIsLetteredOnEverySheetOfItsPageAndKey) {
  PaperPage version = pageOf("2024-03-07-09-05-02.txt", paperOf(30, "√80 * 19 - 84 / 150"));
  // The letter comes from the record, which pageOf() leaves unset for a paper read from its text
  // alone.
  version.record.emplace();
  version.record->version = 'B';
  version.record->versions = 2;
  const std::string page = paperPageHtml(version);
  // These 30 questions fill two sheets, so the lettered heading has to appear twice.
  EXPECT_EQ(count(page, "<h1>初中数学练习 B卷</h1>"), 2u) << page;
  EXPECT_NE(answerKeyHtml(version, {}, KeyAngles::Radians).find("<h1>初中数学练习 B卷 答案</h1>"), std::string::npos);
}

TEST(PageHtmlTest, VersionsPrintedTogetherEachStartASheetAndShareOneKey) {
  std::vector<PaperPage> versions;
  std::vector<std::vector<std::string>> answers;
  // Three versions of 20 questions, two sheets each, make the 6 sheets and 60 questions expected
  // below.
  for (const char* question : {"√80 * 19 - 84 / 150", "3² + 4", "√12 + 1"}) {
    versions.push_back(pageOf("2024-03-07-09-05-02.txt", paperOf(20, question)));
    answers.emplace_back(20, "1");
  }
  // Lettered in the order given, whatever the record of the first says.
  versions[0].record.emplace();
  // A contradicting letter: the first version must still be printed as A, because its place in the
  // list decides.
  versions[0].record->version = 'C';
  const std::string page = versionsPageHtml(versions);
  const std::vector<std::string> sheets = partsFrom(page, "<section class=\"sheet\">");
  ASSERT_EQ(sheets.size(), 6u);
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    // Two sheets to a version: sheet 3 belongs to version 3 / 2 = 1, lettered B, and is its page 3
    // % 2 + 1 = 2.
    const PaperPage& version = versions[i / 2];
    EXPECT_NE(sheets[i].find(std::string(1, static_cast<char>('A' + i / 2)) + "卷</h1>"), std::string::npos) << i;
    EXPECT_NE(sheets[i].find("试卷编号 " + version.code), std::string::npos) << i;
    EXPECT_NE(sheets[i].find("第" + std::to_string(i % 2 + 1) + "页/共2页"), std::string::npos) << i;
    // All questions of a version are alike, so its first one can be looked for on either sheet.
    EXPECT_NE(sheets[i].find(displayedQuestion(version.questions[0])), std::string::npos) << i;
    EXPECT_EQ(count(sheets[i], "姓名"), i % 2 == 0 ? 1u : 0u) << i;
  }
  EXPECT_EQ(count(page, "<li>"), 60u);

  const std::string key = versionsKeyHtml(versions, answers);
  EXPECT_EQ(count(key, "<li>"), 60u);
  std::size_t at = 0;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    const std::string heading = std::string(1, static_cast<char>('A' + i)) + "卷　试卷编号 " + versions[i].code;
    // Each search starts at the heading found before, so the versions must stand in the key in the
    // order A, B, C.
    const std::size_t found = key.find(heading, at);
    EXPECT_NE(found, std::string::npos) << heading;
    at = found;
  }
}

TEST(PageHtmlTest, AVersionsDocumentHasAMarkOfItsOwn) {
  const PaperPage a = pageOf("2024-03-07-09-05-02.txt", "1. 7 + 42");
  const PaperPage b = pageOf("2024-03-07-09-05-03.txt", "1. 7 + 43");
  const std::string mark = versionsMark(PageKind::Paper, {a, b});
  EXPECT_EQ(pageMarkOf(versionsPageHtml({a, b})), mark);
  EXPECT_EQ(pageMarkOf(versionsKeyHtml({a, b}, {{"49"}, {"50"}})), versionsMark(PageKind::AnswerKey, {a, b}));
  EXPECT_NE(versionsMark(PageKind::AnswerKey, {a, b}), mark);
  // The order counts, since it decides which paper is lettered A.
  EXPECT_NE(versionsMark(PageKind::Paper, {b, a}), mark);
  // Even with a single paper, a versions document is not mistaken for that paper's own page.
  EXPECT_NE(versionsMark(PageKind::Paper, {a}), pageMark(PageKind::Paper, a));
}

}  // namespace
}  // namespace qinghe
