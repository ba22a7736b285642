#include "http/form.h"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/params_encoded_view.hpp>
#include <boost/url/parse_query.hpp>
#include <boost/url/pct_string_view.hpp>

#include "text/utf8.h"

namespace qinghe::http {

namespace {

std::string_view trimmedBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::vector<FormField>> formFields(std::string_view text) {
  std::vector<FormField> fields;
  if (text.empty()) return fields;
  // Bytes past ASCII that came unescaped (a script's "username=张三1", as
  // curl --data sends it) stand for themselves: escaped here, so that the
  // grammar, which allows only ASCII, reads them as the bytes they are.
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      escaped.push_back(c);
      continue;
    }
    static constexpr std::string_view HEX = "0123456789ABCDEF";
    escaped.push_back('%');
    escaped.push_back(HEX[byte >> 4]);
    escaped.push_back(HEX[byte & 0xF]);
  }
  const auto parsed = boost::urls::parse_query(boost::urls::string_view(escaped.data(), escaped.size()));
  if (!parsed) return std::nullopt;
  boost::urls::encoding_opts plusAsBlank;
  plusAsBlank.space_as_plus = true;
  for (const boost::urls::param_pct_view& param : *parsed) {
    // "a=1&&b=2" has an empty piece between its fields, which is no field.
    if (param.key.empty() && !param.has_value) continue;
    fields.emplace_back(param.key.decode(plusAsBlank), param.has_value ? param.value.decode(plusAsBlank) : "");
  }
  return fields;
}

std::optional<std::string> fieldValue(const std::vector<FormField>& fields, std::string_view name) {
  for (const FormField& field : fields) {
    if (field.first == name) return field.second;
  }
  return std::nullopt;
}

std::optional<std::string> decodedPath(std::string_view path) {
  const auto encoded = boost::urls::make_pct_string_view(boost::urls::string_view(path.data(), path.size()));
  if (!encoded) return std::nullopt;
  std::string decoded = encoded->decode();
  if (decoded.find('\0') != std::string::npos || !qinghe::isValidUtf8(decoded)) return std::nullopt;
  return decoded;
}

std::optional<std::string> cookieValue(const Request& request, std::string_view name) {
  for (const Header& header : request.headers) {
    if (!sameHeaderName(header.first, "Cookie")) continue;
    std::string_view rest = header.second;
    while (!rest.empty()) {
      const std::size_t end = rest.find(';');
      const std::string_view pair = trimmedBlanks(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos || trimmedBlanks(pair.substr(0, equals)) != name) continue;
      std::string_view value = trimmedBlanks(pair.substr(equals + 1));
      // A value may come in double quotes, which are not part of it.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return std::nullopt;
}

}  // namespace qinghe::http
