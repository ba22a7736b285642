#include "web/web_app.h"

namespace qinghe::web {

class WebApp::State {};

WebApp::WebApp(platform::FileSystem&, WebSettings, platform::MonotonicClock&) : state_(std::make_unique<State>()) {}

WebApp::~WebApp() = default;

std::vector<std::string> WebApp::open() { return {}; }

http::Response WebApp::handle(const http::Request&) {
  http::Response response;
  response.status = 501;
  response.set("Content-Type", "text/plain; charset=utf-8");
  response.body = "not yet\n";
  return response;
}

}  // namespace qinghe::web
