/*
 * Binds script properties on the entity and physical script classes to the server element types: a
 * read takes the first member named and a write goes through the second. Where a field is named
 * twice, a script write only stores into it.
 */
#include <Server/Game/Elements/ServerEntity.h>
#include <Server/Game/Elements/ServerPhysical.h>
#include <Server/Game/GameScriptClasses.h>

#include <Engine/NativeBinding.h>

namespace Talvex3D
{

void RegisterEntityNatives(const tGameScriptClasses& Classes)
{
	ReflectedClass* pEntity = Classes.m_pEntity;
	BindProperty<&CServerEntity::m_iModelIndex, &CServerEntity::SetModelIndex>(pEntity, "modelIndex");
	BindProperty<&CServerEntity::m_ucInterior, &CServerEntity::SetInterior>(pEntity, "interior");
	// The clients follow the element's syncer, so a matrix or heading set here is not sent.
	BindProperty<&CServerEntity::m_Matrix, &CServerEntity::m_Matrix>(pEntity, "matrix");
	// Heading has no field of its own here; both sides go through methods.
	BindProperty<&CServerEntity::GetHeading, &CServerEntity::SetHeading>(pEntity, "heading");

	ReflectedClass* pPhysical = Classes.m_pPhysical;
	BindProperty<&CServerPhysical::m_vecVelocity, &CServerPhysical::m_vecVelocity>(pPhysical, "velocity");
	BindProperty<&CServerPhysical::m_vecTurnVelocity, &CServerPhysical::m_vecTurnVelocity>(pPhysical, "turnVelocity");
}

} // namespace Talvex3D
