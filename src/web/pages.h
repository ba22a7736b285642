#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/desk_form.h"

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

/// The desk of `user`, whose account is of `level`: the form that makes a
/// paper, its fields holding the entries of `form` (the form's level, or
/// `level` when it has none, chosen), the links to the papers and the password
/// form, and the logout button.
std::string deskPage(const std::string& user, const std::string& level, const DeskForm& form, const std::string& csrf,
                     const Notes& notes);

/// The form that sets a new password.
std::string passwordPage(const std::string& user, const std::string& csrf, const Notes& notes);

/// One paper of the list, as its record tells it.
struct ListedPaper {
  /// The file name without ".txt".
  std::string name;
  /// 'A', 'B', ... for a version of a set, 0 for none; `versions` how many the
  /// set has.
  char version = 0;
  int versions = 0;
  /// The content options in words; empty for none.
  std::string options;
};

/// One page of the list of `user`'s papers: `papers` newest first, page `page`
/// (from 1), with links to the pages before and after. A version is marked
/// "A卷" and the like, and the first version of a set links the whole set.
std::string papersPage(const std::string& user, const std::vector<ListedPaper>& papers, int page, bool hasNext);

/// The name of the route of the set whose first version is the paper `name`:
/// "/papers/NAME/set".
std::string setPath(const std::string& name);

/// A page of its own for a refusal or a failure: a heading and its notes,
/// with a link back to the start.
std::string noticePage(const std::string& heading, const Notes& notes);

/// Which link a served paper page offers to the same page in the other layout
/// of a 小学 paper: none for a key or a paper of 初中 or 高中.
enum class LayoutLink { None, ToRoomToWork, ToCompact };

/// The bar above a served paper page or answer key (`key`) of the paper
/// `name`: links to the other page, to the other layout (`link`), the text
/// file, the list and the desk, and the notes.
std::string screenBar(const std::string& name, bool key, const Notes& notes, LayoutLink link = LayoutLink::None);

/// The bar above the served pages or key (`key`) of a set whose versions are
/// the papers `names`, in letter order: links to the other of the two, to the
/// other layout (`link`), to each version's own pages, the list and the desk,
/// and the notes.
std::string setScreenBar(const std::vector<std::string>& names, bool key, const Notes& notes,
                         LayoutLink link = LayoutLink::None);

}  // namespace qinghe::web
