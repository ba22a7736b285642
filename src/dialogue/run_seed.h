#pragma once

namespace qinghe {

/// The seed of one run of a front end: the clock's seconds mixed with bytes of
/// the OS's random source, so that runs started in the same second, and
/// sessions of several processes, draw different sequences. Without the random
/// source the finer clock and the process id stand in for it. The console and
/// the browser server seed the one random source with it once, at the start.
unsigned int runSeed();

}  // namespace qinghe
