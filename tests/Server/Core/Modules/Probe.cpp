// A test module that reports how the module interfaces answer at their edges: it logs what
// registration-time calls return, and its natives return what frame operations return.

#include <ModuleInterfaces.h>

#include <cstdio>
#include <string>

using namespace Talvex3D::Interfaces;

namespace
{

// twoResults(): returns 1, then tries to return 2; the second result code comes back in the log.
bool TwoResults(INativeState* pState, int, void* pUser)
{
	pState->ReturnInt32(1);
	Result iSecond = pState->ReturnInt32(2);
	char szText[64];
	snprintf(szText, sizeof(szText), "second return gave %d", iSecond);
	static_cast<IModuleInterface*>(pUser)->Log(3, szText);
	return true;
}

// vector4(value): CheckVector4D's answer; fails like any other check.
bool Vector4(INativeState* pState, int, void*)
{
	float rgfOut[4] = {};
	return pState->CheckVector4D(0, rgfOut) == RESULT_OK;
}

// views(value): "<array view> <dictionary view>" result codes of the value's GetInterface.
bool Views(INativeState* pState, int, void*)
{
	IArgument* pValue = nullptr;
	if (pState->GetArgument(0, &pValue) != RESULT_OK)
		return false;
	void* pView = nullptr;
	Result iArray = pValue->GetInterface(ID_Array, &pView);
	if (iArray == RESULT_OK)
		static_cast<IArray*>(pView)->Release();
	Result iDictionary = pValue->GetInterface(ID_Dictionary, &pView);
	if (iDictionary == RESULT_OK)
		static_cast<IDictionary*>(pView)->Release();
	pValue->Release();
	std::string strText = std::to_string(iArray) + " " + std::to_string(iDictionary);
	pState->ReturnStringZ(strText.c_str());
	return true;
}

// What the function value of doubler() runs: twice its first argument.
bool Double(INativeState* pState, int, void*)
{
	int32_t iValue = 0;
	if (pState->CheckInt32(0, &iValue) != RESULT_OK)
		return false;
	pState->ReturnInt32(2 * iValue);
	return true;
}

// doubler(): a function value made by the module (user pointer: the module interface).
bool Doubler(INativeState* pState, int, void* pUser)
{
	auto* pInterface = static_cast<IModuleInterface*>(pUser);
	IArgumentFactory* pFactory = nullptr;
	IScripting* pScripting = nullptr;
	IArgument* pFunction = nullptr;
	bool bMade = pInterface->CreateInstance(ID_ArgumentFactory, reinterpret_cast<void**>(&pFactory)) == RESULT_OK &&
	             pInterface->GetScripting(&pScripting) == RESULT_OK &&
	             pFactory->CreateFunction(&pFunction, pScripting, Double, nullptr) == RESULT_OK &&
	             pState->Return(pFunction) == RESULT_OK;
	for (IUnknown* pUnknown :
	     {static_cast<IUnknown*>(pFactory), static_cast<IUnknown*>(pScripting), static_cast<IUnknown*>(pFunction)})
		if (pUnknown != nullptr)
			pUnknown->Release();
	return bMade;
}

} // namespace

extern "C"
{

	__attribute__((visibility("default"))) void* RegisterModule(IReflectedNamespace* pNamespace,
	                                                            IModuleInterface* pInterface)
	{
		char szText[256];
		IReflectedNamespace* pOwn = nullptr;
		Result iBefore = pInterface->GetNamespace(&pOwn);
		std::string strBefore = pInterface->GetError();
		Result iFirst = pInterface->SetInternalName("probe");
		Result iSecond = pInterface->SetInternalName("probe");
		std::string strSecond = pInterface->GetError();
		Result iLog = pInterface->Log(7, "never logged");
		snprintf(szText, sizeof(szText), "probe: namespace %s, before %d '%s', names %d %d '%s', log type 7 %d",
		         pNamespace == nullptr ? "none" : "given", iBefore, strBefore.c_str(), iFirst, iSecond,
		         strSecond.c_str(), iLog);
		pInterface->Log(3, szText);
		// Texts that modules supply are never formats.
		pInterface->Log(3, "probe: %s%n%d as they are");

		if (pInterface->GetNamespace(&pOwn) == RESULT_OK)
		{
			// The interface is lent for the call; the module keeps a reference for its natives.
			pInterface->AddRef();
			pOwn->RegisterFunction("twoResults", "", TwoResults, pInterface);
			pOwn->RegisterFunction("vector4", "x", Vector4, nullptr);
			pOwn->RegisterFunction("views", "x", Views, nullptr);
			pOwn->RegisterFunction("doubler", "", Doubler, pInterface);
			pOwn->Release();
		}
		return pInterface;
	}

	__attribute__((visibility("default"))) void UnregisterModule(void* pRegistered)
	{
		static_cast<IModuleInterface*>(pRegistered)->Release();
		printf("Probe module unregistered\n");
		fflush(stdout);
	}
}
