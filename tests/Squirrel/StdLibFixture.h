/*
 * Gives each test a fresh VM in SetUp and closes it in TearDown. Run compiles a source, calls it
 * with the root table as this, and returns what it printed. It puts the stack top back afterwards,
 * so many Run calls can share one VM. Print is a static callback with no test object, so output
 * collects in a static string that SetUp and Run both clear.
 */
#pragma once

#include <gtest/gtest.h>

#include <sqstdaux.h>
#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>
#include <squirrel.h>

#include <cstdarg>
#include <cstdio>
#include <string>

// A VM with every standard library in its root table; scripts print into a string.
class StdLibTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		s_strOutput.clear();
		m_pVM = sq_open(1024);
		// The same function serves print and error output, so both land in the captured text.
		sq_setprintfunc(m_pVM, Print, Print);
		sq_pushroottable(m_pVM);
		sqstd_register_bloblib(m_pVM);
		sqstd_register_iolib(m_pVM);
		sqstd_register_mathlib(m_pVM);
		sqstd_register_systemlib(m_pVM);
		sqstd_register_stringlib(m_pVM);
		sq_pop(m_pVM, 1);
	}

	void TearDown() override
	{
		sq_close(m_pVM);
	}

	// What the script printed, or "error: <text>" for an error it did not catch.
	std::string Run(const std::string& strSource)
	{
		s_strOutput.clear();
		SQInteger iTop = sq_gettop(m_pVM);
		if (SQ_FAILED(
		        sq_compilebuffer(m_pVM, strSource.c_str(), static_cast<SQInteger>(strSource.size()), "test", SQFalse)))
		{
			sq_settop(m_pVM, iTop);
			return "compile error: " + LastError();
		}
		// The root table pushed here is the call's single argument, the script's this.
		sq_pushroottable(m_pVM);
		std::string strResult;
		if (SQ_FAILED(sq_call(m_pVM, 1, SQFalse, SQFalse)))
			strResult = "error: " + LastError();
		else
			strResult = s_strOutput;
		sq_settop(m_pVM, iTop);
		return strResult;
	}

	std::string LastError()
	{
		sq_getlasterror(m_pVM);
		const SQChar* szError = nullptr;
		// A thrown value that is not a string, such as a table, reads as "(not a string)".
		std::string strError = SQ_SUCCEEDED(sq_getstring(m_pVM, -1, &szError)) ? szError : "(not a string)";
		sq_pop(m_pVM, 1);
		return strError;
	}

	static void Print(HSQUIRRELVM, const SQChar* szFormat, ...)
	{
		// Text from one print call beyond 4095 characters is cut off by vsnprintf.
		char szBuffer[4096];
		va_list Arguments;
		va_start(Arguments, szFormat);
		vsnprintf(szBuffer, sizeof(szBuffer), szFormat, Arguments);
		va_end(Arguments);
		s_strOutput += szBuffer;
	}

	HSQUIRRELVM m_pVM = nullptr;
	static inline std::string s_strOutput;
};
