/*
 * Compares, finds and replaces headers by name without regard to case, in one list scan shared by
 * requests and responses.
 */
#include "http/message.h"

#include <algorithm>
#include <cctype>

namespace qinghe::http {

bool sameHeaderName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for a negative char.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

namespace {

// The view points into the header's own string, so changing that header ends its use. A missing
// header and an empty value look alike.
std::string_view find(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (sameHeaderName(header.first, name)) return header.second;
  }
  return {};
}

}  // namespace

std::string_view Request::header(std::string_view name) const { return find(headers, name); }

std::string_view Response::header(std::string_view name) const { return find(headers, name); }

void Response::set(std::string_view name, std::string value) {
  for (Header& header : headers) {
    if (sameHeaderName(header.first, name)) {
      header.second = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

}  // namespace qinghe::http
