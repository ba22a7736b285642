/*
 * Runs an HTTP server, with TLS where it is built in: io threads move bytes, and a worker pool
 * runs the handler that answers requests. ServerCore owns the acceptor, the threads' shared state
 * and a table of open connections; a Session carries one connection through waiting, reading,
 * handling and writing, then round again or to its close. Sessions and queued callbacks hold the
 * objects they need by shared_ptr, so a connection ends when its last callback is gone. start()
 * must succeed before run(), which blocks until stop() has been asked for and the requests under
 * way are finished.
 */
#include "http/server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#if QINGHE_WEB_TLS
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#endif

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/listening_socket.h"
#include "platform/os_error_text.h"

namespace qinghe::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar
// (month 1-12), and back: the civil-calendar algorithms, exact for every
// date a server meets.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March, so the leap day comes last and January and February belong to
  // the year before. For 1970-01-01 the year becomes 1969, era 4, yearOfEra 369, dayOfYear 306 and
  // dayOfEra 135080; 4 * 146097 + 135080 - 719468 is 0.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate civilFromDays(std::int64_t days) {
  days += 719468;
  // Division truncates towards zero, so a negative count is lowered first to land in the era
  // below.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365: day 135080 of an era gives (135080 - 92 + 3 -
  // 0) / 365 = 369.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  // Shifted months count from March as 0, so 10 is January; the year returned is then one higher
  // for January and February.
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

// Rounds down where plain division would round towards zero: -1 over 86400 gives -1, not 0. It
// holds for a positive or negative divisor, but not for zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string accessLogLine(const AccessRecord& record) {
  const std::tm& local = record.localTime;
  // The local clock reading is turned into seconds as if it were UTC, so its distance from
  // record.time is the zone's offset. A zone eight hours ahead gives 28800, and (28800 + 30) / 60
  // is 480 minutes, printed as +08:00; the 30 rounds to the nearest minute.
  const std::int64_t localSeconds = daysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                                  static_cast<unsigned>(local.tm_mday)) *
                                        86400 +
                                    local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  // The zone's offset in whole minutes (every zone in use has one).
  const std::int64_t offsetMinutes = floorDiv(localSeconds - record.time + 30, 60);
  // The sign is printed by itself, so the hours and minutes must come from the absolute value: -90
  // becomes -01:30.
  const std::int64_t offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offsetMinutes < 0 ? '-' : '+',
                static_cast<int>(offset / 60), static_cast<int>(offset % 60));
  char duration[32];
  // The count is in microseconds: 1234 is written as 1.2ms.
  std::snprintf(duration, sizeof duration, "%.1fms", static_cast<double>(record.duration.count()) / 1000.0);
  std::string line = stamp;
  // An empty part becomes "-", so the line keeps its number of columns, as for a request refused
  // before its header was complete.
  for (const std::string_view part : {record.clientAddress, record.method, record.path}) {
    line += ' ';
    line += part.empty() ? std::string_view("-") : part;
  }
  line += ' ';
  line += std::to_string(record.status);
  line += ' ';
  line += duration;
  return line;
}

std::string httpDate(std::int64_t time) {
  // The list starts at Thursday because day 0, 1970-01-01, was one. The names are fixed English,
  // whatever the locale.
  static constexpr const char* DAYS[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Rounding down keeps the seconds within 0 to 86399 before 1970 too: time -1 is day -1 and
  // second 86399.
  const std::int64_t days = floorDiv(time, 86400);
  const std::int64_t seconds = time - days * 86400;
  const CivilDate date = civilFromDays(days);
  char text[64];
  // The remainder of a negative day is negative, so 7 is added before the second modulo: day -1
  // gives index 6, Wednesday.
  std::snprintf(text, sizeof text, "%s, %02u %s %04lld %02d:%02d:%02d GMT", DAYS[((days % 7) + 7) % 7], date.day,
                MONTHS[date.month - 1], static_cast<long long>(date.year), static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

namespace {

/// The part of a connection that stop() reaches: a connection waiting for a
/// request is closed, one whose request is under way is left to finish.
class Connection {
 public:
  virtual ~Connection() = default;
  // stop() calls this from the accept strand, so an implementation has to move to the connection's
  // own executor before touching its state.
  virtual void closeIfWaiting() = 0;
};

// The library may report 0 when it can't tell, which counts as 1 here.
unsigned hardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// The body of the answers the server gives by itself.
bhttp::response<bhttp::string_body> plainAnswer(bhttp::status status, std::string text) {
  // No length is set yet: the caller has to do that after its last change to the body.
  bhttp::response<bhttp::string_body> response{status, 11};
  response.set(bhttp::field::content_type, "text/plain; charset=utf-8");
  response.body() = std::move(text);
  return response;
}

}  // namespace

// The state shared by the server object, its sessions and the queued callbacks. Sessions hold it
// by shared_ptr while it holds them by weak_ptr, so neither side keeps the other alive in a
// circle.
class ServerCore : public std::enable_shared_from_this<ServerCore> {
 public:
  // Members are built in the order they are declared, not as listed here: options must precede
  // workers, which reads its thread count, and io must precede the strand, acceptor and guard made
  // from it. With workerThreads 0 the pool gets twice the hardware threads, but at least four.
  ServerCore(ServerOptions serverOptions, Handler serverHandler, AccessLog serverLog)
      : options(std::move(serverOptions)),
        handler(std::move(serverHandler)),
        accessLog(std::move(serverLog)),
        workers(options.workerThreads != 0 ? options.workerThreads : std::max(4u, 2 * hardwareThreads())),
        acceptStrand(asio::make_strand(io)),
        acceptor(acceptStrand),
        runGuard(asio::make_work_guard(io)) {}

  bool start(StartFailure* failure);
  void accept();
  void onAccept(beast::error_code error, tcp::socket socket);
  void refuse(tcp::socket socket);
  void stop();

  template <class Stream>
  void serve(Stream stream, std::string clientAddress);

  // The table keeps a weak reference, so being listed does not prolong a connection. Ids start at
  // 1, which leaves 0 for a session not yet added.
  std::uint64_t add(std::weak_ptr<Connection> connection) {
    const std::lock_guard<std::mutex> hold(connectionsMutex);
    const std::uint64_t id = ++lastConnectionId;
    connections.emplace(id, std::move(connection));
    return id;
  }

  void remove(std::uint64_t id) {
    const std::lock_guard<std::mutex> hold(connectionsMutex);
    connections.erase(id);
  }

  // Sessions on different io threads can get here at the same moment, so the log function must
  // bear concurrent calls.
  void log(const AccessRecord& record) {
    if (accessLog) accessLog(accessLogLine(record));
  }

  ServerOptions options;
  // One handler object serves the whole pool, so it must bear calls from several workers at once.
  Handler handler;
  AccessLog accessLog;
  asio::io_context io;
  asio::thread_pool workers;
  /// The acceptor, its retry timer and stop() run here, one at a time.
  asio::strand<asio::io_context::executor_type> acceptStrand;
  tcp::acceptor acceptor;
  // Keeps the io threads in run() while there is no connection; stop() lets go of it.
  asio::executor_work_guard<asio::io_context::executor_type> runGuard;
  // Atomic because stop() sets it on the accept strand while sessions read it on their own
  // strands.
  std::atomic<bool> stopping{false};
  /// Connections open now, those refused at once not counted.
  std::atomic<std::size_t> open{0};
  std::uint16_t boundPort = 0;
#if QINGHE_WEB_TLS
  std::optional<asio::ssl::context> tls;
#endif

 private:
  // Guards the id counter and the table: sessions are added on the accept strand but removed on
  // whichever thread drops the last reference.
  std::mutex connectionsMutex;
  std::uint64_t lastConnectionId = 0;
  std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections;
  // Touched on the accept strand only, and made anew for each retry.
  std::optional<asio::steady_timer> acceptRetry;
};

namespace {

/// One connection, over a plain TCP stream or TLS on one: it reads a request
/// whole within the limits, has the handler answer it on a worker thread and
/// writes the answer, as long as the connection is kept alive.
template <class Stream>
class Session : public Connection, public std::enable_shared_from_this<Session<Stream>> {
 public:
  Session(std::shared_ptr<ServerCore> state, Stream stream, std::string clientAddress)
      : state_(std::move(state)), stream_(std::move(stream)), clientAddress_(std::move(clientAddress)) {}

  // Runs when the last callback holding the session is gone. It undoes add() and the count that
  // onAccept() raised, which frees the place for another connection.
  ~Session() override {
    state_->remove(id_);
    state_->open.fetch_sub(1);
  }

  // Separate from the constructor because weak_from_this() works only once a shared_ptr owns the
  // object. The dispatch leaves the accept strand for the session's own, where its state is used
  // from then on.
  void start() {
    id_ = state_->add(this->weak_from_this());
    asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->begin(); });
  }

  void closeIfWaiting() override {
    asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
      // Checked on the session's strand, where waiting_ changes. Cancelling makes the pending read
      // or handshake complete with an error, and its callback closes the socket.
      if (self->waiting_) beast::get_lowest_layer(self->stream_).cancel();
    });
  }

 private:
  static constexpr bool SECURE = !std::is_same_v<Stream, beast::tcp_stream>;

  void begin() {
#if QINGHE_WEB_TLS
    if constexpr (SECURE) {
      // A handshake counts as waiting, so stop() may cut it off. It gets the request time, not the
      // idle time, and a failed one is closed without an answer.
      waiting_ = true;
      beast::get_lowest_layer(stream_).expires_after(state_->options.limits.requestTime);
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code error) {
                                self->waiting_ = false;
                                if (error) return self->close();
                                self->waitForRequest();
                              });
      return;
    }
#endif
    waitForRequest();
  }

  // The idle wait: until the first byte of the next request (which may be in
  // the buffer already), within the idle time.
  void waitForRequest() {
    // A stop that came while an answer was being written found waiting_ false and left the session
    // alone, so it has to be noticed here.
    if (state_->stopping) return close();
    // A client may send its next request without waiting for the answer. Those bytes were read
    // along with the last request, and waiting on the socket for them could last until the idle
    // time runs out.
    if (buffer_.size() > 0) return readRequest();
    waiting_ = true;
    beast::get_lowest_layer(stream_).expires_after(state_->options.limits.idleTime);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = this->shared_from_this()](beast::error_code error, std::size_t bytes) {
                              self->waiting_ = false;
                              if (error) return self->close();
                              // Moves the bytes into the readable part of the buffer, where the
                              // parser takes them before it reads more from the socket.
                              self->buffer_.commit(bytes);
                              self->readRequest();
                            });
  }

  void readRequest() {
    const ServerLimits& limits = state_->options.limits;
    // Two clocks: the steady one measures the duration and can't jump, while the other gives the
    // time of day for the log.
    arrivedAt_ = std::chrono::steady_clock::now();
    arrivedTime_ = platform::currentTimeSeconds();
    // A parser serves one message, so each request gets a new one.
    parser_.emplace();
    // The parser takes a 32-bit limit. Without the cap a larger setting would wrap, and 4294967296
    // would become 0.
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(limits.headerBytes, UINT32_MAX)));
    parser_->body_limit(limits.bodyBytes);
    // A stop leaves a request that is still arriving to come whole.
    beast::get_lowest_layer(stream_).expires_after(limits.requestTime);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = this->shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
  }

  void onRead(beast::error_code error) {
    // The two limit errors must be tested first: they share the category of the protocol errors
    // below and would otherwise be answered as a bad request.
    if (error == bhttp::error::header_limit) return answerAndClose(bhttp::status::request_header_fields_too_large);
    if (error == bhttp::error::body_limit) return answerAndClose(bhttp::status::payload_too_large);
    // A request that breaks the protocol (not the connection, which has
    // nothing more to say after one that ended or ran out of time).
    if (error && error.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
        error != bhttp::error::end_of_stream && error != bhttp::error::partial_message) {
      return answerAndClose(bhttp::status::bad_request);
    }
    if (error) return close();
    // Counts the request just read, so with a limit of 100 the hundredth answer is the one that
    // closes the connection.
    ++served_;
    // Moves the message out of the parser, which is not used again until readRequest() makes a new
    // one.
    bhttp::request<bhttp::string_body> message = parser_->release();
    keepAlive_ = message.keep_alive();
    head_ = message.method() == bhttp::verb::head;
    Request request;
    request.method = std::string(message.method_string());
    const std::string_view target = message.target();
    // "/a?b=1" splits into the path "/a" and the query "b=1". Without a '?' the position is npos,
    // and substr then takes the whole target as the path.
    const std::size_t question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.body = std::move(message.body());
    request.clientAddress = clientAddress_;
    request.secure = SECURE;
    // Copies for the access log, because the request itself moves into the worker's task and the
    // line is written after the answer.
    method_ = request.method;
    path_ = request.path;
    // Ends the request's deadline: the handler's time is not limited here, and write() sets a new
    // one for the answer.
    beast::get_lowest_layer(stream_).expires_never();
    // The handler may block (password hashes, saves): it runs on the workers,
    // and the io threads go on with other connections. The guard keeps run()
    // from returning while it does.
    asio::post(state_->workers, [self = this->shared_from_this(), request = std::move(request),
                                 guard = asio::make_work_guard(state_->io)] {
      Response response;
      // An exception leaving a pool thread would end the program, so it becomes a 500 whose text
      // tells the client nothing of the cause.
      try {
        response = self->state_->handler(request);
      } catch (...) {
        response = Response{};
        response.status = 500;
        response.set("Content-Type", "text/plain; charset=utf-8");
        response.body = "internal error\n";
      }
      // Back to the session's strand, since the stream and the members must not be touched from a
      // worker.
      asio::post(self->stream_.get_executor(),
                 [self, response = std::move(response)]() mutable { self->answer(std::move(response)); });
    });
  }

  void answer(Response response) {
    auto message = std::make_shared<bhttp::response<bhttp::string_body>>();
    message->version(11);
    message->result(static_cast<unsigned>(response.status));
    for (Header& header : response.headers) {
      // The server's own: the framing, and no word of what the server runs.
      if (sameHeaderName(header.first, "Content-Length") || sameHeaderName(header.first, "Transfer-Encoding") ||
          sameHeaderName(header.first, "Connection") || sameHeaderName(header.first, "Server") ||
          sameHeaderName(header.first, "Date")) {
        continue;
      }
      // Inserted rather than set, so that a header given several times, such as Set-Cookie, keeps
      // all its lines.
      message->insert(header.first, header.second);
    }
    message->body() = std::move(response.body);
    // Kept open only if the client wants it, no stop has been asked for and the request limit is
    // not reached. write() puts the outcome in the answer, so the client learns of the close.
    const bool again = keepAlive_ && !state_->stopping && served_ < state_->options.limits.requestsPerConnection;
    write(std::move(message), again);
  }

  void answerAndClose(bhttp::status status) {
    auto message = std::make_shared<bhttp::response<bhttp::string_body>>(
        plainAnswer(status, std::string(bhttp::obsolete_reason(status)) + "\n"));
    // A body over the limit is found after the header was parsed, so the log can still name the
    // method and path.
    if (parser_ && parser_->is_header_done()) {
      method_ = std::string(parser_->get().method_string());
      const std::string_view target = parser_->get().target();
      path_ = std::string(target.substr(0, target.find('?')));
    } else {
      // Otherwise the log line would show the values of the previous request on this connection.
      method_.clear();
      path_.clear();
    }
    // May still be set from an earlier request, which would strip this answer of its body.
    head_ = false;
    write(std::move(message), false);
  }

  void write(std::shared_ptr<bhttp::response<bhttp::string_body>> message, bool again) {
    message->set("X-Qinghe", "web");
    message->set(bhttp::field::date, httpDate(platform::currentTimeSeconds()));
    message->keep_alive(again);
    // The answer to a HEAD states the length the body would have had but sends none. The length
    // must be taken before the body is cleared, and prepare_payload() would replace it with one
    // for the empty body.
    if (head_) {
      message->content_length(message->body().size());
      message->body().clear();
    } else {
      message->prepare_payload();
    }
    beast::get_lowest_layer(stream_).expires_after(state_->options.limits.writeTime);
    // async_write() keeps only a reference to the message, so the callback holds the shared_ptr
    // until the write is over.
    bhttp::async_write(stream_, *message,
                       [self = this->shared_from_this(), message, again](beast::error_code error, std::size_t) {
                         // Logged before the error is looked at, so an answer that failed to reach
                         // the client has its line too, with the status that was meant.
                         self->logAnswer(message->result_int());
                         if (error) return self->close();
                         if (again) return self->waitForRequest();
                         self->finish();
                       });
  }

  void logAnswer(unsigned status) {
    AccessRecord record;
    record.time = arrivedTime_;
    record.localTime = platform::localTime(arrivedTime_);
    record.clientAddress = clientAddress_;
    record.method = method_;
    record.path = path_;
    record.status = static_cast<int>(status);
    record.duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - arrivedAt_);
    state_->log(record);
  }

  // The end of a connection after its last answer: the sending side is shut,
  // and what the client still sends (the rest of a body too large to read)
  // is read and dropped for a moment, so that closing does not reset the
  // connection before the client has read the answer.
  void finish() {
    // Set once and not renewed by drain(), so a client that keeps sending can't hold the
    // connection past two seconds in all.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
#if QINGHE_WEB_TLS
    if constexpr (SECURE) {
      // Sends the TLS closing message and waits for the peer's; whatever comes of it, the socket
      // is closed.
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->close(); });
      return;
    }
#endif
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(dropped_),
                            [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                              // The client's own close or the deadline arrives as an error, and
                              // either ends the loop.
                              if (error) return self->close();
                              self->drain();
                            });
  }

  // Starts no further operation, so the session is destroyed once the callbacks still holding it
  // are done.
  void close() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  // Declared before stream_ so that it is released after it: the stream depends on the core's
  // io_context and TLS context.
  std::shared_ptr<ServerCore> state_;
  Stream stream_;
  std::string clientAddress_;
  std::uint64_t id_ = 0;
  // Lives as long as the connection, as it may hold the start of the next request after one is
  // read.
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  /// Waiting for a request (or the handshake) that has not begun: what stop() closes.
  bool waiting_ = false;
  bool keepAlive_ = false;
  bool head_ = false;
  unsigned served_ = 0;
  std::chrono::steady_clock::time_point arrivedAt_;
  std::int64_t arrivedTime_ = 0;
  std::string method_;
  std::string path_;
  char dropped_[4096];
};

// The OS's words for a failed socket call, as the rest of the program words
// the OS's failures.
std::string osWords(const beast::error_code& error) {
  // Only the system category's numbers are the OS's own; a number from another category would be
  // looked up as the wrong error.
  return error.category() == boost::system::system_category() ? platform::osErrorText(error.value()) : error.message();
}

std::string endpointText(const std::string& address, std::uint16_t port) {
  // A colon marks an IPv6 address, which needs brackets to set it apart from the port: "::1" with
  // 8080 gives "[::1]:8080".
  return (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

}  // namespace

bool ServerCore::start(StartFailure* failure) {
  // Either file alone asks for TLS, so that a half-filled setting fails or leads to TLS but does
  // not fall back to plain HTTP.
  const bool secure = !options.tlsCertificateFile.empty() || !options.tlsKeyFile.empty();
  if (secure) {
#if QINGHE_WEB_TLS
    std::string certificate;
    std::string key;
    for (auto [path, content] :
         {std::pair{&options.tlsCertificateFile, &certificate}, std::pair{&options.tlsKeyFile, &key}}) {
      if (const platform::Status read = platform::osFileSystem().readRegularFile(*path, 1 << 20, content); !read.ok()) {
        *failure = {StartFailure::Kind::Tls, read.toString()};
        return false;
      }
    }
    tls.emplace(asio::ssl::context::tls_server);
    tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 |
                     asio::ssl::context::single_dh_use);
    beast::error_code error;
    tls->use_certificate_chain(asio::buffer(certificate), error);
    if (error) {
      *failure = {StartFailure::Kind::Tls, options.tlsCertificateFile + ": " + error.message()};
      return false;
    }
    tls->use_private_key(asio::buffer(key), asio::ssl::context::pem, error);
    if (error) {
      *failure = {StartFailure::Kind::Tls, options.tlsKeyFile + ": " + error.message()};
      return false;
    }
#else
    *failure = {StartFailure::Kind::Tls, "this build has no TLS"};
    return false;
#endif
  }
  const std::string where = endpointText(options.address, options.port);
  beast::error_code error;
  const asio::ip::address address = asio::ip::make_address(options.address, error);
  if (error) {
    *failure = {StartFailure::Kind::Other, options.address + ": " + error.message()};
    return false;
  }
  const tcp::endpoint endpoint(address, options.port);
  // From here to listen() a step runs only if the ones before it succeeded, so the first error is
  // the one reported. The port must be claimed between opening and binding, because the socket
  // options behind it have to be in place when the address is bound.
  acceptor.open(endpoint.protocol(), error);
  if (!error) {
    // The port is this server's alone, and a restart binds at once.
    if (const int refused = platform::claimPortAlone(static_cast<std::uintptr_t>(acceptor.native_handle()))) {
      error = beast::error_code(refused, beast::system_category());
    }
  }
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    const bool inUse = error == asio::error::address_in_use;
    *failure = {inUse ? StartFailure::Kind::AddressInUse : StartFailure::Kind::Other, where + ": " + osWords(error)};
    beast::error_code ignored;
    acceptor.close(ignored);
    return false;
  }
  // With port 0 the OS picks one, so the real number has to be asked for.
  boundPort = acceptor.local_endpoint().port();
  // Only queues the accept; nothing is taken until run() gives the context a thread.
  accept();
  return true;
}

void ServerCore::accept() {
  // The new socket gets a strand of its own, so one connection's callbacks don't overlap while
  // different connections run in parallel. This callback itself runs on the accept strand.
  acceptor.async_accept(asio::make_strand(io),
                        [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
                          self->onAccept(error, std::move(socket));
                        });
}

void ServerCore::onAccept(beast::error_code error, tcp::socket socket) {
  // An accept may have completed just before stop() closed the acceptor, with its callback still
  // queued.
  if (stopping || !acceptor.is_open()) return;
  if (error) {
    // Out of file descriptors, say: try again shortly rather than spin.
    acceptRetry.emplace(acceptStrand, std::chrono::milliseconds(100));
    acceptRetry->async_wait([self = shared_from_this()](beast::error_code) {
      if (!self->stopping) self->accept();
    });
    return;
  }
  // The next accept is queued first, so that the returns below can't end the accepting. Its
  // callback waits for this one, as both run on the strand.
  accept();
  // Checking and then counting is no race: the count rises only here, on the strand, and sessions
  // ending elsewhere can only lower it.
  if (open.load() >= options.limits.connections) return refuse(std::move(socket));
  beast::error_code ignored;
  const tcp::endpoint peer = socket.remote_endpoint(ignored);
  std::string clientAddress = peer.address().to_string();
  open.fetch_add(1);
#if QINGHE_WEB_TLS
  if (tls) {
    serve(beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls), std::move(clientAddress));
    return;
  }
#endif
  serve(beast::tcp_stream(std::move(socket)), std::move(clientAddress));
}

template <class Stream>
void ServerCore::serve(Stream stream, std::string clientAddress) {
  // Nothing here keeps the session: the callbacks it starts do, each holding a shared_ptr.
  std::make_shared<Session<Stream>>(shared_from_this(), std::move(stream), std::move(clientAddress))->start();
}

// A connection past the limit gets a short answer, written without waiting
// (it fits in a new socket's send buffer), and is closed; over TLS, which
// would need a handshake first, it is only closed.
void ServerCore::refuse(tcp::socket socket) {
  beast::error_code ignored;
#if QINGHE_WEB_TLS
  if (tls) {
    socket.close(ignored);
    return;
  }
#endif
  auto answer = plainAnswer(bhttp::status::service_unavailable, "too many connections\n");
  answer.set("X-Qinghe", "web");
  answer.set(bhttp::field::date, httpDate(platform::currentTimeSeconds()));
  answer.keep_alive(false);
  answer.prepare_payload();
  // This runs on the accept strand, where a blocking write to a slow client would hold up new
  // connections.
  socket.non_blocking(true, ignored);
  bhttp::write(socket, answer, ignored);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

void ServerCore::stop() {
  // A second stop, such as the destructor's after an explicit one, does nothing.
  if (stopping.exchange(true)) return;
  beast::error_code ignored;
  acceptor.close(ignored);
  if (acceptRetry) acceptRetry->cancel();
  // Must outlive the lock below: dropping the last reference to a session runs its destructor,
  // which takes the same mutex in remove().
  std::vector<std::shared_ptr<Connection>> live;
  {
    const std::lock_guard<std::mutex> hold(connectionsMutex);
    for (const auto& [id, connection] : connections) {
      if (auto alive = connection.lock()) live.push_back(std::move(alive));
    }
  }
  for (const auto& connection : live) connection->closeIfWaiting();
  // With the guard gone, run() returns once the remaining sessions and the workers' tasks have
  // finished.
  runGuard.reset();
}

Server::Server(ServerOptions options, Handler handler, AccessLog accessLog)
    : state_(std::make_shared<ServerCore>(std::move(options), std::move(handler), std::move(accessLog))) {}

Server::~Server() {
  // What is still queued (the stop, an accept that never ran) holds the
  // state: run it out, so that nothing is left behind.
  stop();
  // A context that ran out of work stays stopped, and run() would return at once without the
  // restart.
  state_->io.restart();
  state_->io.run();
  state_->workers.join();
}

bool Server::start(StartFailure* failure) { return state_->start(failure); }

// Stays 0 until start() has succeeded.
std::uint16_t Server::port() const { return state_->boundPort; }

void Server::run() {
  // The calling thread is one of the count, so the loop starts at 1: a count of 4 adds three
  // threads.
  const unsigned count = state_->options.ioThreads != 0 ? state_->options.ioThreads : std::max(2u, hardwareThreads());
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < count; ++i) threads.emplace_back([this] { state_->io.run(); });
  state_->io.run();
  for (std::thread& thread : threads) thread.join();
  // Comes after the io threads: a worker's task holds a guard on the context, so they have already
  // seen the last answers through.
  state_->workers.join();
}

void Server::stop() {
  // Posting makes this callable from any thread, and it returns before the stop has happened. The
  // captured state lives until the stop has run.
  asio::post(state_->acceptStrand, [state = state_] { state->stop(); });
}

}  // namespace qinghe::http
