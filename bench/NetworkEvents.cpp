// A network event from a client (packet 11 with three values) delivered through the handler
// table, which holds 200 names, against the least any receiver must do: read the name and the
// values from the same bytes and call the one function directly.
#include <Multiplayer/NetworkHandlers.h>

#include <Engine/ArgumentArray.h>
#include <Engine/BinaryReader.h>
#include <Engine/Memory.h>
#include <Engine/MemoryStream.h>
#include <Engine/Scripting.h>

#include "RatioReporter.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{

// Number of handler names in the table; every handler shares one function, so the benchmark times
// lookup and dispatch, not the handler's work.
constexpr int NAMES = 200;

class CCountingFunction : public CFunction
{
  public:
	bool Call(const CArgumentArray& Arguments, CReturnValue*) override
	{
		// Adds the argument count rather than one; with the leading null and the three payload
		// values, each direct call in BM_ReadAndCall adds 4.
		m_iCalls += Arguments.GetCount();
		return true;
	}
	size_t m_iCalls = 0;
};

struct tFixture
{
	tFixture()
	{
		// One function object serves all handlers and is released once, in the destructor.
		m_pFunction = new CCountingFunction();
		for (int i = 0; i < NAMES; i++)
		{
			const std::string strName = "event" + std::to_string(i);
			m_Table.AddHandler(new CScriptNetworkHandler(
			    nullptr, CNetworkHandlers::GetNameHash(strName.data(), strName.size()), m_pFunction));
		}
		// "event123" with 1, "player" and 2.5.
		m_Payload = {8, 'e', 'v', 'e', 'n', 't', '1', '2', '3', 3,   4,   1,
		             0, 0,   0,   2,   6,   'p', 'l', 'a', 'y', 'e', 'r', 16};
		const double dValue = 2.5;
		const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(&dValue);
		// The double's bytes are appended in host byte order, right after its tag byte 16.
		m_Payload.insert(m_Payload.end(), pBytes, pBytes + sizeof(dValue));
	}
	~tFixture()
	{
		// Handlers are removed before the shared function is released.
		m_Table.RemoveHandlers(nullptr);
		m_pFunction->Release();
	}

	CNetworkHandlers m_Table{true};
	CCountingFunction* m_pFunction = nullptr;
	std::vector<uint8_t> m_Payload;
};

} // namespace

static void BM_ReadAndCall(benchmark::State& State)
{
	tFixture Fixture;
	for (auto _ : State)
	{
		// The stream is rebuilt every iteration so that each read starts at the first byte of the
		// payload.
		CMemoryStream Stream(Fixture.m_Payload.data(), Fixture.m_Payload.size(), true, false);
		char* szName = CBinaryReader::ReadString(&Stream);
		CArgumentArray Arguments;
		Arguments.Read(&Stream);
		// Room for the read values plus the leading null pushed first.
		CArgumentArray CallArguments(Arguments.GetCount() + 1);
		CallArguments.AddNull();
		for (CArgument* pArgument : Arguments)
		{
			// Referenced once more because both argument arrays now hold the same argument.
			pArgument->AddRef();
			CallArguments.Push(pArgument);
		}
		Fixture.m_pFunction->Call(CallArguments, nullptr);
		// The name is only read, never looked up; freeing it each iteration keeps allocations from
		// piling up.
		_GFree(szName);
	}
	benchmark::DoNotOptimize(Fixture.m_pFunction->m_iCalls);
}
BENCHMARK(BM_ReadAndCall);

static void BM_ProcessNetworkEvent(benchmark::State& State)
{
	tFixture Fixture;
	for (auto _ : State)
	{
		CMemoryStream Stream(Fixture.m_Payload.data(), Fixture.m_Payload.size(), true, false);
		Fixture.m_Table.ProcessNetworkEvent(nullptr, &Stream, nullptr);
	}
	benchmark::DoNotOptimize(Fixture.m_pFunction->m_iCalls);
}
BENCHMARK(BM_ProcessNetworkEvent);

int main(int argc, char** argv)
{
	return RunBenchmarksWithRatios(argc, argv, [](const CRatioReporter& Reporter) {
		std::string strLabel = "network event through " + std::to_string(NAMES) + " names / bare read and call";
		Reporter.PrintRatio(strLabel.c_str(), "BM_ProcessNetworkEvent", "BM_ReadAndCall");
	});
}
