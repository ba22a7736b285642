#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qinghe::web {

// The pages of the server, as HTML: simple, in Chinese, with no script and one
// style sheet (/style.css), every form a plain POST that carries the field
// `csrf`. Every text from a file or a request is escaped here; the messages
// are given as plain text.

/// What a page tells: messages (`<p class="message">`), then reasons, one
/// line each (`<p class="reason">`).
struct Notes {
  std::vector<std::string> messages;
  std::vector<std::string> reasons;
};

/// The style sheet of the pages, served as /style.css.
std::string_view styleSheet();

/// The login form; `csrf` is the value of the login cookie.
std::string loginPage(const std::string& csrf, const Notes& notes);

/// The desk of `user`: the form that makes a paper (`level` chosen), the links
/// to the papers and the password form, and the logout button.
std::string deskPage(const std::string& user, const std::string& level, const std::string& csrf, const Notes& notes);

/// The form that sets a new password.
std::string passwordPage(const std::string& user, const std::string& csrf, const Notes& notes);

/// One page of the list of `user`'s papers: `names` (without ".txt") newest
/// first, page `page` (from 1), with links to the pages before and after.
std::string papersPage(const std::string& user, const std::vector<std::string>& names, int page, bool hasNext);

/// A page of its own for a refusal or a failure: a heading and its notes,
/// with a link back to the start.
std::string noticePage(const std::string& heading, const Notes& notes);

/// The bar above a served paper page or answer key (`key`) of the paper
/// `name`: links to the other page, the text file, the list and the desk, and
/// the notes.
std::string screenBar(const std::string& name, bool key, const Notes& notes);

}  // namespace qinghe::web
