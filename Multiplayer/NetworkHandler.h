#pragma once

#include <Engine/RemovalList.h>
#include <Engine/TalvexReference.h>

#include <cstdint>

namespace Talvex3D
{

class CArgumentArray;
class CBaseObject;
class CFunction;
class CNetworkHandlers;
class CResource;

// One receiver of a named network event, owned by the resource that added it.
class CNetworkHandler
{
  public:
	CNetworkHandler(CResource* pResource, uint32_t uiNameHash) : m_pResource(pResource), m_uiNameHash(uiNameHash)
	{
	}
	virtual ~CNetworkHandler() = default;
	CNetworkHandler(const CNetworkHandler&) = delete;
	CNetworkHandler& operator=(const CNetworkHandler&) = delete;

	// pSender is the client the event came from, or null.
	virtual void Execute(CBaseObject* pSender, const char* szName, const CArgumentArray& Arguments) = 0;

	CNetworkHandlers* GetTable() const
	{
		return m_pTable;
	}
	CResource* GetResource() const
	{
		return m_pResource;
	}
	uint32_t GetNameHash() const
	{
		return m_uiNameHash;
	}
	// Removed while the table was being walked; deleted when the walk ends.
	bool IsRemoved() const
	{
		return m_bRemoved;
	}

  private:
	friend class CNetworkHandlers;
	friend class CRemovalList<CNetworkHandler>;

	bool m_bRemoved = false;
	CNetworkHandlers* m_pTable = nullptr;
	CResource* m_pResource;
	uint32_t m_uiNameHash;
};

// Calls a script function with [sender (when the table passes it), arguments...].
class CScriptNetworkHandler : public CNetworkHandler
{
  public:
	CScriptNetworkHandler(CResource* pResource, uint32_t uiNameHash, CFunction* pFunction);
	~CScriptNetworkHandler() override;

	void Execute(CBaseObject* pSender, const char* szName, const CArgumentArray& Arguments) override;

	CFunction* GetFunction() const
	{
		return m_pFunction.Get();
	}

  private:
	Strong<CFunction> m_pFunction;
};

} // namespace Talvex3D
