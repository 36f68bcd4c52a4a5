// A native module that shows the module interfaces at work: natives in its own script
// namespace "sample", a constant, a read-only property, and a native that calls back into the
// script that called it.

#include <ModuleInterfaces.h>

#include <cstdio>
#include <string>

using namespace Talvex3D::Interfaces;

namespace
{

// Made by RegisterModule through the module interface and released by UnregisterModule; Twice
// builds its argument and result arrays and its null fallback with it.
IArgumentFactory* g_pFactory = nullptr;

// add(a, b): the sum of two integers.
bool Add(INativeState* pState, int, void*)
{
	int32_t iA, iB;
	// The || stops at the first argument that fails its check, and the native then returns false
	// without giving a result.
	if (pState->CheckInt32(0, &iA) != RESULT_OK || pState->CheckInt32(1, &iB) != RESULT_OK)
		return false;
	pState->ReturnInt32(iA + iB);
	return true;
}

// greet(name): "Hello, <name>!"; an empty name is refused with an error.
bool Greet(INativeState* pState, int, void*)
{
	size_t iLength = 0;
	// Null when argument 0 fails the check; the greeting is built from the text and the returned
	// length together.
	const char* szName = pState->CheckString(0, &iLength);
	if (szName == nullptr)
		return false;
	if (iLength == 0)
	{
		pState->SetError("%s", "A name is needed");
		return false;
	}
	std::string strGreeting = "Hello, " + std::string(szName, iLength) + "!";
	pState->ReturnString(strGreeting.data(), strGreeting.size());
	return true;
}

// twice(function, value): calls the function with the value, then with its result; returns the
// second result.
bool Twice(INativeState* pState, int, void*)
{
	IFunction* pFunction = nullptr;
	IArgument* pValue = nullptr;
	if (pState->CheckFunction(0, &pFunction) != RESULT_OK)
		return false;
	// From here on the function holds a reference, so both this early exit and the normal end
	// release it.
	if (pState->GetArgument(1, &pValue) != RESULT_OK)
	{
		pFunction->Release();
		pState->SetError("%s", "Expected a value for argument 2");
		return false;
	}
	bool bResult = true;
	// Each round passes the current value and keeps the first result as the next one, so the
	// function runs at most twice. A failed call leaves pValue null and stops the loop.
	for (int i = 0; i < 2 && bResult; i++)
	{
		IArgument* pArguments = nullptr;
		IArgument* pResults = nullptr;
		IArray* pArgumentArray = nullptr;
		IArray* pResultArray = nullptr;
		g_pFactory->CreateArray(&pArguments);
		g_pFactory->CreateArray(&pResults);
		pArguments->GetInterface(ID_Array, reinterpret_cast<void**>(&pArgumentArray));
		pResults->GetInterface(ID_Array, reinterpret_cast<void**>(&pResultArray));
		pArgumentArray->Insert(pValue);
		bResult = pFunction->Call(pArgumentArray, pResultArray) == RESULT_OK;
		pValue->Release();
		pValue = nullptr;
		// A call that gives no result becomes null, so the second round and the return still have
		// a value to pass.
		if (bResult && pResultArray->GetAt(0, &pValue) != RESULT_OK)
			g_pFactory->CreateNull(&pValue);
		pArgumentArray->Release();
		pResultArray->Release();
		pArguments->Release();
		pResults->Release();
	}
	if (bResult)
		pState->Return(pValue);
	if (pValue != nullptr)
		pValue->Release();
	pFunction->Release();
	return bResult;
}

bool GetVersion(INativeState* pState, int, void*)
{
	pState->ReturnStringZ("1.0");
	return true;
}

} // namespace

extern "C"
{

	__attribute__((visibility("default"))) const char* MODULE_NAME = "sample";

	__attribute__((visibility("default"))) void* RegisterModule(IReflectedNamespace* pNamespace,
	                                                            IModuleInterface* pInterface)
	{
		unsigned uiMajor = 0, uiMinor = 0;
		// Only major version 1 is accepted; the minor version is read but not checked.
		if (pNamespace == nullptr || pInterface->GetAPIVersion(uiMajor, uiMinor) != RESULT_OK || uiMajor != 1)
		{
			pInterface->SetError("The sample module needs version 1 of the module interfaces");
			return nullptr;
		}
		if (pInterface->CreateInstance(ID_ArgumentFactory, reinterpret_cast<void**>(&g_pFactory)) != RESULT_OK)
		{
			pInterface->SetError("No value factory");
			return nullptr;
		}
		pNamespace->RegisterFunction("add", "ii", Add, nullptr);
		pNamespace->RegisterFunction("greet", "s", Greet, nullptr);
		pNamespace->RegisterFunction("twice", "cx", Twice, nullptr);
		pNamespace->AddProperty(nullptr, "version", 2, GetVersion, nullptr);

		IScripting* pScripting = nullptr;
		IDefineHandlers* pDefines = nullptr;
		// Scripting and its define handlers are optional: without them the module still registers,
		// only without SAMPLE_ANSWER.
		if (pInterface->GetScripting(&pScripting) == RESULT_OK)
		{
			if (pScripting->GetDefineHandlers(&pDefines) == RESULT_OK)
			{
				pDefines->DefineSigned("SAMPLE_ANSWER", 42);
				pDefines->Release();
			}
			pScripting->Release();
		}
		pInterface->Log(3, "Sample module registered");
		// UnregisterModule takes this pointer back as the factory and releases it.
		return g_pFactory;
	}

	__attribute__((visibility("default"))) void UnregisterModule(void* pRegistered)
	{
		// pRegistered must be the pointer RegisterModule returned; the global is cleared
		// afterwards so nothing goes on using the released factory.
		static_cast<IArgumentFactory*>(pRegistered)->Release();
		g_pFactory = nullptr;
		printf("Sample module unregistered\n");
		fflush(stdout);
	}
}
