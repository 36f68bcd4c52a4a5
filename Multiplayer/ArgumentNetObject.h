#pragma once

#include <Engine/Argument.h>

#include <cstdint>

namespace Talvex3D
{

class CNetObject;
class CNetObjectMgr;

// A script value referring to an element (type 6). It travels as the element's id: the current
// one, or the id it was made or read with once the element has none any more. Reading resolves
// the id against the manager (its own, else the context its container hands it).
class CArgumentNetObject : public CArgumentObject
{
  public:
	CArgumentNetObject(CNetObjectMgr* pManager, CNetObject* pObject);
	// A value for an id, resolved now (it holds no element when the id is unknown).
	CArgumentNetObject(CNetObjectMgr* pManager, uint32_t uiId);

	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override;
	bool Write(Stream* pStream) const override;
	CArgument* Clone() const override;

	CNetObject* GetNetObject() const;
	uint32_t GetId() const;
	CNetObjectMgr* GetManager() const
	{
		return m_pManager;
	}

	// Makes the engine's readers build this class for type 6 (done by every manager).
	static void RegisterFactory();

  private:
	void Hold(CNetObject* pObject);

	CNetObjectMgr* m_pManager;
	uint32_t m_uiId;
};

} // namespace Talvex3D
