// A JavaScript loop calling a reflected native with the signature "sif" against the same loop
// calling a plain engine native that reads the same arguments.
// Prints the reflected/plain ratio (fastest repetition of each) at the end; goal: at most 3.
// The same native bound over a free function in one line (NativeBinding.h) is measured against
// the hand-written one: the binding must not be slower.
#include <Engine/MemoryStream.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Scripting.h>
#include <JSScripting/JSFunction.h>
#include <JSScripting/JSScriptEnvironment.h>
#include <JSScripting/JSScripting.h>

#include "RatioReporter.h"
#include <js/Conversions.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace Talvex3D;

namespace
{

constexpr int CALLS_PER_ITERATION = 1000;

size_t g_iSink = 0;

// Registered with the signature "sif": it reads argument 0 as a string with its length, 1 as an
// int and 2 as a float, and returns false on the first failed check without touching the sink. For
// reflected('a name', 5, 1.5) it adds 6 + 5 + 1 = 12.
bool FunctionReflected(CNativeState* pState, int, void*)
{
	size_t iLength;
	const char* szText = pState->CheckString(0, &iLength);
	int iValue;
	float fValue;
	if (szText == nullptr || !pState->CheckNumber(1, iValue) || !pState->CheckNumber(2, fValue))
		return false;
	// Summing into a global gives each call an effect that outlives it.
	g_iSink += iLength + static_cast<size_t>(iValue) + static_cast<size_t>(fValue);
	return true;
}

// The hand-written native's work as a function over an object, for the binding.
struct tSink
{
	size_t m_iValue = 0;
};
tSink g_Sink;

// BindMethod passes &g_Sink as Sink and converts the three script arguments to these parameter
// types. It does the same sum as FunctionReflected, with the string_view's size as the length.
void Bound(tSink& Sink, std::string_view strText, int32_t iValue, float fValue)
{
	Sink.m_iValue += strText.size() + static_cast<size_t>(iValue) + static_cast<size_t>(fValue);
}

// An engine native with no reflection layer. It converts each argument by hand: ToString and UTF-8
// encoding, then ToInt32 and ToNumber. It takes the length from strlen of the encoded text, and
// any failed conversion makes the script call fail.
bool MethodPlain(JSContext* pContext, unsigned iArgumentCount, JS::Value* pValues)
{
	JS::CallArgs Arguments = JS::CallArgsFromVp(iArgumentCount, pValues);
	JS::RootedString String(pContext, JS::ToString(pContext, Arguments.get(0)));
	if (String == nullptr)
		return false;
	JS::UniqueChars szText = JS_EncodeStringToUTF8(pContext, String);
	int32_t iValue;
	double dValue;
	if (szText == nullptr || !JS::ToInt32(pContext, Arguments.get(1), &iValue) ||
	    !JS::ToNumber(pContext, Arguments.get(2), &dValue))
		return false;
	g_iSink += std::strlen(szText.get()) + static_cast<size_t>(iValue) + static_cast<size_t>(dValue);
	Arguments.rval().setUndefined();
	return true;
}

// One machine and one environment for the whole run, with both natives and both loops.
struct tScene
{
	// Natives go on m_Scripting.m_Global before the VM is created and its classes defined. Any
	// early return leaves the loop handles empty, so RunLoop skips with an error instead of
	// crashing.
	tScene()
	{
		CJSScripting::GlobalInitialise();
		m_Scripting.m_Global.RegisterFunction("reflected", "sif", FunctionReflected);
		BindMethod<&Bound>(&m_Scripting.m_Global, "bound", &g_Sink);
		m_pVM = new CJSScripting(&m_Scripting);
		if (!m_pVM->Initialise() || !m_Scripting.AddVM(m_pVM->GetId(), m_pVM) || !m_pVM->DefineClasses())
			return;
		m_pEnvironment = static_cast<CJSScriptEnvironment*>(m_pVM->CreateEnvironment("bench"));
		if (m_pEnvironment == nullptr)
			return;
		JSContext* pContext = m_pVM->GetContext();
		{
			JSAutoRealm Realm(pContext, m_pEnvironment->GetGlobal());
			JS::RootedObject Global(pContext, m_pEnvironment->GetGlobal());
			JS_DefineFunction(pContext, Global, "plain", MethodPlain, 3, 0);
		}
		// All three loops pass the same arguments, so only the native being called differs.
		std::string strText = "function loopReflected(n) { for (let i = 0; i < n; i++) reflected('a name', i, 1.5); }"
		                      "function loopBound(n) { for (let i = 0; i < n; i++) bound('a name', i, 1.5); }"
		                      "function loopPlain(n) { for (let i = 0; i < n; i++) plain('a name', i, 1.5); }";
		auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(strText.data(), strText.size(), true, false));
		if (!m_pEnvironment->DoFile(pStream, "bench.js"))
			return;
		m_pReflected = Take("loopReflected");
		m_pPlain = Take("loopPlain");
		m_pBound = Take("loopBound");
	}
	// The function handles are released before the environment is destroyed, so that no handle
	// outlives it.
	~tScene()
	{
		m_pReflected = nullptr;
		m_pPlain = nullptr;
		m_pBound = nullptr;
		if (m_pEnvironment != nullptr)
			m_pEnvironment->Destroy();
	}

	// Returns an empty handle when the global is missing or is not an object; RunLoop reads that
	// as a failed load.
	Strong<CFunction> Take(const char* szName)
	{
		JSContext* pContext = m_pVM->GetContext();
		JSAutoRealm Realm(pContext, m_pEnvironment->GetGlobal());
		JS::RootedObject Global(pContext, m_pEnvironment->GetGlobal());
		JS::RootedValue Value(pContext);
		if (!JS_GetProperty(pContext, Global, szName, &Value) || !Value.isObject())
			return {};
		return Strong<CFunction>::Adopt(new CJSFunction(m_pEnvironment, &Value.toObject()));
	}

	CScripting m_Scripting;
	CJSScripting* m_pVM = nullptr;
	CJSScriptEnvironment* m_pEnvironment = nullptr;
	Strong<CFunction> m_pReflected;
	Strong<CFunction> m_pPlain;
	Strong<CFunction> m_pBound;
};

// Built on first use by whichever benchmark runs first, and shared by all three.
tScene& GetScene()
{
	static tScene s_Scene;
	return s_Scene;
}

void RunLoop(benchmark::State& state, CFunction* pLoop)
{
	if (pLoop == nullptr)
	{
		state.SkipWithError("the script did not load");
		return;
	}
	CArgumentArray Arguments;
	// Each Call runs one script loop of CALLS_PER_ITERATION native calls.
	Arguments.AddNumber(CALLS_PER_ITERATION);
	for (auto _ : state)
	{
		if (!pLoop->Call(Arguments, nullptr))
		{
			state.SkipWithError("the loop failed");
			return;
		}
	}
	// Counts native calls rather than loop runs, so items/s is calls per second.
	state.SetItemsProcessed(state.iterations() * CALLS_PER_ITERATION);
}

void Plain(benchmark::State& state)
{
	RunLoop(state, GetScene().m_pPlain);
}

void Reflected(benchmark::State& state)
{
	RunLoop(state, GetScene().m_pReflected);
}

void BoundNative(benchmark::State& state)
{
	RunLoop(state, GetScene().m_pBound);
}

} // namespace

BENCHMARK(Plain);
BENCHMARK(Reflected);
BENCHMARK(BoundNative);

int main(int argc, char** argv)
{
	return RunBenchmarksWithRatios(argc, argv, [](const CRatioReporter& Reporter) {
		// This divides the Reflected time by the Plain time; 3.00 means a reflected call costs
		// three plain ones.
		Reporter.PrintRatio("reflected \"sif\" native / plain native (goal <= 3.00)", "Reflected", "Plain");
		// The baseline here is the hand-written "sif" native (Reflected), not Plain.
		Reporter.PrintRatio("bound \"sif\" native / hand-written native (goal <= 1.00)", "BoundNative", "Reflected");
	});
}
