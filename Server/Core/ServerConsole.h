#pragma once

#include <Engine/PumpedEventLoop.h>

#include <cstddef>
#include <memory>

namespace Talvex3D
{

class CCommandHandlers;
class CClientRegistry;
class CFileSystem;
class CNetMachine;
class CStopRequest;
class Thread;

// The operator's console: lines typed on standard input (read by the input thread, run on the
// main thread between frames as the console client) and the lines of "/commandline.txt".
class CServerConsole
{
  public:
	static constexpr size_t MAX_CONSOLE_LINE = 255;

	CServerConsole(CCommandHandlers* pCommands, const CClientRegistry& Clients, CStopRequest& Stop);
	~CServerConsole();

	CServerConsole(const CServerConsole&) = delete;
	CServerConsole& operator=(const CServerConsole&) = delete;

	// Starts the console input thread unless one runs; false when it cannot start.
	bool StartInputThread();
	// Detaches the input thread and drops the queued lines.
	void Close();

	// A console line as the input thread queues it: any thread.
	void QueueLine(const char* szLine);
	// Main thread, between frames: runs the queued lines in arrival order.
	void RunQueuedLines();

	// Runs one line without a client, as "/commandline.txt" lines run.
	bool RunCommand(const char* szLine);
	// Runs each newline-ended line of "/commandline.txt" of the file system as a console line.
	void RunCommandLineFile(CFileSystem* pFileSystem);

	// What a remote console runs its lines with: the command handlers and the console client.
	CCommandHandlers* GetCommands() const
	{
		return m_pCommands;
	}
	CNetMachine* GetClient() const;

	// Shared with the input thread (defined with it).
	struct tInputLink;

  private:
	void DetachInputThread();

	CCommandHandlers* m_pCommands;
	const CClientRegistry& m_Clients;
	CStopRequest& m_Stop;
	std::shared_ptr<tInputLink> m_pInputLink;
	std::unique_ptr<Thread> m_pInputThread;
	CPumpedEventLoop m_Lines;
};

} // namespace Talvex3D
