/*
 * Asks a server for /health over plain HTTP and reports whether the answer carries the expected
 * header. The connect, write and read are chained callbacks on a private io_context, so the caller
 * blocks until the chain ends or the deadline cuts it short.
 */
#include "http/probe.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace qinghe::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

bool answersAsQingheWeb(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout) {
  beast::error_code error;
  // The address must be numeric, since no name is looked up; anything else gives false.
  const asio::ip::address ip = asio::ip::make_address(address, error);
  if (error) return false;
  asio::io_context io;
  beast::tcp_stream stream(io);
  bhttp::request<bhttp::string_body> request{bhttp::verb::get, "/health", 11};
  request.set(bhttp::field::host,
              ip.is_v6() ? "[" + address + "]:" + std::to_string(port) : address + ":" + std::to_string(port));
  request.keep_alive(false);
  beast::flat_buffer buffer;
  bhttp::response_parser<bhttp::string_body> parser;
  parser.body_limit(64 * 1024);
  bool known = false;
  // One deadline for the whole exchange: connect, ask, read the answer.
  stream.expires_after(timeout);
  stream.async_connect(asio::ip::tcp::endpoint(ip, port), [&](beast::error_code connected) {
    // Returning without starting another operation leaves the context with no work, so run() ends
    // and known stays false.
    if (connected) return;
    bhttp::async_write(stream, request, [&](beast::error_code written, std::size_t) {
      if (written) return;
      bhttp::async_read(stream, buffer, parser, [&](beast::error_code read, std::size_t) {
        // The status code plays no part, only the header.
        known = !read && parser.get()["X-Qinghe"] == "web";
      });
    });
  });
  io.run();
  return known;
}

}  // namespace qinghe::http
