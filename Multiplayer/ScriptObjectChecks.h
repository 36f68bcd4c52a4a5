#pragma once

// Checks and shared natives of the element and client API (its two natives files use them).

#include <Multiplayer/NetMachine.h>
#include <Multiplayer/NetObject.h>

#include <Engine/ArgumentMap.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>

namespace Talvex3D::ScriptObjects
{

// 'this' as a T; errors as the frame's own 'this' check words them.
template <typename T> T* GetThis(CNativeState* pState, const char* szClass)
{
	CBaseObject* pObject = pState->GetThis();
	if (pObject == nullptr)
	{
		pState->Error("'this' is null");
		return nullptr;
	}
	T* pInstance = dynamic_cast<T*>(pObject);
	if (pInstance == nullptr)
		pState->Error("%s expected for 'this'", szClass);
	return pInstance;
}

// The argument as a T (with bAllowNull, null or undefined give null); errors as the frame's
// argument checks word them.
template <typename T>
bool CheckInstance(CNativeState* pState, int iIndex, bool bAllowNull, const char* szClass, T** ppOut)
{
	CArgument* pArgument = pState->GetArgument(iIndex);
	if (pArgument != nullptr && bAllowNull && pArgument->IsNull())
	{
		*ppOut = nullptr;
		return true;
	}
	T* pInstance = pArgument != nullptr && pArgument->IsObject() ? dynamic_cast<T*>(pArgument->ToObject()) : nullptr;
	if (pInstance == nullptr)
		return pState->Error("Expected %s for argument %d", szClass, iIndex + 1);
	*ppOut = pInstance;
	return true;
}

inline CNetObject* GetThisElement(CNativeState* pState)
{
	return GetThis<CNetObject>(pState, "Element");
}
inline CNetMachine* GetThisClient(CNativeState* pState)
{
	return GetThis<CNetMachine>(pState, "Client");
}
inline bool CheckElement(CNativeState* pState, int iIndex, bool bAllowNull, CNetObject** ppOut)
{
	return CheckInstance(pState, iIndex, bAllowNull, "Element", ppOut);
}
inline bool CheckClient(CNativeState* pState, int iIndex, bool bAllowNull, CNetMachine** ppOut)
{
	return CheckInstance(pState, iIndex, bAllowNull, "Client", ppOut);
}

constexpr const char* CLIENT_HAS_LEFT = "The client has left the server";

// Why the console (szRefusal) or a client that has left cannot serve where a connected client is
// needed; null when it can (null, when allowed, can).
inline const char* WhyUnconnected(const CNetMachine* pClient, const char* szRefusal)
{
	if (pClient == nullptr || pClient->IsConnected())
		return nullptr;
	if (!pClient->IsConsole() && pClient->GetIndex() < 0)
		return CLIENT_HAS_LEFT;
	return szRefusal;
}
// The same in a hand-written native: nothing is done and the script is told. False then, as a
// native returns.
inline bool RefuseUnconnected(CNativeState* pState, const CNetMachine* pClient, const char* szRefusal)
{
	const char* szWhy = WhyUnconnected(pClient, szRefusal);
	return szWhy == nullptr || pState->Error("%s", szWhy);
}
// Why the console is refused.
constexpr const char* CONSOLE_HAS_NO_PLAYER = "The console cannot have a player";
constexpr const char* CONSOLE_HAS_NO_CAMERA = "The console has no camera";
constexpr const char* CONSOLE_CANNOT_SYNC = "The console cannot sync elements";
constexpr const char* CONSOLE_NOT_CONNECTED = "The console is not a connected client";
// CheckClient, then RefuseUnconnected (null, when allowed, passes).
inline bool CheckConnectedClient(CNativeState* pState, int iIndex, bool bAllowNull, CNetMachine** ppOut,
                                 const char* szRefusal)
{
	return CheckClient(pState, iIndex, bAllowNull, ppOut) && RefuseUnconnected(pState, *ppOut, szRefusal);
}

// getData, setData, removeData and removeAllData of elements and clients alike: T has GetData(),
// SetData(key, value, send), RemoveData(key) and ClearData(). Hand-written, getData and setData:
// setData takes a value of any type, and getData hands back the stored value or undefined.
template <typename T, T* (*GetThisT)(CNativeState*)> struct DataNatives
{
	// getData(key): the stored value, or undefined.
	static bool Get(CNativeState* pState, int, void*)
	{
		T* pThis = GetThisT(pState);
		if (pThis == nullptr)
			return false;
		const char* szKey = pState->CheckString(0);
		if (szKey == nullptr)
			return false;
		CArgument* pValue = pThis->GetData().Get(szKey);
		if (pValue == nullptr)
		{
			pState->ReturnUndefined();
			return true;
		}
		pValue->AddRef();
		pState->Return(pValue);
		return true;
	}

	// setData(key, value, send = true)
	static bool Set(CNativeState* pState, int iArgumentCount, void*)
	{
		T* pThis = GetThisT(pState);
		if (pThis == nullptr)
			return false;
		const char* szKey = pState->CheckString(0);
		if (szKey == nullptr)
			return false;
		CArgument* pValue = pState->GetArgument(1);
		if (pValue == nullptr)
			return pState->Error("Expected value for argument 2");
		bool bSend = true;
		if (iArgumentCount > 2 && !pState->CheckBoolean(2, bSend))
			return false;
		if (!pThis->SetData(szKey, pValue, bSend))
			return pState->Error("data is not storable");
		pState->ReturnBoolean(true);
		return true;
	}

	static void Register(ReflectedClass* pClass, void* pUser)
	{
		pClass->RegisterFunction("getData", "ts", Get, pUser);
		pClass->RegisterFunction("setData", "ts.|b", Set, pUser);
		// removeData(key): whether the key was there.
		BindMethod<&T::RemoveData>(pClass, "removeData");
		BindMethod<&T::ClearData>(pClass, "removeAllData");
	}
};

// Registers the Client class and its members (ClientNatives.cpp).
ReflectedClass* RegisterClientClass(ReflectedNamespace* pNamespace, CNetObjectMgr* pManager);

} // namespace Talvex3D::ScriptObjects
