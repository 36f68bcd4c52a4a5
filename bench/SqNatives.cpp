// A Squirrel script calling a reflected "sif" native in a loop, against the same loop calling a
// plain Squirrel native closure that reads the same three arguments, in the same run. The goal
// for the ratio is at most 3. The same native bound over a free function in one line
// (NativeBinding.h) is measured against the hand-written one: the binding must not be slower.

#include "RatioReporter.h"

#include <SquirrelScripting/SqFunction.h>
#include <SquirrelScripting/SqScriptEnvironment.h>
#include <SquirrelScripting/SqScripting.h>

#include <Engine/ArgumentArray.h>
#include <Engine/MemoryStream.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/Scripting.h>
#include <Engine/TalvexReference.h>

#include <cstring>

using namespace Talvex3D;

namespace
{

constexpr int CALLS_PER_ITERATION = 1000;

size_t g_iSink = 0;

bool FunctionReflected(CNativeState* pState, int, void*)
{
	size_t iLength;
	const char* szText = pState->CheckString(0, &iLength);
	int iValue;
	float fValue;
	if (szText == nullptr || !pState->CheckNumber(1, iValue) || !pState->CheckNumber(2, fValue))
		return false;
	g_iSink += iLength + static_cast<size_t>(iValue) + static_cast<size_t>(fValue);
	return true;
}

// The hand-written native's work as a function over an object, for the binding.
struct tSink
{
	size_t m_iValue = 0;
};
tSink g_Sink;

void Bound(tSink& Sink, std::string_view strText, int32_t iValue, float fValue)
{
	Sink.m_iValue += strText.size() + static_cast<size_t>(iValue) + static_cast<size_t>(fValue);
}

SQInteger PlainNative(HSQUIRRELVM v)
{
	const SQChar* szText = nullptr;
	SQInteger iValue = 0;
	SQFloat fValue = 0;
	if (SQ_FAILED(sq_getstring(v, 2, &szText)) || SQ_FAILED(sq_getinteger(v, 3, &iValue)) ||
	    SQ_FAILED(sq_getfloat(v, 4, &fValue)))
		return sq_throwerror(v, "bad arguments");
	g_iSink += static_cast<size_t>(sq_getsize(v, 2)) + static_cast<size_t>(iValue) + static_cast<size_t>(fValue);
	return 0;
}

const char* const LOOPS = R"(
function reflectedLoop(n) { for (local i = 0; i < n; i++) reflected("PlayerName", i, 2.5); }
function boundLoop(n) { for (local i = 0; i < n; i++) bound("PlayerName", i, 2.5); }
function plainLoop(n) { for (local i = 0; i < n; i++) plain("PlayerName", i, 2.5); }
)";

// One machine and one environment for the whole run, with both natives and both loops.
struct tScene
{
	tScene()
	{
		m_Scripting.m_Global.RegisterFunction("reflected", "sif", FunctionReflected);
		BindMethod<&Bound>(&m_Scripting.m_Global, "bound", &g_Sink);
		m_pVM = RegisterSqVM(&m_Scripting);
		m_pVM->DefineClasses();
		m_pEnvironment = static_cast<CSqScriptEnvironment*>(m_pVM->CreateEnvironment("bench"));
		HSQUIRRELVM v = m_pEnvironment->GetThread();
		sq_pushroottable(v);
		sq_pushstring(v, "plain", -1);
		sq_newclosure(v, PlainNative, 0);
		sq_newslot(v, -3, SQFalse);
		sq_pop(v, 1);
		Strong<CMemoryStream> pStream =
		    Strong<CMemoryStream>::Adopt(new CMemoryStream(const_cast<char*>(LOOPS), std::strlen(LOOPS), true, false));
		if (!m_pEnvironment->DoFile(pStream, "loops.nut"))
			return;
		m_pReflected = Find("reflectedLoop");
		m_pPlain = Find("plainLoop");
		m_pBound = Find("boundLoop");
	}

	Strong<CFunction> Find(const char* szName)
	{
		HSQUIRRELVM v = m_pEnvironment->GetThread();
		sq_pushroottable(v);
		sq_pushstring(v, szName, -1);
		if (SQ_FAILED(sq_get(v, -2)))
		{
			sq_pop(v, 1);
			return {};
		}
		auto pFunction = Strong<CFunction>::Adopt(new CSqFunction(m_pEnvironment, v, -1));
		sq_pop(v, 2);
		return pFunction;
	}

	CScripting m_Scripting;
	CSqScripting* m_pVM = nullptr;
	CSqScriptEnvironment* m_pEnvironment = nullptr;
	Strong<CFunction> m_pReflected;
	Strong<CFunction> m_pPlain;
	Strong<CFunction> m_pBound;
};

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
	Arguments.AddNumber(CALLS_PER_ITERATION);
	for (auto _ : state)
	{
		if (!pLoop->Call(Arguments, nullptr))
		{
			state.SkipWithError("the loop failed");
			return;
		}
	}
	state.SetItemsProcessed(state.iterations() * CALLS_PER_ITERATION);
}

void Plain(benchmark::State& state)
{
	RunLoop(state, GetScene().m_pPlain.Get());
}

void Reflected(benchmark::State& state)
{
	RunLoop(state, GetScene().m_pReflected.Get());
}

void BoundNative(benchmark::State& state)
{
	RunLoop(state, GetScene().m_pBound.Get());
}

BENCHMARK(Plain);
BENCHMARK(Reflected);
BENCHMARK(BoundNative);

} // namespace

int main(int argc, char** argv)
{
	return RunBenchmarksWithRatios(argc, argv, [](const CRatioReporter& Reporter) {
		Reporter.PrintRatio("reflected \"sif\" native / plain Squirrel native (goal <= 3.00)", "Reflected", "Plain");
		Reporter.PrintRatio("bound \"sif\" native / hand-written native (goal <= 1.00)", "BoundNative", "Reflected");
	});
}
