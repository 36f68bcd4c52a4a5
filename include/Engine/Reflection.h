#pragma once

#include <Engine/BaseObject.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Talvex3D
{

class CNativeState;
class CScripting;
class CArgument;

namespace Interfaces
{
class INativeState;
}

// The one shape of every native: read the arguments through the frame's checks, append the
// results to it, and return false after setting an error through CNativeState::Error.
using ScriptHandler = bool (*)(CNativeState* pState, int iArgumentCount, void* pUser);
// The same for a native module's callback, which sees the frame through the module interface.
using ModuleScriptHandler = bool (*)(Interfaces::INativeState* pState, int iArgumentCount, void* pUser);

// A named native with its argument signature ("sif", "s|i", "tv*" ...). The signature is kept
// for the bindings and the documentation; the frame never tests it.
class ScriptFunction
{
  public:
	ScriptFunction() = default;
	ScriptFunction(const char* szName, const char* szSignature, ScriptHandler pfnHandler);
	ScriptFunction(const char* szName, const char* szSignature, ModuleScriptHandler pfnModuleHandler);
	ScriptFunction(ScriptFunction&& other) noexcept;
	ScriptFunction& operator=(ScriptFunction&& other) noexcept;
	ScriptFunction(const ScriptFunction&) = delete;
	ScriptFunction& operator=(const ScriptFunction&) = delete;
	~ScriptFunction();

	bool Call(CNativeState* pState, int iArgumentCount, void* pUser) const
	{
		if (m_pfnHandler != nullptr)
			return m_pfnHandler(pState, iArgumentCount, pUser);
		return CallWithoutHandler(pState, iArgumentCount, pUser);
	}

	const char* GetName() const
	{
		return m_szName != nullptr ? m_szName : "";
	}
	const char* GetSignature() const
	{
		return m_szSignature != nullptr ? m_szSignature : "";
	}
	bool HasHandler() const
	{
		return m_pfnHandler != nullptr || m_pfnModuleHandler != nullptr;
	}

	ScriptHandler m_pfnHandler = nullptr;
	ModuleScriptHandler m_pfnModuleHandler = nullptr;

  private:
	void Free();
	bool CallWithoutHandler(CNativeState* pState, int iArgumentCount, void* pUser) const;

	char* m_szName = nullptr;
	char* m_szSignature = nullptr;
};

// A function of a namespace or a method of a class, as registered.
struct ReflectedFunction
{
	bool m_bFlag = false;
	ScriptFunction m_Function;
	void* m_pUser = nullptr;
};

// A property: a getter and an optional setter (none: read-only), both natives.
struct ReflectedProperty
{
	bool m_bFlag = false;
	ScriptFunction m_Getter;
	ScriptFunction m_Setter;
	std::string m_strName;
	// The value tag that the getter returns.
	uint8_t m_iType = 0;
	void* m_pUser = nullptr;

	const char* GetName() const
	{
		return m_strName.c_str();
	}
	bool IsReadOnly() const
	{
		return !m_Setter.HasHandler();
	}
};

// Per-class data of the language bindings, each under its own id.
class ReflectedUserData
{
  public:
	using Destructor = void (*)(void** ppData);

	ReflectedUserData() = default;
	ReflectedUserData(const ReflectedUserData&) = delete;
	ReflectedUserData& operator=(const ReflectedUserData&) = delete;
	~ReflectedUserData()
	{
		Clear();
	}

	// Appends an entry and returns the address of its data word; null when the table is full.
	void** AddUserData(uint32_t uiId, Destructor pfnDestructor);
	// The data word of the first entry with that id, or null.
	void** GetUserData(uint32_t uiId);
	// Calls each destructor with the address of its data word and empties the table.
	void Clear();

  private:
	struct tEntry
	{
		uint32_t m_uiId;
		Destructor m_pfnDestructor;
		void* m_pData;
	};

	tEntry m_rgUserData[16] = {};
	size_t m_UserDataCount = 0;
};

class ReflectedClass
{
  public:
	ReflectedClass(const char* szName, ReflectedClass* pParent);
	ReflectedClass(const ReflectedClass&) = delete;
	ReflectedClass& operator=(const ReflectedClass&) = delete;
	~ReflectedClass();

	ReflectedFunction* RegisterFunction(const char* szName, const char* szSignature, ScriptHandler pfnHandler,
	                                    void* pUser = nullptr, bool bFlag = false);
	ReflectedFunction* RegisterFunction(ScriptFunction&& function, void* pUser = nullptr, bool bFlag = false);
	// Getter and setter have the empty name and the signature "t"; a null setter makes it read-only.
	ReflectedProperty* AddProperty(void* pUser, const char* szName, uint8_t iType, ScriptHandler pfnGetter,
	                               ScriptHandler pfnSetter);
	ReflectedProperty* AddProperty(void* pUser, const char* szName, uint8_t iType, ScriptFunction&& getter,
	                               ScriptFunction&& setter);
	// Searches this class, then its ancestors; "Property %s not found." and null when none has it.
	ReflectedProperty* GetProperty(const char* szName);

	// The constructor is named after the class; toString and clone have the signature "t".
	void RegisterConstructor(const char* szSignature, ScriptHandler pfnHandler, void* pUser = nullptr);
	void RegisterToString(ScriptHandler pfnHandler, void* pUser = nullptr);
	void RegisterClone(ScriptHandler pfnHandler, void* pUser = nullptr);
	// The general forms, also for module handlers.
	void SetConstructor(ScriptFunction&& function, void* pUser);
	void SetToString(ScriptFunction&& function, void* pUser);
	void SetClone(ScriptFunction&& function, void* pUser);
	void SetMove(ScriptFunction&& function, void* pUser);

	// True when this class is pClass or derives from it.
	bool IsA(const ReflectedClass* pClass) const;
	// True when the object's class is this class or derives from it.
	bool IsInstance(CBaseObject* pObject) const;

	// Frees the special functions, methods and properties, and clears the user data.
	void Clear();

	const char* GetName() const
	{
		return m_strName.c_str();
	}
	ReflectedClass* GetParent() const
	{
		return m_pParent;
	}
	ReflectedUserData& GetUserData()
	{
		return m_UserData;
	}
	const std::vector<std::unique_ptr<ReflectedFunction>>& GetFunctions() const
	{
		return m_Functions;
	}
	const std::vector<std::unique_ptr<ReflectedProperty>>& GetProperties() const
	{
		return m_Properties;
	}

	ScriptFunction m_Constructor;
	void* m_pConstructorUser = nullptr;
	ScriptFunction m_Clone;
	void* m_pCloneUser = nullptr;
	ScriptFunction m_Move;
	void* m_pMoveUser = nullptr;
	ScriptFunction m_ToString;
	void* m_pToStringUser = nullptr;

  private:
	std::string m_strName;
	ReflectedClass* m_pParent;
	ReflectedUserData m_UserData;
	std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
	std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
};

class ReflectedNamespace
{
  public:
	explicit ReflectedNamespace(const char* szName = "");
	ReflectedNamespace(const ReflectedNamespace&) = delete;
	ReflectedNamespace& operator=(const ReflectedNamespace&) = delete;
	~ReflectedNamespace();

	// The existing sub-namespace of that name, else a new empty one appended.
	ReflectedNamespace* AddNamespace(const char* szName);
	// "Namespace %s not found." and null when there is none.
	ReflectedNamespace* GetNamespace(const char* szName);

	ReflectedFunction* RegisterFunction(const char* szName, const char* szSignature, ScriptHandler pfnHandler,
	                                    void* pUser = nullptr, bool bFlag = false);
	ReflectedFunction* RegisterFunction(ScriptFunction&& function, void* pUser = nullptr, bool bFlag = false);
	// Getter and setter have the empty name and the empty signature; a null setter makes it read-only.
	ReflectedProperty* AddProperty(void* pUser, const char* szName, uint8_t iType, ScriptHandler pfnGetter,
	                               ScriptHandler pfnSetter);
	ReflectedProperty* AddProperty(void* pUser, const char* szName, uint8_t iType, ScriptFunction&& getter,
	                               ScriptFunction&& setter);
	// "Property %s not found." and null when there is none.
	ReflectedProperty* GetProperty(const char* szName);

	// A new class in this namespace; "Stream", "Matrix4x4", "Vec2" and "Vec3" also fill their slot.
	ReflectedClass* NewClass(const char* szName, ReflectedClass* pParent = nullptr);

	// Frees everything below this namespace.
	void Clear();

	const char* GetName() const
	{
		return m_strName.c_str();
	}
	// A second name under which the bindings also publish the namespace, or null.
	const char* GetSecondName() const
	{
		return m_strSecondName.empty() ? nullptr : m_strSecondName.c_str();
	}
	void SetSecondName(const char* szName)
	{
		m_strSecondName = szName != nullptr ? szName : "";
	}

	const std::vector<std::unique_ptr<ReflectedNamespace>>& GetNamespaces() const
	{
		return m_Namespaces;
	}
	const std::vector<std::unique_ptr<ReflectedFunction>>& GetFunctions() const
	{
		return m_Functions;
	}
	const std::vector<std::unique_ptr<ReflectedProperty>>& GetProperties() const
	{
		return m_Properties;
	}
	const std::vector<std::unique_ptr<ReflectedClass>>& GetClasses() const
	{
		return m_Classes;
	}

	// The well-known classes of this namespace (the registry's global one holds them).
	ReflectedClass* m_pStreamClass = nullptr;
	ReflectedClass* m_pMatrix4x4Class = nullptr;
	ReflectedClass* m_pVec2Class = nullptr;
	ReflectedClass* m_pVec3Class = nullptr;

  private:
	std::string m_strName;
	std::string m_strSecondName;
	std::vector<std::unique_ptr<ReflectedNamespace>> m_Namespaces;
	std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
	std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
	std::vector<std::unique_ptr<ReflectedClass>> m_Classes;
};

namespace Reflection
{

// A new instance made by the class's constructor with no arguments; the caller owns the
// reference. Null with the error text set when the class cannot be constructed.
CBaseObject* Construct(CScripting* pScripting, ReflectedClass* pClass);
// The value of an object: instances of Matrix4x4, Vec3 and Vec2 become those values, any other
// object its own argument (CArgument::Create).
CArgument* ToArgument(CBaseObject* pObject, CScripting* pScripting);

} // namespace Reflection

} // namespace Talvex3D
