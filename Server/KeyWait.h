#pragma once

namespace Talvex3D
{

// Prints nothing itself: flushes standard output, then waits for one key on the terminal of
// standard input in non-canonical mode without echo, and restores the terminal. Returns at once
// when standard input is no terminal; end of input ends the wait.
void WaitForKey();

} // namespace Talvex3D
