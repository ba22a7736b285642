/*
 * Runs the real server on a loopback port and talks to it over sockets, to check framing, limits,
 * shutdown, logging, start failures and TLS. Each server test starts a server on its own thread
 * with a small handler, sends raw bytes through a blocking client and looks at the parsed answer
 * or at the connection closing. Handlers run while the test thread goes on, so what both touch is
 * atomic, locked or passed through promises. The last tests call the log line and date formatting
 * directly, with fixed times.
 */
#include "http/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#if QINGHE_WEB_TLS
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#endif

#include "http/form.h"
#include "http/probe.h"
#include "support/temp_dir.h"

namespace qinghe::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

using Answer = bhttp::response<bhttp::string_body>;

/// A client connection to the server under test, each call with a deadline,
/// so that a server that fails to answer fails the test instead of hanging it.
class Client {
 public:
  // Connects before it returns. A failure is reported with EXPECT because ASSERT returns from its
  // function and cannot be used in a constructor.
  explicit Client(std::uint16_t port) : socket_(io_) {
    bool connected = false;
    // The handler writes to a local by reference. That holds because runFor() comes back only
    // after the handler has run, and the other calls of this class rely on the same rule.
    socket_.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                          [&](beast::error_code error) { connected = !error; });
    runFor(5000ms);
    EXPECT_TRUE(connected);
  }

  /// Sends `bytes` as they are.
  void send(const std::string& bytes) {
    // The write's result is ignored on purpose: a server that refuses a request may close before
    // it has taken all the bytes. The read that follows decides the test.
    asio::async_write(socket_, asio::buffer(bytes), [](beast::error_code, std::size_t) {});
    runFor(5000ms);
  }

  /// The next answer (to a HEAD request: its headers only), or nothing when
  /// the connection ended (or stayed silent for `patience`) first.
  std::optional<Answer> read(bool head = false, std::chrono::milliseconds patience = 5000ms) {
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(1 << 20);
    // The answer to a HEAD request states a Content-Length but has no body. Without the skip the
    // parser would wait for bytes that never come.
    parser.skip(head);
    std::optional<Answer> answer;
    // One read may bring in more than one answer. What lies past the first stays in buffer_ for
    // the next call, which the tests with pipelined requests need.
    bhttp::async_read(socket_, buffer_, parser, [&](beast::error_code error, std::size_t) {
      if (!error) answer = parser.release();
    });
    runFor(patience);
    return answer;
  }

  /// True when the server closes the connection within `patience` without
  /// another byte; the connection stays usable when it does not.
  bool closedWithin(std::chrono::milliseconds patience) {
    // Bytes already buffered are bytes the server sent beyond the last answer. A read from the
    // socket would not show them.
    if (buffer_.size() > 0) return false;
    bool closed = false;
    char byte = 0;
    socket_.async_read_some(asio::buffer(&byte, 1), [&](beast::error_code error, std::size_t) {
      // A reset counts as a close too, since TCP may send one when a socket is closed with input
      // still unread. When the patience runs out the read ends as cancelled, which is neither, and
      // the result stays false.
      closed = error == asio::error::eof || error == asio::error::connection_reset;
    });
    runFor(patience);
    return closed;
  }

 private:
  // Runs the operation started, cancelling it when it takes longer than
  // `patience`.
  void runFor(std::chrono::milliseconds patience) {
    // An io_context that ran out of work is stopped, and run_for() would return at once without
    // this.
    io_.restart();
    io_.run_for(patience);
    // Not stopped means that the time ran out with the operation still pending. After the cancel,
    // run() lets its handler finish with an error; otherwise it would run in a later call and
    // write to locals that are gone.
    if (!io_.stopped()) {
      beast::error_code ignored;
      socket_.cancel(ignored);
      io_.restart();
      io_.run();
    }
  }

  asio::io_context io_;
  tcp::socket socket_;
  beast::flat_buffer buffer_;
};

// `extra` is whole header lines, each with its own CRLF. The last CRLF added here is the blank
// line that ends the headers.
std::string get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

/// A server on 127.0.0.1, a free port, with the test's handler, serving on a
/// thread of its own until the test ends (or stops it).
class RunningServer {
 public:
  // `limits` replaces whatever limits `options` carries. The log sink takes the lock because the
  // server calls it while the test thread may be reading the lines.
  explicit RunningServer(Handler handler, ServerLimits limits = {}, ServerOptions options = {})
      : server_(withLimits(std::move(options), limits), std::move(handler), [this](const std::string& line) {
          const std::lock_guard<std::mutex> hold(linesMutex_);
          lines_.push_back(line);
        }) {
    StartFailure failure;
    started_ = server_.start(&failure);
    EXPECT_TRUE(started_) << failure.words;
    // run() blocks until the server stops, hence the thread. After a failed start there is none,
    // and stopAndWait() has nothing to join.
    if (started_) serving_ = std::thread([this] { server_.run(); });
  }

  ~RunningServer() { stopAndWait(); }

  std::uint16_t port() const { return server_.port(); }
  Server& server() { return server_; }

  // May be called twice, by a test and then by the destructor: the second time the thread is no
  // longer joinable.
  void stopAndWait() {
    server_.stop();
    if (serving_.joinable()) serving_.join();
  }

  std::vector<std::string> logLines() {
    const std::lock_guard<std::mutex> hold(linesMutex_);
    return lines_;
  }

 private:
  // Port 0 lets the system choose a free port, which port() then reports. Address, port, limits
  // and thread counts are overwritten; other options, such as the TLS files, pass through.
  static ServerOptions withLimits(ServerOptions options, ServerLimits limits) {
    options.address = "127.0.0.1";
    options.port = 0;
    options.limits = limits;
    options.ioThreads = 2;
    options.workerThreads = 2;
    return options;
  }

  // The order of the members matters: the lock and the lines are built before the server whose
  // sink uses them, and destroyed after it.
  std::mutex linesMutex_;
  std::vector<std::string> lines_;
  Server server_;
  bool started_ = false;
  std::thread serving_;
};

Response textAnswer(std::string body) {
  Response response;
  response.set("Content-Type", "text/plain; charset=utf-8");
  response.body = std::move(body);
  return response;
}

// What the handler saw of the request, as text.
Response echo(const Request& request) {
  Response response =
      textAnswer(request.method + " " + request.path + " ?" + request.query + " " + request.clientAddress + " " +
                 std::string(request.header("x-test")) + " " + request.body + (request.secure ? " secure" : ""));
  // The server's framing and its silence about itself win over the handler's.
  response.set("Server", "handler");
  // A wrong length on purpose: if it reached the client, the body would be cut to one byte.
  response.set("Content-Length", "1");
  response.set("X-Handler", "yes");
  return response;
}

TEST(ServerTest, HandsTheRequestOverAndFramesTheAnswer) {
  RunningServer running(echo);
  Client client(running.port());
  client.send("POST /a%20b?x=1&y=2 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Test: seen\r\nContent-Length: 4\r\n\r\nbody");
  const std::optional<Answer> answer = client.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), 200u);
  // The path arrives still escaped, and the query without its question mark, which echo() adds
  // itself.
  EXPECT_EQ(answer->body(), "POST /a%20b ?x=1&y=2 127.0.0.1 seen body");
  EXPECT_EQ((*answer)["X-Qinghe"], "web");
  EXPECT_EQ((*answer)["X-Handler"], "yes");
  EXPECT_EQ(answer->count(bhttp::field::server), 0u);
  EXPECT_EQ((*answer)[bhttp::field::content_length], std::to_string(answer->body().size()));
  EXPECT_FALSE((*answer)[bhttp::field::date].empty());
}

TEST(ServerTest, HeadGetsTheHeadersWithoutTheBody) {
  RunningServer running([](const Request&) { return textAnswer("twelve bytes"); });
  Client client(running.port());
  // Both requests go out in one write. Had the first answer carried a body, its bytes would stand
  // where the next status line belongs, and the second read would fail.
  client.send("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + get("/"));
  const std::optional<Answer> head = client.read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ((*head)[bhttp::field::content_length], "12");
  // The next answer follows at once: no body came between the two.
  const std::optional<Answer> next = client.read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body(), "twelve bytes");
}

TEST(ServerTest, KeepsConnectionsAliveWithinTheLimit) {
  std::atomic<int> handled{0};
  ServerLimits limits;
  limits.requestsPerConnection = 3;
  // The counter is declared before the server, so it outlives the thread that uses it through this
  // reference.
  RunningServer running([&](const Request&) { return textAnswer(std::to_string(++handled)); }, limits);
  {
    // Two requests sent at once are answered in order, the connection kept.
    Client client(running.port());
    client.send(get("/") + get("/"));
    for (const char* expected : {"1", "2"}) {
      const std::optional<Answer> answer = client.read();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->body(), expected);
      EXPECT_TRUE(answer->keep_alive());
    }
    // The third is the last the limit allows.
    client.send(get("/"));
    const std::optional<Answer> last = client.read();
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->keep_alive());
    EXPECT_TRUE(client.closedWithin(2000ms));
  }
  // A new connection starts a count of its own: this is its first request of three, so the close
  // comes from the client's header and not from the limit.
  Client closing(running.port());
  closing.send(get("/", "Connection: close\r\n"));
  const std::optional<Answer> answer = closing.read();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->keep_alive());
  EXPECT_TRUE(closing.closedWithin(2000ms));
}

TEST(ServerTest, FormFieldsOfARealPost) {
  RunningServer running([](const Request& request) {
    const auto fields = formFields(request.body);
    if (!fields) return textAnswer("refused");
    std::string text;
    for (const auto& [name, value] : *fields) text += name + "=" + value + ";";
    return textAnswer(text);
  });
  Client client(running.port());
  // The length sent counts the escaped bytes. %26 is decoded after the split, so the & belongs to
  // the password, and the empty csrf field is kept.
  const std::string body = "username=%E5%BC%A0%E4%B8%891&password=a+b%26c&csrf=";
  client.send(
      "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  const std::optional<Answer> answer = client.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body(), "username=张三1;password=a b&c;csrf=;");
}

struct RefusedCase {
  const char* name;
  std::string request;
  unsigned status;
};

class RefusedRequestTest : public ::testing::TestWithParam<RefusedCase> {};

// Too large or broken: answered by the server itself, the handler never
// called, the connection closed.
TEST_P(RefusedRequestTest, AnsweredAndClosed) {
  std::atomic<int> handled{0};
  ServerLimits limits;
  // Low limits, so that the cases pass them with little data: 2000 bytes of header against 1024,
  // and 4096 or 5000 bytes of body against 2048.
  limits.headerBytes = 1024;
  limits.bodyBytes = 2048;
  RunningServer running(
      [&](const Request&) {
        ++handled;
        return textAnswer("handled");
      },
      limits);
  Client client(running.port());
  client.send(GetParam().request);
  const std::optional<Answer> answer = client.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->result_int(), GetParam().status);
  EXPECT_EQ((*answer)["X-Qinghe"], "web");
  EXPECT_FALSE(answer->keep_alive());
  EXPECT_TRUE(client.closedWithin(3000ms));
  // Checked after the close, when no part of the request can still be on its way to the handler.
  EXPECT_EQ(handled, 0);
}

// A long request line counts against the header limit and gets 431 as well. In the chunked case
// 1000 is hexadecimal, 4096 bytes; no length is announced ahead, so the server can notice the
// excess only while it reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRequestTest,
    ::testing::Values(
        RefusedCase{"HugeHeader", get("/", "X-Big: " + std::string(2000, 'a') + "\r\n"), 431},
        RefusedCase{"HugeRequestLine", get("/" + std::string(2000, 'a')), 431},
        RefusedCase{"HugeBody",
                    "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b'), 413},
        RefusedCase{"HugeChunkedBody",
                    "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" +
                        std::string(4096, 'b') + "\r\n0\r\n\r\n",
                    413},
        RefusedCase{"NotHttp", "HELLO\r\n\r\n", 400},
        RefusedCase{"BadHeaderLine", "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });

TEST(ServerTest, SlowClientsAreClosed) {
  ServerLimits limits;
  limits.requestTime = 400ms;
  limits.idleTime = 300ms;
  RunningServer running([](const Request&) { return textAnswer("late"); }, limits);
  // A connection that never sends is closed after the idle time.
  Client silent(running.port());
  EXPECT_TRUE(silent.closedWithin(3000ms));
  // A request trickled a byte at a time is closed once its time has passed,
  // however busy the client keeps the connection.
  Client trickle(running.port());
  const std::string request = get("/", "X-Padding: " + std::string(40, 'p') + "\r\n");
  bool closed = false;
  // The last byte is never sent, so the request stays incomplete. It has 88 bytes; 87 of them at
  // up to 50 ms each would take over four seconds, ten times the request time, while each gap
  // stays below the idle time.
  for (std::size_t i = 0; i < request.size() - 1 && !closed; ++i) {
    trickle.send(request.substr(i, 1));
    closed = trickle.closedWithin(50ms);
  }
  EXPECT_TRUE(closed || trickle.closedWithin(2000ms));
}

TEST(ServerTest, ConnectionsPastTheLimitGet503) {
  ServerLimits limits;
  limits.connections = 2;
  RunningServer running([](const Request&) { return textAnswer("ok"); }, limits);
  Client first(running.port());
  Client second(running.port());
  // Answered requests show that both are being served before the third comes.
  for (Client* client : {&first, &second}) {
    client->send(get("/"));
    ASSERT_TRUE(client->read());
  }
  // This client sends nothing: the refusal comes on connecting, without a request.
  Client third(running.port());
  const std::optional<Answer> refused = third.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->result_int(), 503u);
  EXPECT_EQ((*refused)["X-Qinghe"], "web");
  // The two that hold the places are served still.
  first.send(get("/"));
  const std::optional<Answer> again = first.read();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body(), "ok");
}

TEST(ServerTest, StopFinishesTheRequestUnderWay) {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler reports that it has begun and then blocks until the test lets it go. A promise can
  // be set only once, so a test may ask for /slow only once.
  RunningServer running([&](const Request& request) {
    if (request.path == "/slow") {
      started.set_value();
      released.wait();
    }
    return textAnswer("done " + request.path);
  });
  Client waiting(running.port());
  Client slow(running.port());
  slow.send(get("/slow"));
  started.get_future().wait();
  // Only stop(), not stopAndWait(): joining here would wait for a handler that waits for this very
  // thread.
  running.server().stop();
  // The connection that waited for a request is closed at once; the request
  // under way is answered, and its connection closed after it.
  EXPECT_TRUE(waiting.closedWithin(3000ms));
  // This must be reached on every path. The check above is an EXPECT for that reason: returning
  // early would leave the handler blocked and the server's destructor waiting for it.
  release.set_value();
  const std::optional<Answer> answer = slow.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body(), "done /slow");
  EXPECT_FALSE(answer->keep_alive());
  running.stopAndWait();
}

TEST(ServerTest, OneLogLinePerRequestWithoutSecrets) {
  RunningServer running([](const Request&) {
    Response response = textAnswer("ok");
    response.status = 303;
    return response;
  });
  Client client(running.port());
  // One secret each in the query, the cookie and the body, the places a log line could leak from.
  client.send(
      "POST /login?token=SECRET1 HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: qinghe_session=SECRET2\r\n"
      "Content-Length: 16\r\n\r\npassword=SECRET3");
  ASSERT_TRUE(client.read());
  // Over the default header limit, so the server refuses it itself and the handler never sees it.
  client.send(get("/x", "X-Big: " + std::string(20 * 1024, 'a') + "\r\n"));
  ASSERT_TRUE(client.read());
  // Stopping first makes sure that both lines are written before they are counted.
  running.stopAndWait();
  const std::vector<std::string> lines = running.logLines();
  ASSERT_EQ(lines.size(), 2u);
  // The path is logged without its query, and the status is the handler's 303.
  const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d 127\.0\.0\.1 POST /login 303 \d+\.\dms)");
  EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
  // A request refused before its headers were whole has no method or path yet.
  EXPECT_NE(lines[1].find(" 127.0.0.1 - - 431 "), std::string::npos) << lines[1];
  for (const std::string& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST(ServerTest, StartSaysWhyItCannotListen) {
  RunningServer running([](const Request&) { return textAnswer("first"); });
  ServerOptions taken;
  taken.address = "127.0.0.1";
  taken.port = running.port();
  Server second(taken, [](const Request&) { return textAnswer("second"); });
  StartFailure failure;
  ASSERT_FALSE(second.start(&failure));
  EXPECT_EQ(failure.kind, StartFailure::Kind::AddressInUse);
  // The words must name address and port, so that a reader knows which one is taken.
  EXPECT_NE(failure.words.find("127.0.0.1:" + std::to_string(running.port())), std::string::npos) << failure.words;

  ServerOptions nowhere;
  nowhere.address = "no.such.address";
  Server third(nowhere, [](const Request&) { return textAnswer("third"); });
  ASSERT_FALSE(third.start(&failure));
  EXPECT_EQ(failure.kind, StartFailure::Kind::Other);
}

TEST(ProbeTest, KnowsTheServerByItsHeader) {
  RunningServer running([](const Request&) { return textAnswer("ok"); });
  EXPECT_TRUE(answersAsQingheWeb("127.0.0.1", running.port(), 2000ms));
  // A listener that never answers, and a port nothing listens on.
  asio::io_context io;
  // It listens but never accepts. The system still completes the connection from the backlog, so
  // the probe connects and only its deadline ends it.
  tcp::acceptor silent(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  EXPECT_FALSE(answersAsQingheWeb("127.0.0.1", silent.local_endpoint().port(), 300ms));
  // Read before the close, since a closed acceptor has no local endpoint.
  const std::uint16_t closedPort = silent.local_endpoint().port();
  silent.close();
  EXPECT_FALSE(answersAsQingheWeb("127.0.0.1", closedPort, 300ms));
}

#if QINGHE_WEB_TLS
bool haveOpenssl() { return std::system("openssl version >/dev/null 2>&1") == 0; }

TEST(TlsServerTest, ServesHttpsWithItsCertificate) {
  if (!haveOpenssl()) GTEST_SKIP() << "no openssl command";
  testing::TempDir dir;
  const std::string cert = dir.at("cert.pem");
  const std::string key = dir.at("key.pem");
  // The key is written without a passphrase, so nothing prompts during the test. The quotes keep
  // blanks in the folder's path from splitting the arguments.
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 -keyout '" + key +
                           "' -out '" + cert + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ServerOptions options;
  options.tlsCertificateFile = cert;
  options.tlsKeyFile = key;
  RunningServer running(echo, ServerLimits{}, options);

  asio::io_context io;
  asio::ssl::context context(asio::ssl::context::tls_client);
  // The certificate is signed by itself and leads to no known root, so a verifying client would
  // refuse it. What is tested is that the server speaks TLS.
  context.set_verify_mode(asio::ssl::verify_none);
  beast::ssl_stream<beast::tcp_stream> stream(io, context);
  beast::get_lowest_layer(stream).expires_after(10s);
  beast::get_lowest_layer(stream).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), running.port()));
  stream.handshake(asio::ssl::stream_base::client);
  EXPECT_GE(SSL_version(stream.native_handle()), TLS1_2_VERSION);
  bhttp::request<bhttp::string_body> request{bhttp::verb::get, "/tls", 11};
  request.set(bhttp::field::host, "localhost");
  bhttp::write(stream, request);
  beast::flat_buffer buffer;
  Answer answer;
  bhttp::read(stream, buffer, answer);
  // The three blanks before "secure" are the separators around the empty x-test header and the
  // empty body, then the blank of " secure" itself.
  EXPECT_EQ(answer.body(), "GET /tls ? 127.0.0.1   secure");
  EXPECT_EQ(answer["X-Qinghe"], "web");

  // A key that is not a key, and a file that is not there, stop the start.
  std::ofstream(dir.at("bad.pem")) << "not a key\n";
  // Each pair joins one good file with one bad one, so the start can fail only over the bad one,
  // which the message has to name.
  for (const auto& [certificate, privateKey] :
       {std::pair{cert, dir.at("bad.pem")}, std::pair{dir.at("none.pem"), key}}) {
    ServerOptions bad;
    bad.port = 0;
    bad.tlsCertificateFile = certificate;
    bad.tlsKeyFile = privateKey;
    Server server(bad, echo);
    StartFailure failure;
    EXPECT_FALSE(server.start(&failure));
    EXPECT_EQ(failure.kind, StartFailure::Kind::Tls);
    EXPECT_TRUE(failure.words.find("bad.pem") != std::string::npos ||
                failure.words.find("none.pem") != std::string::npos)
        << failure.words;
  }
}
#endif

// Fills in the calendar fields only: tm counts years from 1900 and months from 0. Any offset field
// stays zero, so the log line cannot take its offset from there.
std::tm localAt(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  return local;
}

// The offset is the local time minus the UTC time: 05:03:11 on the 3rd against 21:03:11 on the 2nd
// is +08:00, and 17:33:11 is -03:30, which checks the minutes and the sign. 12345 microseconds
// show as 12.3ms.
TEST(AccessLogLineTest, LocalTimeWithItsOffset) {
  // 2027-01-02T21:03:11Z, as three zones show it.
  const std::int64_t time = 1798923791;
  AccessRecord record{time, localAt(2027, 1, 3, 5, 3, 11), "127.0.0.1", "POST", "/papers", 303, 12345us};
  EXPECT_EQ(accessLogLine(record), "2027-01-03T05:03:11+08:00 127.0.0.1 POST /papers 303 12.3ms");
  record.localTime = localAt(2027, 1, 2, 17, 33, 11);
  record.duration = 0us;
  EXPECT_EQ(accessLogLine(record), "2027-01-02T17:33:11-03:30 127.0.0.1 POST /papers 303 0.0ms");
  record.localTime = localAt(2027, 1, 2, 21, 3, 11);
  record.clientAddress = "::1";
  record.method = "";
  record.path = "";
  record.status = 400;
  EXPECT_EQ(accessLogLine(record), "2027-01-02T21:03:11+00:00 ::1 - - 400 0.0ms");
}

// 2000 is a leap year although it divides by 100. The second before 1970 needs division that
// rounds down; rounding towards zero would put it on the wrong day.
TEST(HttpDateTest, Rfc7231Dates) {
  EXPECT_EQ(httpDate(1798923791), "Sat, 02 Jan 2027 21:03:11 GMT");
  EXPECT_EQ(httpDate(951825600), "Tue, 29 Feb 2000 12:00:00 GMT");
  EXPECT_EQ(httpDate(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
}

}  // namespace
}  // namespace qinghe::http
