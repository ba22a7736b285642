#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/message.h"

namespace qinghe::http {

// The parts of a request that come encoded: the fields of a form or a query
// string, the path, and the cookies. Each decoder refuses text that is not
// validly encoded rather than guessing what it meant.

/// One field of a form or query string: its name and value, decoded.
using FormField = std::pair<std::string, std::string>;

/// The fields of `text`, an application/x-www-form-urlencoded body or a query
/// string without its '?', in the order they came: '+' is a blank, "%XX" the
/// byte XX, and a field without '=' has an empty value. Empty text has no
/// fields. Bytes past ASCII sent unescaped (as `curl --data` sends UTF-8) are
/// taken as they are. Nothing when the text is not validly encoded: a '%'
/// without two hex digits after it, or an ASCII character that must be escaped
/// (a blank, a quote).
std::optional<std::vector<FormField>> formFields(std::string_view text);

/// The value of the first field named `name`; nothing when there is none.
std::optional<std::string> fieldValue(const std::vector<FormField>& fields, std::string_view name);

/// `path` (a request's path, still encoded) with its percent escapes decoded;
/// '+' stays '+'. Nothing for an invalid escape, an escaped zero byte, or
/// bytes that are no valid UTF-8 once decoded, so that no such name reaches
/// the routes.
std::optional<std::string> decodedPath(std::string_view path);

/// The value of the cookie `name` in the request's Cookie headers ("a=1;
/// b=2"), the first one of that name; nothing when the request sends none.
std::optional<std::string> cookieValue(const Request& request, std::string_view name);

}  // namespace qinghe::http
