// Firing one event with 100 handlers owned by 10 resources, against calling the same 100
// functions through CFunction with one argument list built once: the cost of the event
// machinery itself (the event object, each handler's argument list, the walk).
#include <Scripting/EventHandler.h>
#include <Scripting/EventHandlers.h>
#include <Scripting/EventType.h>

#include <Engine/ArgumentArray.h>
#include <Engine/Scripting.h>

#include "RatioReporter.h"

#include <vector>

using namespace Talvex3D;
using namespace Talvex3D::EventHandlers;

namespace
{

constexpr int HANDLERS = 100;
constexpr int RESOURCES = 10;

class CCountingFunction : public CFunction
{
  public:
	bool Call(const CArgumentArray& Arguments, CReturnValue*) override
	{
		m_iCalls += Arguments.GetCount();
		return true;
	}
	size_t m_iCalls = 0;
};

struct tFixture
{
	tFixture()
	{
		m_pEventType = m_Handlers.CreateEventType("OnBench", "", 0, true);
		for (int i = 0; i < HANDLERS; i++)
		{
			CCountingFunction* pFunction = new CCountingFunction();
			m_Functions.push_back(pFunction);
			// Distinct owners stand for the resources; the registry only compares them.
			CResource* pOwner = reinterpret_cast<CResource*>(&m_rgOwners[i % RESOURCES]);
			m_pEventType->AddHandler(new CScriptEventHandler(pOwner, nullptr, pFunction));
		}
		m_Arguments.AddNumber(1);
		m_Arguments.AddString("player");
		m_Arguments.AddNumber(2.5);
	}
	~tFixture()
	{
		m_Handlers.RemoveHandlers(nullptr);
		for (CCountingFunction* pFunction : m_Functions)
			pFunction->Release();
	}

	CEventHandlers m_Handlers{nullptr};
	CEventType* m_pEventType = nullptr;
	std::vector<CCountingFunction*> m_Functions;
	CArgumentArray m_Arguments;
	long m_rgOwners[RESOURCES] = {};
};

} // namespace

static void BM_DirectCalls(benchmark::State& State)
{
	tFixture Fixture;
	for (auto _ : State)
	{
		for (CFunction* pFunction : Fixture.m_Functions)
		{
			benchmark::DoNotOptimize(pFunction);
			pFunction->Call(Fixture.m_Arguments, nullptr);
		}
	}
	benchmark::DoNotOptimize(Fixture.m_Functions[0]->m_iCalls);
}
BENCHMARK(BM_DirectCalls);

static void BM_TriggerEvent(benchmark::State& State)
{
	tFixture Fixture;
	for (auto _ : State)
	{
		bool bPrevented = false;
		Fixture.m_pEventType->Trigger(Fixture.m_Arguments, bPrevented);
	}
	benchmark::DoNotOptimize(Fixture.m_Functions[0]->m_iCalls);
}
BENCHMARK(BM_TriggerEvent);

int main(int argc, char** argv)
{
	return RunBenchmarksWithRatios(argc, argv, [](const CRatioReporter& Reporter) {
		Reporter.PrintRatio("event with 100 handlers / direct calls", "BM_TriggerEvent", "BM_DirectCalls");
	});
}
