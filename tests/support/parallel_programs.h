#pragma once

#include <vector>

#include "support/run_program.h"

namespace qinghe::testing {

/// Runs several programs at once, each as runProgram would run it alone (piped
/// standard input, output and error, the input written and then closed, a
/// kill after its time-out). Every child is forked first and held at a gate
/// until all exist, then all are let go together, so that their starts fall
/// as close together as the machine allows. Returns the results in the order
/// of `programs`.
std::vector<ProgramResult> runProgramsTogether(const std::vector<ProgramOptions>& programs);

}  // namespace qinghe::testing
