// Fuzzes the browser front end with whole requests, on a file system in
// memory, over a table of one account with a cheap stored password. An input
// is one request:
//   byte 0        flags: 1 = send a live session's cookie, 2 = put its form
//                 token first in the body, 4 = the request came over TLS
//   then lines    method, target (path and query), body, and headers
//                 ("Name: value"), each ended by '\n'
// A live session is made for the input when it asks for one (a login through
// the front end itself), so that the routes behind the login are reached, and
// the input's papers and session are gone again when it ends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/login_failures.h"
#include "accounts/password_hash.h"
#include "fuzz_workdir.h"
#include "http/message.h"
#include "platform/clock.h"
#include "platform/memory_file_system.h"
#include "web/web_app.h"

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "web request fuzzer: %s\n", what);
  std::abort();
}

constexpr std::time_t FIXED_START = 1709802302;
std::time_t clockNow = FIXED_START;
std::int64_t fuzzingClock() { return static_cast<std::int64_t>(clockNow++); }

// The teacher whose session the inputs may borrow, and one the inputs may
// guess at (its failures never hold up the borrowed session's login).
constexpr const char* TEACHER = "王五1";
constexpr const char* PASSWORD = "fuzz-pw-47";

qinghe::platform::MemoryFileSystem memory;
qinghe::web::WebApp* app = nullptr;

std::string tableContent;

qinghe::http::Request request(std::string method, std::string path, std::string body, std::string cookie) {
  qinghe::http::Request made;
  made.method = std::move(method);
  made.path = std::move(path);
  made.body = std::move(body);
  made.clientAddress = "198.51.100.1";
  made.headers = {{"Host", "127.0.0.1:8080"}};
  if (!cookie.empty()) made.headers.emplace_back("Cookie", std::move(cookie));
  return made;
}

std::string setCookieValue(const qinghe::http::Response& response, std::string_view name) {
  for (const qinghe::http::Header& header : response.headers) {
    if (header.first != "Set-Cookie" || !header.second.starts_with(std::string(name) + "=")) continue;
    const std::size_t start = name.size() + 1;
    return header.second.substr(start, header.second.find(';') - start);
  }
  return {};
}

std::string csrfOf(const std::string& html) {
  const std::string mark = "name=\"csrf\" value=\"";
  const std::size_t at = html.find(mark);
  if (at == std::string::npos) return {};
  const std::size_t start = at + mark.size();
  return html.substr(start, html.find('"', start) - start);
}

struct LiveSession {
  std::string cookie;
  std::string csrf;
};

// Logs TEACHER in through the front end, as a browser would.
LiveSession logIn() {
  const qinghe::http::Response form = app->handle(request("GET", "/", {}, {}));
  const std::string loginToken = setCookieValue(form, "qinghe_login");
  const qinghe::http::Response loggedIn =
      app->handle(request("POST", "/login", "csrf=" + loginToken + "&username=" + TEACHER + "&password=" + PASSWORD,
                          "qinghe_login=" + loginToken));
  check(loggedIn.status == 303, "the borrowed session's login failed");
  LiveSession session;
  session.cookie = "qinghe_session=" + setCookieValue(loggedIn, "qinghe_session");
  session.csrf = csrfOf(app->handle(request("GET", "/", {}, session.cookie)).body);
  check(!session.csrf.empty(), "the desk carries no form token");
  return session;
}

// Every paper and session an input left, and the table as it was (a
// password changed by an input is changed back), so that inputs stay apart.
void cleanUp() {
  std::vector<std::string> names;
  for (const char* folder : {TEACHER, "李四1", ".web-sessions", ".login-failures"}) {
    if (!memory.getFilesInDirectory(folder, &names).ok()) continue;
    for (const std::string& name : names) (void)memory.removeFile(std::string(folder) + "/" + name);
  }
  std::string content;
  if (!memory.readSmallFile("accounts.conf", 1 << 20, &content).ok() || content != tableContent) {
    check(
        qinghe::platform::writeFileDurably(memory, "accounts.conf", tableContent, qinghe::platform::WriteMode::Replace,
                                           qinghe::platform::FileAccess::OwnerOnly)
            .ok(),
        "cannot put the table back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qinghe::fuzzing::enterFreshFolder(argc, argv, "qinghe-web-fuzz");
  qinghe::platform::setCalendarClock(fuzzingClock);
  setenv("TZ", "UTC", 1);
  // Waits of failed logins in milliseconds, not seconds: inputs guess.
  qinghe::setLoginWaitUnitMilliseconds(1);
  tableContent = std::string(TEACHER) + " 高中 " + qinghe::fuzzing::cheapStoredForm(PASSWORD, "qinghewebfuzz47") +
                 "\n李四1 小学 " + qinghe::fuzzing::cheapStoredForm("947", "qinghewebfuzz48") + "\n";
  check(qinghe::platform::writeFileDurably(memory, "accounts.conf", tableContent, qinghe::platform::WriteMode::Replace,
                                           qinghe::platform::FileAccess::OwnerOnly)
            .ok(),
        "cannot write the table");
  static qinghe::web::WebApp web(memory, qinghe::web::WebSettings{});
  app = &web;
  check(app->open().empty(), "the start-up reported problems");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  clockNow = FIXED_START;
  const std::uint8_t flags = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = rest.find('\n', start);
    lines.emplace_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  lines.resize(std::max<std::size_t>(lines.size(), 3));

  LiveSession session;
  if ((flags & 1) != 0) session = logIn();
  qinghe::http::Request fuzzed;
  fuzzed.method = lines[0];
  const std::size_t question = lines[1].find('?');
  fuzzed.path = lines[1].substr(0, question);
  if (question != std::string::npos) fuzzed.query = lines[1].substr(question + 1);
  fuzzed.body = (flags & 2) != 0 && !session.csrf.empty() ? "csrf=" + session.csrf + "&" + lines[2] : lines[2];
  fuzzed.clientAddress = "203.0.113.9";
  fuzzed.secure = (flags & 4) != 0;
  fuzzed.headers = {{"Host", "127.0.0.1:8080"}};
  if (!session.cookie.empty()) fuzzed.headers.emplace_back("Cookie", session.cookie);
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(": ");
    if (colon != std::string::npos) fuzzed.headers.emplace_back(lines[i].substr(0, colon), lines[i].substr(colon + 2));
  }

  const qinghe::http::Response response = app->handle(fuzzed);
  static const std::set<int> answered{200, 204, 303, 400, 403, 404, 405, 429, 503};
  check(answered.contains(response.status), "a status the front end never gives");
  check(!response.header("Content-Security-Policy").empty(), "an answer without its content security policy");
  check(response.status == 303 || response.header("Location").empty(), "a Location on an answer that is no redirect");
  cleanUp();
  return 0;
}
