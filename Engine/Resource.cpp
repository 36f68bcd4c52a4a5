/*
 * Owns a hardware resource pointer and deletes it unless it points back at the resource itself.
 */
#include <Engine/Resource.h>

namespace Talvex3D
{

Resource::~Resource()
{
	Resource::DeleteHWResource();
}

void Resource::DeleteHWResource()
{
	if (m_pHWResource != nullptr && m_pHWResource != this)
		delete m_pHWResource;
	m_pHWResource = nullptr;
}

} // namespace Talvex3D
