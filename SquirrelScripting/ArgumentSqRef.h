#pragma once

#include <Engine/Argument.h>
#include <SquirrelScripting/SquirrelReference.h>

namespace Talvex3D
{

class CSqScripting;

// A Squirrel value carried through the engine as it is (SQREF): tables, script class instances,
// generators, anything without an engine form. It keeps the value alive.
class CArgumentSqRef : public CArgument
{
  public:
	CArgumentSqRef(CSqScripting* pVM, HSQUIRRELVM v, SQInteger idx);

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

  private:
	tSquirrelStrongReference m_Reference;
};

} // namespace Talvex3D
