#include <JSScripting/ArgumentJSValue.h>

namespace Talvex3D
{

CArgumentJSValue::CArgumentJSValue(JSContext* pContext, JSObject* pObject)
    : CArgument(ARGUMENT_JSVALUE), m_pContext(pContext), m_Object(pContext, pObject)
{
}

bool CArgumentJSValue::Read(Stream* /*pStream*/)
{
	return false;
}

bool CArgumentJSValue::GetSize(size_t& /*iSize*/) const
{
	return false;
}

bool CArgumentJSValue::Write(Stream* /*pStream*/) const
{
	return false;
}

CArgument* CArgumentJSValue::Clone() const
{
	// The machine is gone (its context reset every root): the object no longer exists.
	if (!m_Object.initialized())
		return CArgument::Create(ARGUMENT_UNDEFINED);
	return new CArgumentJSValue(m_pContext, m_Object);
}

} // namespace Talvex3D
