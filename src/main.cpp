#include <unistd.h>

#include <iostream>

#include "dialogue/math_paper_generator.h"
#include "dialogue/terminal_input.h"

// Starts in the working directory, where the account table and the user folders
// live, and runs the dialogue until standard input ends. At a terminal the
// login is read through TerminalInput, which keeps the password off the
// screen; pipes and files are read through std::cin as they come.
int main() {
  if (isatty(STDIN_FILENO) != 0) {
    qinghe::TerminalInput terminal(STDIN_FILENO);
    std::istream in(&terminal);
    in.tie(&std::cout);
    qinghe::MathPaperGenerator generator(qinghe::Console{in, std::cout, &terminal});
    generator.run();
    return 0;
  }
  qinghe::MathPaperGenerator generator;
  generator.run();
  return 0;
}
