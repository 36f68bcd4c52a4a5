/*
 * Gives a CBaseObject a name text, which SetName stores (null as an empty text) and GetName reads.
 */
#pragma once

#include <Engine/BaseObject.h>

#include <string>

namespace Talvex3D
{

class Identifiable : public CBaseObject
{
  public:
	const char* GetName() const
	{
		// The pointer is only valid until the next SetName or the object's destruction.
		return m_strName.c_str();
	}
	void SetName(const char* szName)
	{
		m_strName = szName != nullptr ? szName : "";
	}

  private:
	std::string m_strName;
};

} // namespace Talvex3D
