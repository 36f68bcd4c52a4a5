/*
 * Helpers for the file tests: a fresh temporary directory named after the process id, suite and
 * test, which is emptied when made and removed afterwards. WriteFile creates missing parent
 * directories before writing bytes unchanged, and ReadFile returns a whole file. ReadAndRelease
 * drains a stream, releases it, and turns a null stream into "<null>" so tests can compare
 * strings.
 */
#pragma once

#include <Engine/Stream.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace Talvex3D::Testing
{

// A fresh directory per test, removed afterwards.
class TempDirectory
{
  public:
	TempDirectory()
	{
		const testing::TestInfo* pInfo = testing::UnitTest::GetInstance()->current_test_info();
		m_Path = std::filesystem::temp_directory_path() /
		         ("talvex-files-" + std::to_string(getpid()) + "-" + pInfo->test_suite_name() + "-" + pInfo->name());
		// A directory left behind by an earlier run with the same name is cleared first.
		std::filesystem::remove_all(m_Path);
		std::filesystem::create_directories(m_Path);
	}
	~TempDirectory()
	{
		std::filesystem::remove_all(m_Path);
	}

	const std::filesystem::path& Path() const
	{
		return m_Path;
	}
	std::string operator/(const std::string& strRelative) const
	{
		return (m_Path / strRelative).string();
	}

  private:
	std::filesystem::path m_Path;
};

inline void WriteFile(const std::string& strPath, const std::string& strContent)
{
	std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
	std::ofstream(strPath, std::ios::binary) << strContent;
}

inline std::string ReadFile(const std::string& strPath)
{
	std::ifstream File(strPath, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(File), {});
}

// Reads the stream to its end and releases it; "<null>" for no stream.
inline std::string ReadAndRelease(Stream* pStream)
{
	if (pStream == nullptr)
		return "<null>";
	std::string strContent;
	char Buffer[1000];
	// Reads until Read returns 0, which it takes as the end of the stream.
	while (size_t uRead = pStream->Read(Buffer, sizeof(Buffer)))
		strContent.append(Buffer, uRead);
	pStream->Release();
	return strContent;
}

} // namespace Talvex3D::Testing
