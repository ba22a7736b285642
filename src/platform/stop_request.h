#pragma once

namespace qinghe::platform {

// How a server program learns that it is asked to stop: SIGINT or SIGTERM
// on POSIX; Ctrl+C, Ctrl+Break, or the console window closing (or the user
// logging off) on Windows.

/// From now on a stop request no longer ends the program but waits for
/// waitForStopRequest(). Call it before the program starts any thread, so
/// that every thread holds the requests back (POSIX delivers a signal to any
/// thread that does not).
void holdStopRequests();

/// Waits until a stop request comes (one that came since holdStopRequests()
/// counts). On Windows, when the console window closes, the program has a
/// few seconds after this returns to end by itself before the system ends it.
void waitForStopRequest();

}  // namespace qinghe::platform
