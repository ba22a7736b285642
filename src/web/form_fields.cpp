/*
 * Decodes the text formats in which a browser sends names and values: percent-encoded form bodies
 * or queries, and the Cookie header. Both readers cut one pair at a time off the front of their
 * view and keep the first value of a repeated name. Form pairs go through percentDecoded, whereas
 * cookie values are returned as they stand, without decoding.
 */
#include "web/form_fields.h"

namespace qinghe::web {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // No digit has a negative value, so callers test for below 0.
  return -1;
}

std::string_view trimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // The '%' and its two digits need three characters from here on; "%4" at the end of the text
      // has only two.
      if (text.size() - i < 3) return std::nullopt;
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65, the byte of 'A'.
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(plusIsSpace && c == '+' ? ' ' : c);
    }
  }
  return decoded;
}

std::map<std::string, std::string> formFields(std::string_view encoded) {
  std::map<std::string, std::string> fields;
  while (!encoded.empty()) {
    const std::size_t end = encoded.find('&');
    const std::string_view pair = encoded.substr(0, end);
    encoded = end == std::string_view::npos ? std::string_view() : encoded.substr(end + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // The pair is split before it is decoded, so an encoded %26 or %3D stays part of a name or
    // value. Without a '=' the whole pair is the name and its value is empty.
    const std::optional<std::string> name = percentDecoded(pair.substr(0, equals), true);
    const std::optional<std::string> value =
        equals == std::string_view::npos ? std::string() : percentDecoded(pair.substr(equals + 1), true);
    // emplace does nothing when the name is already there, which keeps the first value.
    if (name && value) fields.emplace(*name, *value);
  }
  return fields;
}

std::string cookieValue(std::string_view cookieHeader, std::string_view name) {
  while (!cookieHeader.empty()) {
    const std::size_t end = cookieHeader.find(';');
    const std::string_view pair = trimmedBlanks(cookieHeader.substr(0, end));
    cookieHeader = end == std::string_view::npos ? std::string_view() : cookieHeader.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trimmedBlanks(pair.substr(0, equals)) == name) {
      std::string_view value = trimmedBlanks(pair.substr(equals + 1));
      // The size test keeps a value that is a single quote mark from being taken for both ends of
      // a quoted one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return {};
}

}  // namespace qinghe::web
