#pragma once

#include <Engine/Argument.h>

#include <jsapi.h>

namespace Talvex3D
{

// A JavaScript object carried through the engine as it is (JSVALUE): plain objects, promises,
// anything without an engine form. It keeps the object alive.
class CArgumentJSValue : public CArgument
{
  public:
	CArgumentJSValue(JSContext* pContext, JSObject* pObject);

	// Not serialisable.
	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override;
	bool Write(Stream* pStream) const override;
	// Roots the same object again.
	CArgument* Clone() const override;

	JSObject* GetObject() const
	{
		return m_Object.get();
	}

  private:
	JSContext* m_pContext;
	JS::PersistentRootedObject m_Object;
};

} // namespace Talvex3D
