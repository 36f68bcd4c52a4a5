#pragma once

// Runs the built server executable as a child process in a temporary folder of its own, the way
// an administrator would: a copy of the executable (so that commandline.txt and resources/
// beside it are the test's), server.xml in the working directory, standard input as a pipe or
// closed, and everything it prints collected for the test to wait on. Every wait is bounded and
// the process is always killed when the test ends.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class CServerProcess
{
  public:
	enum eInput
	{
		INPUT_PIPE,   // the test writes console lines
		INPUT_CLOSED, // standard input at end of file (/dev/null)
	};

	CServerProcess()
	{
		char szTemplate[] = "/tmp/talvex-server-XXXXXX";
		const char* szDirectory = mkdtemp(szTemplate);
		if (szDirectory == nullptr)
		{
			ADD_FAILURE() << "mkdtemp failed";
			return;
		}
		m_Directory = szDirectory;
		std::filesystem::copy_file(std::string(TEST_BINARY_DIR) + "/Server/Server", m_Directory / "Server");
	}

	~CServerProcess()
	{
		Kill();
		if (!m_Directory.empty())
		{
			std::error_code Error;
			std::filesystem::remove_all(m_Directory, Error);
		}
	}

	CServerProcess(const CServerProcess&) = delete;
	CServerProcess& operator=(const CServerProcess&) = delete;

	// The child's limit of open descriptors (the usual 1024, say), where this machine's is higher.
	void SetDescriptorLimit(rlim_t Limit)
	{
		m_DescriptorLimit = Limit;
	}

	const std::filesystem::path& GetDirectory() const
	{
		return m_Directory;
	}

	void WriteFile(const std::string& strName, const std::string& strContents)
	{
		std::filesystem::path Path = m_Directory / strName;
		std::filesystem::create_directories(Path.parent_path());
		std::ofstream File(Path, std::ios::binary);
		File << strContents;
	}

	std::string ReadFile(const std::string& strName) const
	{
		std::ifstream File(m_Directory / strName, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
	}

	bool Start(const std::vector<std::string>& Arguments = {}, eInput Input = INPUT_PIPE)
	{
		int rgOutput[2];
		int rgInput[2] = {-1, -1};
		if (pipe2(rgOutput, O_CLOEXEC) != 0 || (Input == INPUT_PIPE && pipe2(rgInput, O_CLOEXEC) != 0))
			return false;
		std::string strExecutable = (m_Directory / "Server").string();
		std::vector<std::string> Argv = {strExecutable};
		Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
		// Everything the child needs is made before the fork: it may only make system calls.
		std::vector<char*> Pointers;
		for (std::string& strArgument : Argv)
			Pointers.push_back(strArgument.data());
		Pointers.push_back(nullptr);
		const char* szDirectory = m_Directory.c_str();

		m_Pid = fork();
		if (m_Pid < 0)
			return false;
		if (m_Pid == 0)
		{
			// Child: its own process group, so a signal to the test's group never reaches it; and
			// it dies with the test, should the test crash or be killed before its clean-up.
			setpgid(0, 0);
			prctl(PR_SET_PDEATHSIG, SIGKILL);
			if (chdir(szDirectory) != 0)
				_exit(127);
			int iInput = Input == INPUT_PIPE ? rgInput[0] : open("/dev/null", O_RDONLY);
			dup2(iInput, STDIN_FILENO);
			dup2(rgOutput[1], STDOUT_FILENO);
			dup2(rgOutput[1], STDERR_FILENO);
			closefrom(3);
			if (m_DescriptorLimit != 0)
			{
				const rlimit Limit = {m_DescriptorLimit, m_DescriptorLimit};
				setrlimit(RLIMIT_NOFILE, &Limit);
			}
			execv(Pointers[0], Pointers.data());
			_exit(127);
		}
		close(rgOutput[1]);
		m_iOutput = rgOutput[0];
		if (Input == INPUT_PIPE)
		{
			close(rgInput[0]);
			m_iInput = rgInput[1];
		}
		m_Reader = std::thread([this] { ReadOutput(); });
		return true;
	}

	// Waits until the output holds the text; false after the time-out (generous for a loaded
	// machine: the wait ends with the text).
	bool WaitForOutput(const std::string& strText, std::chrono::milliseconds Timeout = std::chrono::seconds(20))
	{
		std::unique_lock<std::mutex> Lock(m_Mutex);
		return m_Changed.wait_for(Lock, Timeout, [&] { return m_strOutput.find(strText) != std::string::npos; });
	}

	std::string GetOutput()
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		return m_strOutput;
	}

	void WriteInput(const std::string& strText)
	{
		ASSERT_GE(m_iInput, 0);
		ASSERT_EQ(write(m_iInput, strText.data(), strText.size()), static_cast<ssize_t>(strText.size()));
	}

	void CloseInput()
	{
		if (m_iInput >= 0)
			close(m_iInput);
		m_iInput = -1;
	}

	void Signal(int iSignal)
	{
		if (m_Pid > 0)
			kill(m_Pid, iSignal);
	}

	// The exit code, or nothing when the process did not end normally in time.
	std::optional<int> WaitForExit(std::chrono::milliseconds Timeout = std::chrono::seconds(20))
	{
		auto End = std::chrono::steady_clock::now() + Timeout;
		while (m_Pid > 0)
		{
			int iStatus = 0;
			pid_t Result = waitpid(m_Pid, &iStatus, WNOHANG);
			if (Result == m_Pid)
			{
				m_Pid = -1;
				FinishReading();
				if (WIFEXITED(iStatus))
					return WEXITSTATUS(iStatus);
				return std::nullopt;
			}
			if (std::chrono::steady_clock::now() > End)
				return std::nullopt;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return std::nullopt;
	}

	pid_t GetPid() const
	{
		return m_Pid;
	}

	// CPU time (user and system) the process has used so far, in seconds.
	double GetCPUSeconds() const
	{
		std::ifstream Stat("/proc/" + std::to_string(m_Pid) + "/stat");
		std::string strStat((std::istreambuf_iterator<char>(Stat)), std::istreambuf_iterator<char>());
		size_t iEnd = strStat.rfind(')');
		if (iEnd == std::string::npos)
			return -1;
		std::vector<std::string> Fields;
		size_t iPosition = iEnd + 2;
		while (iPosition < strStat.size())
		{
			size_t iNext = strStat.find(' ', iPosition);
			if (iNext == std::string::npos)
				iNext = strStat.size();
			Fields.push_back(strStat.substr(iPosition, iNext - iPosition));
			iPosition = iNext + 1;
		}
		// utime and stime are fields 14 and 15 of the whole line; 12 and 13 after the name.
		if (Fields.size() < 13)
			return -1;
		return (std::stod(Fields[11]) + std::stod(Fields[12])) / double(sysconf(_SC_CLK_TCK));
	}

	void Kill()
	{
		if (m_Pid > 0)
		{
			kill(m_Pid, SIGKILL);
			waitpid(m_Pid, nullptr, 0);
			m_Pid = -1;
		}
		CloseInput();
		FinishReading();
		ExpectNoSanitizerReport();
	}

  private:
	// In a sanitizer build a fault of the server shows only in what it printed: whatever the test
	// itself checked, such a report fails it (once, however often the process is killed).
	void ExpectNoSanitizerReport()
	{
		if (m_bReportChecked)
			return;
		for (const char* szMarker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error: "})
		{
			const size_t at = m_strOutput.find(szMarker);
			if (at == std::string::npos)
				continue;
			m_bReportChecked = true;
			ADD_FAILURE() << "the server reported a sanitizer error:\n"
			              << m_strOutput.substr(at > 2000 ? at - 2000 : 0);
			return;
		}
	}

	void ReadOutput()
	{
		char Buffer[4096];
		for (;;)
		{
			ssize_t iRead = read(m_iOutput, Buffer, sizeof(Buffer));
			if (iRead <= 0)
				break;
			std::lock_guard<std::mutex> Lock(m_Mutex);
			m_strOutput.append(Buffer, static_cast<size_t>(iRead));
			m_Changed.notify_all();
		}
	}

	void FinishReading()
	{
		// The pipe ends when the process (and anything that inherited it) has gone.
		if (m_Reader.joinable())
			m_Reader.join();
		if (m_iOutput >= 0)
			close(m_iOutput);
		m_iOutput = -1;
	}

	std::filesystem::path m_Directory;
	pid_t m_Pid = -1;
	int m_iOutput = -1;
	int m_iInput = -1;
	std::thread m_Reader;
	std::mutex m_Mutex;
	std::condition_variable m_Changed;
	std::string m_strOutput;
	rlim_t m_DescriptorLimit = 0;
	bool m_bReportChecked = false;
};
