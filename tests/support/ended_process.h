#pragma once

namespace qinghe::testing {

/// The id of a process of this machine that has ended, for tests of what is
/// left behind by a writer that is gone. On POSIX the child is reaped, so the
/// id is free unless the system reuses it meanwhile; on Windows the test
/// program keeps a handle to the ended process, so the id stays that of an
/// ended process for as long as the test program runs.
long endedProcessId();

/// The id of a process of this machine, other than this one, that runs until
/// the test program ends.
long runningProcessId();

}  // namespace qinghe::testing
