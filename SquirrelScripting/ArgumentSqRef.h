#pragma once

#include <Engine/Argument.h>
#include <SquirrelScripting/SquirrelReference.h>

#include <cstdint>

namespace Talvex3D
{

class CSqScripting;
class CSqScriptEnvironment;

// A Squirrel value carried through the engine as it is (SQREF): tables, script class instances,
// generators, anything without an engine form. It keeps the value alive and remembers the
// environment it was taken in: only that one gets the value itself back.
class CArgumentSqRef : public CArgument
{
  public:
	CArgumentSqRef(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx, CSqScriptEnvironment* pEnvironment);

	// Not serialisable.
	bool Read(Stream* pStream) override;
	bool GetSize(size_t& iSize) const override;
	bool Write(Stream* pStream) const override;
	// Holds the same value again.
	CArgument* Clone() const override;

	void Push(HSQUIRRELVM v) const
	{
		m_Reference.Push(v);
	}
	// True when the value was taken in this environment.
	bool IsFrom(const CSqScriptEnvironment* pEnvironment) const;
	// The environment it was taken in while that one lives, else null.
	CSqScriptEnvironment* GetLiveEnvironment() const;

  private:
	tSquirrelStrongReference m_Reference;
	CSqScriptEnvironment* m_pEnvironment;
	uint64_t m_uiSerial;
};

} // namespace Talvex3D
