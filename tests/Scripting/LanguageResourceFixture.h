#pragma once

#include "ResourceFixture.h"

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

	std::vector<std::string> m_Reports;
};

} // namespace Talvex3D::Testing
