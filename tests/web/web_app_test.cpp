/*
 * Drives the web application in process: requests are built as values, handed to WebApp::handle,
 * and the answers are checked together with the files left in a temporary data folder. Browser
 * plays the client and carries cookies and the last form token from one answer to the next, so a
 * test logs in before it posts to the desk. The fixture writes an account table and opens an app
 * for each test. Further apps on the same folder act as a second or restarted server, and a
 * fault-injecting file system makes chosen file operations fail.
 */
#include "web/web_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content/content_options.h"
#include "content/paper_record.h"
#include "dialogue/console_texts.h"
#include "formats/paper_format.h"
#include "generators/primary_question_generator.h"
#include "generators/random_source.h"
#include "papers/paper_desk.h"
#include "platform/clock.h"
#include "platform/fault_injecting_file_system.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/temporary_files.h"
#include "print/page_html.h"
#include "support/account_fixture.h"
#include "support/ended_process.h"
#include "support/paper_files.h"
#include "support/temp_dir.h"
#include "web/desk_choices.h"

namespace qinghe::web {
namespace {

using testing::accountLine;
using testing::readFile;
using testing::ScopedWorkingDirectory;
using testing::storedDefaultPassword;
using testing::TempDir;
using testing::writeFile;

// 李四1 logs in with a password of its own; 张三1 is still on the public one.
const std::string TEACHER = "李四1";
// Goes into form bodies without escaping, so it must keep to characters that form decoding leaves
// alone: a plus, a percent sign or an ampersand would reach the app as something else.
const std::string PASSWORD = "secret-47";
const std::string ON_DEFAULT = "张三1";

// The line is made on the first call and then reused, so the fixture and the tests that rewrite
// the table put the very same entry for the teacher in it.
const std::string& teacherLine() {
  static const std::string line = accountLine(TEACHER, "初中", PASSWORD);
  return line;
}

// The calendar clock of the tests that let sessions age.
std::atomic<std::int64_t> calendarNow{0};
// A plain function over a global, so a test moves time between two requests by assigning
// calendarNow after handing this function to setCalendarClock. The atomic keeps a read from
// another thread well defined.
std::int64_t testCalendar() { return calendarNow.load(); }

// One browser: its cookies, and the requests it sends to one app.
class Browser {
 public:
  // Holds a pointer to the app without owning it, so the app must outlive the browser. The address
  // goes out as the client's address of each request; passing another one makes the browser a
  // different client for the login limit.
  explicit Browser(WebApp& app, std::string address = "192.0.2.7") : app_(&app), address_(std::move(address)) {}

  // Cookies and token stay as they are, so the next request looks like the same client reaching
  // another server.
  void useApp(WebApp& app) { app_ = &app; }

  // Builds the request, has the app answer it in the same call, then takes cookies and token from
  // the answer whatever its status. The path is handed on without percent decoding, so an escape
  // such as %2F reaches the app as written.
  http::Response send(const std::string& method, const std::string& target, const std::string& body = {},
                      std::vector<http::Header> extra = {}) {
    http::Request request;
    request.method = method;
    // The first question mark splits the target: "/papers?page=2" gives the path "/papers" and the
    // query "page=2". Without one, substr with npos keeps the whole target as the path and the
    // query stays empty.
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    if (question != std::string::npos) request.query = target.substr(question + 1);
    request.body = body;
    request.clientAddress = address_;
    // The test of foreign origins depends on this host: an Origin that names the same host and
    // port is accepted there, another one is refused.
    request.headers = {{"Host", "127.0.0.1:8080"}};
    std::string cookies;
    // Pairs are joined as "a=1; b=2" in the order of the map, so equal cookies give an equal
    // header. A browser without cookies sends no Cookie header at all.
    for (const auto& [name, value] : cookies_) cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    if (!cookies.empty()) request.headers.emplace_back("Cookie", cookies);
    for (http::Header& header : extra) request.headers.push_back(std::move(header));
    http::Response response = app_->handle(request);
    for (const http::Header& header : response.headers) {
      if (header.first != "Set-Cookie") continue;
      const std::string& text = header.second;
      const std::size_t equals = text.find('=');
      const std::string name = text.substr(0, equals);
      // In "qinghe_session=abc; Path=/" the equals sign is at 14 and the semicolon at 18, so 18 -
      // 14 - 1 = 3 characters are taken. Without a semicolon the count becomes huge and substr
      // stops at the end of the text.
      const std::string value = text.substr(equals + 1, text.find(';') - equals - 1);
      // A cookie is deleted by setting it again with a lifetime of zero. Storing its value instead
      // would leave an entry behind, and the tests that expect no session cookie after a logout
      // would fail.
      if (text.find("Max-Age=0") != std::string::npos) {
        cookies_.erase(name);
      } else {
        cookies_[name] = value;
      }
    }
    // An answer without a token field leaves the last token in place, so several posts can follow
    // one page. After a login the old token is of no use until a page of the new session has been
    // fetched.
    if (const std::string token = csrfOf(response.body); !token.empty()) csrf_ = token;
    return response;
  }

  http::Response get(const std::string& target) { return send("GET", target); }
  // A form as the page's own, with the token the last page carried.
  http::Response post(const std::string& target, const std::string& fields) {
    // The fields must already be form encoded. The ampersand is added only when there are fields,
    // so a logout sends just "csrf=TOKEN".
    return send("POST", target, "csrf=" + csrf_ + (fields.empty() ? "" : "&" + fields));
  }

  // The login form, whose token is the login cookie's.
  http::Response login(const std::string& user, const std::string& password) {
    get("/");
    // Name and password go in unescaped. The answer handed back is the one to this POST, not the
    // desk page fetched after a success, so callers see the status, headers and cookies of the
    // login itself.
    const http::Response response =
        send("POST", "/login", "csrf=" + cookie("qinghe_login") + "&username=" + user + "&password=" + password);
    // The desk's forms carry the session's token.
    if (response.status == 303) get("/");
    return response;
  }

  // A cookie that is absent gives an empty string, which lets tests check for a missing session
  // with empty(); it cannot be told from a cookie whose value is empty.
  std::string cookie(const std::string& name) const {
    const auto found = cookies_.find(name);
    return found == cookies_.end() ? std::string() : found->second;
  }
  // Plants a cookie that no answer has set, which is how a test presents the id of a session that
  // was ended or belongs to another browser.
  void setCookie(const std::string& name, const std::string& value) { cookies_[name] = value; }
  const std::string& csrf() const { return csrf_; }

 private:
  // Takes the first token field of a page: the text between the mark and the next quote. The mark
  // fixes the order of the attributes, name before value, so a page that writes them otherwise
  // yields no token and later posts are refused.
  static std::string csrfOf(const std::string& html) {
    const std::string mark = "name=\"csrf\" value=\"";
    const std::size_t at = html.find(mark);
    if (at == std::string::npos) return {};
    const std::size_t start = at + mark.size();
    return html.substr(start, html.find('"', start) - start);
  }

  WebApp* app_;
  std::string address_;
  std::map<std::string, std::string> cookies_;
  // Empty until a page with a token has been seen, so a post before that goes out with an empty
  // token.
  std::string csrf_;
};

// The questions of a saved paper, whose line breaks are CR LF in the Windows
// build.
std::vector<std::string> questionsOfSaved(std::string content, std::string* problem) {
#ifdef _WIN32
  std::erase(content, '\r');
#endif
  return testing::questionsOfPaper(content, problem);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string::npos; }

// The paper a 303 to /papers/NAME names.
std::string paperNameOf(const http::Response& response) {
  // The query is cut off first, then the eight characters of "/papers/":
  // "/papers/2030-01-01-00-00-00?room=1" gives "2030-01-01-00-00-00". A Location elsewhere gives
  // an empty name, while the address of a set keeps its "/set" behind the name.
  std::string location(response.header("Location"));
  location = location.substr(0, location.find('?'));
  return location.starts_with("/papers/") ? location.substr(8) : std::string();
}

// Each test starts in a new folder, so no session, paper, remembered choice or history of another
// test can be met there.
class WebAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two accounts differ in level as well as in password: a paper posted by the teacher
    // without a level field is a 初中 one, and several tests count on that.
    testing::writeAccountTable(dir_.path(), {teacherLine(), "张三1 小学 " + storedDefaultPassword()});
    EXPECT_TRUE(app_.open().empty());
  }
  // The calendar clock belongs to the whole process, so the test clock must not stay installed for
  // the tests that run afterwards. This runs also when a test stops early at a failed ASSERT.
  void TearDown() override { platform::setCalendarClock(nullptr); }

  // A fresh teacher's paper through the page's form.
  std::string makePaper(Browser& browser, int count = 10) {
    // The browser must be logged in and hold its session's token. If the post does not give 303
    // the test is marked as failed but goes on, possibly with an empty name.
    const http::Response made = browser.post("/papers", "count=" + std::to_string(count));
    EXPECT_EQ(made.status, 303) << made.body;
    return paperNameOf(made);
  }

  TempDir dir_;
  // The order of these members matters: the folder must exist before it becomes the working
  // directory, and both must be in place while app_ works with relative paths. Destruction runs
  // the other way, so the app goes first and the folder last.
  ScopedWorkingDirectory cwd_{dir_.path()};
  WebSettings settings_;
  WebApp app_{platform::osFileSystem(), settings_};
};

// A wrong password and an unknown name get the same status and message, so the answer does not
// tell which names exist. The three failing cases stay under the five failures that bring a wait
// in the test of the login limit; more cases here could run into it.
TEST_F(WebAppTest, LogsInWithTheRightPasswordOnly) {
  struct Case {
    std::string user, password;
    int status;
  };
  for (const Case& c : {Case{TEACHER, PASSWORD, 303}, Case{TEACHER, "wrong-pass", 403}, Case{"nobody", PASSWORD, 403},
                        Case{"", "", 403}}) {
    // A browser for each case, so the session won by the first case cannot make a later one look
    // logged in.
    Browser browser(app_);
    const http::Response response = browser.login(c.user, c.password);
    EXPECT_EQ(response.status, c.status) << c.user << " " << c.password;
    if (c.status == 303) {
      EXPECT_EQ(response.header("Location"), "/");
      EXPECT_TRUE(contains(browser.get("/").body, "action=\"/papers\""));
    } else {
      EXPECT_TRUE(contains(response.body, texts::LOGIN_FAILURE));
      EXPECT_TRUE(browser.cookie("qinghe_session").empty());
    }
  }
}

TEST_F(WebAppTest, TheSessionCookieIsNewAtEachLoginAndGuarded) {
  Browser browser(app_);
  const http::Response first = browser.login(TEACHER, PASSWORD);
  const std::string firstId = browser.cookie("qinghe_session");
  std::string setCookie;
  for (const http::Header& header : first.headers) {
    // The answer may set more than one cookie, so the session's is picked by its name before its
    // attributes are checked.
    if (header.first == "Set-Cookie" && header.second.starts_with("qinghe_session=")) setCookie = header.second;
  }
  EXPECT_EQ(firstId.size(), 64u);
  for (const char* attribute : {"HttpOnly", "SameSite=Strict", "Path=/"}) EXPECT_TRUE(contains(setCookie, attribute));
  // Browser leaves the request's secure flag unset, and a cookie marked Secure would not be sent
  // back over a plain connection.
  EXPECT_FALSE(contains(setCookie, "Secure"));
  browser.login(TEACHER, PASSWORD);
  EXPECT_NE(browser.cookie("qinghe_session"), firstId);
  // The old id of the browser ended with the new login.
  Browser old(app_);
  old.setCookie("qinghe_session", firstId);
  EXPECT_TRUE(contains(old.get("/").body, "action=\"/login\""));

  // Built by hand because Browser has no way to set the secure flag. The request carries no
  // cookies, so the cookie in the answer is one set for a visitor who is not logged in, and it too
  // must follow the connection.
  http::Request secure;
  secure.method = "GET";
  secure.path = "/";
  secure.secure = true;
  const http::Response form = app_.handle(secure);
  EXPECT_TRUE(contains(form.header("Set-Cookie"), "; Secure"));
#ifndef _WIN32
  // Only the server's own user may list who is logged in.
  EXPECT_EQ(std::filesystem::status(dir_.path() / ".web-sessions").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif
}

// Logins run side by side on the server's threads: a login's sweep of the
// sessions' folder must leave alone a session file that another login of this
// very process is staging at that moment (one once vanished under it, and that
// login failed with 503).
TEST_F(WebAppTest, ALoginLeavesTheSessionsOthersAreStagingAlone) {
  // The first login has finished with the sessions' folder before the staged file is put there, so
  // it is the second login whose sweep could take the file away.
  Browser first(app_);
  ASSERT_EQ(first.login(TEACHER, PASSWORD).status, 303);
  // The name carries this host and the id of the running process, as a login in progress here
  // would write it. With the id of a process that has ended the file would no longer look like one
  // in use.
  const std::filesystem::path staging =
      dir_.path() / ".web-sessions" /
      platform::temporaryFileName("session", platform::hostName(), platform::currentProcessId(), 7);
  writeFile(staging, "user 李四1\n");
  Browser second(app_);
  ASSERT_EQ(second.login(TEACHER, PASSWORD).status, 303);
  EXPECT_TRUE(std::filesystem::exists(staging));
}

// The targets are answers of different kinds: a page, the style sheet, an unknown path and a paper
// asked for without a login. The headers must not depend on how a request ends.
TEST_F(WebAppTest, EveryAnswerCarriesTheSecurityHeaders) {
  Browser browser(app_);
  for (const std::string target : {"/", "/style.css", "/nowhere", "/papers/x"}) {
    const http::Response response = browser.get(target);
    EXPECT_TRUE(contains(response.header("Content-Security-Policy"), "default-src 'none'")) << target;
    EXPECT_TRUE(contains(response.header("Content-Security-Policy"), "frame-ancestors 'none'")) << target;
    EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(response.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
    // The style sheet holds nothing of a teacher and may be cached, so it is expected without this
    // header, which reads as an empty string. The pages must not be stored.
    EXPECT_EQ(response.header("Cache-Control"), target == "/style.css" ? "" : "no-store") << target;
  }
  EXPECT_EQ(browser.get("/nowhere").status, 404);
  EXPECT_EQ(browser.send("PUT", "/").status, 405);
}

TEST_F(WebAppTest, APostWithoutTheSessionsTokenOrFromAnotherSiteIsRefused) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  struct Case {
    std::string name, body;
    std::vector<http::Header> headers;
  };
  // Read once, before the loop, because the browser takes over a token from each answer that
  // carries one. The cases with a foreign origin must send the session's real token to show what
  // they are meant to.
  const std::string token = "csrf=" + browser.csrf();
  // The first two cases fail on the token. The last two carry the right one and are refused for a
  // single header, which shows that the origin is checked in its own right and not only when the
  // token is wrong.
  for (const Case& c :
       {Case{"missing", "count=10", {}}, Case{"wrong", "csrf=" + std::string(64, 'a') + "&count=10", {}},
        Case{"cross origin", token + "&count=10", {{"Origin", "http://evil.example"}}},
        Case{"cross site", token + "&count=10", {{"Sec-Fetch-Site", "cross-site"}}}}) {
    const http::Response response = browser.send("POST", "/papers", c.body, c.headers);
    EXPECT_EQ(response.status, 403) << c.name;
    EXPECT_TRUE(contains(response.body, "请求无效，请刷新页面后重试")) << c.name;
  }
  // The status alone would not show whether a paper was saved before the refusal, so the teacher's
  // folder must still be empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / testing::pathOf(TEACHER)));
  // The same form from the server's own origin goes through.
  EXPECT_EQ(browser.send("POST", "/papers", token + "&count=10", {{"Origin", "http://127.0.0.1:8080"}}).status, 303);
  // As a browser sends the page's own form under Referrer-Policy no-referrer.
  EXPECT_EQ(
      browser.send("POST", "/papers", token + "&count=10", {{"Origin", "null"}, {"Sec-Fetch-Site", "same-origin"}})
          .status,
      303);
  // A login form without its cookie's token is refused too.
  Browser other(app_);
  // Name and password are right, so the token is what the 403 is about. This browser has fetched
  // no page and has no login cookie to match it.
  EXPECT_EQ(other.send("POST", "/login", "csrf=x&username=" + TEACHER + "&password=" + PASSWORD).status, 403);
}

// The session exists after the login, but until the password is changed it leads to the password
// form alone.
TEST_F(WebAppTest, AnAccountOnTheDefaultPasswordMustChangeItFirst) {
  Browser browser(app_);
  EXPECT_EQ(browser.login(ON_DEFAULT, testing::DEFAULT_PASSWORD).status, 303);
  const http::Response start = browser.get("/");
  EXPECT_TRUE(contains(start.body, "请先设置新密码（不能再使用公开的默认密码）"));
  EXPECT_TRUE(contains(start.body, "action=\"/password\""));
  // Both requests are answered with a redirect and not an error. A 303 is also what a saved paper
  // gives, so it proves nothing here; the empty folder below does.
  EXPECT_EQ(browser.post("/papers", "count=10").status, 303);
  EXPECT_EQ(browser.get("/papers").status, 303);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / testing::pathOf(ON_DEFAULT)));

  struct Case {
    std::string fields;
    int status;
    std::string message;
  };
  // A wrong old password gives 403, a new one that will not do gives 400. In the last case the new
  // password is the default itself, which is shorter than six characters too; the message expected
  // shows that the default is looked for before the length.
  for (const Case& c : {Case{"old=wrong&new=abcdef1&repeat=abcdef1", 403, "原密码不正确，没有改动"},
                        Case{"old=947&new=abcdef1&repeat=abcdef2", 400, "两次输入的密码不一致，没有改动"},
                        Case{"old=947&new=abc&repeat=abc", 400, "密码至少要有6个字符，没有改动"},
                        Case{"old=947&new=947&repeat=947", 400, "不能使用公开的默认密码，没有改动"}}) {
    const http::Response refused = browser.post("/password", c.fields);
    EXPECT_EQ(refused.status, c.status) << c.fields;
    EXPECT_TRUE(contains(refused.body, c.message)) << c.fields << refused.body;
  }
  // The change replaces the session id, and the browser takes the new cookie from the answer. The
  // pages read below therefore belong to the new session.
  const std::string before = browser.cookie("qinghe_session");
  const http::Response changed = browser.post("/password", "old=947&new=new-pass-1&repeat=new-pass-1");
  ASSERT_EQ(changed.status, 303) << changed.body;
  EXPECT_EQ(changed.header("Location"), "/?changed=1");
  EXPECT_NE(browser.cookie("qinghe_session"), before);
  EXPECT_TRUE(contains(browser.get("/?changed=1").body, "已为用户张三1设置新密码"));
  EXPECT_TRUE(contains(browser.get("/").body, "action=\"/papers\""));
  // The table holds the new password: the old one no longer logs in.
  EXPECT_EQ(Browser(app_).login(ON_DEFAULT, testing::DEFAULT_PASSWORD).status, 403);
  EXPECT_EQ(Browser(app_).login(ON_DEFAULT, "new-pass-1").status, 303);
}

TEST_F(WebAppTest, SessionsEndWhenIdleAndAfterTheirLongestLife) {
  struct Case {
    std::string name;
    std::vector<std::int64_t> requestsAt;  // seconds after the login
    bool liveAtEnd;
  };
  // The fixture's app has the default settings, so this test opens its own with limits small
  // enough to follow by hand.
  WebSettings short_;
  short_.sessionIdleSeconds = 100;
  short_.sessionMaxSeconds = 250;
  WebApp app{platform::osFileSystem(), short_};
  app.open();
  platform::setCalendarClock(testCalendar);
  // In "active" the gaps are 90, 90 and 60 seconds, all under 100, and 240 is under 250. "idle"
  // has one gap of 101. In the last case the gaps of 90, 90 and 70 would do, but 250 seconds after
  // the login the session is over: reaching the longest life is enough to end it.
  for (const Case& c : {Case{"active", {90, 180, 240}, true}, Case{"idle", {101}, false},
                        Case{"past its longest life", {90, 180, 250}, false}}) {
    // Set back before the login, so that each session begins at the same moment and the offsets of
    // the case count from there.
    calendarNow = 1'800'000'000;
    Browser browser(app);
    browser.login(TEACHER, PASSWORD);
    bool live = true;
    for (const std::int64_t at : c.requestsAt) {
      calendarNow = 1'800'000'000 + at;
      // Each request overwrites the result, so the last one decides. An answered request also
      // counts as activity, without which the "active" case would end at its second request.
      live = contains(browser.get("/").body, "action=\"/papers\"");
    }
    EXPECT_EQ(live, c.liveAtEnd) << c.name;
  }
}

TEST_F(WebAppTest, ASecondServerOnTheFolderAcceptsTheSessionAndSeesTheLogout) {
  // This app has not seen the login, so it can learn of the session only through what app_ left in
  // the shared folder.
  WebApp second{platform::osFileSystem(), settings_};
  second.open();
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  browser.useApp(second);
  EXPECT_TRUE(contains(browser.get("/").body, "action=\"/papers\""));
  // Kept before the logout, whose answer removes the cookie from the browser. The id is then tried
  // by hand on the server that did not handle the logout.
  const std::string id = browser.cookie("qinghe_session");
  browser.useApp(app_);
  EXPECT_EQ(browser.post("/logout", "").status, 303);
  EXPECT_TRUE(browser.cookie("qinghe_session").empty());
  Browser stolen(second);
  stolen.setCookie("qinghe_session", id);
  EXPECT_TRUE(contains(stolen.get("/").body, "action=\"/login\""));
}

TEST_F(WebAppTest, ANewPasswordEndsTheTeachersOtherSessionsEverywhereALogoutOnlyItsOwn) {
  WebApp second{platform::osFileSystem(), settings_};
  second.open();
  // The first three hold sessions of one teacher, one of them on the other server; leaving logs
  // out before the change, and colleague belongs to another account. The colleague is still on the
  // default password, so a live session shows the password form and not the desk.
  Browser changing(app_), sameServer(app_), otherServer(second), leaving(app_), colleague(app_);
  for (Browser* browser : {&changing, &sameServer, &otherServer, &leaving})
    ASSERT_EQ(browser->login(TEACHER, PASSWORD).status, 303);
  ASSERT_EQ(colleague.login(ON_DEFAULT, testing::DEFAULT_PASSWORD).status, 303);
  EXPECT_EQ(leaving.post("/logout", "").status, 303);
  // Checked between the logout and the change, so that a session ended by the logout is not put
  // down to the new password.
  for (Browser* browser : {&changing, &sameServer, &otherServer})
    EXPECT_TRUE(contains(browser->get("/").body, "action=\"/papers\""));

  ASSERT_EQ(changing.post("/password", "old=" + PASSWORD + "&new=another-9&repeat=another-9").status, 303);
  EXPECT_TRUE(contains(changing.get("/").body, "action=\"/papers\""));
  for (Browser* browser : {&sameServer, &otherServer}) {
    EXPECT_TRUE(contains(browser->get("/").body, "action=\"/login\""));
    // An old session must not save a paper either: the post is refused outright, not only the page
    // withheld.
    EXPECT_EQ(browser->post("/papers", "count=10").status, 403);
  }
  // Another teacher's session is not theirs to end.
  EXPECT_TRUE(contains(colleague.get("/").body, "action=\"/password\""));
}

TEST_F(WebAppTest, AHeadRequestGetsTheAnswerOfAGetWithoutItsBody) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  const std::string name = makePaper(browser);
  // The list mixes pages, a download, the style sheet, the health check and an unknown path, since
  // a HEAD must match its GET for errors and files as well.
  for (const std::string& target : std::vector<std::string>{
           "/", "/papers", "/papers/" + name, "/papers/" + name + ".txt", "/style.css", "/health", "/nowhere"}) {
    const http::Response get = browser.get(target);
    const http::Response head = browser.send("HEAD", target);
    EXPECT_EQ(head.status, get.status) << target;
    // The headers are compared as a whole, in their order, so a header that only one of the two
    // answers carries makes this fail.
    EXPECT_EQ(head.headers, get.headers) << target;
    // If the GET had no body either, the empty body of the HEAD would prove nothing.
    EXPECT_FALSE(get.body.empty()) << target;
    EXPECT_TRUE(head.body.empty()) << target;
  }
}

// A data folder whose file server stopped: an answer that says so and why,
// never the login form or "wrong password", and the same requests work once
// the server is back.
TEST_F(WebAppTest, AnUnreachableDataFolderIsSaidOnEveryRouteAndTheLoginUntilItIsBack) {
  platform::FaultInjectingFileSystem faulty(platform::osFileSystem());
  WebApp app{faulty, settings_};
  app.open();
  Browser teacher(app);
  ASSERT_EQ(teacher.login(TEACHER, PASSWORD).status, 303);
  const std::string name = makePaper(teacher);
  // Made from the same error kind and code as the faults below, so the reason is compared in the
  // platform's own words on whatever system the test runs.
  const std::string reason = platform::Status::failure(platform::ErrorKind::Other, EIO, "").toString();
  const auto expectUnreachable = [&reason](const http::Response& response, const std::string& what) {
    EXPECT_EQ(response.status, 503) << what;
    EXPECT_TRUE(contains(response.body, "无法访问数据文件夹")) << what << response.body;
    EXPECT_TRUE(contains(response.body, reason)) << what << response.body;
  };
  using platform::FileOperation;
  // From here on these four ways of reading fail each time until clearFaults. The login and the
  // paper above need a working folder and so come first.
  for (const FileOperation operation : {FileOperation::ReadSmallFile, FileOperation::ReadRegularFile,
                                        FileOperation::InspectEntry, FileOperation::GetFilesInDirectory}) {
    faulty.inject(platform::FileFault::failing(operation, platform::ErrorKind::Other, EIO).everyTime());
  }
  struct Case {
    std::string method, target;
  };
  for (const Case& c : {Case{"GET", "/"}, Case{"GET", "/papers"}, Case{"GET", "/papers/" + name},
                        Case{"GET", "/papers/" + name + "/key"}, Case{"GET", "/password"}, Case{"POST", "/papers"},
                        Case{"POST", "/password"}, Case{"POST", "/logout"}}) {
    // The posts to /password and /logout get the same meaningless field: the folder must be found
    // unreachable before the fields matter.
    expectUnreachable(c.method == "GET" ? teacher.get(c.target) : teacher.post(c.target, "count=10"),
                      c.method + " " + c.target);
  }
  Browser other(app);
  expectUnreachable(other.login(ON_DEFAULT, testing::DEFAULT_PASSWORD), "login");
  // The health check must notice the data folder too, and not just that the process answers.
  EXPECT_EQ(other.get("/health").status, 503);

  // The teacher's browser still has its cookie from before the faults. Seeing the desk again
  // without a new login shows that the outage did not end the session.
  faulty.clearFaults();
  EXPECT_TRUE(contains(teacher.get("/").body, "action=\"/papers\""));
  EXPECT_EQ(teacher.get("/papers/" + name).status, 200);
  EXPECT_EQ(other.login(ON_DEFAULT, testing::DEFAULT_PASSWORD).status, 303);

  // A table changed and then unreadable is not one without the teacher.
  testing::writeAccountTable(dir_.path(), {teacherLine(), "张三1 小学 " + storedDefaultPassword(),
                                           accountLine("王五1", "高中", "third-pass")});
  // Here the account table alone fails. It has just been rewritten with a third account, so what
  // the app read earlier no longer fits, and the login has to say that the table is unreadable,
  // not that the password is wrong.
  faulty.inject(platform::FileFault::failing(FileOperation::ReadSmallFile, platform::ErrorKind::Other, EIO)
                    .forPath(ACCOUNT_TABLE_FILE)
                    .everyTime());
  expectUnreachable(Browser(app).login(TEACHER, PASSWORD), "login to a changed table");
  faulty.clearFaults();
  EXPECT_EQ(Browser(app).login(TEACHER, PASSWORD).status, 303);
}

// The app over a file system that fails what a test asks of it, with its
// log lines kept, and the teacher logged in.
struct FaultyLoggedApp {
  // Works in the current folder, so it must be made inside a test of the fixture, which has put
  // the account table there.
  FaultyLoggedApp() {
    app.open();
    browser.login(TEACHER, PASSWORD);
  }
  // The log function keeps a pointer to this object, so the object must stay where it was built: a
  // copy would go on logging into the first one. It is called while app is still being built,
  // which is fine as logged comes before app.
  WebSettings loggingSettings() {
    WebSettings settings;
    settings.log = [this](const std::string& line) { logged.push_back(line); };
    return settings;
  }
  // The members are built in this order because each leans on those above: app uses faulty and
  // logs into logged, and browser points to app.
  platform::FaultInjectingFileSystem faulty{platform::osFileSystem()};
  std::vector<std::string> logged;
  WebApp app{faulty, loggingSettings()};
  Browser browser{app};
};

TEST_F(WebAppTest, WhatTheDeskMetWhileSavingGoesToTheLogInTheConsolesWords) {
  FaultyLoggedApp fixture;
  platform::FaultInjectingFileSystem& faulty = fixture.faulty;
  const std::vector<std::string>& logged = fixture.logged;
  Browser& browser = fixture.browser;
  // A lock its holder, a process gone, left behind, and a paper of another
  // session that cannot be read.
  std::filesystem::create_directory(dir_.path() / testing::pathOf(TEACHER) / ".lock");
  // The owner line names this host and a process that has already ended, so the desk can find out
  // that nobody holds the lock any more and break it.
  writeFile(dir_.at(TEACHER + "/.lock/owner"),
            platform::hostName() + " " + std::to_string(testing::endedProcessId()) + " 0123456789abcdef\n");
  const std::string unreadable = TEACHER + "/2030-01-01-00-00-00.txt";
  writeFile(dir_.at(unreadable), "1. 1+1\n");
  // Bound to this one paper, so the account table, the session and the new paper are not touched
  // by the fault and the post can still succeed.
  faulty.inject(platform::FileFault::failing(platform::FileOperation::ReadRegularFile, platform::ErrorKind::Other, EIO)
                    .forPath("2030-01-01-00-00-00.txt")
                    .everyTime());
  EXPECT_EQ(browser.post("/papers", "count=10").status, 303);
  // Two lines exactly, the broken lock first and the unreadable paper second. Neither stops the
  // save, and the teacher's answer stays the usual redirect. ASSERT, because the entries are
  // indexed next.
  ASSERT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
  EXPECT_EQ(logged[0], std::string(texts::LOCK_BROKEN_BEFORE) + TEACHER + std::string(texts::LOCK_BROKEN_AFTER));
  EXPECT_TRUE(logged[1].starts_with(texts::UNREADABLE_PAPER_BEFORE)) << logged[1];
  EXPECT_TRUE(contains(logged[1], unreadable)) << logged[1];
}

TEST_F(WebAppTest, APaperIsMadeListedAndServedAsPageKeyAndText) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  // Twelve, not the helper's default of ten, so the count in the file shows that the form's number
  // was used.
  const std::string name = makePaper(browser, 12);
  ASSERT_TRUE(isPaperFileName(name + ".txt")) << name;
  const std::string file = readFile(dir_.at(TEACHER + "/" + name + ".txt"));
  std::string problem;
  EXPECT_EQ(questionsOfSaved(file, &problem).size(), 12u) << problem;

  EXPECT_TRUE(contains(browser.get("/papers").body, "href=\"/papers/" + name + "\""));
  const http::Response page = browser.get("/papers/" + name);
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(contains(page.body, "初中数学练习"));
  EXPECT_TRUE(contains(page.body, "href=\"/papers/" + name + "/key\""));
  const http::Response key = browser.get("/papers/" + name + "/key");
  EXPECT_EQ(key.status, 200);
  EXPECT_TRUE(contains(key.body, "class=\"value\""));
  const http::Response text = browser.get("/papers/" + name + ".txt");
  // The download is compared with the whole saved file, line breaks included, and not just with
  // the questions in it.
  EXPECT_EQ(text.body, file);
  EXPECT_EQ(text.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(text.header("Content-Disposition"), "attachment; filename=\"" + name + ".txt\"");
}

TEST_F(WebAppTest, ATeacherReachesOnlyTheirOwnPapersByWellFormedNames) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  const std::string name = makePaper(browser);
  // The name is well formed and the paper exists, so the 404 for it can only come from its lying
  // in another teacher's folder.
  writeFile(dir_.at(ON_DEFAULT + "/2030-01-01-00-00-00.txt"), "1. 1+1\n");
  // The escapes reach the app undecoded and would, once decoded, lead out of the teacher's folder.
  // The others are names of the wrong form, one character too long or 300 long, and a further
  // segment behind a valid key address. All get the same 404, which does not reveal whether a
  // paper exists.
  for (const std::string& target : std::vector<std::string>{
           "/papers/2030-01-01-00-00-00", "/papers/2030-01-01-00-00-00.txt",
           "/papers/..%2F" + std::string("张三1") + "%2F2030-01-01-00-00-00", "/papers/..%2Faccounts.conf", "/papers/x",
           "/papers/" + name + "x", "/papers/" + std::string(300, '1'), "/papers/" + name + "/key/more"}) {
    EXPECT_EQ(browser.get(target).status, 404) << target;
  }
}

TEST_F(WebAppTest, ACountOrLevelOutOfRangeGetsTheConsolesWords) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  struct Case {
    std::string fields;
    std::string_view message;
  };
  // 9 and 31 lie just outside 10 to 30. "1e1" is refused although a floating-point reader would
  // take it for 10. The last case has a good count and the level 大学, which gets words of its own.
  for (const Case& c : {Case{"count=9", texts::COUNT_OUT_OF_BOUNDS}, Case{"count=31", texts::COUNT_OUT_OF_BOUNDS},
                        Case{"count=abc", texts::COUNT_OUT_OF_BOUNDS}, Case{"count=", texts::COUNT_OUT_OF_BOUNDS},
                        Case{"count=1e1", texts::COUNT_OUT_OF_BOUNDS},
                        Case{"count=10&level=%E5%A4%A7%E5%AD%A6", texts::SWITCH_FAILURE}}) {
    const http::Response response = browser.post("/papers", c.fields);
    EXPECT_EQ(response.status, 400) << c.fields;
    // Matched with its tags, so the message must fill the paragraph and not merely occur somewhere
    // on the page.
    EXPECT_TRUE(contains(response.body, "<p class=\"message\">" + std::string(c.message) + "</p>")) << c.fields;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / testing::pathOf(TEACHER)));
}

TEST_F(WebAppTest, ABadEntryOfTheFormIsRefusedWithItsWordsAndTheEntriesKept) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  struct Case {
    std::string fields;
    std::string message;
  };
  // 0 and 27 are the nearest values outside 1 to 26, and 1000000000001 is one above the highest
  // limit. A box must send "on"; another value is refused, not taken for a box left empty.
  for (const Case& c :
       {Case{"count=12&versions=0", "份数应在1-26之间"}, Case{"count=12&versions=27", "份数应在1-26之间"},
        Case{"count=12&versions=two", "份数应在1-26之间"},
        Case{"count=12&max-result=abc", "结果上限应为0-1000000000000之间的整数"},
        Case{"count=12&max-result=-5", "结果上限应为0-1000000000000之间的整数"},
        Case{"count=12&max-result=1000000000001", "结果上限应为0-1000000000000之间的整数"},
        Case{"count=12&degrees=yes", "选项degrees的值应为on"}, Case{"count=12&op-mul=1", "选项op-mul的值应为on"},
        // Whole steps in radians at 高中: hardly a question has them.
        Case{"count=12&level=%E9%AB%98%E4%B8%AD", std::string(texts::OPTIONS_UNSUITED_TO_LEVEL)},
        Case{"count=12&level=%E9%AB%98%E4%B8%AD&rational-answers=on", std::string(texts::OPTIONS_UNSUITED_TO_LEVEL)}}) {
    // Each case also ticks two boxes that are not at fault, so the page can be checked for keeping
    // them. The box op-add is not sent and must come back empty.
    const http::Response response = browser.post("/papers", c.fields + "&whole-steps=on&op-sub=on");
    EXPECT_EQ(response.status, 400) << c.fields;
    EXPECT_TRUE(contains(response.body, "<p class=\"message\">" + c.message + "</p>")) << c.fields << response.body;
    // What the teacher entered is there to correct, the wrong entry too.
    EXPECT_TRUE(contains(response.body, "name=\"count\" type=\"number\" min=\"10\" max=\"30\" value=\"12\""));
    EXPECT_TRUE(contains(response.body, "name=\"whole-steps\" checked"));
    EXPECT_TRUE(contains(response.body, "name=\"op-sub\" checked"));
    EXPECT_FALSE(contains(response.body, "name=\"op-add\" checked"));
    if (contains(c.fields, "max-result=abc")) {
      EXPECT_TRUE(contains(response.body, "name=\"max-result\" inputmode=\"numeric\" value=\"abc\""));
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / testing::pathOf(TEACHER)));
}

TEST_F(WebAppTest, TheLastChoicesAreTheNextFormsOnEveryServerOfTheFolder) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  const std::string desk = browser.get("/").body;
  for (const char* box :
       {"whole-steps", "op-add", "op-sub", "op-mul", "op-div", "rational-answers", "degrees", "room"}) {
    // The bracket right after the name means that no checked attribute follows, so before the
    // first paper all boxes are empty.
    EXPECT_TRUE(contains(desk, "name=\"" + std::string(box) + "\">")) << box;
  }
  ASSERT_EQ(
      browser
          .post("/papers",
                "count=10&level=%E5%B0%8F%E5%AD%A6&versions=2&whole-steps=on&max-result=+100+&op-add=on&op-sub=on&"
                "room=on")
          .status,
      303);
  // In a form "+100+" is the number with a space on each side, and these must be cut off to give
  // 100. The ticked boxes op-add and op-sub become the operations "+-".
  DeskChoices expected;
  expected.versions = 2;
  expected.roomToWork = true;
  expected.options.wholeSteps = true;
  expected.options.maxResult = 100;
  expected.options.operations = "+-";
  EXPECT_EQ(parseDeskChoices(readFile(dir_.at(TEACHER + "/" + std::string(DESK_CHOICES_FILE)))), expected);

  const auto expectRemembered = [](const std::string& body, const std::string& where) {
    EXPECT_TRUE(contains(body, "name=\"versions\" type=\"number\" min=\"1\" max=\"26\" value=\"2\"")) << where;
    EXPECT_TRUE(contains(body, "name=\"whole-steps\" checked")) << where;
    EXPECT_TRUE(contains(body, "name=\"max-result\" inputmode=\"numeric\" value=\"100\"")) << where;
    EXPECT_TRUE(contains(body, "name=\"op-add\" checked")) << where;
    EXPECT_TRUE(contains(body, "name=\"op-sub\" checked")) << where;
    EXPECT_TRUE(contains(body, "name=\"op-mul\">")) << where;
    EXPECT_TRUE(contains(body, "name=\"degrees\">")) << where;
    EXPECT_TRUE(contains(body, "name=\"room\" checked")) << where;
  };
  expectRemembered(browser.get("/").body, "the same server");
  // A new app on the same folder has no memory of the post, so the choices in its form can come
  // only from the file.
  WebApp restarted{platform::osFileSystem(), settings_};
  restarted.open();
  Browser later(restarted);
  later.login(TEACHER, PASSWORD);
  expectRemembered(later.get("/").body, "after a restart");
  // Another teacher's form is their own.
  Browser colleague(app_);
  colleague.login(ON_DEFAULT, testing::DEFAULT_PASSWORD);
  // The password must be changed first: until then the desk's form is not shown, and "checked"
  // would be absent for that reason alone.
  colleague.post("/password", "old=947&new=new-pass-1&repeat=new-pass-1");
  EXPECT_FALSE(contains(colleague.get("/").body, "checked"));

  // All four operators are no option at all; the choices go back to none.
  ASSERT_EQ(browser.post("/papers", "count=10&op-add=on&op-sub=on&op-mul=on&op-div=on").status, 303);
  EXPECT_EQ(parseDeskChoices(readFile(dir_.at(TEACHER + "/" + std::string(DESK_CHOICES_FILE)))), DeskChoices{});
  EXPECT_FALSE(contains(browser.get("/").body, "checked"));
}

TEST_F(WebAppTest, ABadChoicesFileCountsAsNone) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  const std::string path = TEACHER + "/" + std::string(DESK_CHOICES_FILE);
  // A first line that is no record's, a good first line with a value that cannot be read, 10,000
  // characters without sense, and an empty file. Each time the form opens with one version and no
  // box ticked, without taking over a part of the file.
  for (const std::string& content :
       {std::string("not a record\ndegrees\n"), std::string("qinghe-paper-record 1\nmax-result x\n"),
        std::string(10'000, 'x'), std::string()}) {
    writeFile(dir_.at(path), content);
    const http::Response desk = browser.get("/");
    EXPECT_EQ(desk.status, 200);
    EXPECT_FALSE(contains(desk.body, "checked")) << content;
    EXPECT_TRUE(contains(desk.body, "name=\"versions\" type=\"number\" min=\"1\" max=\"26\" value=\"1\""));
  }
  // A folder in place of the file is a failure to read, not bad content, and the desk must open
  // all the same.
  std::filesystem::remove(testing::pathOf(dir_.at(path)));
  std::filesystem::create_directory(testing::pathOf(dir_.at(path)));
  EXPECT_EQ(browser.get("/").status, 200);
}

TEST_F(WebAppTest, ChoicesThatCannotBeWrittenCostThePaperNothingAndAreTold) {
  FaultyLoggedApp fixture;
  platform::FaultInjectingFileSystem& faulty = fixture.faulty;
  const std::vector<std::string>& logged = fixture.logged;
  Browser& browser = fixture.browser;
  // Bound to the choices file, so that the paper itself can be written although the disk is
  // reported full.
  faulty.inject(platform::FileFault::failing(platform::FileOperation::WriteNewFile, platform::ErrorKind::NoSpace)
                    .forPath(".web-choices")
                    .everyTime());
  const http::Response made = browser.post("/papers", "count=10&degrees=on");
  ASSERT_EQ(made.status, 303) << made.body;
  EXPECT_TRUE(std::filesystem::exists(testing::pathOf(dir_.at(TEACHER + "/" + paperNameOf(made) + ".txt"))));
  // The log is where the failure is told; the teacher gets the ordinary redirect to the paper.
  ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
  EXPECT_TRUE(logged[0].starts_with("无法记住" + TEACHER + "这次的选择（磁盘空间不足）")) << logged[0];
  // The post had ticked degrees, so an empty form shows that choices which were not written are
  // not kept in memory either.
  EXPECT_FALSE(contains(browser.get("/").body, "checked"));
}

// A paper of `questions` saved in the teacher's folder under `name`, with
// `record` beside it when given.
void savePaper(TempDir& dir, const std::string& name, const std::vector<std::string>& questions,
               const std::optional<PaperRecord>& record = std::nullopt) {
  writeFile(dir.at(TEACHER + "/" + name + ".txt"), formatPaper(questions, "\n"));
  if (record) {
    // The record goes by the questions and not by the file name, so papers of one test need
    // different questions to have records of their own. It is written relative to the working
    // directory, which must be the folder of dir. A failed ASSERT leaves this helper but not the
    // calling test.
    ASSERT_TRUE(writePaperRecord(platform::osFileSystem(), TEACHER, questions, *record).ok());
  }
}

// The set is a key that all its versions share, the version is the letter of this one, and
// versions is how many the set had when it was made.
PaperRecord versionRecord(const std::string& set, char version, int versions) {
  PaperRecord record;
  record.set = set;
  record.version = version;
  record.versions = versions;
  return record;
}

TEST_F(WebAppTest, ASetIsServedFromItsFirstVersionAndMarkedInTheList) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  const std::vector<std::string> a{"1 + 2"}, b{"3 + 4"}, c{"5 + 6"}, stray{"7 + 8"};
  // The key is made from the questions of version A, and B and C carry it too. This ties the three
  // together, while their file names show only that they were made in the same second.
  const std::string set = paperRecordKey(a);
  PaperRecord first = versionRecord(set, 'A', 3);
  first.options.maxResult = 100;
  // In the same second B and C take the sequence numbers 2 and 10 (which sort
  // before 2 as text); another set's version lies between them.
  savePaper(dir_, "2030-01-01-00-00-00", a, first);
  savePaper(dir_, "2030-01-01-00-00-00-2", b, versionRecord(set, 'B', 3));
  savePaper(dir_, "2030-01-01-00-00-00-3", stray, versionRecord(paperRecordKey(stray), 'B', 2));
  savePaper(dir_, "2030-01-01-00-00-00-10", c, versionRecord(set, 'C', 3));
  savePaper(dir_, "2030-01-01-00-00-01", {"9 + 9"});

  // The papers of the set in the order of their letters. The one with sequence number 3 is left
  // out, as its record names another set.
  const std::vector<std::string> members{"2030-01-01-00-00-00", "2030-01-01-00-00-00-2", "2030-01-01-00-00-00-10"};
  for (const std::string& route : {std::string("/set"), std::string("/set/key")}) {
    const http::Response served = browser.get("/papers/" + members[0] + route);
    ASSERT_EQ(served.status, 200) << route << served.body;
    for (const std::string& member : members) EXPECT_TRUE(contains(served.body, "href=\"/papers/" + member)) << member;
    EXPECT_FALSE(contains(served.body, "2030-01-01-00-00-00-3")) << route;
    // The note on versions not found must stay away while all three are there; it is looked for
    // below, once one has been removed.
    EXPECT_FALSE(contains(served.body, "只找到")) << route;
  }
  // Only a first version leads to its set; a version missing is said.
  for (const std::string& name :
       {std::string("2030-01-01-00-00-00-2"), std::string("2030-01-01-00-00-01"), std::string("2031-01-01-00-00-00")}) {
    EXPECT_EQ(browser.get("/papers/" + name + "/set").status, 404) << name;
  }
  // Only the paper's file goes, and A's record still says three, so the page can tell that two of
  // three were found.
  std::filesystem::remove(testing::pathOf(dir_.at(TEACHER + "/2030-01-01-00-00-00-10.txt")));
  EXPECT_TRUE(contains(browser.get("/papers/" + members[0] + "/set").body, "这套试卷共3份，只找到2份"));

  // The first version links to its set with the count from its record, still three, and names its
  // options. Version B shows just its letter, and the paper without a record gets no mark.
  const std::string list = browser.get("/papers").body;
  EXPECT_TRUE(contains(list,
                       "<span class=\"version\">A卷</span> · <a href=\"/papers/2030-01-01-00-00-00/set\">全套3份</a> · "
                       "<span class=\"options\">结果不超过100</span>"))
      << list;
  EXPECT_TRUE(
      contains(list, "href=\"/papers/2030-01-01-00-00-00-2/key\">答案</a> · <span class=\"version\">B卷</span></li>"));
  EXPECT_TRUE(contains(list, "href=\"/papers/2030-01-01-00-00-01/key\">答案</a></li>"));
}

TEST_F(WebAppTest, ARequestOfVersionsLeadsToItsSet) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  const http::Response made = browser.post("/papers", "count=10&versions=3");
  ASSERT_EQ(made.status, 303) << made.body;
  const std::string location(made.header("Location"));
  ASSERT_TRUE(location.ends_with("/set")) << location;
  std::vector<std::string> saved;
  // The folder holds more than papers, the remembered choices for one, so entries are kept by the
  // form of their names. The order in which a directory is listed is not defined, hence the sort.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / testing::pathOf(TEACHER))) {
    if (isPaperFileName(entry.path().filename().string())) saved.push_back(entry.path().filename().string());
  }
  // By time and sequence: "-2.txt" sorts before ".txt" as text.
  std::sort(saved.begin(), saved.end(),
            [](const std::string& x, const std::string& y) { return paperTimeOfFileName(x) < paperTimeOfFileName(y); });
  ASSERT_EQ(saved.size(), 3u);
  // Dropping the four characters of ".txt" gives the name used in addresses. The set must be
  // reached through the version saved first.
  EXPECT_EQ(location, "/papers/" + saved[0].substr(0, saved[0].size() - 4) + "/set");

  // One document of the three, and one key, each version with its letter and
  // code; each version's own page carries them too.
  const http::Response pages = browser.get(location);
  const http::Response key = browser.get(location + "/key");
  ASSERT_EQ(pages.status, 200) << pages.body;
  ASSERT_EQ(key.status, 200) << key.body;
  for (std::size_t i = 0; i < saved.size(); ++i) {
    std::string problem;
    const std::vector<std::string> questions = questionsOfSaved(readFile(dir_.at(TEACHER + "/" + saved[i])), &problem);
    // Index 0 gives A卷, 1 gives B卷 and 2 gives C卷, which holds only because saved is in the order
    // the versions were made.
    const std::string letter = std::string(1, static_cast<char>('A' + i)) + "卷";
    // Worked out from the questions read back from the file, so the set's pages, its key, the
    // version's own page and the saved paper must all agree.
    const std::string code = paperCode(questions);
    for (const http::Response* served : {&pages, &key}) {
      EXPECT_TRUE(contains(served->body, letter)) << letter;
      EXPECT_TRUE(contains(served->body, "试卷编号 " + code)) << letter;
    }
    EXPECT_TRUE(contains(pages.body, displayedQuestion(questions.front()))) << letter;
    const std::string own = browser.get("/papers/" + saved[i].substr(0, saved[i].size() - 4)).body;
    EXPECT_TRUE(contains(own, letter + "</h1>")) << own;
    EXPECT_TRUE(contains(own, "试卷编号 " + code)) << own;
  }
}

TEST_F(WebAppTest, EveryQuestionOfAPaperMeetsTheOptionsPostedAndItsRecordSaysThem) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  struct Case {
    std::string name;
    std::string fields;
    ContentOptions options;
  };
  // The expected options are written out here and not derived from the form, so a box read wrongly
  // shows both in the questions and in the record.
  ContentOptions primary;
  primary.wholeSteps = true;
  primary.maxResult = 100;
  primary.operations = "+-";
  ContentOptions middle;
  middle.rationalAnswers = true;
  middle.operations = "*/";
  ContentOptions high;
  high.rationalAnswers = true;
  high.degrees = true;
  high.maxResult = 1000;
  // The 初中 case sends no level, as that is the teacher's own. Together the cases use all the
  // options of the form, but not all at once.
  for (const Case& c : {
           Case{"小学", "level=%E5%B0%8F%E5%AD%A6&whole-steps=on&max-result=100&op-add=on&op-sub=on", primary},
           Case{"初中", "rational-answers=on&op-mul=on&op-div=on", middle},
           Case{"高中", "level=%E9%AB%98%E4%B8%AD&rational-answers=on&degrees=on&max-result=1000", high},
       }) {
    const http::Response made = browser.post("/papers", "count=20&" + c.fields);
    ASSERT_EQ(made.status, 303) << c.name << made.body;
    const std::string name = paperNameOf(made);
    std::string problem;
    const std::vector<std::string> questions =
        questionsOfSaved(readFile(dir_.at(TEACHER + "/" + name + ".txt")), &problem);
    EXPECT_EQ(questions.size(), 20u) << c.name << problem;
    for (const std::string& question : questions) {
      EXPECT_TRUE(meetsContentOptions(question, c.options)) << c.name << ": " << question;
    }
    std::optional<PaperRecord> record;
    // The record is looked up by the questions as they stand in the file. If the saved text
    // differed from what the record was made for, no record would be found.
    ASSERT_TRUE(readPaperRecord(platform::osFileSystem(), TEACHER, questions, &record).ok());
    ASSERT_TRUE(record.has_value()) << c.name;
    EXPECT_EQ(record->options, c.options) << c.name;
    // A paper made by itself belongs to no set and has 0 in place of a letter.
    EXPECT_EQ(record->version, 0) << c.name;
    // The key of a paper in degrees says so.
    if (c.options.degrees) {
      EXPECT_TRUE(contains(browser.get("/papers/" + name + "/key").body, "按角度（度）计算"));
    }
  }
}

TEST_F(WebAppTest, APrimaryPaperIsShownWithRoomToWorkWhenAskedAndCompactOtherwise) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  const http::Response made = browser.post("/papers", "count=10&level=%E5%B0%8F%E5%AD%A6&room=on");
  ASSERT_EQ(made.status, 303) << made.body;
  const std::string name = paperNameOf(made);
  // The layout travels in the query and the paper is the same either way, so each view can link to
  // the other.
  EXPECT_EQ(made.header("Location"), "/papers/" + name + "?room=1");
  const std::string room = browser.get("/papers/" + name + "?room=1").body;
  EXPECT_TRUE(contains(room, "<body class=\"paper primary room\">")) << room;
  EXPECT_TRUE(contains(room, "href=\"/papers/" + name + "\">紧凑排版</a>")) << room;
  const std::string compact = browser.get("/papers/" + name).body;
  EXPECT_TRUE(contains(compact, "<body class=\"paper primary compact\">")) << compact;
  EXPECT_TRUE(contains(compact, "href=\"/papers/" + name + "?room=1\">留出演算空间</a>")) << compact;
  EXPECT_FALSE(contains(browser.get("/papers/" + name + "/key?room=1").body, "演算空间"));

  // A set of versions is laid out as asked, too.
  const http::Response set = browser.post("/papers", "count=10&level=%E5%B0%8F%E5%AD%A6&versions=2&room=on");
  ASSERT_EQ(set.status, 303) << set.body;
  const std::string location(set.header("Location"));
  ASSERT_TRUE(location.ends_with("/set?room=1")) << location;
  EXPECT_TRUE(contains(browser.get(location).body, "<body class=\"paper primary room\">"));

  // 初中 papers always have room: the choice asks nothing of them.
  const http::Response middle = browser.post("/papers", "count=10&room=on");
  ASSERT_EQ(middle.status, 303) << middle.body;
  EXPECT_EQ(middle.header("Location"), "/papers/" + paperNameOf(middle));
  EXPECT_FALSE(contains(browser.get("/papers/" + paperNameOf(middle)).body, "演算空间"));
}

TEST_F(WebAppTest, TheKeyTakesTheAnglesItsRecordNames) {
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  PaperRecord degrees;
  degrees.options.degrees = true;
  // tan(90) tells the units apart: at 90 degrees the tangent does not exist, while 90 radians is
  // an ordinary argument with a value.
  const std::vector<std::string> questions{"sin(30)", "tan(90)"};
  savePaper(dir_, "2030-01-01-00-00-00", questions, degrees);
  const std::string inDegrees = browser.get("/papers/2030-01-01-00-00-00/key").body;
  EXPECT_TRUE(contains(inDegrees, "按角度（度）计算")) << inDegrees;
  EXPECT_TRUE(contains(inDegrees, "无意义（正切不存在）")) << inDegrees;
  // The same questions without a record: radians, as every paper before.
  std::filesystem::remove_all(testing::pathOf(dir_.at(TEACHER + "/" + std::string(PAPER_RECORDS_FOLDER))));
  const std::string inRadians = browser.get("/papers/2030-01-01-00-00-00/key").body;
  EXPECT_TRUE(contains(inRadians, "按弧度计算")) << inRadians;
  EXPECT_FALSE(contains(inRadians, "无意义")) << inRadians;
}

TEST_F(WebAppTest, AFailedSaveGetsTheConsolesWordsAndReason) {
  platform::FaultInjectingFileSystem faulty(platform::osFileSystem());
  WebApp app{faulty, settings_};
  app.open();
  // Fails the linking of a new .txt file, the point where a paper gets its name. The login before
  // it is not affected, since a session is no .txt file.
  faulty.inject(platform::FileFault::failing(platform::FileOperation::LinkAsNew, platform::ErrorKind::NoSpace)
                    .forPath(".txt")
                    .everyTime());
  Browser browser(app);
  browser.login(TEACHER, PASSWORD);
  const http::Response response = browser.post("/papers", "count=10");
  // The form was in order and the storage was not, so the status is 503 and not one of the 400s
  // that a bad entry gets.
  EXPECT_EQ(response.status, 503);
  EXPECT_TRUE(contains(response.body, "<p class=\"message\">文件保存失败! 请检查目录权限。</p>"));
  EXPECT_TRUE(contains(response.body, "<p class=\"reason\">试卷没有保存（磁盘空间不足）："));
}

TEST_F(WebAppTest, TooManyFailuresGetTooManyRequestsWithoutAPasswordCheck) {
  Browser browser(app_);
  // The first five failures are each answered as a wrong password; the wait begins after the
  // fifth.
  for (int failure = 0; failure < 5; ++failure) EXPECT_EQ(browser.login(TEACHER, "wrong-pass").status, 403);
  // The password is right this time and is refused all the same, with the same wait of one second
  // in the header and in the text.
  const http::Response refused = browser.login(TEACHER, PASSWORD);
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.header("Retry-After"), "1");
  EXPECT_TRUE(contains(refused.body, "登录失败次数过多，请等待1秒……"));
  EXPECT_TRUE(browser.cookie("qinghe_session").empty());
  // Another name from another address is not slowed by them.
  EXPECT_EQ(Browser(app_, "192.0.2.8").login(ON_DEFAULT, testing::DEFAULT_PASSWORD).status, 303);
}

TEST_F(WebAppTest, TheListOfManyPapersIsPagedNewestFirst) {
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) {
    char name[32];
    // The minute is i / 60 and the second i % 60: 59 gives 00-59, 60 gives 01-00 and 119 gives
    // 01-59. The names thus rise with i, and names[119] is the newest.
    std::snprintf(name, sizeof name, "2030-01-01-00-%02d-%02d", i / 60, i % 60);
    names.emplace_back(name);
    writeFile(dir_.at(TEACHER + "/" + name + ".txt"), "1. 1+1\n");
  }
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  // Collects the papers linked on a page in the order shown. The text searched for is 21
  // characters long and a name without a sequence number 19, so the names of this test come out
  // whole.
  const auto linked = [](const std::string& body) {
    std::vector<std::string> found;
    for (std::size_t at = body.find("<li><a href=\"/papers/"); at != std::string::npos;
         at = body.find("<li><a href=\"/papers/", at + 1)) {
      found.push_back(body.substr(at + 21, 19));
    }
    return found;
  };
  const std::string first = browser.get("/papers").body;
  const std::vector<std::string> onFirst = linked(first);
  // With 50 papers to a page the first shows 119 down to 70, the second 69 down to 20, and the
  // third the remaining 20, ending with names[0].
  ASSERT_EQ(onFirst.size(), 50u);
  EXPECT_EQ(onFirst.front(), names[119]);
  EXPECT_EQ(onFirst.back(), names[70]);
  EXPECT_TRUE(contains(first, "href=\"/papers?page=2\">下一页"));
  EXPECT_FALSE(contains(first, "上一页"));
  const std::string last = browser.get("/papers?page=3").body;
  const std::vector<std::string> onLast = linked(last);
  ASSERT_EQ(onLast.size(), 20u);
  EXPECT_EQ(onLast.back(), names[0]);
  EXPECT_TRUE(contains(last, "href=\"/papers?page=2\">上一页"));
  EXPECT_FALSE(contains(last, "下一页"));
}

TEST_F(WebAppTest, APaperOfTheConsoleIsNeverRepeatedByTheBrowser) {
  // The console's session of the same teacher, on the same folder, at the
  // same point of the same draws: only the teacher's shared history keeps
  // the browser's paper from being the console's again.
  PaperDesk console{platform::osFileSystem()};
  console.open({TEACHER});
  PrimaryQuestionGenerator generator;
  seedRandom(2024);
  const IssueResult consolePaper = console.issue(PaperRequest{TEACHER, "小学", 30, &generator});
  // The paper must really have been saved, as the browser's side can learn of these questions only
  // from what the console left in the folder.
  ASSERT_TRUE(consolePaper.papers.front().status.ok());
  Browser browser(app_);
  browser.login(TEACHER, PASSWORD);
  // Seeded again only after the login and right before the post, so that nothing in between uses
  // up draws. Count and level are the console's too, or the draws would not run alike.
  seedRandom(2024);
  const std::string name = paperNameOf(browser.post("/papers", "count=30&level=%E5%B0%8F%E5%AD%A6"));
  std::string problem;
  const std::vector<std::string> browserQuestions =
      questionsOfSaved(readFile(dir_.at(TEACHER + "/" + name + ".txt")), &problem);
  // The loop below would pass on an empty list, so the full count is required first.
  ASSERT_EQ(browserQuestions.size(), 30u) << problem;
  const std::set<std::string> fromConsole(consolePaper.papers.front().questions.begin(),
                                          consolePaper.papers.front().questions.end());
  for (const std::string& question : browserQuestions) EXPECT_EQ(fromConsole.count(question), 0u) << question;
}

}  // namespace
}  // namespace qinghe::web
