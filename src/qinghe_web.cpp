#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "data_folder/data_folder.h"
#include "failure_words/failure_words.h"
#include "http/probe.h"
#include "http/server.h"
#include "platform/desktop.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/stop_request.h"
#include "platform/terminal.h"
#include "platform/working_folder.h"
#include "web/web_app.h"
#include "web/web_arguments.h"

namespace {

constexpr const char* PROGRAM = "qinghe-web: ";

// How long a second start waits for the server already on its address to say
// what it is.
constexpr std::chrono::milliseconds PROBE_TIME{2000};

// The address of the pages, as a browser is sent to it: loopback for any
// address that means every interface.
std::string pageAddress(const qinghe::web::WebArguments& arguments, std::uint16_t port) {
  std::string host = arguments.address;
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::") host = "::1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  const bool secure = !arguments.tlsCertificateFile.empty();
  return std::string(secure ? "https" : "http") + "://" + host + ":" + std::to_string(port) + "/";
}

void openPage(const std::string& address) {
  if (const qinghe::platform::Status opened = qinghe::platform::openInBrowser(address); !opened.ok()) {
    std::cerr << PROGRAM << "无法用浏览器打开 " << address << "（" << opened.toString() << "），请自己在浏览器中打开它"
              << std::endl;
  }
}

}  // namespace

// The browser front end of 青禾: serves the data folder (the working folder
// unless --folder, --documents-folder or QINGHE_FOLDER names another) over
// HTTP, until SIGINT or SIGTERM (Ctrl+C or the console closing on Windows),
// then finishes the requests under way and ends with status 0.
int main(int argc, char** argv) {
  namespace platform = qinghe::platform;
  platform::prepareStandardStreams();
  qinghe::web::WebArguments arguments;
  std::string problem;
  switch (qinghe::web::parseWebArguments(platform::commandLineArguments(argc, argv), &arguments, &problem)) {
    case qinghe::web::WebRequest::Help: std::cout << qinghe::web::webUsage() << std::flush; return 0;
    case qinghe::web::WebRequest::Version: std::cout << qinghe::web::webVersion() << std::flush; return 0;
    case qinghe::web::WebRequest::Bad: std::cerr << PROGRAM << problem << std::endl; return 2;
    case qinghe::web::WebRequest::Run: break;
  }
  // The certificate's files are named from the folder the program started in.
  for (std::string* file : {&arguments.tlsCertificateFile, &arguments.tlsKeyFile}) {
    if (!file->empty()) (void)platform::absolutePath(std::string(*file), file);
  }
  qinghe::DataFolderFailure failure;
  if (const platform::Status entered = qinghe::enterDataFolder(arguments.folder, &failure); !entered.ok()) {
    std::cerr << PROGRAM << qinghe::describeDataFolderFailure(failure, entered) << std::endl;
    return 1;
  }
  std::string folder = ".";
  (void)platform::absolutePath(".", &folder);
  platform::ignoreFileSizeLimitSignal();
  // Before the first thread: every thread holds the stop signals back, and
  // the main thread alone waits for them.
  platform::holdStopRequests();

  qinghe::web::WebSettings settings;
  if (arguments.sessionIdleSeconds != 0) settings.sessionIdleSeconds = arguments.sessionIdleSeconds;
  if (arguments.sessionMaxSeconds != 0) settings.sessionMaxSeconds = arguments.sessionMaxSeconds;
  qinghe::web::WebApp app(platform::osFileSystem(), settings);

  qinghe::http::ServerOptions options;
  options.address = arguments.address;
  options.port = arguments.port;
  options.tlsCertificateFile = arguments.tlsCertificateFile;
  options.tlsKeyFile = arguments.tlsKeyFile;
  std::mutex logLines;
  qinghe::http::Server server(
      options, [&app](const qinghe::http::Request& request) { return app.handle(request); },
      [&logLines](const std::string& line) {
        const std::lock_guard<std::mutex> hold(logLines);
        std::cerr << line << '\n' << std::flush;
      });
  // The address is taken before the start-up reads every history, so that a
  // second start learns at once that it is one.
  qinghe::http::StartFailure refused;
  if (!server.start(&refused)) {
    using Kind = qinghe::http::StartFailure::Kind;
    if (refused.kind == Kind::AddressInUse && arguments.openPage && arguments.tlsCertificateFile.empty()) {
      std::string probed = arguments.address;
      if (probed == "0.0.0.0") probed = "127.0.0.1";
      if (probed == "::") probed = "::1";
      if (qinghe::http::answersAsQingheWeb(probed, arguments.port, PROBE_TIME)) {
        openPage(pageAddress(arguments, arguments.port));
        return 0;
      }
    }
    switch (refused.kind) {
      case Kind::AddressInUse:
        std::cerr << PROGRAM << "地址已被占用，另一个程序正在使用它（" << refused.words << "）" << std::endl;
        break;
      case Kind::Tls: std::cerr << PROGRAM << "无法使用TLS证书或私钥（" << refused.words << "）" << std::endl; break;
      case Kind::Other: std::cerr << PROGRAM << "无法开始服务（" << refused.words << "）" << std::endl; break;
    }
    return 1;
  }
  for (const std::string& line : app.open()) std::cerr << line << '\n';
  const std::string address = pageAddress(arguments, server.port());
  std::cerr << PROGRAM << "正在 " << address << " 上服务，数据文件夹 " << folder << std::endl;

  std::thread serving([&server] { server.run(); });
  if (arguments.openPage) openPage(address);
  platform::waitForStopRequest();
  server.stop();
  serving.join();
  return 0;
}
