#include "web/web_app.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "accounts/account_texts.h"
#include "accounts/accounts_tool.h"
#include "accounts/login_check.h"
#include "accounts/login_failures.h"
#include "dialogue/console_texts.h"
#include "dialogue/run_seed.h"
#include "failure_words/failure_words.h"
#include "http/form.h"
#include "formats/paper_format.h"
#include "generators/level_generator.h"
#include "generators/random_source.h"
#include "levels/level.h"
#include "papers/paper_desk.h"
#include "print/answer_key.h"
#include "print/page_html.h"
#include "print/paper_page.h"
#include "platform/digest.h"
#include "platform/working_folder.h"
#include "web/login_throttle.h"
#include "web/pages.h"
#include "web/session_store.h"

namespace qinghe::web {

namespace {

constexpr const char* SESSION_COOKIE = "qinghe_session";
constexpr const char* LOGIN_COOKIE = "qinghe_login";
constexpr int MIN_COUNT = 10;
constexpr int MAX_COUNT = 30;
constexpr int MOST_VERSIONS = 5;
constexpr std::size_t PAPERS_PER_PAGE = 50;
// Expired sessions removed at each login, at most.
constexpr int SWEPT_AT_LOGIN = 20;

constexpr std::string_view INVALID_REQUEST = "请求无效，请刷新页面后重试";
constexpr std::string_view MUST_CHANGE_PASSWORD = "请先设置新密码（不能再使用公开的默认密码）";
constexpr std::string_view OLD_PASSWORD_WRONG = "原密码不正确，没有改动";
constexpr std::string_view PASSWORDS_DIFFER = "两次输入的密码不一致，没有改动";
constexpr std::string_view BAD_VERSIONS = "份数应在1-5之间";
constexpr std::string_view DATA_FOLDER_UNREACHABLE = "无法访问数据文件夹";

// The hash of a style element's text as a content security policy names it.
std::string styleHashSource(std::string_view text) {
  const std::array<unsigned char, 32> bytes = platform::sha256(text);
  static constexpr std::string_view BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    encoded.push_back(BASE64[(group >> 18) & 63]);
    encoded.push_back(BASE64[(group >> 12) & 63]);
    encoded.push_back(left > 1 ? BASE64[(group >> 6) & 63] : '=');
    encoded.push_back(left > 2 ? BASE64[group & 63] : '=');
  }
  return "'sha256-" + encoded + "'";
}

// A whole number written in ASCII digits alone (blanks around it allowed).
std::optional<int> wholeNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The fields of a form body or a query string by name, the first of a name
// kept; text that is not validly encoded has none.
std::map<std::string, std::string> fieldsOf(std::string_view text) {
  std::map<std::string, std::string> byName;
  if (std::optional<std::vector<http::FormField>> fields = http::formFields(text)) {
    for (http::FormField& field : *fields) byName.emplace(std::move(field.first), std::move(field.second));
  }
  return byName;
}

// The value of the request's cookie `name`; empty without one.
std::string cookieOf(const http::Request& request, std::string_view name) {
  return http::cookieValue(request, name).value_or(std::string());
}

http::Response htmlResponse(int status, std::string body) {
  http::Response response;
  response.status = status;
  response.set("Content-Type", "text/html; charset=utf-8");
  response.body = std::move(body);
  return response;
}

http::Response redirect(const std::string& location) {
  http::Response response;
  response.status = 303;
  response.set("Location", location);
  return response;
}

Notes messages(std::vector<std::string> lines) { return Notes{std::move(lines), {}}; }

std::string cookie(std::string_view name, const std::string& value, bool secure, bool clear = false) {
  return std::string(name) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "") +
         (clear ? "; Max-Age=0" : "");
}

void addCookie(http::Response* response, std::string value) {
  response->headers.emplace_back("Set-Cookie", std::move(value));
}

// The lines a stream collected, each without its line break.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// What a request's path names below /papers/.
struct PaperTarget {
  std::string name;
  enum class Kind { Page, Key, Text } kind = Kind::Page;
};

std::optional<PaperTarget> paperTarget(std::string_view rest) {
  PaperTarget target;
  if (rest.ends_with("/key")) {
    target.kind = PaperTarget::Kind::Key;
    rest.remove_suffix(4);
  } else if (rest.ends_with(PAPER_FILE_SUFFIX)) {
    target.kind = PaperTarget::Kind::Text;
    rest.remove_suffix(PAPER_FILE_SUFFIX.size());
  }
  target.name = std::string(rest);
  // Only a name the program saves papers under: digits and dashes of a
  // time, so that no text of a request is a path of its own.
  if (!paperTimeOfFileName(target.name + std::string(PAPER_FILE_SUFFIX))) return std::nullopt;
  return target;
}

// The console's line for a paper of another session that could not be read.
std::string unreadablePaperLine(const UnreadablePaper& paper) {
  return std::string(texts::UNREADABLE_PAPER_BEFORE) + fileFailureReason(paper.status, FileAction::Read) +
         std::string(texts::UNREADABLE_PAPER_AFTER) + paper.status.toString();
}

// The console's line for what the desk met while it saved a paper of `teacher`.
std::string deskEventLine(DeskEvent event, const std::string& teacher) {
  switch (event) {
    case DeskEvent::WaitingForLock:
      return std::string(texts::LOCK_WAITING_BEFORE) + teacher + std::string(texts::LOCK_WAITING_AFTER);
    case DeskEvent::LockBroken:
      return std::string(texts::LOCK_BROKEN_BEFORE) + teacher + std::string(texts::LOCK_BROKEN_AFTER);
    case DeskEvent::LockLost:
      return std::string(texts::LOCK_LOST_BEFORE) + teacher + std::string(texts::LOCK_LOST_AFTER);
  }
  return {};
}

}  // namespace

class WebApp::State {
 public:
  State(platform::FileSystem& fileSystem, WebSettings webSettings, platform::MonotonicClock& monotonicClock)
      : fs(fileSystem),
        settings(std::move(webSettings)),
        clock(monotonicClock),
        sessions(fs, settings.sessionIdleSeconds, settings.sessionMaxSeconds),
        paperDesk(fs, clock) {
    csp = "default-src 'none'; style-src 'self' " + styleHashSource(pageStyleSheet()) + " " +
          styleHashSource(screenBarStyleSheet()) +
          "; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";
  }

  std::vector<std::string> open();
  http::Response handle(const http::Request& request);

 private:
  struct Table {
    std::vector<Account> accounts;
    std::string unknownUserHash;
  };

  http::Response route(const http::Request& request);
  http::Response login(const http::Request& request, const std::map<std::string, std::string>& fields);
  http::Response makePapers(const Session& session, const std::map<std::string, std::string>& fields);
  http::Response papersList(const Session& session, const http::Request& request);
  http::Response paper(const Session& session, const PaperTarget& target, const http::Request& request);
  http::Response changePassword(const Session& session, const http::Request& request,
                                const std::map<std::string, std::string>& fields);
  http::Response health();
  http::Response loginForm(const http::Request& request, int status, Notes notes);
  http::Response desk(const Session& session, int status, Notes notes);
  http::Response unreachable(const platform::Status& status);
  http::Response newSession(const http::Request& request, const std::string& user, bool mustChange,
                            const std::string& location);
  std::shared_ptr<const Table> currentTable(platform::Status* status);
  std::string levelOf(const std::string& user);
  // Passes `line` to the settings' log, if any. Called under deskMutex only.
  void tell(const std::string& line) {
    if (settings.log) settings.log(line);
  }

  platform::FileSystem& fs;
  WebSettings settings;
  platform::MonotonicClock& clock;
  SessionStore sessions;
  std::string csp;

  std::mutex tableMutex;
  std::shared_ptr<const Table> table = std::make_shared<Table>();
  platform::EntryInfo tableSeen;
  std::unique_ptr<LoginFailures> loginFailures;
  std::unique_ptr<LoginThrottle> throttle;

  // The desk and its generators: one rand() sequence, one paper at a time.
  std::mutex deskMutex;
  PaperDesk paperDesk;
  std::map<std::string, std::unique_ptr<MathQuestionGenerator>> generators;
};

std::vector<std::string> WebApp::State::open() {
  std::vector<std::string> lines;
  const std::string& path = settings.accountTablePath;
  (void)fs.inspectEntry(path, &tableSeen);
  AccountTableLoad loaded = loadAccountTable(fs, path);
  if (!loaded.read.ok()) {
    lines.push_back(describeReadFailure(path, loaded.read) + std::string(texts::NO_ACCOUNTS_THIS_RUN));
    // Read again before the next login: the folder's server may be back.
    tableSeen = {};
  }
  if (loaded.refusal != AccountTableRefusal::None) {
    lines.push_back(describeRefusal(path, loaded.refusal, loaded.refusedEntry) +
                    std::string(texts::NO_ACCOUNTS_THIS_RUN));
  }
  for (const AccountTableProblem& problem : loaded.problems) lines.push_back(describeProblem(problem));
  if (!loaded.defaultsWritten.ok()) {
    lines.push_back(describeWriteFailure(path, loaded.defaultsWritten) + std::string(texts::DEFAULTS_IN_MEMORY_ONLY));
  }
  if (loaded.defaultsCreated) {
    (void)fs.inspectEntry(path, &tableSeen);
    // Where the table is (absolute), that its passwords are the public one,
    // and how to change them: the console's line.
    std::string tablePath = path;
    (void)platform::absolutePath(path, &tablePath);
    const std::string folder = platform::folderOf(tablePath);
    lines.push_back(std::string(texts::DEFAULTS_WRITTEN_BEFORE_FOLDER) + folder +
                    std::string(texts::DEFAULTS_WRITTEN_BEFORE_FILE) + platform::baseNameOf(tablePath) +
                    std::string(texts::DEFAULTS_WRITTEN_BEFORE_COUNT) + std::to_string(loaded.accounts.size()) +
                    std::string(texts::DEFAULTS_WRITTEN_BEFORE_COMMAND_FOLDER) + folder +
                    std::string(texts::DEFAULTS_WRITTEN_AFTER_COMMAND_FOLDER));
  }
  removeAbandonedAccountTableFiles(fs, path);
  sessions.removeAbandonedStagedFiles();
  // The failures are counted beside the table itself, as the console counts them.
  const std::string folder = platform::folderOf(loaded.file.empty() ? path : loaded.file);
  loginFailures = std::make_unique<LoginFailures>(fs, folder + "/" + LOGIN_FAILURES_FOLDER, clock);
  throttle = std::make_unique<LoginThrottle>(loginFailures.get(), clock);
  auto fresh = std::make_shared<Table>();
  fresh->unknownUserHash = unknownUserHashFor(loaded.accounts);
  fresh->accounts = std::move(loaded.accounts);
  std::vector<std::string> teachers;
  for (const Account& account : fresh->accounts) teachers.push_back(account.username);
  table = std::move(fresh);
  for (const std::vector<UnreadablePaper>& unreadable : paperDesk.open(teachers)) {
    for (const UnreadablePaper& paper : unreadable) lines.push_back(unreadablePaperLine(paper));
  }
  // The same one seed as the console program's run: every draw of this
  // server comes from it, one paper at a time under the desk's mutex.
  seedRandom(runSeed());
  return lines;
}

// Read again when `qinghe-accounts` (or anything) changed the file, judged by
// its size and time, so that a new password or account counts at once. When
// the file cannot be looked at or read, *status says why and the table read
// last is returned: an unreachable table is not one without accounts.
std::shared_ptr<const WebApp::State::Table> WebApp::State::currentTable(platform::Status* status) {
  std::lock_guard<std::mutex> lock(tableMutex);
  platform::EntryInfo now;
  *status = fs.inspectEntry(settings.accountTablePath, &now);
  if (status->ok() && (now.type != tableSeen.type || now.size != tableSeen.size ||
                       now.modifiedNanoseconds != tableSeen.modifiedNanoseconds)) {
    AccountTableLoad loaded = loadAccountTable(fs, settings.accountTablePath);
    if (!loaded.read.ok()) {
      *status = loaded.read;
      return table;
    }
    tableSeen = now;
    auto fresh = std::make_shared<Table>();
    fresh->unknownUserHash = unknownUserHashFor(loaded.accounts);
    fresh->accounts = std::move(loaded.accounts);
    table = std::move(fresh);
  }
  return table;
}

std::string WebApp::State::levelOf(const std::string& user) {
  // The table read last serves when it cannot be read now: the desk's own
  // reads say why the folder fails.
  platform::Status ignored;
  const std::shared_ptr<const Table> accounts = currentTable(&ignored);
  for (const Account& account : accounts->accounts) {
    if (account.username == user) return account.type;
  }
  return std::string(LEVEL_PRIMARY);
}

http::Response WebApp::State::handle(const http::Request& request) {
  http::Response response = route(request);
  response.set("Content-Security-Policy", csp);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Frame-Options", "DENY");
  if (request.path != "/style.css") response.set("Cache-Control", "no-store");
  // The headers of a GET, without its body.
  if (request.method == "HEAD") response.body.clear();
  return response;
}

http::Response WebApp::State::loginForm(const http::Request& request, int status, Notes notes) {
  // Double submit: the form's token must come back with the cookie of the same value.
  std::string token = cookieOf(request, LOGIN_COOKIE);
  const bool fresh = token.size() != 64;
  if (fresh) token = randomHex(32);
  http::Response response = htmlResponse(status, loginPage(token, notes));
  if (fresh) addCookie(&response, cookie(LOGIN_COOKIE, token, request.secure));
  return response;
}

http::Response WebApp::State::desk(const Session& session, int status, Notes notes) {
  return htmlResponse(status, deskPage(session.user, levelOf(session.user), session.csrf, notes));
}

http::Response WebApp::State::unreachable(const platform::Status& status) {
  return htmlResponse(503, noticePage(std::string(DATA_FOLDER_UNREACHABLE),
                                      Notes{{std::string(DATA_FOLDER_UNREACHABLE)}, {status.toString()}}));
}

http::Response WebApp::State::newSession(const http::Request& request, const std::string& user, bool mustChange,
                                         const std::string& location) {
  // The browser's old session, if any, ends: a login always gets a new id.
  sessions.remove(cookieOf(request, SESSION_COOKIE));
  platform::Status status;
  const std::optional<Session> session = sessions.create(user, mustChange, &status);
  if (!session) return unreachable(status);
  http::Response response = redirect(location);
  addCookie(&response, cookie(SESSION_COOKIE, session->id, request.secure));
  return response;
}

http::Response WebApp::State::route(const http::Request& request) {
  const std::optional<std::string> decoded = http::decodedPath(request.path);
  if (!decoded) return htmlResponse(404, noticePage("找不到页面", {}));
  const std::string& path = *decoded;
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";

  // The icon every browser asks for: there is none, and no error either.
  if (path == "/favicon.ico" && get) {
    http::Response none;
    none.status = 204;
    return none;
  }
  if (path == "/style.css" || path == "/health") {
    if (!get) return htmlResponse(405, noticePage("不支持的请求", {}));
    if (path == "/health") return health();
    http::Response response;
    response.set("Content-Type", "text/css; charset=utf-8");
    response.body = std::string(styleSheet());
    return response;
  }
  const bool known = path == "/" || path == "/login" || path == "/papers" || path == "/password" || path == "/logout" ||
                     path.starts_with("/papers/");
  if (!known) return htmlResponse(404, noticePage("找不到页面", {}));
  if (!get && !post) return htmlResponse(405, noticePage("不支持的请求", {}));

  std::map<std::string, std::string> fields;
  if (post) {
    // A form posted from another site is no teacher's. Under the pages'
    // Referrer-Policy no-referrer a browser sends its own forms with
    // "Origin: null", which names no site: the token and Sec-Fetch-Site judge those.
    const std::string_view origin = request.header("Origin");
    const std::string own = std::string(request.secure ? "https://" : "http://") + std::string(request.header("Host"));
    if ((!origin.empty() && origin != "null" && origin != own) || request.header("Sec-Fetch-Site") == "cross-site") {
      return htmlResponse(403, noticePage("请求无效", messages({std::string(INVALID_REQUEST)})));
    }
    fields = fieldsOf(request.body);
  }

  if (path == "/login") {
    if (!post) return htmlResponse(405, noticePage("不支持的请求", {}));
    return login(request, fields);
  }

  platform::Status sessionRead;
  std::optional<Session> session = sessions.find(cookieOf(request, SESSION_COOKIE), &sessionRead);
  // A session that cannot be read is not a missing one: sending the teacher
  // to the login would only hide why nothing works.
  if (!sessionRead.ok()) return unreachable(sessionRead);
  if (!session) {
    if (path == "/" && get) return loginForm(request, 200, {});
    if (post) return htmlResponse(403, noticePage("请求无效", messages({std::string(INVALID_REQUEST)})));
    return redirect("/");
  }
  if (post && !sameSecret(fields["csrf"], session->csrf)) {
    return htmlResponse(403, noticePage("请求无效", messages({std::string(INVALID_REQUEST)})));
  }

  if (path == "/logout") {
    if (!post) return htmlResponse(405, noticePage("不支持的请求", {}));
    sessions.remove(session->id);
    http::Response response = redirect("/");
    addCookie(&response, cookie(SESSION_COOKIE, "", request.secure, true));
    return response;
  }
  if (path == "/password") {
    if (post) return changePassword(*session, request, fields);
    return htmlResponse(
        200, passwordPage(session->user, session->csrf,
                          session->mustChangePassword ? messages({std::string(MUST_CHANGE_PASSWORD)}) : Notes{}));
  }
  // Nothing else before the public default password is replaced.
  if (session->mustChangePassword) {
    if (path == "/" && get) {
      return htmlResponse(200,
                          passwordPage(session->user, session->csrf, messages({std::string(MUST_CHANGE_PASSWORD)})));
    }
    return redirect("/");
  }
  if (path == "/") {
    if (!get) return htmlResponse(405, noticePage("不支持的请求", {}));
    Notes notes;
    if (fieldsOf(request.query)["changed"] == "1") notes.messages.push_back("已为用户" + session->user + "设置新密码");
    return desk(*session, 200, notes);
  }
  if (path == "/papers") return post ? makePapers(*session, fields) : papersList(*session, request);
  const std::optional<PaperTarget> target = paperTarget(std::string_view(path).substr(8));
  if (!target) return htmlResponse(404, noticePage("找不到试卷", {}));
  if (!get) return htmlResponse(405, noticePage("不支持的请求", {}));
  return paper(*session, *target, request);
}

http::Response WebApp::State::login(const http::Request& request, const std::map<std::string, std::string>& fields) {
  const auto field = [&fields](const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  const std::string token = cookieOf(request, LOGIN_COOKIE);
  if (token.empty() || !sameSecret(field("csrf"), token)) {
    return loginForm(request, 403, messages({std::string(INVALID_REQUEST)}));
  }
  const std::string username = field("username");
  const std::string password = field("password");
  if (const std::int64_t wait = throttle->waitMilliseconds(username, request.clientAddress); wait > 0) {
    const std::int64_t seconds = (wait + 999) / 1000;
    http::Response response = loginForm(request, 429,
                                        messages({std::string(texts::LOGIN_WAIT_BEFORE) + std::to_string(seconds) +
                                                  std::string(texts::LOGIN_WAIT_AFTER)}));
    response.set("Retry-After", std::to_string(seconds));
    return response;
  }
  // The hash runs outside every lock: logins verify side by side.
  platform::Status tableRead;
  const std::shared_ptr<const Table> accounts = currentTable(&tableRead);
  // Not a wrong password: the table cannot be read now.
  if (!tableRead.ok()) return unreachable(tableRead);
  const Account* account = findAccount(accounts->accounts, accounts->unknownUserHash, username, password);
  if (account == nullptr) {
    throttle->failed(username, request.clientAddress);
    return loginForm(request, 403, messages({std::string(texts::LOGIN_FAILURE)}));
  }
  throttle->succeeded(username);
  sessions.sweep(SWEPT_AT_LOGIN);
  return newSession(request, username, password == PUBLISHED_DEFAULT_PASSWORD, "/");
}

http::Response WebApp::State::makePapers(const Session& session, const std::map<std::string, std::string>& fields) {
  const auto field = [&fields](const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  const std::optional<int> count = wholeNumber(field("count"));
  if (!count || *count < MIN_COUNT || *count > MAX_COUNT) {
    return desk(session, 400, messages({std::string(texts::COUNT_OUT_OF_BOUNDS)}));
  }
  std::string level = field("level");
  if (level.empty()) level = levelOf(session.user);
  if (!isLevelName(level)) return desk(session, 400, messages({std::string(texts::SWITCH_FAILURE)}));
  const std::string versionsText = field("versions");
  const std::optional<int> versions = versionsText.empty() ? std::optional<int>(1) : wholeNumber(versionsText);
  if (!versions || *versions < 1 || *versions > MOST_VERSIONS) {
    return desk(session, 400, messages({std::string(BAD_VERSIONS)}));
  }

  IssueResult issued;
  {
    std::lock_guard<std::mutex> lock(deskMutex);
    if (paperDesk.historyOf(session.user) == nullptr) {
      for (const std::vector<UnreadablePaper>& unreadable : paperDesk.open({session.user})) {
        for (const UnreadablePaper& paper : unreadable) tell(unreadablePaperLine(paper));
      }
    }
    std::unique_ptr<MathQuestionGenerator>& generator = generators[level];
    if (!generator) generator = createGenerator(level);
    // The waits and broken locks are told as they happen: whoever watches the
    // server learns why a save takes long.
    issued =
        paperDesk.issue(PaperRequest{session.user, level, *count, generator.get(), *versions},
                        [this](DeskEvent event, const std::string& teacher) { tell(deskEventLine(event, teacher)); });
    for (const UnreadablePaper& paper : issued.unreadable) tell(unreadablePaperLine(paper));
  }
  const IssuedPaper& first = issued.papers.front();
  Notes notes;
  for (const UnreadablePaper& paper : issued.unreadable) notes.reasons.push_back(unreadablePaperLine(paper));
  if (!first.status.ok() && first.failedAt != IssueStep::Write) {
    const std::string words = first.failedAt == IssueStep::Lock ? folderLockFailureReason(first.status)
                                                                : fileFailureReason(first.status, FileAction::Read);
    notes.messages.push_back(std::string(texts::SAVE_FAILURE));
    notes.reasons.insert(notes.reasons.begin(), std::string(texts::SAVE_FAILURE_REASON_BEFORE) + words +
                                                    std::string(texts::SAVE_FAILURE_REASON_AFTER) +
                                                    first.status.toString());
    return desk(session, 503, notes);
  }
  if (first.questions.empty()) {
    notes.messages.push_back(std::string(texts::SHORT_PAPER_BEFORE_COUNT) + "0" +
                             std::string(texts::SHORT_PAPER_AFTER_COUNT));
    return desk(session, 200, notes);
  }
  if (!first.status.ok()) {
    if (static_cast<int>(first.questions.size()) < *count) {
      notes.messages.push_back(std::string(texts::SHORT_PAPER_BEFORE_COUNT) + std::to_string(first.questions.size()) +
                               std::string(texts::SHORT_PAPER_AFTER_COUNT));
    }
    notes.messages.push_back(std::string(texts::SAVE_FAILURE));
    notes.reasons.insert(notes.reasons.begin(), std::string(texts::SAVE_FAILURE_REASON_BEFORE) +
                                                    fileFailureReason(first.status, FileAction::Write) +
                                                    std::string(texts::SAVE_FAILURE_REASON_AFTER) +
                                                    first.status.toString());
    return desk(session, 503, notes);
  }
  std::string name = platform::baseNameOf(first.savedPath);
  name.resize(name.size() - PAPER_FILE_SUFFIX.size());
  std::string location = "/papers/" + name;
  if (static_cast<int>(first.questions.size()) < *count) location += "?asked=" + std::to_string(*count);
  return redirect(location);
}

http::Response WebApp::State::papersList(const Session& session, const http::Request& request) {
  std::vector<std::string> names;
  if (const platform::Status listed = fs.getFilesInDirectory(session.user, &names);
      !listed.ok() && listed.kind() != platform::ErrorKind::NotFound) {
    return unreachable(listed);
  }
  std::erase_if(names, [](const std::string& name) { return !paperTimeOfFileName(name); });
  for (std::string& name : names) name.resize(name.size() - PAPER_FILE_SUFFIX.size());
  const std::optional<int> asked = wholeNumber(fieldsOf(request.query)["page"]);
  const std::size_t pageNumber = asked && *asked > 0 ? static_cast<std::size_t>(*asked) : 1;
  const std::size_t start = std::min(names.size(), (pageNumber - 1) * PAPERS_PER_PAGE);
  const std::size_t end = std::min(names.size(), start + PAPERS_PER_PAGE);
  // Newest first: the names begin with the time of the save.
  std::partial_sort(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(end), names.end(), std::greater<>());
  const std::vector<std::string> shown(names.begin() + static_cast<std::ptrdiff_t>(start),
                                       names.begin() + static_cast<std::ptrdiff_t>(end));
  return htmlResponse(200, papersPage(session.user, shown, static_cast<int>(pageNumber), end < names.size()));
}

http::Response WebApp::State::paper(const Session& session, const PaperTarget& target, const http::Request& request) {
  // The path is the teacher's own folder and a name of the paper pattern: no
  // other text of the request reaches the file system.
  const std::string fileName = target.name + std::string(PAPER_FILE_SUFFIX);
  std::string content;
  const platform::Status read = fs.readRegularFile(session.user + "/" + fileName, MAX_PAPER_BYTES, &content);
  if (read.kind() == platform::ErrorKind::NotFound) return htmlResponse(404, noticePage("找不到试卷", {}));
  if (!read.ok()) return unreachable(read);
  if (target.kind == PaperTarget::Kind::Text) {
    http::Response response;
    response.set("Content-Type", "text/plain; charset=utf-8");
    response.set("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
    response.body = std::move(content);
    return response;
  }
  PaperPage page;
  std::size_t badLine = 0;
  const Notes unreadable{{std::string(texts::UNREADABLE_PAPER_BEFORE) + "格式不对" + "）：" + fileName}, {}};
  if (readPaperPage(fileName, content, &page, &badLine) != PaperProblem::None) {
    return htmlResponse(500, noticePage("试卷无法显示", unreadable));
  }
  Notes notes;
  const std::optional<int> asked = wholeNumber(fieldsOf(request.query)["asked"]);
  if (target.kind == PaperTarget::Kind::Page && asked && static_cast<std::size_t>(*asked) > page.questions.size()) {
    notes.messages.push_back(std::string(texts::SHORT_PAPER_BEFORE_COUNT) + std::to_string(page.questions.size()) +
                             std::string(texts::SHORT_PAPER_AFTER_COUNT));
  }
  const std::string bar = screenBar(target.name, target.kind == PaperTarget::Kind::Key, notes);
  if (target.kind == PaperTarget::Kind::Page) return htmlResponse(200, paperPageHtml(page, bar));
  std::size_t badIndex = 0;
  const std::optional<std::vector<std::string>> answers = answerTexts(page.questions, KeyAngles::Radians, &badIndex);
  if (!answers) return htmlResponse(500, noticePage("试卷无法显示", unreadable));
  return htmlResponse(200, answerKeyHtml(page, *answers, KeyAngles::Radians, bar));
}

http::Response WebApp::State::changePassword(const Session& session, const http::Request& request,
                                             const std::map<std::string, std::string>& fields) {
  const auto field = [&fields](const char* name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  const auto again = [&](int status, std::string message) {
    return htmlResponse(status, passwordPage(session.user, session.csrf, messages({std::move(message)})));
  };
  // A stolen session must not become a way to guess the password.
  if (const std::int64_t wait = throttle->waitMilliseconds(session.user, request.clientAddress); wait > 0) {
    const std::int64_t seconds = (wait + 999) / 1000;
    http::Response response = again(
        429, std::string(texts::LOGIN_WAIT_BEFORE) + std::to_string(seconds) + std::string(texts::LOGIN_WAIT_AFTER));
    response.set("Retry-After", std::to_string(seconds));
    return response;
  }
  platform::Status tableRead;
  const std::shared_ptr<const Table> accounts = currentTable(&tableRead);
  if (!tableRead.ok()) return unreachable(tableRead);
  if (findAccount(accounts->accounts, accounts->unknownUserHash, session.user, field("old")) == nullptr) {
    throttle->failed(session.user, request.clientAddress);
    return again(403, std::string(OLD_PASSWORD_WRONG));
  }
  const std::string password = field("new");
  if (password != field("repeat")) return again(400, std::string(PASSWORDS_DIFFER));
  if (const std::optional<std::string> problem = passwordProblem(password)) return again(400, *problem + "，没有改动");
  std::ostringstream said;
  if (setNewPassword(fs, clock, settings.accountTablePath, session.user, password, said) != EXIT_DONE) {
    return htmlResponse(503, passwordPage(session.user, session.csrf, messages(linesOf(said.str()))));
  }
  // Every other browser of the teacher, on every server of the folder, must
  // log in again with the new password; this one gets a new session below.
  if (const platform::Status ended = sessions.removeAllOf(session.user); !ended.ok()) return unreachable(ended);
  return newSession(request, session.user, false, "/?changed=1");
}

http::Response WebApp::State::health() {
  platform::EntryInfo info;
  const platform::Status status = fs.inspectEntry(settings.accountTablePath, &info);
  http::Response response;
  response.set("Content-Type", "text/plain; charset=utf-8");
  if (status.ok() && info.type != platform::EntryType::Missing && fs.directoryExists(".")) {
    response.body = "ok\n";
  } else {
    response.status = 503;
    response.body = "data folder unavailable\n";
  }
  return response;
}

WebApp::WebApp(platform::FileSystem& fs, WebSettings settings, platform::MonotonicClock& clock)
    : state_(std::make_unique<State>(fs, std::move(settings), clock)) {}

WebApp::~WebApp() = default;

std::vector<std::string> WebApp::open() { return state_->open(); }

http::Response WebApp::handle(const http::Request& request) { return state_->handle(request); }

}  // namespace qinghe::web
