#include <Engine/SignalHandlers.h>

#include <atomic>
#include <csignal>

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

void sigint_handler(int)
{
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
	return sigaction(SIGINT, &Action, nullptr) == 0;
}

} // namespace Talvex3D
