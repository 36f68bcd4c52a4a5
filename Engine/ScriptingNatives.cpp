#include <Engine/ScriptingNatives.h>

#include <Engine/ARGB.h>
#include <Engine/ArgumentArray.h>
#include <Engine/Error.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/OS.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>
#include <Engine/TalvexReference.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Talvex3D
{

namespace
{

// A "Function" instance around a function that does not carry the class itself (a native
// module's callback, for one): calls go straight through to it.
class CFunctionObject : public CFunction
{
  public:
	CFunctionObject(ReflectedClass* pClass, CFunction* pFunction) : m_pFunction(pFunction)
	{
		SetReflectedClass(pClass);
	}

	bool Call(const CArgumentArray& Arguments, CReturnValue* pResults) override
	{
		return m_pFunction->Call(Arguments, pResults);
	}

  private:
	Strong<CFunction> m_pFunction;
};

// The server has no keyboard or window; these keep scripts written for clients working.
constexpr const char* PlatformName = "Linux";

// toColour(red, green, blue, alpha = 255): packed ARGB, above INT_MAX as a negative int.
uint32_t ToColour(const CScripting&, uint8_t ucRed, uint8_t ucGreen, uint8_t ucBlue, uint8_t ucAlpha)
{
	return CARGB(ucRed, ucGreen, ucBlue, ucAlpha).m_uiValue;
}

// The crossing rule: does the edge from a to b cross the vertical ray going down from p?
// A point on a left edge counts as outside, on a right edge as inside.
bool EdgeCounts(const CVector2D& a, const CVector2D& b, const CVector2D& p)
{
	if (!(p.x > std::min(a.x, b.x) && std::max(a.x, b.x) >= p.x))
		return false;
	if (a.y <= p.y && b.y < p.y)
		return false;
	double dRun = static_cast<double>(b.x) - a.x;
	double dSlope = std::fabs(dRun) < 0.000001 ? 4294967296.0 : (static_cast<double>(b.y) - a.y) / dRun;
	return a.y - a.x * dSlope + dSlope * p.x >= p.y;
}

// The vertices are taken one by one from the arguments, so any number of them works without a
// vertex store.
bool FunctionInPoly(CNativeState* pState, int, void*)
{
	CVector2D vecPoint;
	if (!pState->CheckVector2D(0, vecPoint))
		return false;
	int iVertexCount = static_cast<int>(pState->GetArgumentCount()) - 1;
	if (iVertexCount < 1)
	{
		pState->ReturnBoolean(false);
		return true;
	}
	CVector2D vecFirst, vecPrevious, vecVertex;
	if (!pState->CheckVector2D(1, vecFirst))
		return false;
	vecPrevious = vecFirst;
	bool bInside = false;
	for (int i = 1; i < iVertexCount; i++)
	{
		if (!pState->CheckVector2D(i + 1, vecVertex))
			return false;
		bInside ^= EdgeCounts(vecPrevious, vecVertex, vecPoint);
		vecPrevious = vecVertex;
	}
	bInside ^= EdgeCounts(vecPrevious, vecFirst, vecPoint);
	pState->ReturnBoolean(bInside);
	return true;
}

const char* GetPlatformName(const CScripting&)
{
	return PlatformName;
}

int GetModState(const CScripting&)
{
	return 0;
}

uint32_t GetTicks(const CScripting&)
{
	return static_cast<uint32_t>(OS::GetTicks());
}

// A "Function" instance: the function itself when it is one.
Strong<CFunction> CreateFunction(ReflectedClass& FunctionClass, CFunction* pFunction)
{
	if (FunctionClass.IsInstance(pFunction))
		return Strong<CFunction>(pFunction);
	return Strong<CFunction>::Adopt(new CFunctionObject(&FunctionClass, pFunction));
}

// The other reflection functions and inPoly take any value or any number of arguments, or fail
// with texts of their own after a call: hand-written.

bool FunctionReflectionCall(CNativeState* pState, int, void* pUser)
{
	CBaseObject* pObject;
	if (!pState->CheckClass(static_cast<ReflectedClass*>(pUser), 0, false, &pObject))
		return false;
	size_t iCount = pState->GetArgumentCount();
	CArgumentArray Arguments(iCount - 1);
	for (size_t i = 1; i < iCount; i++)
	{
		CArgument* pArgument = pState->GetArgument(static_cast<int>(i));
		pArgument->AddRef();
		Arguments.Push(pArgument);
	}
	CReturnValue Results;
	if (!static_cast<CFunction*>(pObject)->Call(Arguments, &Results))
		return pState->Error("%s", GetError()[0] != '\0' ? GetError() : "Function call failed");
	if (CArgument* pResult = Results.GetReturnArgument())
	{
		pResult->AddRef();
		pState->Return(pResult);
	}
	return true;
}

// The object of argument iIndex, or null after failing the call.
CBaseObject* CheckObject(CNativeState* pState, int iIndex)
{
	CArgument* pArgument = pState->GetArgument(iIndex);
	CBaseObject* pObject = pArgument != nullptr && pArgument->IsObject() ? pArgument->ToObject() : nullptr;
	if (pObject == nullptr)
		pState->Error("Expected %s for argument %d", "Object", iIndex + 1);
	return pObject;
}

// One of the per-class handlers that reflection.tostring, clone and move call.
struct tClassHandler
{
	ScriptFunction ReflectedClass::*m_pFunction;
	void* ReflectedClass::*m_pUser;
	const char* m_szMissing;
};

constexpr tClassHandler ToStringHandler = {&ReflectedClass::m_ToString, &ReflectedClass::m_pToStringUser,
                                           "Class doesn't implement ToString"};
constexpr tClassHandler CloneHandler = {&ReflectedClass::m_Clone, &ReflectedClass::m_pCloneUser,
                                        "Class is not cloneable"};
constexpr tClassHandler MoveHandler = {&ReflectedClass::m_Move, &ReflectedClass::m_pMoveUser, "Class is not movable"};

// The class nearest to the object's own, walking up the parents, that has the handler: a
// subclass uses what its base class declares, as the bindings' class tables do. Null after
// failing the call.
ReflectedClass* FindHandlerClass(CNativeState* pState, CBaseObject* pObject, const tClassHandler& Handler)
{
	ReflectedClass* pClass = pObject->GetReflectedClass();
	if (pClass == nullptr)
	{
		pState->Error("Class not part of reflection");
		return nullptr;
	}
	for (; pClass != nullptr; pClass = pClass->GetParent())
		if ((pClass->*Handler.m_pFunction).HasHandler())
			return pClass;
	pState->Error("%s", Handler.m_szMissing);
	return nullptr;
}

// Calls the class handler in a frame of its own with 'this' = pObject and the given arguments,
// collecting its results. A failure of the handler fails the calling native with its text.
bool CallClassHandler(CNativeState* pState, ReflectedClass* pClass, const tClassHandler& Handler, CBaseObject* pObject,
                      CArgumentArray& Arguments, CReturnValue& Results)
{
	CNativeState Frame;
	Frame.m_pScripting = pState->m_pScripting;
	Frame.m_pResource = pState->m_pResource;
	Frame.m_pArguments = &Arguments;
	Frame.SetThis(pObject);
	if (!(pClass->*Handler.m_pFunction).Call(&Frame, static_cast<int>(Arguments.GetCount()), pClass->*Handler.m_pUser))
		return pState->Error("%s", GetError());
	Frame.m_RVal.Move(&Results);
	return true;
}

bool FunctionReflectionToString(CNativeState* pState, int, void*)
{
	CBaseObject* pObject = CheckObject(pState, 0);
	ReflectedClass* pClass = pObject != nullptr ? FindHandlerClass(pState, pObject, ToStringHandler) : nullptr;
	if (pClass == nullptr)
		return false;
	CArgumentArray Arguments;
	CReturnValue Results;
	if (!CallClassHandler(pState, pClass, ToStringHandler, pObject, Arguments, Results))
		return false;
	CArgument* pResult = Results.GetReturnArgument();
	if (pResult == nullptr)
		return pState->Error("ToString didn't return anything");
	if (!pResult->IsString())
		return pState->Error("ToString didn't return a string");
	pResult->AddRef();
	pState->Return(pResult);
	return true;
}

bool FunctionReflectionClone(CNativeState* pState, int, void*)
{
	CBaseObject* pObject = CheckObject(pState, 0);
	ReflectedClass* pClass = pObject != nullptr ? FindHandlerClass(pState, pObject, CloneHandler) : nullptr;
	if (pClass == nullptr)
		return false;
	CArgumentArray Arguments;
	CReturnValue Results;
	if (!CallClassHandler(pState, pClass, CloneHandler, pObject, Arguments, Results))
		return false;
	CArgument* pResult = Results.GetReturnArgument();
	if (pResult == nullptr)
		return pState->Error("Clone didn't return anything");
	pResult->AddRef();
	pState->Return(pResult);
	return true;
}

bool FunctionReflectionMove(CNativeState* pState, int, void*)
{
	CBaseObject* pTarget = CheckObject(pState, 0);
	CBaseObject* pSource = pTarget != nullptr ? CheckObject(pState, 1) : nullptr;
	ReflectedClass* pClass = pSource != nullptr ? FindHandlerClass(pState, pTarget, MoveHandler) : nullptr;
	if (pClass == nullptr)
		return false;
	if (pTarget == pSource)
		return pState->Error("Cannot move to same place");
	CArgumentArray Arguments;
	CArgument* pSourceArgument = pState->GetArgument(1);
	pSourceArgument->AddRef();
	Arguments.Push(pSourceArgument);
	CReturnValue Results;
	if (!CallClassHandler(pState, pClass, MoveHandler, pTarget, Arguments, Results))
		return false;
	pState->ReturnBoolean(true);
	return true;
}

} // namespace

void RegisterScriptingNatives(CScripting* pScripting)
{
	ReflectedNamespace& Global = pScripting->m_Global;
	ReflectedNamespace* pReflection = Global.AddNamespace("reflection");
	Global.AddNamespace("module");
	ReflectedClass* pFunctionClass = pReflection->NewClass("Function");
	BindMethod<&CreateFunction>(pReflection, "createFunction", pFunctionClass);
	pReflection->RegisterFunction("call", "x", FunctionReflectionCall, pFunctionClass);
	pReflection->RegisterFunction("clone", "x", FunctionReflectionClone);
	pReflection->RegisterFunction("move", "xx", FunctionReflectionMove);
	pReflection->RegisterFunction("tostring", "x", FunctionReflectionToString);

	BindMethod<&ToColour, Optional<255>>(&Global, "toColour", pScripting);
	Global.RegisterFunction("inPoly", "z*", FunctionInPoly);
	BindMethod<&CScripting::CollectGarbage>(&Global, "collectAllGarbage", pScripting);

	ReflectedNamespace* pSDL = Global.AddNamespace("sdl");
	BindProperty<&GetPlatformName>(pSDL, "platform", pScripting);
	BindProperty<&GetTicks>(pSDL, "ticks", pScripting);
	BindMethod<&GetModState>(pSDL, "getModState", pScripting);

	ReflectedNamespace* pPlatform = Global.AddNamespace("platform");
	BindProperty<&GetPlatformName>(pPlatform, "name", pScripting);
	BindProperty<&GetModState>(pPlatform, "modState", pScripting);
	BindProperty<&GetTicks>(pPlatform, "ticks", pScripting);
}

ReflectedClass* GetFunctionClass(CScripting* pScripting)
{
	for (const auto& pNamespace : pScripting->m_Global.GetNamespaces())
	{
		if (std::strcmp(pNamespace->GetName(), "reflection") != 0)
			continue;
		for (const auto& pClass : pNamespace->GetClasses())
			if (std::strcmp(pClass->GetName(), "Function") == 0)
				return pClass.get();
	}
	return nullptr;
}

} // namespace Talvex3D
