/*
 * Builds the reflection registry that scripts see. Namespaces own nested namespaces, classes,
 * functions and properties through unique_ptr lists, and classes own their functions, properties,
 * special handlers and a fixed table of user data. Registration appends an entry and returns a raw
 * pointer to it, which stays valid until Clear or destruction. Lookups scan linearly, walk a
 * class's parent chain for properties and ancestry, and record a "not found" message through
 * SetError on a miss. ScriptFunction owns heap copies of its name and signature, and its moves
 * hand those copies over.
 */
#include <Engine/ModuleHost.h>
#include <Engine/Reflection.h>

#include <Engine/Error.h>
#include <Engine/Memory.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#ifndef ARRAY_COUNT
// Counts the elements of a real array, as used for the fixed user-data table below.
#define ARRAY_COUNT(array) (sizeof(array) / sizeof((array)[0]))
#endif

namespace Talvex3D
{

namespace
{

// Returns a malloc'd copy including the terminator, or null for null input or a failed allocation;
// ScriptFunction::Free releases it through _GFree.
char* CopyText(const char* szText)
{
	if (szText == nullptr)
		return nullptr;
	size_t iLength = std::strlen(szText) + 1;
	auto* szCopy = static_cast<char*>(std::malloc(iLength));
	if (szCopy != nullptr)
		std::memcpy(szCopy, szText, iLength);
	return szCopy;
}

// Only the unique_ptr moves when the vector grows, so the returned raw pointer keeps pointing at
// the same entry.
template <typename T> T* Append(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> pEntry)
{
	list.push_back(std::move(pEntry));
	return list.back().get();
}

std::unique_ptr<ReflectedFunction> MakeFunction(ScriptFunction&& function, void* pUser, bool bFlag)
{
	auto pEntry = std::make_unique<ReflectedFunction>();
	pEntry->m_bFlag = bFlag;
	pEntry->m_Function = std::move(function);
	pEntry->m_pUser = pUser;
	return pEntry;
}

std::unique_ptr<ReflectedProperty> MakeProperty(void* pUser, const char* szName, uint8_t iType, ScriptFunction&& getter,
                                                ScriptFunction&& setter)
{
	auto pEntry = std::make_unique<ReflectedProperty>();
	pEntry->m_Getter = std::move(getter);
	pEntry->m_Setter = std::move(setter);
	pEntry->m_strName = szName;
	pEntry->m_iType = iType;
	pEntry->m_pUser = pUser;
	return pEntry;
}

// The first entry with a matching name wins, so a later duplicate registered under the same name
// is never found.
ReflectedProperty* FindProperty(const std::vector<std::unique_ptr<ReflectedProperty>>& properties, const char* szName)
{
	for (const auto& pProperty : properties)
		if (pProperty->m_strName == szName)
			return pProperty.get();
	return nullptr;
}

} // namespace

// ScriptFunction

ScriptFunction::ScriptFunction(const char* szName, const char* szSignature, ScriptHandler pfnHandler)
    : m_pfnHandler(pfnHandler), m_szName(CopyText(szName)), m_szSignature(CopyText(szSignature))
{
}

// Same as the plain-handler form but stores a module handler, which CallWithoutHandler dispatches.
ScriptFunction::ScriptFunction(const char* szName, const char* szSignature, ModuleScriptHandler pfnModuleHandler)
    : m_pfnModuleHandler(pfnModuleHandler), m_szName(CopyText(szName)), m_szSignature(CopyText(szSignature))
{
}

// Takes both handlers and both strings and leaves the source with nulls, so its destructor frees
// nothing.
ScriptFunction::ScriptFunction(ScriptFunction&& other) noexcept
    : m_pfnHandler(std::exchange(other.m_pfnHandler, nullptr)),
      m_pfnModuleHandler(std::exchange(other.m_pfnModuleHandler, nullptr)),
      m_szName(std::exchange(other.m_szName, nullptr)), m_szSignature(std::exchange(other.m_szSignature, nullptr))
{
}

ScriptFunction& ScriptFunction::operator=(ScriptFunction&& other) noexcept
{
	// The self-check keeps self-assignment from freeing the strings it would then keep.
	if (this != &other)
	{
		Free();
		m_pfnHandler = std::exchange(other.m_pfnHandler, nullptr);
		m_pfnModuleHandler = std::exchange(other.m_pfnModuleHandler, nullptr);
		m_szName = std::exchange(other.m_szName, nullptr);
		m_szSignature = std::exchange(other.m_szSignature, nullptr);
	}
	return *this;
}

ScriptFunction::~ScriptFunction()
{
	Free();
}

// The pointers are left null so a later Free, such as the destructor after a move assignment, does
// not release them again.
void ScriptFunction::Free()
{
	_GFree(m_szName);
	_GFree(m_szSignature);
	m_szName = nullptr;
	m_szSignature = nullptr;
}

// Dispatches to a module handler if one is set; otherwise fails with "Cannot call <name>" and
// returns what SetError returns.
bool ScriptFunction::CallWithoutHandler(CNativeState* pState, int iArgumentCount, void* pUser) const
{
	if (m_pfnModuleHandler != nullptr)
		return Interfaces::CallModuleHandler(m_pfnModuleHandler, pState, iArgumentCount, pUser);
	return SetError("Cannot call %s", GetName());
}

// ReflectedUserData

void** ReflectedUserData::AddUserData(uint32_t uiId, Destructor pfnDestructor)
{
	// The assert flags an overflow, and the check after it returns null instead of writing past
	// the fixed table.
	TALVEX_ASSERT(m_UserDataCount < ARRAY_COUNT(m_rgUserData));
	if (m_UserDataCount >= ARRAY_COUNT(m_rgUserData))
		return nullptr;
	// A new slot starts with null data, and the caller stores through the returned address. An id
	// added twice gets a second slot, but GetUserData only ever finds the first.
	tEntry& entry = m_rgUserData[m_UserDataCount++];
	entry = {uiId, pfnDestructor, nullptr};
	return &entry.m_pData;
}

void** ReflectedUserData::GetUserData(uint32_t uiId)
{
	for (size_t i = 0; i < m_UserDataCount; i++)
		if (m_rgUserData[i].m_uiId == uiId)
			return &m_rgUserData[i].m_pData;
	return nullptr;
}

void ReflectedUserData::Clear()
{
	for (size_t i = 0; i < m_UserDataCount; i++)
	{
		// Each destructor receives the slot's address rather than the data, and runs before the
		// slot is zeroed.
		if (m_rgUserData[i].m_pfnDestructor != nullptr)
			m_rgUserData[i].m_pfnDestructor(&m_rgUserData[i].m_pData);
		m_rgUserData[i] = {};
	}
	m_UserDataCount = 0;
}

// ReflectedClass

ReflectedClass::ReflectedClass(const char* szName, ReflectedClass* pParent) : m_strName(szName), m_pParent(pParent)
{
}

ReflectedClass::~ReflectedClass()
{
	Clear();
}

ReflectedFunction* ReflectedClass::RegisterFunction(const char* szName, const char* szSignature,
                                                    ScriptHandler pfnHandler, void* pUser, bool bFlag)
{
	return RegisterFunction(ScriptFunction(szName, szSignature, pfnHandler), pUser, bFlag);
}

ReflectedFunction* ReflectedClass::RegisterFunction(ScriptFunction&& function, void* pUser, bool bFlag)
{
	return Append(m_Functions, MakeFunction(std::move(function), pUser, bFlag));
}

ReflectedProperty* ReflectedClass::AddProperty(void* pUser, const char* szName, uint8_t iType, ScriptHandler pfnGetter,
                                               ScriptHandler pfnSetter)
{
	return AddProperty(pUser, szName, iType, ScriptFunction("", "t", pfnGetter), ScriptFunction("", "t", pfnSetter));
}

ReflectedProperty* ReflectedClass::AddProperty(void* pUser, const char* szName, uint8_t iType, ScriptFunction&& getter,
                                               ScriptFunction&& setter)
{
	return Append(m_Properties, MakeProperty(pUser, szName, iType, std::move(getter), std::move(setter)));
}

// Searches this class first and then each parent, so a subclass property hides an inherited one of
// the same name.
ReflectedProperty* ReflectedClass::GetProperty(const char* szName)
{
	for (ReflectedClass* pClass = this; pClass != nullptr; pClass = pClass->m_pParent)
		if (ReflectedProperty* pProperty = FindProperty(pClass->m_Properties, szName))
			return pProperty;
	// The error text is set only after the whole chain has missed.
	SetError("Property %s not found.", szName);
	return nullptr;
}

void ReflectedClass::RegisterConstructor(const char* szSignature, ScriptHandler pfnHandler, void* pUser)
{
	// The constructor function takes the class's own name.
	SetConstructor(ScriptFunction(m_strName.c_str(), szSignature, pfnHandler), pUser);
}

void ReflectedClass::RegisterToString(ScriptHandler pfnHandler, void* pUser)
{
	SetToString(ScriptFunction("toString", "t", pfnHandler), pUser);
}

void ReflectedClass::RegisterClone(ScriptHandler pfnHandler, void* pUser)
{
	SetClone(ScriptFunction("clone", "t", pfnHandler), pUser);
}

void ReflectedClass::SetConstructor(ScriptFunction&& function, void* pUser)
{
	m_Constructor = std::move(function);
	m_pConstructorUser = pUser;
}

void ReflectedClass::SetToString(ScriptFunction&& function, void* pUser)
{
	m_ToString = std::move(function);
	m_pToStringUser = pUser;
}

void ReflectedClass::SetClone(ScriptFunction&& function, void* pUser)
{
	m_Clone = std::move(function);
	m_pCloneUser = pUser;
}

void ReflectedClass::SetMove(ScriptFunction&& function, void* pUser)
{
	m_Move = std::move(function);
	m_pMoveUser = pUser;
}

// Walks up from this class, so a class counts as itself: with B derived from A, B->IsA(A) and
// B->IsA(B) are true, A->IsA(B) is false.
bool ReflectedClass::IsA(const ReflectedClass* pClass) const
{
	for (const ReflectedClass* pAncestor = this; pAncestor != nullptr; pAncestor = pAncestor->m_pParent)
		if (pAncestor == pClass)
			return true;
	return false;
}

bool ReflectedClass::IsInstance(CBaseObject* pObject) const
{
	// A null object, or one with no reflected class, is an instance of nothing.
	ReflectedClass* pObjectClass = pObject != nullptr ? pObject->GetReflectedClass() : nullptr;
	return pObjectClass != nullptr && pObjectClass->IsA(this);
}

void ReflectedClass::Clear()
{
	// Assigning empty functions frees the old names and signatures through move assignment.
	m_Constructor = ScriptFunction();
	m_Clone = ScriptFunction();
	m_Move = ScriptFunction();
	m_ToString = ScriptFunction();
	m_pConstructorUser = m_pCloneUser = m_pMoveUser = m_pToStringUser = nullptr;
	m_Functions.clear();
	m_Properties.clear();
	// User-data destructors run last, after the functions and properties are gone.
	m_UserData.Clear();
}

// ReflectedNamespace

ReflectedNamespace::ReflectedNamespace(const char* szName) : m_strName(szName)
{
}

ReflectedNamespace::~ReflectedNamespace()
{
	Clear();
}

// Get-or-create: adding an existing name returns the same namespace instead of a second one.
ReflectedNamespace* ReflectedNamespace::AddNamespace(const char* szName)
{
	for (const auto& pNamespace : m_Namespaces)
		if (pNamespace->m_strName == szName)
			return pNamespace.get();
	// As after a failed lookup whose "not found" text was taken back.
	g_szError[0] = '\0';
	return Append(m_Namespaces, std::make_unique<ReflectedNamespace>(szName));
}

ReflectedNamespace* ReflectedNamespace::GetNamespace(const char* szName)
{
	for (const auto& pNamespace : m_Namespaces)
		if (pNamespace->m_strName == szName)
			return pNamespace.get();
	SetError("Namespace %s not found.", szName);
	return nullptr;
}

ReflectedFunction* ReflectedNamespace::RegisterFunction(const char* szName, const char* szSignature,
                                                        ScriptHandler pfnHandler, void* pUser, bool bFlag)
{
	return RegisterFunction(ScriptFunction(szName, szSignature, pfnHandler), pUser, bFlag);
}

ReflectedFunction* ReflectedNamespace::RegisterFunction(ScriptFunction&& function, void* pUser, bool bFlag)
{
	return Append(m_Functions, MakeFunction(std::move(function), pUser, bFlag));
}

ReflectedProperty* ReflectedNamespace::AddProperty(void* pUser, const char* szName, uint8_t iType,
                                                   ScriptHandler pfnGetter, ScriptHandler pfnSetter)
{
	// Namespace accessors get an empty signature, where class accessors get "t".
	return AddProperty(pUser, szName, iType, ScriptFunction("", "", pfnGetter), ScriptFunction("", "", pfnSetter));
}

ReflectedProperty* ReflectedNamespace::AddProperty(void* pUser, const char* szName, uint8_t iType,
                                                   ScriptFunction&& getter, ScriptFunction&& setter)
{
	return Append(m_Properties, MakeProperty(pUser, szName, iType, std::move(getter), std::move(setter)));
}

// Unlike ReflectedClass::GetProperty, looks only in this namespace and never in a parent.
ReflectedProperty* ReflectedNamespace::GetProperty(const char* szName)
{
	if (ReflectedProperty* pProperty = FindProperty(m_Properties, szName))
		return pProperty;
	SetError("Property %s not found.", szName);
	return nullptr;
}

// Appends without a name check, so a second class of an existing name is added too, and for the
// four cached names the pointer then moves to the newest one.
ReflectedClass* ReflectedNamespace::NewClass(const char* szName, ReflectedClass* pParent)
{
	ReflectedClass* pClass = Append(m_Classes, std::make_unique<ReflectedClass>(szName, pParent));
	if (std::strcmp(szName, "Stream") == 0)
		m_pStreamClass = pClass;
	else if (std::strcmp(szName, "Matrix4x4") == 0)
		m_pMatrix4x4Class = pClass;
	else if (std::strcmp(szName, "Vec2") == 0)
		m_pVec2Class = pClass;
	else if (std::strcmp(szName, "Vec3") == 0)
		m_pVec3Class = pClass;
	return pClass;
}

void ReflectedNamespace::Clear()
{
	m_Functions.clear();
	m_Properties.clear();
	// Classes may name each other as parents; clear them all before any goes.
	for (const auto& pClass : m_Classes)
		pClass->Clear();
	m_Classes.clear();
	// The cached class pointers point into m_Classes, so they are reset together with it.
	m_pStreamClass = m_pMatrix4x4Class = m_pVec2Class = m_pVec3Class = nullptr;
	// Nested namespaces are emptied recursively before they are destroyed.
	for (const auto& pNamespace : m_Namespaces)
		pNamespace->Clear();
	m_Namespaces.clear();
}

} // namespace Talvex3D
