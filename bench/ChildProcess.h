#pragma once

// The benchmarks that measure a server run it in a child process and read its CPU time from /proc.

#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// fork() whose child is killed when this process ends, however it ends.
inline pid_t ForkTiedChild()
{
	const pid_t parent = getpid();
	const pid_t pid = fork();
	if (pid == 0)
	{
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		// The parent may have ended before the line above took effect.
		if (getppid() != parent)
			_exit(127);
	}
	return pid;
}

// User plus system CPU seconds of a /proc/<pid>/stat or /proc/<pid>/task/<tid>/stat file.
inline double StatCpuSeconds(const std::string& strStatPath)
{
	std::ifstream stat(strStatPath);
	std::string strStat((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
	// The command name may hold spaces and parentheses: the fields start after the last ')'.
	size_t iEnd = strStat.rfind(')');
	if (iEnd == std::string::npos)
		return 0;
	unsigned long ulUser = 0, ulSystem = 0;
	sscanf(strStat.c_str() + iEnd + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ulUser, &ulSystem);
	return double(ulUser + ulSystem) / double(sysconf(_SC_CLK_TCK));
}
