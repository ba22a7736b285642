#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qinghe::http {

/// True when the server at `address`:`port` (plain HTTP) answers "GET
/// /health" with the header "X-Qinghe: web" within `timeout`: how a second
/// start of qinghe-web tells a running one from another program on its port.
/// Any answer without that header, a refused connection or silence is false.
bool answersAsQingheWeb(const std::string& address, std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace qinghe::http
