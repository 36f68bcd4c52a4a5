#pragma once

namespace Talvex3D
{

typedef void (*QuitProcedure)();

// SIGINT, SIGTERM, SIGHUP and SIGQUIT all ask the process to quit in order, once: the first
// calls the quit procedure and forgets it, and interrupts the script call running at that moment
// (see CScriptBudget). A later one ends the process at once (exit code 1), whatever holds it. The
// procedure runs in signal context: it should only set a flag.
class CSignalHandlers
{
  public:
	// Installs the handler for the four signals (empty mask, no flags) with this quit procedure.
	static bool Install(QuitProcedure pfnQuit);
};

// The installed handler; exposed so the one-shot behaviour can be driven directly.
void sigint_handler(int iSignal);

// The pending quit procedure, or null once used.
void SetQuitProc(QuitProcedure pfnQuit);
QuitProcedure GetQuitProc();

} // namespace Talvex3D
