// Values on the wire and natives through the call frame, each against a baseline measured in the
// same run: serialising a mixed argument list against copying its bytes, and a "sif" native
// called through CNativeState against calling its C++ body directly. The "ratio" counter is the
// measured time over the baseline's.

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/MemoryStream.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>
#include <Engine/UnlimitedStream.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

using namespace Talvex3D;

namespace
{

using Clock = std::chrono::steady_clock;

// Times iCount runs of f, in nanoseconds per run.
template <typename F> double TimePerRun(int64_t iCount, F f)
{
	auto start = Clock::now();
	for (int64_t i = 0; i < iCount; i++)
		f();
	return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(iCount);
}

// Runs the benchmark loop over `measured`, then the baseline as often, and reports the ratio.
template <typename M, typename B> void RunAgainstBaseline(benchmark::State& state, M measured, B baseline)
{
	auto start = Clock::now();
	for (auto _ : state)
		measured();
	double dMeasured = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
	                   static_cast<double>(state.iterations());
	double dBaseline = TimePerRun(state.iterations(), baseline);
	state.counters["baseline_ns"] = dBaseline;
	state.counters["ratio"] = dMeasured / dBaseline;
}

// What a typical event or network-event argument list looks like.
CArgumentArray* MakeMixedArray()
{
	auto* pArray = new CArgumentArray();
	pArray->AddNumber(42);
	pArray->AddNumber(3.5f);
	pArray->AddNumber(1234567.891);
	pArray->AddNumber(1L << 40);
	pArray->AddBoolean(true);
	pArray->AddString("PlayerName");
	pArray->AddString("A line of chat text that a client sent to everyone");
	pArray->AddVector3D(CVector3D(1021.5f, -340.25f, 12.0f));
	auto* pTable = new CArgumentArray();
	pTable->AddNumber(1);
	pTable->AddNumber(2);
	pTable->AddString("three");
	auto* pMap = new CArgumentMap();
	pMap->Set("health", new CArgumentFloat(100.0f));
	pMap->Set("team", new CArgumentString("blue"));
	pTable->Push(pMap);
	pArray->Push(pTable);
	return pArray;
}

std::vector<uint8_t> Serialised(CArgumentArray* pArray)
{
	auto* pStream = new CUnlimitedStream();
	pArray->Write(pStream);
	std::vector<uint8_t> bytes(pStream->GetBuffer(), pStream->GetBuffer() + pStream->GetLength());
	pStream->Release();
	return bytes;
}

void BM_SerialiseMixedArray(benchmark::State& state)
{
	CArgumentArray* pArray = MakeMixedArray();
	std::vector<uint8_t> bytes = Serialised(pArray);
	std::vector<uint8_t> target(bytes.size());
	auto* pStream = new CUnlimitedStream();
	RunAgainstBaseline(
	    state,
	    [&] {
		    pStream->Seek(0, 0);
		    benchmark::DoNotOptimize(pArray->Write(pStream));
	    },
	    [&] {
		    std::memcpy(target.data(), bytes.data(), bytes.size());
		    benchmark::DoNotOptimize(target.data());
		    benchmark::ClobberMemory();
	    });
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
	pStream->Release();
	pArray->Release();
}
BENCHMARK(BM_SerialiseMixedArray);

void BM_DeserialiseMixedArray(benchmark::State& state)
{
	CArgumentArray* pSource = MakeMixedArray();
	std::vector<uint8_t> bytes = Serialised(pSource);
	pSource->Release();
	std::vector<uint8_t> target(bytes.size());
	auto* pStream = new CMemoryStream(bytes.data(), bytes.size(), true, false);
	RunAgainstBaseline(
	    state,
	    [&] {
		    pStream->Seek(0, 0);
		    auto* pArray = new CArgumentArray();
		    benchmark::DoNotOptimize(pArray->Read(pStream));
		    pArray->Release();
	    },
	    [&] {
		    std::memcpy(target.data(), bytes.data(), bytes.size());
		    benchmark::DoNotOptimize(target.data());
		    benchmark::ClobberMemory();
	    });
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
	pStream->Release();
}
BENCHMARK(BM_DeserialiseMixedArray);

// The body of the native: what the engine would do with a name, an integer and a number.
__attribute__((noinline)) double SetSomething(const char* szName, size_t iLength, int iValue, float fScale)
{
	return static_cast<double>(iLength) + iValue * fScale + szName[0];
}

bool FunctionSetSomething(CNativeState* pState, int, void*)
{
	size_t iLength;
	const char* szName = pState->CheckString(0, &iLength);
	int iValue;
	float fScale;
	if (szName == nullptr || !pState->CheckNumber(1, iValue) || !pState->CheckNumber(2, fScale))
		return false;
	pState->ReturnNumber(SetSomething(szName, iLength, iValue, fScale));
	return true;
}

void BM_NativeCallSif(benchmark::State& state)
{
	CScripting Scripting;
	ReflectedFunction* pFunction = Scripting.m_Global.RegisterFunction("setSomething", "sif", FunctionSetSomething);
	CArgumentArray Arguments;
	Arguments.AddString("PlayerName");
	Arguments.AddNumber(5);
	Arguments.AddNumber(2.5f);
	const char* szName = "PlayerName";
	size_t iLength = std::strlen(szName);
	int iValue = 5;
	float fScale = 2.5f;
	RunAgainstBaseline(
	    state,
	    [&] {
		    // What a binding does per call, its own value conversion aside.
		    CNativeState State;
		    State.m_pScripting = &Scripting;
		    State.m_pArguments = &Arguments;
		    bool bResult = pFunction->m_Function.Call(&State, 3, pFunction->m_pUser);
		    // A binding turns the result into its language's value by its tag.
		    double dResult = 0;
		    CArgument* pResult = State.m_RVal.GetReturnArgument();
		    if (bResult && pResult != nullptr && pResult->GetType() == ARGUMENT_DOUBLE)
			    dResult = static_cast<CArgumentDouble*>(pResult)->m_Value;
		    benchmark::DoNotOptimize(dResult);
	    },
	    [&] {
		    benchmark::DoNotOptimize(szName);
		    benchmark::DoNotOptimize(iValue);
		    double dResult = SetSomething(szName, iLength, iValue, fScale);
		    benchmark::DoNotOptimize(dResult);
	    });
}
BENCHMARK(BM_NativeCallSif);

} // namespace

BENCHMARK_MAIN();
