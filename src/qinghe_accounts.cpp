// qinghe-accounts: lists, checks and changes the account table of the data
// folder (the working directory unless --folder, --documents-folder or
// QINGHE_FOLDER names another; or the file named by --file) for the 青禾 program.
#include <iostream>
#include <string>
#include <vector>

#include "accounts/accounts_tool.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  qinghe::platform::prepareStandardStreams();
  const std::vector<std::string> args = qinghe::platform::commandLineArguments(argc, argv);
  qinghe::TerminalPasswordReader passwords(std::cerr);
  return qinghe::runAccountsTool(args, std::cout, std::cerr, passwords);
}
