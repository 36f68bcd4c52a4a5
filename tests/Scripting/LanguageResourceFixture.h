#pragma once

#include "ResourceFixture.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace Talvex3D::Testing
{

// A resource manager with the real Lua, JavaScript and Squirrel machines over the fixture's server
// directory. Scripts tell the test what they see through report(...), which records one line
// "<resource>: <values>" per call: strings as they are, other values as their type shows them
// (null, true, 7, 2.5, [1, 2], {a=1}, Resource:name, Stream, function).
class LanguageResourceTest : public ResourceTest
{
  protected:
	// Builds a server-side manager with the three machines and scans the resources already written.
	void MakeLanguageManager();
	CResource* Start(const char* szName);
	// The reports since the last call.
	std::vector<std::string> TakeReports();
	// The event "OnTest" (no arguments), for scripts to handle, and its trigger.
	void MakeTestEvent();
	void Fire();

	// One call made in each language, and the text its script sees: "ok" or the error, without the
	// place Lua puts before it.
	struct tCallCase
	{
		const char* m_szLua;
		const char* m_szJS; // null: JavaScript refuses the call before the native
		const char* m_szSquirrel;
		const char* m_szSeen;
	};
	// Writes the resources lua, js and sq that make every call in turn, starts them and checks what
	// each saw; a caught error leaves its resource running.
	void ExpectSeenInEveryLanguage(std::initializer_list<tCallCase> Cases);

	std::vector<std::string> m_Reports;
};

} // namespace Talvex3D::Testing
