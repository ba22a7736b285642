#include "web/web_app.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "accounts/account_texts.h"
#include "accounts/accounts_tool.h"
#include "accounts/login_check.h"
#include "accounts/login_failures.h"
#include "content/paper_record.h"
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
#include "web/desk_choices.h"
#include "web/desk_form.h"
#include "web/login_throttle.h"
#include "web/pages.h"
#include "web/session_store.h"

namespace qinghe::web {

namespace {

constexpr const char* SESSION_COOKIE = "qinghe_session";
constexpr const char* LOGIN_COOKIE = "qinghe_login";
constexpr std::size_t PAPERS_PER_PAGE = 50;
// Expired sessions removed at each login, at most.
constexpr int SWEPT_AT_LOGIN = 20;

constexpr std::string_view INVALID_REQUEST = "请求无效，请刷新页面后重试";
constexpr std::string_view MUST_CHANGE_PASSWORD = "请先设置新密码（不能再使用公开的默认密码）";
constexpr std::string_view OLD_PASSWORD_WRONG = "原密码不正确，没有改动";
constexpr std::string_view PASSWORDS_DIFFER = "两次输入的密码不一致，没有改动";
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

// What a request's path names below /papers/: a paper's page, key or file,
// or the pages or the key of the set whose first version the paper is.
struct PaperTarget {
  std::string name;
  enum class Kind { Page, Key, Text, SetPages, SetKey } kind = Kind::Page;
};

std::optional<PaperTarget> paperTarget(std::string_view rest) {
  PaperTarget target;
  if (rest.ends_with("/set/key")) {
    target.kind = PaperTarget::Kind::SetKey;
    rest.remove_suffix(8);
  } else if (rest.ends_with("/set")) {
    target.kind = PaperTarget::Kind::SetPages;
    rest.remove_suffix(4);
  } else if (rest.ends_with("/key")) {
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

// The notes of a page for a paper file whose bytes are no paper.
Notes unreadableNotes(const std::string& fileName) {
  return Notes{{std::string(texts::UNREADABLE_PAPER_BEFORE) + "格式不对" + "）：" + fileName}, {}};
}

// The layout of the pages of a paper of `level` that a request's query asks
// for: room to work with "room=1", at 小学 only (the others always have room).
PageLayout layoutAsked(const std::map<std::string, std::string>& query, std::string_view level) {
  const auto room = query.find("room");
  return level == LEVEL_PRIMARY && room != query.end() && room->second == "1" ? PageLayout::RoomToWork
                                                                              : PageLayout::Compact;
}

// The link of a served page to its other layout: a 小学 paper's page only.
LayoutLink layoutLinkOf(std::string_view level, bool key, PageLayout layout) {
  if (key || level != LEVEL_PRIMARY) return LayoutLink::None;
  return layout == PageLayout::RoomToWork ? LayoutLink::ToCompact : LayoutLink::ToRoomToWork;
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
  // The desk page; its form holds `form` when given (a form refused), else
  // the teacher's remembered choices.
  http::Response desk(const Session& session, int status, Notes notes, const DeskForm* form = nullptr);
  // Remembers `choices` as the teacher's last; a failure is only told.
  void remember(const std::string& teacher, const DeskChoices& choices);
  // Reads a paper of a teacher's folder into *page, with its record.
  enum class Load {
    Done,
    Missing,
    NotAPaper,  ///< the bytes are no paper
    Failed,     ///< the paper or its record cannot be read; *status says why
  };
  Load loadPaper(const std::string& teacher, const std::string& name, PaperPage* page, platform::Status* status);
  http::Response paperSet(const Session& session, const PaperTarget& target, const http::Request& request);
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

  // The teachers whose folders had their abandoned files of choices removed.
  std::mutex choicesMutex;
  std::set<std::string> choicesCleaned;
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

http::Response WebApp::State::desk(const Session& session, int status, Notes notes, const DeskForm* form) {
  const std::string level = levelOf(session.user);
  if (form != nullptr) return htmlResponse(status, deskPage(session.user, level, *form, session.csrf, notes));
  // A fresh form starts from the choices of the teacher's last paper, made on
  // this server or another one of the folder.
  DeskChoices choices;
  if (const platform::Status read = readDeskChoices(fs, session.user, &choices); !read.ok()) {
    notes.reasons.push_back("上次的选择无法读取（" + fileFailureReason(read, FileAction::Read) + "）：" +
                            read.toString());
  }
  return htmlResponse(status, deskPage(session.user, level, deskFormOf(choices, level), session.csrf, notes));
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
  const DeskForm form = deskFormOf(fields);
  DeskRequest asked;
  if (const std::optional<std::string> refusal = readDeskForm(form, levelOf(session.user), &asked)) {
    return desk(session, 400, messages({*refusal}), &form);
  }

  IssueResult issued;
  {
    std::lock_guard<std::mutex> lock(deskMutex);
    if (paperDesk.historyOf(session.user) == nullptr) {
      for (const std::vector<UnreadablePaper>& unreadable : paperDesk.open({session.user})) {
        for (const UnreadablePaper& paper : unreadable) tell(unreadablePaperLine(paper));
      }
    }
    std::unique_ptr<MathQuestionGenerator>& generator = generators[asked.level];
    if (!generator) generator = createGenerator(asked.level);
    // The waits and broken locks are told as they happen: whoever watches the
    // server learns why a save takes long.
    issued =
        paperDesk.issue(PaperRequest{session.user, asked.level, asked.count, generator.get(), asked.choices.versions,
                                     asked.choices.options},
                        [this](DeskEvent event, const std::string& teacher) { tell(deskEventLine(event, teacher)); });
    for (const UnreadablePaper& paper : issued.unreadable) tell(unreadablePaperLine(paper));
  }
  // Of a set, the first version that failed says why; else the first.
  const IssuedPaper* shown = &issued.papers.front();
  for (const IssuedPaper& paper : issued.papers) {
    if (!paper.status.ok()) {
      shown = &paper;
      break;
    }
  }
  const IssuedPaper& first = *shown;
  Notes notes;
  for (const UnreadablePaper& paper : issued.unreadable) notes.reasons.push_back(unreadablePaperLine(paper));
  if (!first.status.ok() && first.failedAt != IssueStep::Write) {
    const std::string words = first.failedAt == IssueStep::Lock ? folderLockFailureReason(first.status)
                                                                : fileFailureReason(first.status, FileAction::Read);
    notes.messages.push_back(std::string(texts::SAVE_FAILURE));
    notes.reasons.insert(notes.reasons.begin(), std::string(texts::SAVE_FAILURE_REASON_BEFORE) + words +
                                                    std::string(texts::SAVE_FAILURE_REASON_AFTER) +
                                                    first.status.toString());
    return desk(session, 503, notes, &form);
  }
  if (first.questions.empty()) {
    notes.messages.push_back(std::string(texts::SHORT_PAPER_BEFORE_COUNT) + "0" +
                             std::string(texts::SHORT_PAPER_AFTER_COUNT));
    return desk(session, 200, notes, &form);
  }
  if (!first.status.ok()) {
    if (static_cast<int>(first.questions.size()) < asked.count) {
      notes.messages.push_back(std::string(texts::SHORT_PAPER_BEFORE_COUNT) + std::to_string(first.questions.size()) +
                               std::string(texts::SHORT_PAPER_AFTER_COUNT));
    }
    notes.messages.push_back(std::string(texts::SAVE_FAILURE));
    notes.reasons.insert(notes.reasons.begin(), std::string(texts::SAVE_FAILURE_REASON_BEFORE) +
                                                    fileFailureReason(first.status, FileAction::Write) +
                                                    std::string(texts::SAVE_FAILURE_REASON_AFTER) +
                                                    first.status.toString());
    return desk(session, 503, notes, &form);
  }
  remember(session.user, asked.choices);
  std::string name = platform::baseNameOf(issued.papers.front().savedPath);
  name.resize(name.size() - PAPER_FILE_SUFFIX.size());
  std::string location = issued.papers.size() > 1 ? setPath(name) : "/papers/" + name;
  std::size_t shortest = issued.papers.front().questions.size();
  for (const IssuedPaper& paper : issued.papers) shortest = std::min(shortest, paper.questions.size());
  // The layout is the page's choice, not the paper's: the page asked for it
  // now, and the list's links give the compact one.
  std::vector<std::string> query;
  if (static_cast<int>(shortest) < asked.count) query.push_back("asked=" + std::to_string(asked.count));
  if (asked.choices.roomToWork && asked.level == LEVEL_PRIMARY) query.push_back("room=1");
  for (std::size_t i = 0; i < query.size(); ++i) location += (i == 0 ? "?" : "&") + query[i];
  return redirect(location);
}

void WebApp::State::remember(const std::string& teacher, const DeskChoices& choices) {
  // Written only when they changed: a teacher who keeps the same choices
  // costs no write of the disk per paper.
  DeskChoices before;
  if (readDeskChoices(fs, teacher, &before).ok() && before == choices) return;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(choicesMutex);
    first = choicesCleaned.insert(teacher).second;
  }
  if (first) removeAbandonedDeskChoicesFiles(fs, teacher);
  // The paper is saved: choices that cannot be kept cost the teacher only
  // ticking them again, and the person who runs the server learns why.
  if (const platform::Status written = writeDeskChoices(fs, teacher, choices); !written.ok()) {
    std::lock_guard<std::mutex> lock(deskMutex);
    tell("无法记住" + teacher + "这次的选择（" + fileFailureReason(written, FileAction::Write) +
         "），下次出题时请重新选择：" + written.toString());
  }
}

WebApp::State::Load WebApp::State::loadPaper(const std::string& teacher, const std::string& name, PaperPage* page,
                                             platform::Status* status) {
  // The path is the teacher's own folder and a name of the paper pattern: no
  // other text of the request reaches the file system.
  const std::string fileName = name + std::string(PAPER_FILE_SUFFIX);
  std::string content;
  *status = fs.readRegularFile(teacher + "/" + fileName, MAX_PAPER_BYTES, &content);
  if (status->kind() == platform::ErrorKind::NotFound) return Load::Missing;
  if (!status->ok()) return Load::Failed;
  std::size_t badLine = 0;
  if (readPaperPage(fileName, content, page, &badLine) != PaperProblem::None) return Load::NotAPaper;
  *status = readPaperRecord(fs, teacher, page->questions, &page->record);
  return status->ok() ? Load::Done : Load::Failed;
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
  std::vector<ListedPaper> shown;
  for (std::size_t i = start; i < end; ++i) {
    ListedPaper listed;
    listed.name = names[i];
    // A paper that cannot be read is listed without its marks: its own page
    // says why.
    PaperPage paper;
    platform::Status status;
    if (loadPaper(session.user, names[i], &paper, &status) == Load::Done && paper.record) {
      listed.version = paper.record->version;
      listed.versions = paper.record->versions;
      listed.options = describeContentOptions(paper.record->options);
    }
    shown.push_back(std::move(listed));
  }
  return htmlResponse(200, papersPage(session.user, shown, static_cast<int>(pageNumber), end < names.size()));
}

http::Response WebApp::State::paper(const Session& session, const PaperTarget& target, const http::Request& request) {
  if (target.kind == PaperTarget::Kind::SetPages || target.kind == PaperTarget::Kind::SetKey) {
    return paperSet(session, target, request);
  }
  const std::string fileName = target.name + std::string(PAPER_FILE_SUFFIX);
  if (target.kind == PaperTarget::Kind::Text) {
    // The file as it is, a paper or not.
    std::string content;
    const platform::Status read = fs.readRegularFile(session.user + "/" + fileName, MAX_PAPER_BYTES, &content);
    if (read.kind() == platform::ErrorKind::NotFound) return htmlResponse(404, noticePage("找不到试卷", {}));
    if (!read.ok()) return unreachable(read);
    http::Response response;
    response.set("Content-Type", "text/plain; charset=utf-8");
    response.set("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
    response.body = std::move(content);
    return response;
  }
  PaperPage paper;
  platform::Status status;
  const Load loaded = loadPaper(session.user, target.name, &paper, &status);
  if (loaded == Load::Missing) return htmlResponse(404, noticePage("找不到试卷", {}));
  if (loaded == Load::Failed) return unreachable(status);
  if (loaded == Load::NotAPaper) return htmlResponse(500, noticePage("试卷无法显示", unreadableNotes(fileName)));
  Notes notes;
  std::map<std::string, std::string> query = fieldsOf(request.query);
  const std::optional<int> asked = wholeNumber(query["asked"]);
  const bool key = target.kind == PaperTarget::Kind::Key;
  if (!key && asked && static_cast<std::size_t>(*asked) > paper.questions.size()) {
    notes.messages.push_back(std::string(texts::SHORT_PAPER_BEFORE_COUNT) + std::to_string(paper.questions.size()) +
                             std::string(texts::SHORT_PAPER_AFTER_COUNT));
  }
  const PageLayout layout = layoutAsked(query, paper.level);
  const std::string bar = screenBar(target.name, key, notes, layoutLinkOf(paper.level, key, layout));
  if (!key) return htmlResponse(200, paperPageHtml(paper, bar, layout));
  // The key takes the angles the paper was made in: radians without a record.
  const KeyAngles angles = anglesOf(paper);
  std::size_t badIndex = 0;
  const std::optional<std::vector<std::string>> answers = answerTexts(paper.questions, angles, &badIndex);
  if (!answers) return htmlResponse(500, noticePage("试卷无法显示", unreadableNotes(fileName)));
  return htmlResponse(200, answerKeyHtml(paper, *answers, angles, bar));
}

// The versions of a set are saved one after another in one transaction of the
// desk, so they follow their first version in the order of the papers' times;
// each is known by its record, which names the first version's key and its own
// letter. Only names from the listing of the teacher's own folder that are
// papers' names are read.
http::Response WebApp::State::paperSet(const Session& session, const PaperTarget& target,
                                       const http::Request& request) {
  const bool key = target.kind == PaperTarget::Kind::SetKey;
  PaperPage first;
  platform::Status status;
  const Load loaded = loadPaper(session.user, target.name, &first, &status);
  if (loaded == Load::Failed) return unreachable(status);
  const std::string firstKey = loaded == Load::Done ? paperRecordKey(first.questions) : std::string();
  if (loaded != Load::Done || !first.record || first.record->version != 'A' || first.record->versions < 2 ||
      (!first.record->set.empty() && first.record->set != firstKey)) {
    return htmlResponse(404, noticePage("找不到这套试卷", {}));
  }
  const int versions = first.record->versions;
  const std::optional<PaperTime> firstTime = paperTimeOfFileName(target.name + std::string(PAPER_FILE_SUFFIX));
  std::vector<std::string> names;
  if (const platform::Status listed = fs.getFilesInDirectory(session.user, &names); !listed.ok()) {
    return unreachable(listed);
  }
  std::vector<std::pair<PaperTime, std::string>> later;
  for (std::string& name : names) {
    const std::optional<PaperTime> time = paperTimeOfFileName(name);
    if (!time || *time <= *firstTime) continue;
    name.resize(name.size() - PAPER_FILE_SUFFIX.size());
    later.emplace_back(*time, std::move(name));
  }
  std::sort(later.begin(), later.end());
  std::vector<std::string> members{target.name};
  std::vector<PaperPage> papers;
  papers.push_back(std::move(first));
  for (const auto& [time, name] : later) {
    if (static_cast<int>(members.size()) == versions) break;
    PaperPage paper;
    const Load read = loadPaper(session.user, name, &paper, &status);
    if (read == Load::Failed) return unreachable(status);
    if (read != Load::Done || !paper.record || paper.record->set != firstKey) continue;
    if (paper.record->version != static_cast<char>('A' + members.size())) continue;
    members.push_back(name);
    papers.push_back(std::move(paper));
  }
  Notes notes;
  if (static_cast<int>(members.size()) < versions) {
    notes.messages.push_back("这套试卷共" + std::to_string(versions) + "份，只找到" + std::to_string(members.size()) +
                             "份");
  }
  std::map<std::string, std::string> query = fieldsOf(request.query);
  const std::optional<int> asked = wholeNumber(query["asked"]);
  if (!key && asked) {
    for (std::size_t i = 0; i < papers.size(); ++i) {
      const std::size_t size = papers[i].questions.size();
      if (static_cast<std::size_t>(*asked) > size) {
        notes.messages.push_back(std::string(1, static_cast<char>('A' + i)) + "卷：" +
                                 std::string(texts::SHORT_PAPER_BEFORE_COUNT) + std::to_string(size) +
                                 std::string(texts::SHORT_PAPER_AFTER_COUNT));
      }
    }
  }
  // The versions of a set share their level: the first one's decides the layout.
  const std::string_view level = papers.front().level;
  const PageLayout layout = layoutAsked(query, level);
  const std::string bar = setScreenBar(members, key, notes, layoutLinkOf(level, key, layout));
  if (!key) return htmlResponse(200, versionsPageHtml(papers, bar, layout));
  std::vector<std::vector<std::string>> answers;
  for (std::size_t i = 0; i < papers.size(); ++i) {
    std::size_t badIndex = 0;
    std::optional<std::vector<std::string>> texts = answerTexts(papers[i].questions, anglesOf(papers[i]), &badIndex);
    if (!texts) return htmlResponse(500, noticePage("试卷无法显示", unreadableNotes(papers[i].fileName)));
    answers.push_back(std::move(*texts));
  }
  return htmlResponse(200, versionsKeyHtml(papers, answers, bar));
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
