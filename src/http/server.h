#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http/message.h"

namespace qinghe::http {

/// How much a client may ask of the server, so that a slow or huge request
/// cannot hold or exhaust it. The defaults are the program's; tests lower them.
struct ServerLimits {
  /// The request line and the headers together: past it, 431.
  std::size_t headerBytes = 16 * 1024;
  /// The body: past it, 413.
  std::size_t bodyBytes = 64 * 1024;
  /// Connections open at once: a connection past it gets 503 and is closed.
  std::size_t connections = 1000;
  /// A request must arrive whole (and a TLS handshake end) within this time
  /// of its first byte, else the connection is closed.
  std::chrono::milliseconds requestTime{15'000};
  /// How long a connection may wait for its next request (or its first).
  std::chrono::milliseconds idleTime{30'000};
  /// A response must be written within this time.
  std::chrono::milliseconds writeTime{30'000};
  /// Requests on one connection; the last one's response closes it.
  unsigned requestsPerConnection = 100;
};

/// Where and how a Server listens.
struct ServerOptions {
  /// An IPv4 or IPv6 address (without brackets) to bind.
  std::string address = "127.0.0.1";
  /// 0: any free port (see Server::port()).
  std::uint16_t port = 8080;
  /// PEM files of the certificate (chain) and its private key: both set for
  /// HTTPS (TLS 1.2 or later), both empty for plain HTTP.
  std::string tlsCertificateFile;
  std::string tlsKeyFile;
  ServerLimits limits;
  /// Threads that read and write the connections; 0: one per hardware
  /// thread, at least 2.
  unsigned ioThreads = 0;
  /// Threads that run the handler (which may block: password hashes,
  /// saves); 0: twice the hardware threads, at least 4.
  unsigned workerThreads = 0;
};

/// Answers one request. Runs on a worker thread, many at once; an exception
/// it lets out is answered 500.
using Handler = std::function<Response(const Request&)>;

/// Takes one line of the access log (without a line break). Called from many
/// threads, one call at a time per request.
using AccessLog = std::function<void(const std::string& line)>;

/// What the access log says about one request answered.
struct AccessRecord {
  /// When the request came, in calendar seconds since the epoch…
  std::int64_t time = 0;
  /// …and that moment in the local time zone.
  std::tm localTime{};
  std::string_view clientAddress;
  std::string_view method;
  /// The path as sent, without the query string.
  std::string_view path;
  int status = 0;
  /// From the request's arrival to its response written.
  std::chrono::microseconds duration{0};
};

/// The access-log line of `record`: "2027-01-02T21:03:11+08:00 127.0.0.1 POST
/// /papers 303 12.3ms" (the local time with its offset from UTC). It never
/// holds a header, cookie, body or query string, which may carry secrets.
std::string accessLogLine(const AccessRecord& record);

/// The HTTP date of `time` (calendar seconds): "Sat, 02 Jan 2027 21:03:11 GMT".
std::string httpDate(std::int64_t time);

/// Why Server::start() failed.
struct StartFailure {
  enum class Kind {
    AddressInUse,  ///< another program (or server) holds the address and port
    Tls,           ///< the certificate or key could not be read or used
    Other,         ///< a bad address, no right to bind, …
  };
  Kind kind = Kind::Other;
  /// What failed, with the OS's or the TLS library's words.
  std::string words;
};

class ServerCore;

/// An HTTP/1.1 server (HTTPS when given a certificate) that reads each
/// request whole within ServerLimits, hands it to the Handler on a worker
/// pool, and writes the response with Content-Length, Date, the header
/// "X-Qinghe: web" (how a second start and health checks know the server)
/// and no Server header, keeping the connection alive where the client and
/// the limits allow. One line of the access log per request answered.
class Server {
 public:
  Server(ServerOptions options, Handler handler, AccessLog accessLog = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Reads the TLS files, binds and listens. False with *failure filled when
  /// it could not; then nothing is listening.
  bool start(StartFailure* failure);

  /// The port bound by start() (the one chosen for port 0).
  std::uint16_t port() const;

  /// Serves until stop(), on the io threads (this one among them), and
  /// returns when every connection has ended. Call once, after start().
  void run();

  /// Stops accepting, closes the connections that wait for a request, lets
  /// the requests under way finish and answers them with "Connection: close".
  /// Returns at once; run() returns when they are done. Any thread may call
  /// it, more than once.
  void stop();

 private:
  std::shared_ptr<ServerCore> state_;
};

}  // namespace qinghe::http
