// qinghe-print: makes pages ready to print, and answer keys, from the papers
// of the 青禾 program.
#include <iostream>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "print/print_tool.h"

int main(int argc, char** argv) {
  qinghe::platform::prepareStandardStreams();
  const std::vector<std::string> args = qinghe::platform::commandLineArguments(argc, argv);
  // Papers or a folder dropped on the program (or its shortcut started) on the
  // Windows desktop: the first page opens in the browser, papers dropped get
  // their keys too, and the window, which would vanish at once, stays until a
  // key when something failed. Whose paper to print is asked only where
  // somebody can answer: at a terminal, or in that window.
  const bool fromDesktop = qinghe::platform::startedFromDesktop();
  const qinghe::PrintStart start{.fromDesktop = fromDesktop,
                                 .mayAsk = fromDesktop || qinghe::platform::standardInputIsTerminal()};
  int status = 1;
  try {
    status = qinghe::runPrintTool(qinghe::platform::osFileSystem(), args, std::cin, std::cout, std::cerr,
                                  qinghe::platform::openInBrowser, start);
  } catch (const std::bad_alloc&) {
    std::cerr << "qinghe-print: 内存不足" << std::endl;
  }
  if (fromDesktop && status != 0) {
    std::cerr << "按回车键关闭窗口" << std::endl;
    // Whatever is typed before the Enter is passed over, not kept.
    std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return status;
}
