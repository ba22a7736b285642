#include "dialogue/math_paper_generator.h"

// Starts in the working directory, where the account table and the user folders
// live, and runs the dialogue until standard input ends.
int main() {
  qinghe::MathPaperGenerator generator;
  generator.run();
  return 0;
}
