#pragma once

#include <cstddef>
#include <functional>
#include <string>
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

/// Sessions to run together in several folders (one teacher's folder through
/// the mounts of one share, say): `each` sessions in every one of `folders`,
/// all of the first folder's first, each as `like` but in its folder, then
/// changed by `adjust` (when given), which is told its folder's index.
std::vector<ProgramOptions> sessionsInEach(const std::vector<std::string>& folders, int each,
                                           const ProgramOptions& like,
                                           const std::function<void(ProgramOptions&, std::size_t)>& adjust = {});

}  // namespace qinghe::testing
