#pragma once

#include <Engine/Identifiable.h>

namespace Talvex3D
{

// A named object that may own a hardware-side counterpart.
class Resource : public Identifiable
{
  public:
	~Resource() override;

	virtual void DeleteHWResource();
	virtual bool IsReadyToUse()
	{
		return true;
	}

	CRefCounted* GetHWResource() const
	{
		return m_pHWResource;
	}
	void SetHWResource(CRefCounted* pResource)
	{
		m_pHWResource = pResource;
	}

  protected:
	CRefCounted* m_pHWResource = nullptr;
};

} // namespace Talvex3D
