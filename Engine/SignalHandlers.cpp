#include <Engine/ScriptBudget.h>
#include <Engine/SignalHandlers.h>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace Talvex3D
{

// Taken with one atomic exchange, so an interrupt that arrives while the procedure runs cannot
// call it a second time.
static std::atomic<QuitProcedure> s_pfnQuitProc{nullptr};

void SetQuitProc(QuitProcedure pfnQuit)
{
	s_pfnQuitProc.store(pfnQuit);
}

QuitProcedure GetQuitProc()
{
	return s_pfnQuitProc.load();
}

static std::atomic<int> s_iStopSignals{0};

void sigint_handler(int)
{
	// The first request stops in order. A second one means the stop did not come or does not end
	// (a script stuck inside one library call, or anything else holding the main thread): the
	// process ends at once, whatever it is doing.
	if (s_iStopSignals++ != 0)
	{
		static const char s_szMessage[] = "Interrupted again: the server ends now.\n";
		(void)!write(STDERR_FILENO, s_szMessage, sizeof(s_szMessage) - 1);
		_exit(1);
	}
	CScriptBudget::Interrupt();
	QuitProcedure pfnQuit = s_pfnQuitProc.exchange(nullptr);
	if (pfnQuit != nullptr)
		pfnQuit();
}

bool CSignalHandlers::Install(QuitProcedure pfnQuit)
{
	SetQuitProc(pfnQuit);
	struct sigaction Action = {};
	Action.sa_handler = sigint_handler;
	sigemptyset(&Action.sa_mask);
	Action.sa_flags = 0;
	bool bInstalled = true;
	for (int iSignal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
		bInstalled = sigaction(iSignal, &Action, nullptr) == 0 && bInstalled;
	return bInstalled;
}

} // namespace Talvex3D
