/*
 * Reads papers into PaperPage values, renders them as a paper or as an answer key, and looks for
 * pieces of text in the HTML. Text from files has its signs replaced and is escaped on the way.
 * The mark ties a page to its paper: it is worked out from the page's kind and the paper, and can
 * be read back from the finished HTML, which lets a program recognise its own pages.
 */
#include "print/page_html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qinghe {
namespace {

PaperPage pageOf(const std::string& fileName, const std::string& content) {
  PaperPage page;
  std::size_t line = 0;
  // EXPECT and not ASSERT, which returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_EQ(readPaperPage(fileName, content, &page, &line), PaperProblem::None);
  return page;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  // The search goes on behind each match, so overlapping ones count once. An empty part would
  // never move the position on.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

TEST(PageHtmlTest, QuestionsShowTheSchoolSigns) {
  EXPECT_EQ(displayedQuestion("(3 + 4) * 5 / 7 - 2"), "(3 + 4) × 5 ÷ 7 − 2");
  EXPECT_EQ(displayedQuestion("√49 * sin(30) - 3²"), "√49 × sin(30) − 3²");
}

TEST(PageHtmlTest, TextFromFilesIsEscapedEverywhere) {
  EXPECT_EQ(htmlEscaped("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
  const PaperPage page = pageOf("<x>&\".txt", "1. <script>alert(1)</script> & 1");
  for (const std::string& html : {paperPageHtml(page), answerKeyHtml(page, {"<b>"}, KeyAngles::Radians)}) {
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("<x>"), std::string::npos);
    // The "/" of the closing tag turns into "÷" like any division sign, which shows that a
    // question is both converted and escaped.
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
  // The answer span is empty: the paper page leaves the result to the student.
  EXPECT_NE(html.find("<span class=\"number\">2.</span><span class=\"question\">15 × 3</span>"
                      "<span class=\"equals\">=</span><span class=\"answer\"></span>"),
            std::string::npos);
  EXPECT_NE(html.find("size: A4"), std::string::npos);
  // Nothing to load and nothing to run: no address, no script, and a policy that forbids both.
  EXPECT_EQ(count(html, "http"), 1u);
  EXPECT_NE(html.find("http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
}

TEST(PageHtmlTest, TheWhenOfAPaperComesFromItsName) {
  EXPECT_EQ(paperWhen(pageOf("2024-11-27-19-00-59.txt", "1. 1 + 1")), "2024年11月27日 19:00:59");
  // The "-3" behind the seconds becomes "第3份". Month and day lose their leading zero, the time
  // keeps its own. A name that holds no time, as below, is shown without ".txt".
  EXPECT_EQ(paperWhen(pageOf("2024-03-07-09-05-02-3.txt", "1. 1 + 1")), "2024年3月7日 09:05:02（第3份）");
  EXPECT_EQ(paperWhen(pageOf("期中练习.txt", "1. 1 + 1")), "期中练习");
}

TEST(PageHtmlTest, TheKeyShowsEachValueAndAtHighSchoolHowAnglesWereTaken) {
  const PaperPage primary = pageOf("2024-03-07-09-05-02.txt", "1. 7 + 42\n\n2. 15 / 4");
  // Values are shown as they are passed in, not worked out: the negative one for 15 / 4 is there
  // to show that "-" becomes "−" in values too.
  const std::string key = answerKeyHtml(primary, {"49", "-15/4"}, KeyAngles::Radians);
  EXPECT_NE(key.find("<h1>小学数学练习 答案</h1>"), std::string::npos) << key;
  EXPECT_NE(key.find("<span class=\"question\">15 ÷ 4</span><span class=\"equals\">=</span>"
                     "<wbr><span class=\"value\">−15/4</span>"),
            std::string::npos);
  EXPECT_EQ(key.find("姓名"), std::string::npos);
  // No question here takes an angle, so the key does not say how angles were read.
  EXPECT_EQ(key.find("弧度"), std::string::npos);

  // One sine is enough to make this a paper whose key names the unit of its angles.
  const PaperPage high = pageOf("2024-03-07-09-05-02.txt", "1. sin(30) + 1");
  EXPECT_NE(answerKeyHtml(high, {"≈ 0.01"}, KeyAngles::Radians).find("按弧度计算"), std::string::npos);
  EXPECT_NE(answerKeyHtml(high, {"1.50"}, KeyAngles::Degrees).find("按角度（度）计算"), std::string::npos);
}

TEST(PageHtmlTest, AMarkNamesKindPaperAndBytes) {
  const PaperPage page = pageOf("2024-03-07-09-05-02.txt", "1. 7 + 42");
  const PaperPage sameName = pageOf("2024-03-07-09-05-02.txt", "1. 7 + 43");
  const PaperPage sameBytes = pageOf("2024-03-07-09-05-03.txt", "1. 7 + 42");
  const std::string mark = pageMark(PageKind::Paper, page);
  EXPECT_EQ(pageMarkOf(paperPageHtml(page)), mark);
  EXPECT_EQ(pageMarkOf(answerKeyHtml(page, {"49"}, KeyAngles::Radians)), pageMark(PageKind::AnswerKey, page));
  EXPECT_NE(pageMark(PageKind::AnswerKey, page), mark);
  // sameName differs from page only in its bytes and sameBytes only in its file name; either
  // difference has to change the mark.
  EXPECT_NE(pageMark(PageKind::Paper, sameName), mark);
  EXPECT_NE(pageMark(PageKind::Paper, sameBytes), mark);
  // HTML without a mark, or none at all, gives nothing and so matches no paper.
  EXPECT_EQ(pageMarkOf("<html><body>my own notes</body></html>"), std::nullopt);
  EXPECT_EQ(pageMarkOf(""), std::nullopt);
}

}  // namespace
}  // namespace qinghe
