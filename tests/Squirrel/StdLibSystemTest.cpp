// The io, system and math libraries as scripts use them: files, script loading, dates, abs.
#include "StdLibFixture.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

// Gives each file test its own scratch directory under the system temp path, named by the process
// id so that test processes running at the same time use separate directories.
class StdLibFileTest : public StdLibTest
{
  protected:
	void SetUp() override
	{
		// The base fixture is set up before the directory is created and torn down only after the
		// directory is removed, so the two steps nest in reverse order.
		StdLibTest::SetUp();
		m_Directory = std::filesystem::temp_directory_path() / ("stdlib-" + std::to_string(getpid()));
		std::filesystem::create_directories(m_Directory);
	}
	void TearDown() override
	{
		// remove_all deletes the whole tree, including any files a script wrote or renamed during
		// the test.
		std::filesystem::remove_all(m_Directory);
		StdLibTest::TearDown();
	}
	// The path as a Squirrel string literal.
	std::string Path(const char* szName) const
	{
		// Only adds double quotes and does no escaping, so the result can be spliced into script
		// source as the string argument of file(), loadfile() and the others.
		return "\"" + (m_Directory / szName).string() + "\"";
	}

	std::filesystem::path m_Directory;
};

TEST_F(StdLibFileTest, FilesWriteAndReadBack)
{
	// writen 'i' writes 4 bytes, writen 'f' writes 4 bytes and the blob adds 2, so both len() and
	// tell() report 10 after the writes.
	EXPECT_EQ(
	    Run("local f = file(" + Path("data.bin") +
	        ", \"wb\"); f.writen(0x01020304, 'i'); f.writen(2.5, 'f');"
	        "local b = blob(2); b[0] = 65; b[1] = 66; f.writeblob(b); print(f.len() + \" \" + f.tell()); f.close();"),
	    "10 10");
	std::ifstream File(m_Directory / "data.bin", std::ios::binary);
	std::string strBytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
	// The integer is stored little-endian as 04 03 02 01, and 2.5 as a 32-bit float follows it.
	// The explicit length of 10 keeps the embedded zero bytes in the expected string.
	EXPECT_EQ(strBytes, std::string("\x04\x03\x02\x01\x00\x00\x20\x40"
	                                "AB",
	                                10));

	// readn('i') gives back 16909060, which is 0x01020304. seek(-2, 'e') lands two bytes before
	// the end, so readblob(10) returns only the 2 remaining bytes, and b[1] is 66.
	EXPECT_EQ(Run("local f = file(" + Path("data.bin") +
	              ", \"rb\"); local i = f.readn('i'); f.seek(-2, 'e');"
	              "local b = f.readblob(10); print(i + \" \" + b.len() + \" \" + b[1] + \" \" + typeof f);"),
	          "16909060 2 66 file");
	EXPECT_EQ(Run("local f = file(" + Path("data.bin") + ", \"rb\"); f.close(); f.readn('i');"),
	          "error: the stream is invalid");
	EXPECT_EQ(Run("file(" + Path("missing.bin") + ", \"rb\");"), "error: cannot open file");
	// A mode whose first letter is not a valid fopen mode letter is refused, the same as a missing
	// file.
	EXPECT_EQ(Run("file(" + Path("data.bin") + ", \"qr\");"), "error: cannot open file");
	EXPECT_EQ(Run("file(" + Path("data.bin") + ");"), "error: wrong number of parameters");
	// Reading more than is left reaches the end of the file.
	EXPECT_EQ(Run("local f = file(" + Path("data.bin") +
	              ", \"rb\"); local b = f.readblob(2); print(f.eos() + \" \" + b.len() + \" \"); b = f.readblob(1000); "
	              "print(f.eos() + \" \" + (b.len() > 0));"),
	          "null 2 1 true");
	// The three standard streams are already bound as instances of the file class.
	EXPECT_EQ(Run("print((stdout instanceof file) + \" \" + (stderr instanceof file) + \" \" + typeof stdin);"),
	          "true true file");
}

// Modes as fopen reads them, the end as the position equal to the length, and a write to a file
// opened for reading that writen does not report but writeblob does.
TEST_F(StdLibFileTest, FilesFollowTheCLibrary)
{
	// Five bytes, so len() is 5 and the first byte, read as 'c', is 104.
	std::ofstream(m_Directory / "text.txt") << "hello";
	const std::string strText = Path("text.txt");
	struct Case
	{
		std::string m_strScript;
		const char* m_szExpected;
	};
	// In the eos case the answers are: null at the start, 1 after reading all 5 bytes, null after
	// seeking past the end to 9, and 1 again at position 5 (seek 0 from the end). In the read-only
	// write case, writen leaves tell() at 0 and the next read still gives 104.
	const Case Cases[] = {
	    {"print(file(" + strText + ", \"rw\").len());", "5"}, // letters after the first are ignored
	    {"print(file(" + strText + ", \"rz+\").readn('c'));", "104"},
	    {"file(" + strText + ", \"\");", "error: cannot open file"},
	    {"file(1, \"r\");", "error: wrong parameter"},
	    {"file(" + strText + ", null);", "error: wrong parameter"},
	    {"local f = file(" + strText +
	         ", \"r\"); local s = \"\" + f.eos(); f.readblob(5); s += \" \" + f.eos();"
	         "f.seek(9); s += \" \" + f.eos(); f.seek(0, 'e'); print(s + \" \" + f.eos());",
	     "null 1 null 1"},
	    {"local f = file(" + strText +
	         ", \"r\"); f.writen(66, 'c'); f.writen(1, 'i'); print(f.tell() + \" \" + "
	         "f.readn('c'));",
	     "0 104"},
	    {"local f = file(" + strText + ", \"r\"); f.writeblob(blob(2));", "error: io error"},
	    {"print(typeof writeclosuretofile(" + Path("f.cnut") + ", @() 7) + \" \" + loadfile(" + Path("f.cnut") +
	         ")());",
	     "function 7"},
	};
	// The script itself is attached to a failure so the failing case can be identified.
	for (const Case& Each : Cases)
		EXPECT_EQ(Run(Each.m_strScript), Each.m_szExpected) << Each.m_strScript;
}

TEST_F(StdLibFileTest, ScriptsLoadFromFiles)
{
	// The file begins with a byte-order mark, which dofile and loadfile must skip before
	// compiling.
	std::ofstream(m_Directory / "add.nut") << "\xEF\xBB\xBFlocal x = 40; return x + 2;";
	EXPECT_EQ(Run("print(dofile(" + Path("add.nut") + ") + \" \" + typeof loadfile(" + Path("add.nut") +
	              ") + \" \" + " + "loadfile(" + Path("add.nut") + ")());"),
	          "42 function 42");
	// loadfile reports "cannot open the file", which is worded differently from file()'s "cannot
	// open file".
	EXPECT_EQ(Run("loadfile(" + Path("missing.nut") + ");"), "error: cannot open the file");
	// A syntax error makes loadfile throw instead of returning a value, so only the catch branch
	// prints.
	std::ofstream(m_Directory / "bad.nut") << "local = ;";
	EXPECT_EQ(Run("try { loadfile(" + Path("bad.nut") + "); print(\"loaded\"); } catch (e) { print(\"refused\"); }"),
	          "refused");
}

TEST_F(StdLibFileTest, SystemFunctionsReachTheHost)
{
	setenv("STDLIB_TEST_VALUE", "hello", 1);
	EXPECT_EQ(Run("print(getenv(\"STDLIB_TEST_VALUE\") + \" \" + (getenv(\"STDLIB_TEST_NOT_SET\") == null));"),
	          "hello true");
	// 86400 * 365 seconds is the non-leap year 1970, and the extra 3661 is 1 hour, 1 minute and 1
	// second. This gives 1971-01-01 01:01:01 in UTC, with month and yday counted from 0 and wday
	// 5.
	EXPECT_EQ(Run("local d = date(86400 * 365 + 3661, 'u'); print(d.year + \"-\" + d.month + \"-\" + d.day + \" \" + "
	              "d.hour + \":\" + d.min + \":\" + d.sec + \" \" + d.wday + \" \" + d.yday);"),
	          "1971-0-1 1:1:1 5 0");
	EXPECT_EQ(Run("print((time() > 1700000000) + \" \" + typeof clock() + \" \" + typeof date().year);"),
	          "true float integer");
	std::ofstream(m_Directory / "old.txt") << "x";
	EXPECT_EQ(Run("rename(" + Path("old.txt") + ", " + Path("new.txt") + "); remove(" + Path("new.txt") +
	              "); print(\"done\");"),
	          "done");
	EXPECT_FALSE(std::filesystem::exists(m_Directory / "new.txt"));
	// new.txt was already removed above, so both the remove and the rename of a missing file fail.
	EXPECT_EQ(Run("remove(" + Path("new.txt") + ");"), "error: remove() failed");
	EXPECT_EQ(Run("rename(" + Path("new.txt") + ", " + Path("x.txt") + ");"), "error: rename() failed");
	// Only a nonzero result is checked, not the exact value 3.
	EXPECT_EQ(Run("print(system(\"exit 3\") != 0);"), "true");
}

// As the language's own abs: the smallest 32-bit int has no positive counterpart and stays itself.
TEST_F(StdLibTest, AbsWorksOn32Bits)
{
	// The positive literal 2147483648 also gives -2147483648, so the argument is cut to 32 bits
	// before abs is applied.
	EXPECT_EQ(Run("print(abs(-2147483648) + \" \" + abs(2147483648) + \" \" + abs(-2147483647));"),
	          "-2147483648 -2147483648 2147483647");
}

} // namespace
