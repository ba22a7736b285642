#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data_folder/data_folder.h"

namespace qinghe::web {

/// What the command line of qinghe-web asks for.
struct WebArguments {
  DataFolderChoice folder;
  /// The address to listen on, without brackets ("127.0.0.1", "::1");
  /// "localhost" is given as 127.0.0.1.
  std::string address = "127.0.0.1";
  std::uint16_t port = 8080;
  /// Both set, or both empty (plain HTTP).
  std::string tlsCertificateFile;
  std::string tlsKeyFile;
  /// --insecure-http: plain HTTP on an address other than loopback.
  bool insecureHttp = false;
  /// --open: the page in the default browser once listening.
  bool openPage = false;
  /// --session-idle and --session-max, in seconds; 0: the front end's own.
  std::int64_t sessionIdleSeconds = 0;
  std::int64_t sessionMaxSeconds = 0;
};

/// What the words after the program's name ask for.
enum class WebRequest {
  Run,      ///< serve, as *arguments says
  Help,     ///< -h or --help: the usage on standard output
  Version,  ///< --version: the version on standard output
  Bad,      ///< *problem says why, one line; exit status 2
};

/// Reads the words after the program's name into *arguments. Refused (Bad):
/// an unknown word, an option without its value, a bad address or port,
/// only one of --tls-cert and --tls-key, TLS in a build without it, and an
/// address other than loopback without TLS and without --insecure-http.
WebRequest parseWebArguments(const std::vector<std::string>& words, WebArguments* arguments, std::string* problem);

/// True for a loopback address: 127.0.0.0/8, ::1, and the name localhost.
bool isLoopbackAddress(std::string_view address);

/// The usage shown for --help, lines ending in line breaks.
std::string webUsage();

/// "qinghe-web VERSION" and a line break.
std::string webVersion();

}  // namespace qinghe::web
