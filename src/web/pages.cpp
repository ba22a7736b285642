/*
 * Builds the server's HTML as strings: whole pages for login, desk, password, paper list and
 * notices, and the link bars for a served paper or a set of versions. The whole pages pass their
 * body to one shared frame, which adds the head and the link to the style sheet. That frame
 * escapes the title but takes the body as finished HTML, so each builder escapes names, messages
 * and form entries while putting the body together. Nothing here checks a request or keeps state;
 * what is shown comes from the arguments.
 */
#include "web/pages.h"

#include "content/paper_record.h"
#include "levels/level.h"
#include "print/page_html.h"

namespace qinghe::web {

namespace {

// The class names here (message, reason, papers, check, group, version, options, plain) are the
// ones the builders below write into their markup, so rename them in both places.
constexpr std::string_view STYLE = R"(* { box-sizing: border-box; }
html { color: #1b1b1b; background: #f6f7f4; font-family: "Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "Microsoft YaHei", "PingFang SC", "WenQuanYi Micro Hei", sans-serif; }
body { margin: 0; font-size: 16px; line-height: 1.6; }
main { max-width: 40rem; margin: 3rem auto; padding: 1.5rem 2rem; background: #fff; border: 1px solid #d9dcd3; border-radius: 6px; }
h1 { font-size: 1.5rem; margin: 0 0 1rem; }
h2 { font-size: 1.15rem; margin: 1.5rem 0 0.5rem; }
label { display: block; margin: 0.75rem 0 0.25rem; }
input, select { font: inherit; padding: 0.35rem 0.5rem; border: 1px solid #9aa090; border-radius: 4px; min-width: 12rem; }
button { font: inherit; margin-top: 1rem; padding: 0.4rem 1.2rem; border: 1px solid #2f6b2f; border-radius: 4px; background: #3a7d3a; color: #fff; cursor: pointer; }
button.plain { background: #fff; color: #2f6b2f; }
a { color: #1a4f8b; }
nav { margin: 1rem 0; }
nav a, nav form { display: inline-block; margin-right: 1.25rem; }
nav form button { margin: 0; }
.message { padding: 0.5rem 0.75rem; background: #fff4d6; border-left: 4px solid #d19a00; }
.reason { margin-top: -0.5rem; padding: 0.25rem 0.75rem; color: #555; font-size: 0.9rem; }
ul.papers { padding-left: 1.25rem; }
fieldset { margin: 1rem 0 0; padding: 0.25rem 0.75rem 0.75rem; border: 1px solid #d9dcd3; border-radius: 4px; }
legend { padding: 0 0.25rem; }
label.check { display: inline-block; margin: 0.5rem 1.25rem 0 0; }
label.check input { min-width: 0; margin: 0 0.25rem 0 0; }
p.group { margin: 0.75rem 0 0; }
.version, .options { color: #555; }
)";

std::string escaped(std::string_view text) { return htmlEscaped(text); }

// All messages come before all reasons, so a reason is not tied to one message when there are
// several. Empty notes give an empty string and leave no gap in the page.
std::string notesHtml(const Notes& notes) {
  std::string html;
  for (const std::string& message : notes.messages) html += "<p class=\"message\">" + escaped(message) + "</p>\n";
  for (const std::string& reason : notes.reasons) html += "<p class=\"reason\">" + escaped(reason) + "</p>\n";
  return html;
}

// Every form built here posts, and each carries this field inside its form element; a new form
// needs it too if it is to send the token.
std::string csrfField(const std::string& csrf) {
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + escaped(csrf) + "\">\n";
}

// `body` goes in unescaped and should end with a newline to keep the closing tag on its own line.
std::string page(std::string_view title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         escaped(title) + " - 青禾</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n<main>\n" +
         body + "</main>\n</body>\n</html>\n";
}

// The link of a served page to the same page in the other 小学 layout.
std::string layoutLinkHtml(const std::string& path, LayoutLink link) {
  switch (link) {
    case LayoutLink::None: return {};
    // The compact layout is the plain path and the roomy one adds ?room=1. `path` must come
    // without a query of its own and unescaped, because it is escaped here.
    case LayoutLink::ToRoomToWork: return "<a href=\"" + escaped(path) + "?room=1\">留出演算空间</a>";
    case LayoutLink::ToCompact: return "<a href=\"" + escaped(path) + "\">紧凑排版</a>";
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

// Logging out is a posted form rather than a link, so that it can carry the token and merely
// following an address does not ask for it. The plain class sets the button apart from a page's
// main one.
std::string logoutForm(const std::string& csrf) {
  return "<form method=\"post\" action=\"/logout\">\n" + csrfField(csrf) +
         "<button type=\"submit\" class=\"plain\">退出登录</button>\n</form>\n";
}

}  // namespace

std::string_view styleSheet() { return STYLE; }

// The user name is not filled in again after a refused login; the notes alone tell what happened.
std::string loginPage(const std::string& csrf, const Notes& notes) {
  return page("登录", "<h1>青禾 登录</h1>\n" + notesHtml(notes) + "<form method=\"post\" action=\"/login\">\n" +
                          csrfField(csrf) +
                          "<label for=\"username\">用户名</label>\n"
                          "<input id=\"username\" name=\"username\" autocomplete=\"username\" required autofocus>\n"
                          "<label for=\"password\">密码</label>\n"
                          "<input id=\"password\" name=\"password\" type=\"password\" "
                          "autocomplete=\"current-password\" required>\n"
                          "<div><button type=\"submit\">登录</button></div>\n</form>\n");
}

std::string deskPage(const std::string& user, const std::string& level, const DeskForm& form, const std::string& csrf,
                     const Notes& notes) {
  // The heading shows the account's level, while the list selects the level the form holds, so a
  // refused form keeps the teacher's pick. An empty entry falls back to the account's level, as in
  // readDeskForm.
  const std::string& chosen = form.level.empty() ? level : form.level;
  std::string levels;
  for (const std::string_view name : {LEVEL_PRIMARY, LEVEL_MIDDLE, LEVEL_HIGH}) {
    // The comparison is exact: a posted level that is none of the three marks no option, and the
    // browser then shows the first.
    levels += "<option value=\"" + escaped(name) + "\"" + (name == chosen ? " selected" : "") + ">" + escaped(name) +
              "</option>\n";
  }
  // No value attribute is written, so a browser sends "on" for a ticked box, the one value
  // deskFormOf accepts without noting it as bad. `name` goes in unescaped and must be a plain
  // literal.
  const auto checkbox = [](const char* name, bool ticked, std::string_view words) {
    return std::string("<label class=\"check\"><input type=\"checkbox\" name=\"") + name + "\"" +
           (ticked ? " checked" : "") + "> " + escaped(words) + "</label>\n";
  };
  // A form with all four operators ticked shows four ticks again, but choices read from it hold no
  // operators, so the next desk page shows none.
  const auto hasOperator = [&form](char symbol) { return form.operations.find(symbol) != std::string::npos; };
  const std::string most = std::to_string(MOST_VERSIONS);
  // The field names must match those deskFormOf looks up. The 10 and 30 written here repeat
  // MIN_COUNT and MAX_COUNT in desk_form.cpp and must change with them, while the highest version
  // count comes from MOST_VERSIONS. The min and max attributes only guide the browser;
  // readDeskForm does the check that counts. The entries go back in as text, so a wrong one can be
  // shown as it was typed.
  return page("出题",
              "<h1>" + escaped(user) + "（" + escaped(level) + "）</h1>\n" + notesHtml(notes) +
                  "<form method=\"post\" action=\"/papers\">\n" + csrfField(csrf) +
                  "<label for=\"count\">题目数量（10-30）</label>\n"
                  "<input id=\"count\" name=\"count\" type=\"number\" min=\"10\" max=\"30\" value=\"" +
                  escaped(form.count) +
                  "\" required>\n<label for=\"level\">题目类型</label>\n<select id=\"level\" name=\"level\">\n" +
                  levels + "</select>\n<label for=\"versions\">份数（1-" + most +
                  "，每份题目互不相同，A卷、B卷……）</label>\n"
                  "<input id=\"versions\" name=\"versions\" type=\"number\" min=\"1\" max=\"" +
                  most + "\" value=\"" + escaped(form.versions) +
                  "\">\n<fieldset>\n<legend>题目要求（不选则不限）</legend>\n" +
                  checkbox("whole-steps", form.wholeSteps, "每一步都是非负整数") +
                  "<label for=\"max-result\">结果不超过（留空则不限）</label>\n"
                  "<input id=\"max-result\" name=\"max-result\" inputmode=\"numeric\" value=\"" +
                  escaped(form.maxResult) + "\">\n<p class=\"group\">只用这些运算（都不选则不限）</p>\n" +
                  checkbox("op-add", hasOperator('+'), "+") + checkbox("op-sub", hasOperator('-'), "−") +
                  checkbox("op-mul", hasOperator('*'), "×") + checkbox("op-div", hasOperator('/'), "÷") + "<br>\n" +
                  checkbox("rational-answers", form.rationalAnswers, "答案为整数或分数") +
                  checkbox("degrees", form.degrees, "角度按度计算（sin、cos、tan）") + "</fieldset>\n" +
                  checkbox("room", form.roomToWork, "小学试卷每题下留出演算空间") +
                  "<div><button type=\"submit\">生成试卷</button></div>\n</form>\n"
                  "<nav>\n<a href=\"/papers\">我的试卷</a>\n<a href=\"/password\">修改密码</a>\n" +
                  logoutForm(csrf) + "</nav>\n");
}

// The three password fields start empty each time, also after a refusal, so no password is written
// into the page. The rule in the second label is only told to the user here, not enforced by the
// markup.
std::string passwordPage(const std::string& user, const std::string& csrf, const Notes& notes) {
  return page("修改密码",
              "<h1>修改" + escaped(user) + "的密码</h1>\n" + notesHtml(notes) +
                  "<form method=\"post\" action=\"/password\">\n" + csrfField(csrf) +
                  "<label for=\"old\">原密码</label>\n"
                  "<input id=\"old\" name=\"old\" type=\"password\" autocomplete=\"current-password\" required>\n"
                  "<label for=\"new\">新密码（至少6个字符，不能含空格）</label>\n"
                  "<input id=\"new\" name=\"new\" type=\"password\" autocomplete=\"new-password\" required>\n"
                  "<label for=\"repeat\">再次输入新密码</label>\n"
                  "<input id=\"repeat\" name=\"repeat\" type=\"password\" autocomplete=\"new-password\" required>\n"
                  "<div><button type=\"submit\">设置新密码</button></div>\n</form>\n<nav>\n<a href=\"/\">返回</a>\n" +
                  logoutForm(csrf) + "</nav>\n");
}

std::string papersPage(const std::string& user, const std::vector<ListedPaper>& papers, int pageNumber, bool hasNext) {
  std::string body = "<h1>" + escaped(user) + "的试卷</h1>\n";
  if (papers.empty()) {
    body += "<p>还没有试卷。</p>\n";
  } else {
    body += "<ul class=\"papers\">\n";
    for (const ListedPaper& paper : papers) {
      // Already escaped, so it can be joined into the links below as it is; escaping it again
      // would spoil a name that holds an '&'.
      const std::string base = "/papers/" + escaped(paper.name);
      body += "<li><a href=\"" + base + "\">" + escaped(paper.name) + "</a> · <a href=\"" + base + "/key\">答案</a>";
      // Version 0 means a paper without a version letter; otherwise the value is the letter itself
      // and is shown as it stands, such as B卷.
      if (paper.version != 0) {
        body += std::string(" · <span class=\"version\">") + paper.version + "卷</span>";
        // The link to the whole set appears once per set, at version A, because the set's path is
        // built from that paper's name.
        if (paper.version == 'A') {
          body +=
              " · <a href=\"" + escaped(setPath(paper.name)) + "\">全套" + std::to_string(paper.versions) + "份</a>";
        }
      }
      if (!paper.options.empty()) body += " · <span class=\"options\">" + escaped(paper.options) + "</span>";
      body += "</li>\n";
    }
    body += "</ul>\n";
  }
  body += "<nav>\n";
  // Page 1 has no page before it. With pageNumber 2 and hasNext true, the links lead to page=1 and
  // page=3.
  if (pageNumber > 1) body += "<a href=\"/papers?page=" + std::to_string(pageNumber - 1) + "\">上一页</a>\n";
  if (hasNext) body += "<a href=\"/papers?page=" + std::to_string(pageNumber + 1) + "\">下一页</a>\n";
  body += "<a href=\"/\">返回</a>\n</nav>\n";
  return page("我的试卷", body);
}

// The result is not escaped; whoever puts it into HTML must do that, as the callers here do.
std::string setPath(const std::string& name) { return "/papers/" + name + "/set"; }

// The heading serves as the page's title too. It is escaped once for each place, since page()
// escapes its own copy.
std::string noticePage(const std::string& heading, const Notes& notes) {
  return page(heading,
              "<h1>" + escaped(heading) + "</h1>\n" + notesHtml(notes) + "<nav>\n<a href=\"/\">返回</a>\n</nav>\n");
}

// A fragment to be placed in a page, without the frame that page() adds. The first link switches
// between the paper and its key, depending on which one `key` says is being shown.
std::string screenBar(const std::string& name, bool key, const Notes& notes, LayoutLink link) {
  const std::string base = "/papers/" + escaped(name);
  std::string bar = key ? "<a href=\"" + base + "\">试卷</a>" : "<a href=\"" + base + "/key\">答案</a>";
  // Takes the raw name and not `base`, because layoutLinkHtml escapes the path itself. The path
  // has no /key, so this link leads to the paper and not to its answers.
  bar += layoutLinkHtml("/papers/" + name, link);
  bar += "<a href=\"" + base + ".txt\">下载文本</a><a href=\"/papers\">我的试卷</a><a href=\"/\">出题</a>";
  // Only the messages appear in the bar; reasons in the notes are left out.
  for (const std::string& message : notes.messages) bar += "<p class=\"message\">" + escaped(message) + "</p>";
  return bar;
}

// `names` must not be empty, since the set's path is taken from its first entry. The names must
// stand in version order with version A first: the path is built from A's name, and the letters
// below come from the position alone.
std::string setScreenBar(const std::vector<std::string>& names, bool key, const Notes& notes, LayoutLink link) {
  const std::string set = escaped(setPath(names.front()));
  std::string bar = key ? "<a href=\"" + set + "\">全套试卷</a>" : "<a href=\"" + set + "/key\">全套答案</a>";
  bar += layoutLinkHtml(setPath(names.front()), link);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Index 0 gives A and index 2 gives C. The cast is needed because 'A' + i is an integer, which
    // cannot be joined to a string as a letter.
    bar += "<a href=\"/papers/" + escaped(names[i]) + "\">" + static_cast<char>('A' + i) + "卷</a>";
  }
  bar += "<a href=\"/papers\">我的试卷</a><a href=\"/\">出题</a>";
  for (const std::string& message : notes.messages) bar += "<p class=\"message\">" + escaped(message) + "</p>";
  return bar;
}

}  // namespace qinghe::web
