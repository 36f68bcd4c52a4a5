#pragma once

#include <Engine/TalvexReference.h>

#include <cstdint>
#include <string>

namespace Talvex3D
{

class CCommandHandlers;
class CFunction;
class CResource;

// One named command. Built-in commands are console only; script commands are open to everybody.
class CCommandHandler
{
  public:
	CCommandHandler() = default;
	virtual ~CCommandHandler() = default;
	CCommandHandler(const CCommandHandler&) = delete;
	CCommandHandler& operator=(const CCommandHandler&) = delete;

	// The parameters are never null when the registry calls a registered command; the
	// unhandled-command handler gets null for a command without any.
	virtual void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) = 0;

	CCommandHandlers* GetCommandHandlers() const
	{
		return m_pCommandHandlers;
	}
	// The resource that registered it; null for built-ins.
	CResource* GetResource() const
	{
		return m_pResource;
	}
	void SetResource(CResource* pResource)
	{
		m_pResource = pResource;
	}
	uint32_t GetHash() const
	{
		return m_uiHash;
	}
	const char* GetName() const
	{
		return m_strName.c_str();
	}
	bool IsConsoleOnly() const
	{
		return m_bConsoleOnly;
	}

  protected:
	bool m_bConsoleOnly = true;

  private:
	friend class CCommandHandlers;

	CCommandHandlers* m_pCommandHandlers = nullptr;
	CResource* m_pResource = nullptr;
	uint32_t m_uiHash = 0;
	std::string m_strName;
};

// Calls a script function with (command, parameters or null[, client or null]).
class CScriptCommandHandler : public CCommandHandler
{
  public:
	explicit CScriptCommandHandler(CFunction* pFunction);
	~CScriptCommandHandler() override;

	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;

	CFunction* GetFunction() const
	{
		return m_pFunction.Get();
	}

  private:
	Strong<CFunction> m_pFunction;
};

// Reports a command that no handler took, through the registry's logger.
class CUnhandledCommandHandler : public CCommandHandler
{
  public:
	void Execute(const char* szCommand, const char* szParameters, CBaseObject* pClient) override;
};

} // namespace Talvex3D
