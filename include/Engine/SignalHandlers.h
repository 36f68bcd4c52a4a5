#pragma once

namespace Talvex3D
{

typedef void (*QuitProcedure)();

// SIGINT asks the process to quit once: the first interrupt calls the quit procedure and forgets
// it, later interrupts do nothing. The procedure runs in signal context: it should only set a flag.
class CSignalHandlers
{
  public:
	// Installs the SIGINT handler (empty mask, no flags) with this quit procedure.
	static bool Install(QuitProcedure pfnQuit);
};

// The installed handler; exposed so the one-shot behaviour can be driven directly.
void sigint_handler(int iSignal);

// The pending quit procedure, or null once used.
void SetQuitProc(QuitProcedure pfnQuit);
QuitProcedure GetQuitProc();

} // namespace Talvex3D
