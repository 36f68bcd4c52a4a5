#pragma once

namespace Talvex3D
{

// Prints nothing itself: flushes standard output, then waits for one key on standard input with
// the terminal in non-canonical mode without echo, and restores the terminal. A failing
// terminal call is reported with perror and the wait goes on; end of input ends the wait.
void WaitForKey();

} // namespace Talvex3D
