// qinghe-accounts: lists, checks and changes the account table of the data
// folder (the working directory unless --folder, --documents-folder or
// QINGHE_FOLDER names another; or the file named by --file) for the 青禾 program.
#include <iostream>
#include <string>
#include <vector>

#include "accounts/accounts_tool.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  qinghe::platform::prepareStandardStreams();
  const std::vector<std::string> args = qinghe::platform::commandLineArguments(argc, argv);
  qinghe::TerminalPasswordReader passwords(std::cerr);
  const int status = qinghe::runAccountsTool(qinghe::platform::osFileSystem(), args, std::cout, std::cerr, passwords);
  // Started from Explorer, the tool has a window of its own that would close
  // as it ends, before its messages (the usage, for a double-click) are read.
  if (qinghe::platform::isAloneInItsConsoleWindow()) {
    std::cerr << "按回车键关闭窗口" << std::flush;
    const qinghe::platform::Terminal terminal = qinghe::platform::Terminal::standardInput();
    char c = 0;
    while (terminal.read(&c, 1) == 1 && c != '\n') {
    }
  }
  return status;
}
