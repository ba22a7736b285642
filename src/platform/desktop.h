#pragma once

#include <string>

#include "platform/status.h"

namespace qinghe::platform {

// What a program needs from the desktop it runs on.

/// Opens the file `path` (or the address `path`, when it begins with http://
/// or https://) in the user's default browser: xdg-open on Linux, the shell's
/// "open" on Windows. A path is made absolute first; either is handed over
/// as one argument, never through a shell, so no name can turn into an option
/// or a command. Returns once the browser has been asked; NotFound when there
/// is no xdg-open, Other when it or the shell refused.
Status openInBrowser(const std::string& path);

/// True when the program was started from the desktop (a double click, or
/// files dropped on it) and so has a console window of its own, which closes
/// the moment it ends. Always false on Linux.
bool startedFromDesktop();

}  // namespace qinghe::platform
