#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "data_folder/data_folder.h"
#include "dialogue/math_paper_generator.h"
#include "dialogue/program_arguments.h"
#include "dialogue/terminal_login_echo.h"
#include "failure_words/failure_words.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "terminal/terminal_input.h"

namespace {

// Runs the dialogue on standard input and output. At a terminal the login is
// read through TerminalInput, which keeps the password off the screen; pipes
// and files are read through std::cin as they come.
void runDialogue(const qinghe::ContentOptions& options) {
  const qinghe::platform::Terminal terminal = qinghe::platform::Terminal::standardInput();
  if (terminal.isTerminal()) {
    qinghe::TerminalInput terminalInput(terminal);
    qinghe::TerminalLoginEcho loginEcho(terminalInput);
    std::istream in(&terminalInput);
    in.tie(&std::cout);
    qinghe::MathPaperGenerator generator(qinghe::platform::osFileSystem(),
                                         qinghe::Console{in, std::cout, &loginEcho, &std::cerr});
    generator.useContentOptions(options);
    generator.run();
    return;
  }
  qinghe::MathPaperGenerator generator(qinghe::platform::osFileSystem());
  generator.useContentOptions(options);
  generator.run();
}

}  // namespace

// Starts in the data folder (the working directory unless --folder,
// --documents-folder or QINGHE_FOLDER names another), where the account table
// and the user folders live, and runs the dialogue until standard input ends,
// every paper meeting the content options of the command line.
int main(int argc, char** argv) {
  qinghe::platform::prepareStandardStreams();
  qinghe::DataFolderChoice folder;
  qinghe::ContentOptions options;
  std::string problem;
  switch (
      qinghe::parseProgramArguments(qinghe::platform::commandLineArguments(argc, argv), &folder, &options, &problem)) {
    case qinghe::ProgramRequest::Help: std::cout << qinghe::programUsage() << std::flush; return 0;
    case qinghe::ProgramRequest::Version: std::cout << qinghe::programVersion() << std::flush; return 0;
    case qinghe::ProgramRequest::Bad: std::cerr << "qinghe: " << problem << std::endl; return 2;
    case qinghe::ProgramRequest::Run: break;
  }
  qinghe::DataFolderFailure failure;
  if (const qinghe::platform::Status entered = qinghe::enterDataFolder(folder, &failure); !entered.ok()) {
    std::cerr << "qinghe: " << qinghe::describeDataFolderFailure(failure, entered) << std::endl;
    return 1;
  }
  // A file-size limit makes a save fail with its message instead of ending the run.
  qinghe::platform::ignoreFileSizeLimitSignal();
  try {
    runDialogue(options);
  } catch (const std::bad_alloc&) {
    // Only a history larger than the memory can get here, while it is read at
    // start-up: nothing has been asked or saved yet.
    std::cerr << "内存不足，无法读入全部历史试卷，程序退出" << std::endl;
    return 1;
  }
  return 0;
}
