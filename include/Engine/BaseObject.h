#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_set>

namespace Talvex3D
{

class CArgument;
class ReflectedClass;

class CBase
{
};

// An object shared by an atomic reference count; it deletes itself when the count reaches 0.
class CRefCounted : public CBase
{
  public:
	CRefCounted() = default;
	CRefCounted(const CRefCounted&) = delete;
	CRefCounted& operator=(const CRefCounted&) = delete;
	virtual ~CRefCounted() = default;

	virtual int32_t GetRefCount();
	virtual int32_t AddRef();
	virtual int32_t Release();

  protected:
	std::atomic<int32_t> m_iRefCount{1};
};

// Data that one script language (or a native module) attaches to an engine object.
class IUserData
{
  public:
	virtual ~IUserData() = default;

	// Asked when the object's last engine reference goes; true keeps the object alive for the
	// script side, which ends it later.
	virtual bool Destruct()
	{
		return false;
	}
};

class CBaseObject : public CRefCounted
{
  public:
	CBaseObject() = default;
	~CBaseObject() override;

	int32_t Release() override;
	virtual ReflectedClass* GetReflectedClass();
	virtual CArgument* CreateArgument();

	void SetReflectedClass(ReflectedClass* pClass)
	{
		m_pReflectedClass = pClass;
	}
	bool IsDestroying() const
	{
		return m_bDestroying;
	}

	void* GetPrivate() const
	{
		return m_pPrivate;
	}
	void SetPrivate(void* pPrivate)
	{
		m_pPrivate = pPrivate;
	}

	// Weak slots: variables holding this object's address, set to null when it is destroyed.
	// Registering fails (false) once destruction has begun, as the slot would never be cleared.
	bool CreateReference(CBaseObject** ppSlot);
	void RemoveReference(CBaseObject** ppSlot);

	// Each slot takes ownership of its user data. A filled slot keeps its first value (an assertion
	// is raised) and the caller keeps the data it offered.
	void AddUserData(IUserData* pData);
	void AddScriptReference(IUserData* pData);
	void AddJSScriptReference(IUserData* pData);
	void AddSqScriptReference(IUserData* pData);
	IUserData* GetUserData() const
	{
		return m_pUser;
	}
	IUserData* GetScriptReference() const
	{
		return m_pScriptReference;
	}
	IUserData* GetJSScriptReference() const
	{
		return m_pJSScriptReference;
	}
	IUserData* GetSqScriptReference() const
	{
		return m_pSqScriptReference;
	}
	// Forgets the JavaScript data without deleting it: its finaliser is the one ending it.
	void ClearJSScriptReference()
	{
		m_pJSScriptReference = nullptr;
	}

  private:
	void Obliterate();

	bool m_bDestroying = false;
	void* m_pPrivate = nullptr;
	IUserData* m_pUser = nullptr;
	IUserData* m_pScriptReference = nullptr;
	IUserData* m_pJSScriptReference = nullptr;
	IUserData* m_pSqScriptReference = nullptr;
	std::unordered_set<CBaseObject**> m_WeakSlots;
	ReflectedClass* m_pReflectedClass = nullptr;
};

} // namespace Talvex3D
