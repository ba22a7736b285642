#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "accounts/account_table.h"
#include "http/message.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace qinghe::web {

/// How a web front end over one data folder behaves.
struct WebSettings {
  /// The account table, in the data folder (the working folder).
  std::string accountTablePath = ACCOUNT_TABLE_FILE;
  /// A session ends this long after its last request…
  std::int64_t sessionIdleSeconds = 2 * 3600;
  /// …and this long after its login, whatever it did meanwhile.
  std::int64_t sessionMaxSeconds = 12 * 3600;
  /// Told, as they happen, what the person who runs the server should know
  /// while it serves (a wait for a teacher's folder lock, a broken lock,
  /// papers that cannot be read), one line at a time without its line break,
  /// never from two threads at once. May be empty.
  std::function<void(const std::string&)> log;
};

/// The browser front end of 青禾 over the data folder that is the working
/// folder: the same account table, teacher folders, folder locks and papers as
/// the console program, through the paper desk. It sees requests and answers
/// responses whole, so that it runs behind any HTTP server and in tests without
/// one. handle() may be called from many threads at once.
class WebApp {
 public:
  /// Every file it reads and writes is on `fs`; its waits run on `clock`. Both
  /// must outlive it.
  WebApp(platform::FileSystem& fs, WebSettings settings, platform::MonotonicClock& clock = platform::osClock());
  ~WebApp();
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  /// The start-up: reads the account table (writing the default one when
  /// there is none, as the console program does), prepares every teacher's
  /// folder and reads every history. Returns the lines to show the person who
  /// started the server (a bad table, unreadable papers), each without a line
  /// break.
  std::vector<std::string> open();

  /// Answers one request.
  http::Response handle(const http::Request& request);

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace qinghe::web
