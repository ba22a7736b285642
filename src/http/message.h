#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qinghe::http {

/// One header: its name as sent (compared without regard to case) and value.
using Header = std::pair<std::string, std::string>;

/// True when `a` and `b` are the same header name: equal but for the case of
/// ASCII letters.
bool sameHeaderName(std::string_view a, std::string_view b);

/// One request as the server read it, whole: the front end sees no socket.
struct Request {
  std::string method;  ///< "GET", "POST", …
  std::string path;    ///< the target's path, still percent-encoded, without the query
  std::string query;   ///< the target after '?', still encoded; empty without one
  std::vector<Header> headers;
  std::string body;
  std::string clientAddress;  ///< the peer's IP address, as text
  bool secure = false;        ///< it came over TLS

  /// The value of the first header named `name` (any case); empty without one.
  std::string_view header(std::string_view name) const;
};

/// One response, whole. The server adds Content-Length, Date and Connection.
struct Response {
  int status = 200;
  std::vector<Header> headers;
  std::string body;

  /// Sets the header `name` (replacing one of the same name) to `value`.
  void set(std::string_view name, std::string value);
  /// The value of the first header named `name` (any case); empty without one.
  std::string_view header(std::string_view name) const;
};

}  // namespace qinghe::http
