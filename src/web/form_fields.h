#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qinghe::web {

/// `text` with every %XX replaced by its byte, and with `plusIsSpace` every
/// '+' by a blank (as forms encode blanks); nothing when a '%' is not followed
/// by two hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace);

/// The fields of a form body or a query string
/// (application/x-www-form-urlencoded): name=value pairs between '&', each
/// decoded. A name given twice keeps its first value; a pair that does not
/// decode is left out.
std::map<std::string, std::string> formFields(std::string_view encoded);

/// The value of the cookie `name` in a Cookie header ("a=1; b=2"); empty when
/// there is none. A cookie given twice keeps its first value.
std::string cookieValue(std::string_view cookieHeader, std::string_view name);

}  // namespace qinghe::web
