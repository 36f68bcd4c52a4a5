// A Lua script calling a reflected "sif" native in a loop, against the same loop calling a plain
// lua_CFunction that reads the same three arguments, measured in the same run. The "ratio"
// counter is the reflected call's time over the plain one's; the goal is at most 3.
// The same for method calls on a reflected object (Vec3:dotProduct; a new vector from
// crossProduct, then distance) against a plain userdata whose metatable holds the same methods as
// lua_CFunctions.
// And the same native bound over a free function in one line (NativeBinding.h) against the
// hand-written one (its baseline here): the binding must not be slower, ratio at most 1; the same
// for Vec3's bound crossProduct and dotProduct against their former hand-written forms.

#include <LuaScripting/LuaScriptEnvironment.h>
#include <LuaScripting/LuaScripting.h>

#include <Engine/Mathematics/VectorNatives.h>
#include <Engine/NativeBinding.h>
#include <Engine/NativeState.h>
#include <Engine/ObjectValue.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace Talvex3D;

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int CALLS_PER_RUN = 1000;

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

// The same native bound over a function of an object.
struct tSomething
{
};
tSomething g_Something;

double BoundSetSomething(tSomething&, std::string_view strName, int32_t iValue, float fScale)
{
	return SetSomething(strName.data(), strName.size(), iValue, fScale);
}

int PlainSetSomething(lua_State* L)
{
	size_t iLength;
	const char* szName = luaL_checklstring(L, 1, &iLength);
	int iValue = static_cast<int>(luaL_checkinteger(L, 2));
	float fScale = static_cast<float>(luaL_checknumber(L, 3));
	lua_pushnumber(L, SetSomething(szName, iLength, iValue, fScale));
	return 1;
}

// A loaded chunk that runs the code CALLS_PER_RUN times, kept by reference.
int LoadChunk(CLuaScriptEnvironment* pEnvironment, lua_State* L, const char* szCode)
{
	luaL_loadstring(L, szCode);
	pEnvironment->PushTable(L);
	lua_setupvalue(L, -2, 1);
	return luaL_ref(L, LUA_REGISTRYINDEX);
}

// A loaded chunk that calls the named function CALLS_PER_RUN times, kept by reference.
int LoadLoop(CLuaScriptEnvironment* pEnvironment, lua_State* L, const char* szFunction)
{
	char szCode[256];
	std::snprintf(szCode, sizeof(szCode),
	              "local f = %s local r = 0 for i = 1, %d do r = f('PlayerName', i, 2.5) end return r", szFunction,
	              CALLS_PER_RUN);
	return LoadChunk(pEnvironment, L, szCode);
}

// Runs one loop of CALLS_PER_RUN calls.
void RunLoop(CLuaScriptEnvironment* pEnvironment, lua_State* L, int iLoop)
{
	lua_rawgeti(L, LUA_REGISTRYINDEX, iLoop);
	if (!pEnvironment->Call(0, 1))
		return;
	benchmark::DoNotOptimize(lua_tonumber(L, -1));
	lua_pop(L, 1);
}

// Times the reflected loop, then the plain one for as many runs, reports both per call and their
// ratio, and releases the loops and the environment.
void MeasureAgainstPlain(benchmark::State& state, CLuaScriptEnvironment* pEnvironment, lua_State* L, int iReflected,
                         int iPlain)
{
	auto start = Clock::now();
	for (auto _ : state)
		RunLoop(pEnvironment, L, iReflected);
	double dMeasured = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
	start = Clock::now();
	for (int64_t i = 0; i < state.iterations(); i++)
		RunLoop(pEnvironment, L, iPlain);
	double dBaseline = std::chrono::duration<double, std::nano>(Clock::now() - start).count();

	double dCalls = static_cast<double>(state.iterations()) * CALLS_PER_RUN;
	state.counters["ns_per_call"] = dMeasured / dCalls;
	state.counters["baseline_ns_per_call"] = dBaseline / dCalls;
	state.counters["ratio"] = dMeasured / dBaseline;
	state.SetItemsProcessed(state.iterations() * CALLS_PER_RUN);

	luaL_unref(L, LUA_REGISTRYINDEX, iReflected);
	luaL_unref(L, LUA_REGISTRYINDEX, iPlain);
	pEnvironment->Destroy();
}

void BM_LuaReflectedNativeSif(benchmark::State& state)
{
	CScripting Scripting;
	Scripting.m_Global.RegisterFunction("setSomething", "sif", FunctionSetSomething);
	CLuaScripting* pVM = RegisterLuaVM(&Scripting);
	pVM->DefineClasses();
	auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(pVM->CreateEnvironment("bench"));
	lua_State* L = pVM->GetState();
	pEnvironment->PushTable(L);
	lua_pushcfunction(L, PlainSetSomething);
	lua_setfield(L, -2, "plainSetSomething");
	lua_pop(L, 1);
	int iReflected = LoadLoop(pEnvironment, L, "setSomething");
	int iPlain = LoadLoop(pEnvironment, L, "plainSetSomething");

	MeasureAgainstPlain(state, pEnvironment, L, iReflected, iPlain);
}
BENCHMARK(BM_LuaReflectedNativeSif);

void BM_LuaBoundNativeSif(benchmark::State& state)
{
	CScripting Scripting;
	Scripting.m_Global.RegisterFunction("setSomething", "sif", FunctionSetSomething);
	BindMethod<&BoundSetSomething>(&Scripting.m_Global, "boundSetSomething", &g_Something);
	CLuaScripting* pVM = RegisterLuaVM(&Scripting);
	pVM->DefineClasses();
	auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(pVM->CreateEnvironment("bench"));
	lua_State* L = pVM->GetState();
	int iBound = LoadLoop(pEnvironment, L, "boundSetSomething");
	int iHandWritten = LoadLoop(pEnvironment, L, "setSomething");

	MeasureAgainstPlain(state, pEnvironment, L, iBound, iHandWritten);
}
BENCHMARK(BM_LuaBoundNativeSif);

struct tPlainVector
{
	double m_rgdValues[3];
};

int PlainDotProduct(lua_State* L)
{
	auto* pA = static_cast<tPlainVector*>(luaL_checkudata(L, 1, "PlainVector"));
	auto* pB = static_cast<tPlainVector*>(luaL_checkudata(L, 2, "PlainVector"));
	double dSum = 0;
	for (int i = 0; i < 3; i++)
		dSum += pA->m_rgdValues[i] * pB->m_rgdValues[i];
	lua_pushnumber(L, dSum);
	return 1;
}

int PlainCrossProduct(lua_State* L)
{
	auto* pA = static_cast<tPlainVector*>(luaL_checkudata(L, 1, "PlainVector"));
	auto* pB = static_cast<tPlainVector*>(luaL_checkudata(L, 2, "PlainVector"));
	auto* pResult = static_cast<tPlainVector*>(lua_newuserdata(L, sizeof(tPlainVector)));
	const double* a = pA->m_rgdValues;
	const double* b = pB->m_rgdValues;
	pResult->m_rgdValues[0] = a[1] * b[2] - a[2] * b[1];
	pResult->m_rgdValues[1] = a[2] * b[0] - a[0] * b[2];
	pResult->m_rgdValues[2] = a[0] * b[1] - a[1] * b[0];
	luaL_setmetatable(L, "PlainVector");
	return 1;
}

int PlainDistance(lua_State* L)
{
	auto* pA = static_cast<tPlainVector*>(luaL_checkudata(L, 1, "PlainVector"));
	auto* pB = static_cast<tPlainVector*>(luaL_checkudata(L, 2, "PlainVector"));
	double dSum = 0;
	for (int i = 0; i < 3; i++)
		dSum += (pA->m_rgdValues[i] - pB->m_rgdValues[i]) * (pA->m_rgdValues[i] - pB->m_rgdValues[i]);
	lua_pushnumber(L, std::sqrt(dSum));
	return 1;
}

int PlainVector(lua_State* L)
{
	auto* pVector = static_cast<tPlainVector*>(lua_newuserdata(L, sizeof(tPlainVector)));
	for (int i = 0; i < 3; i++)
		pVector->m_rgdValues[i] = luaL_checknumber(L, i + 1);
	luaL_setmetatable(L, "PlainVector");
	return 1;
}

// The loop over Vec3 and over the plain vector; the result must be dExpected.
void BM_LuaReflectedMethod(benchmark::State& state, const char* szLoop, double dExpected)
{
	CScripting Scripting;
	RegisterVectorNatives(&Scripting.m_Global);
	CLuaScripting* pVM = RegisterLuaVM(&Scripting);
	pVM->DefineClasses();
	auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(pVM->CreateEnvironment("bench"));
	lua_State* L = pVM->GetState();
	luaL_newmetatable(L, "PlainVector");
	lua_newtable(L);
	lua_pushcfunction(L, PlainDotProduct);
	lua_setfield(L, -2, "dotProduct");
	lua_pushcfunction(L, PlainCrossProduct);
	lua_setfield(L, -2, "crossProduct");
	lua_pushcfunction(L, PlainDistance);
	lua_setfield(L, -2, "distance");
	lua_setfield(L, -2, "__index");
	lua_pop(L, 1);
	pEnvironment->PushTable(L);
	lua_pushcfunction(L, PlainVector);
	lua_setfield(L, -2, "PlainVector");
	lua_pop(L, 1);
	char szCode[256];
	std::snprintf(szCode, sizeof(szCode), szLoop, "Vec3", CALLS_PER_RUN);
	int iReflected = LoadChunk(pEnvironment, L, szCode);
	std::snprintf(szCode, sizeof(szCode), szLoop, "PlainVector", CALLS_PER_RUN);
	int iPlain = LoadChunk(pEnvironment, L, szCode);
	for (int iLoop : {iReflected, iPlain})
	{
		lua_rawgeti(L, LUA_REGISTRYINDEX, iLoop);
		if (!pEnvironment->Call(0, 1) || std::fabs(lua_tonumber(L, -1) - dExpected) > 1e-4)
		{
			state.SkipWithError("the loop does not compute the expected value");
			return;
		}
		lua_pop(L, 1);
	}

	MeasureAgainstPlain(state, pEnvironment, L, iReflected, iPlain);
}
BENCHMARK_CAPTURE(BM_LuaReflectedMethod, dotProduct,
                  "local v = %s(1, 2, 3) local r = 0 for i = 1, %d do r = v:dotProduct(v) end return r", 14.0);
// A result that is a new vector, and a method over two.
BENCHMARK_CAPTURE(BM_LuaReflectedMethod, crossProductDistance,
                  "local V = %s local v, w = V(1, 2, 3), V(4, 6, 8) local r = 0 "
                  "for i = 1, %d do r = v:crossProduct(w):dotProduct(w) + v:distance(w) end return r",
                  std::sqrt(50.0));

// Vec3's crossProduct and dotProduct as they were hand-written before the binding took them over.
bool HandWrittenVec3(CNativeState* pState, ReflectedClass* pClass, CVector3D& v, CVector3D& other)
{
	CBaseObject* pObject;
	if (!pState->GetThis(pClass, &pObject))
		return false;
	auto* pThis = dynamic_cast<CObjectValue<CVector3D>*>(pObject);
	if (pThis == nullptr)
		return pState->Error("%s expected for 'this'", pClass->GetName());
	v = pThis->m_Value;
	return pState->CheckVector3D(0, other);
}

bool HandWrittenCrossProduct(CNativeState* pState, int, void* pUser)
{
	auto* pClass = static_cast<ReflectedClass*>(pUser);
	CVector3D v, other;
	if (!HandWrittenVec3(pState, pClass, v, other))
		return false;
	auto* pResult = new CObjectValue<CVector3D>(pClass, v.CrossProduct(other));
	pState->ReturnObject(pResult);
	pResult->Release();
	return true;
}

bool HandWrittenDotProduct(CNativeState* pState, int, void* pUser)
{
	CVector3D v, other;
	if (!HandWrittenVec3(pState, static_cast<ReflectedClass*>(pUser), v, other))
		return false;
	pState->ReturnNumber(v.DotProduct(other));
	return true;
}

// Vec3's bound methods against their hand-written forms, in the same run.
void BM_LuaBoundVectorMethods(benchmark::State& state)
{
	CScripting Scripting;
	RegisterVectorNatives(&Scripting.m_Global);
	ReflectedClass* pVec3 = Scripting.m_Global.m_pVec3Class;
	pVec3->RegisterFunction("handCrossProduct", "tv", HandWrittenCrossProduct, pVec3);
	pVec3->RegisterFunction("handDotProduct", "tv", HandWrittenDotProduct, pVec3);
	CLuaScripting* pVM = RegisterLuaVM(&Scripting);
	pVM->DefineClasses();
	auto* pEnvironment = static_cast<CLuaScriptEnvironment*>(pVM->CreateEnvironment("bench"));
	lua_State* L = pVM->GetState();
	char szCode[256];
	const char* szLoop = "local v, w = Vec3(1, 2, 3), Vec3(4, 6, 8) local r = 0 "
	                     "for i = 1, %d do r = v:%s(w):%s(w) + r end return r";
	std::snprintf(szCode, sizeof(szCode), szLoop, CALLS_PER_RUN, "crossProduct", "dotProduct");
	int iBound = LoadChunk(pEnvironment, L, szCode);
	std::snprintf(szCode, sizeof(szCode), szLoop, CALLS_PER_RUN, "handCrossProduct", "handDotProduct");
	int iHandWritten = LoadChunk(pEnvironment, L, szCode);

	MeasureAgainstPlain(state, pEnvironment, L, iBound, iHandWritten);
}
BENCHMARK(BM_LuaBoundVectorMethods);

} // namespace

BENCHMARK_MAIN();
