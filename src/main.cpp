#include <iostream>

#include "dialogue/math_paper_generator.h"
#include "platform/terminal.h"
#include "terminal/terminal_input.h"

// Starts in the working directory, where the account table and the user folders
// live, and runs the dialogue until standard input ends. At a terminal the
// login is read through TerminalInput, which keeps the password off the
// screen; pipes and files are read through std::cin as they come.
int main() {
  qinghe::platform::useBinaryStandardStreams();
  const qinghe::platform::Terminal terminal = qinghe::platform::Terminal::standardInput();
  if (terminal.isTerminal()) {
    qinghe::TerminalInput terminalInput(terminal);
    std::istream in(&terminalInput);
    in.tie(&std::cout);
    qinghe::MathPaperGenerator generator(qinghe::Console{in, std::cout, &terminalInput, &std::cerr});
    generator.run();
    return 0;
  }
  qinghe::MathPaperGenerator generator;
  generator.run();
  return 0;
}
