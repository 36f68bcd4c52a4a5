#include <SquirrelScripting/SqNatives.h>
#include <SquirrelScripting/SqScriptEnvironment.h>
#include <SquirrelScripting/SqScriptReference.h>
#include <SquirrelScripting/SqScripting.h>

#include <Engine/Assert.h>
#include <Engine/CRC32Hash.h>
#include <Engine/Context.h>
#include <Engine/Error.h>
#include <Engine/IntrusiveList.h>
#include <Engine/NativeState.h>
#include <Engine/Reflection.h>
#include <Engine/ScriptBudget.h>
#include <Engine/ScriptingNatives.h>

#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdmath.h>
#include <sqstdstring.h>
#include <sqstdsystem.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace Talvex3D
{

static void squirrel_print_function(HSQUIRRELVM, const SQChar* szFormat, ...)
{
	char szBuffer[4096];
	va_list Arguments;
	va_start(Arguments, szFormat);
	std::vsnprintf(szBuffer, sizeof(szBuffer), szFormat, Arguments);
	va_end(Arguments);
	Context::Log("%s", szBuffer);
}

static void squirrel_error_function(HSQUIRRELVM, const SQChar* szFormat, ...)
{
	char szBuffer[4096];
	va_list Arguments;
	va_start(Arguments, szFormat);
	std::vsnprintf(szBuffer, sizeof(szBuffer), szFormat, Arguments);
	va_end(Arguments);
	Context::LogError("%s", szBuffer);
}

static void squirrel_compile_error(HSQUIRRELVM, const SQChar* szDescription, const SQChar* szSource, SQInteger iLine,
                                   SQInteger iColumn)
{
	Context::LogError("sqvm: '%s' (Ln:%d Col:%d) : %s.", szSource, static_cast<int>(iLine), static_cast<int>(iColumn),
	                  szDescription);
}

// The engine's error when a script reaches the memory limit.
static constexpr const char* s_szNotEnoughMemory = "not enough memory";

static SQInteger squirrel_runtime_error(HSQUIRRELVM v)
{
	if (sq_gettop(v) < 1)
		return 0;
	const SQChar* szError = nullptr;
	CSqScripting* pVM = CSqScripting::FromVM(v);
	bool bString = sq_gettop(v) >= 2 && sq_gettype(v, 2) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, 2, &szError));
	// A call stopped for its time is reported by the call itself, which a script's own handler
	// cannot skip; one that met the memory limit first, though its time ran out meanwhile, here.
	if (pVM != nullptr && pVM->GetScripting()->m_Budget.IsOver() &&
	    (!bString || std::strcmp(szError, s_szNotEnoughMemory) != 0))
		return 0;
	if (bString)
	{
		CSqScriptEnvironment* pEnvironment = pVM != nullptr ? pVM->GetCurrentEnvironment() : nullptr;
		char szMemory[256];
		if (std::strcmp(szError, s_szNotEnoughMemory) == 0)
		{
			CScriptBudget::FormatMemoryError(szMemory, sizeof(szMemory),
			                                 pEnvironment != nullptr ? pEnvironment->m_strResourceName.c_str() : "");
			szError = szMemory;
		}
		Context::LogError("sqvm: %s.", szError);
	}
	Context::LogError("Stack Dump:");
	SQStackInfos Infos;
	for (SQInteger iLevel = 1; SQ_SUCCEEDED(sq_stackinfos(v, iLevel, &Infos)); iLevel++)
		Context::LogError("[%d]: function [%s()] %s line [%d]\n", static_cast<int>(iLevel),
		                  Infos.funcname != nullptr ? Infos.funcname : "unknown_function",
		                  Infos.source != nullptr ? Infos.source : "unknown_source_file", static_cast<int>(Infos.line));
	return 0;
}

// The standard library's classes (blob, regexp, and the file and stream classes behind the
// standard files) are every resource's, like the API's: sealed with their bases. The shared root
// table is on top.
static void SealSharedClasses(HSQUIRRELVM v)
{
	SQInteger iTop = sq_gettop(v);
	sq_pushnull(v);
	while (SQ_SUCCEEDED(sq_next(v, iTop)))
	{
		if (sq_gettype(v, -1) == OT_INSTANCE)
			sq_getclass(v, -1);
		while (sq_gettype(v, -1) == OT_CLASS)
		{
			sq_sealclass(v, -1);
			sq_getbase(v, -1);
		}
		sq_settop(v, iTop + 1);
	}
	sq_settop(v, iTop);
}

static SQInteger RefuseOpening(HSQUIRRELVM v)
{
	return sq_throwerror(v, "opening files is not allowed");
}

// The file class stays within reach of every script through the standard streams
// (stdout.getclass()), and its constructor would open any file of the machine: it refuses. The
// shared root table is on top.
static void CloseFileClass(HSQUIRRELVM v)
{
	SQInteger iTop = sq_gettop(v);
	sq_pushstring(v, "stdout", -1);
	if (SQ_SUCCEEDED(sq_rawget(v, iTop)) && SQ_SUCCEEDED(sq_getclass(v, -1)))
	{
		sq_pushstring(v, "constructor", -1);
		sq_newclosure(v, RefuseOpening, 0);
		sq_setnativeclosurename(v, -1, "constructor");
		sq_newslot(v, -3, SQFalse);
	}
	sq_settop(v, iTop);
}

static ssize_t ForwardWrite(void* pTarget, const char* pBuffer, size_t uSize)
{
	size_t uWritten = fwrite(pBuffer, 1, uSize, static_cast<FILE*>(pTarget));
	fflush(static_cast<FILE*>(pTarget));
	return static_cast<ssize_t>(uWritten);
}

// A stream that writes through to pTarget and cannot seek or read.
static FILE* OpenForwarding(FILE* pTarget)
{
	FILE* pFile = fopencookie(pTarget, "w", cookie_io_functions_t{nullptr, ForwardWrite, nullptr, nullptr});
	if (pFile != nullptr)
		setvbuf(pFile, nullptr, _IONBF, 0);
	return pFile;
}

// The standard streams of the scripts. Input is the console's: scripts get an empty one, so a read
// ends at once. Output and error reach the server's own through streams that cannot seek, so an
// output redirected to a file is only ever appended to. The shared root table is on top.
static void ReplaceStandardStreams(HSQUIRRELVM v)
{
	const struct
	{
		const char* m_szName;
		FILE* m_pFile;
	} Streams[] = {
	    {"stdin", fopen("/dev/null", "rb")}, {"stdout", OpenForwarding(stdout)}, {"stderr", OpenForwarding(stderr)}};
	for (const auto& Stream : Streams)
	{
		sq_pushstring(v, Stream.m_szName, -1);
		if (Stream.m_pFile != nullptr && SQ_SUCCEEDED(sqstd_createfile(v, Stream.m_pFile, SQTrue)))
			sq_newslot(v, -3, SQFalse);
		else
		{
			if (Stream.m_pFile != nullptr)
				fclose(Stream.m_pFile);
			sq_deleteslot(v, -2, SQFalse);
		}
	}
}

static bool CallFunctionObject(CNativeState* pState, int, void* pUser)
{
	if (static_cast<CFunction*>(pUser)->Call(*pState->m_pArguments, &pState->m_RVal))
		return true;
	return pState->Error("%s", GetError());
}

CSqScripting::CSqScripting(CScripting* pScripting)
    : CScriptingVM(pScripting), m_uiID(CRC32Hash::GetHash("Squirrel", 8, false)),
      m_CallbackFunction("", "", CallFunctionObject)
{
	HSQUIRRELVM v = sq_open(1024);
	m_pVM = v;
	sq_setmemorylimit(v, CScriptBudget::MemoryLimit);
	sq_setsharedforeignptr(v, this);
	InstallHandlers(v);

	sq_pushroottable(v);
	sqstd_register_bloblib(v);
	sqstd_register_iolib(v);
	sqstd_register_mathlib(v);
	sqstd_register_systemlib(v);
	sqstd_register_stringlib(v);
	// What reaches the host's files or processes is taken out of the shared globals.
	for (const char* szName : {"system", "file", "remove", "rename", "loadfile", "dofile", "writeclosuretofile"})
	{
		sq_pushstring(v, szName, -1);
		sq_deleteslot(v, -2, SQFalse);
	}
	ReplaceStandardStreams(v);
	CloseFileClass(v);
	SealSharedClasses(v);
	sq_pop(v, 1);
	sq_collectgarbage(v);
	m_pScripting->m_Budget.AddWatcher(RequestInterrupt, this);
}

void CSqScripting::RequestInterrupt(void* pUser)
{
	sq_interrupt(static_cast<CSqScripting*>(pUser)->m_pVM, SQTrue);
}

// Whether a failed call ended at the memory limit: the error handler has reported that stop, and
// the time freeing what the call made may not add a second report of it.
static bool EndedForMemory(HSQUIRRELVM v)
{
	sq_getlasterror(v);
	const SQChar* szError = nullptr;
	bool bMemory = sq_gettype(v, -1) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, -1, &szError)) &&
	               std::strcmp(szError, s_szNotEnoughMemory) == 0;
	sq_pop(v, 1);
	return bMemory;
}

bool CSqScripting::Call(HSQUIRRELVM v, SQInteger iParams, SQBool bRetVal)
{
	CScriptBudget& Budget = m_pScripting->m_Budget;
	// A call of another language that went over its budget may have raised the flag meanwhile.
	if (!Budget.IsRunning())
		sq_interrupt(m_pVM, SQFalse);
	Budget.Enter();
	bool bResult = SQ_SUCCEEDED(sq_call(v, iParams, bRetVal, SQTrue));
	const bool bMemory = !bResult && EndedForMemory(v);
	if (!bResult && Budget.IsOver() && !bMemory)
	{
		CSqScriptEnvironment* pEnvironment = GetCurrentEnvironment();
		char szMessage[256];
		Budget.FormatError(szMessage, sizeof(szMessage),
		                   pEnvironment != nullptr ? pEnvironment->m_strResourceName.c_str() : "");
		Context::LogError("sqvm: %s.", szMessage);
	}
	Budget.Leave();
	if (bMemory)
		StopMemoryHolder(GetCurrentEnvironment());
	return bResult;
}

void CSqScripting::StopMemoryHolder(CSqScriptEnvironment* pRefused)
{
	// Only while the machine is full, and only one that reaches most of the memory: a script that
	// asks for more than the machine may take, or that fills it itself, is its own fault, and a
	// machine shared by many busy resources has no one to blame. Walking the values is slow, but
	// this is rare.
	const size_t uLimit = m_uMemoryLimit;
	if (pRefused == nullptr || GetMemoryUsed() + uLimit / 16 <= uLimit || pRefused->GetMemoryReached() > uLimit / 2)
		return;
	CSqScriptEnvironment* pHolder = nullptr;
	size_t uHeld = 0;
	for (CSqScriptEnvironment* pEnvironment = m_pEnvironmentHead; pEnvironment != nullptr;
	     pEnvironment = pEnvironment->m_pNext)
	{
		if (pEnvironment == pRefused || pEnvironment->m_bStopped || pEnvironment->m_bDestroyPending)
			continue;
		size_t uReached = pEnvironment->GetMemoryReached();
		if (uReached > uHeld)
		{
			pHolder = pEnvironment;
			uHeld = uReached;
		}
	}
	if (pHolder == nullptr || uHeld <= uLimit / 2)
		return;
	Context::LogError("Resource %s holds %.1f MB of the %.0f MB that Squirrel scripts share, so that resource %s "
	                  "gets no memory: resource %s is stopped",
	                  pHolder->m_strResourceName.c_str(), static_cast<double>(uHeld) / (1 << 20),
	                  static_cast<double>(uLimit) / (1 << 20), pRefused->m_strResourceName.c_str(),
	                  pHolder->m_strResourceName.c_str());
	m_pScripting->RequestStop(pHolder);
}

void CSqScripting::InstallHandlers(HSQUIRRELVM v)
{
	sq_setforeignptr(v, this);
	sq_enabledebuginfo(v, SQTrue);
	sq_setprintfunc(v, squirrel_print_function, squirrel_error_function);
	sq_setcompilererrorhandler(v, squirrel_compile_error);
	sq_newclosure(v, squirrel_runtime_error, 0);
	sq_seterrorhandler(v);
}

CSqScripting::~CSqScripting()
{
	m_pScripting->m_Budget.RemoveWatcher(RequestInterrupt, this);
	while (m_pEnvironmentHead != nullptr)
		delete m_pEnvironmentHead;
	ReleaseClassTypes(&m_pScripting->m_Global);
	// Engine values that outlive the machine let go of their objects now, while it still runs,
	// and never touch it afterwards.
	// A release may end engine objects that hold further references: each leaves the list before
	// its object is released.
	while (m_pReferences != nullptr)
	{
		tSquirrelStrongReference* pReference = m_pReferences;
		UnlinkReference(pReference);
		HSQOBJECT Object = pReference->m_Object;
		pReference->Detach();
		if (!sq_isnull(Object))
			sq_release(m_pVM, &Object);
	}
	sq_close(m_pVM);
}

void CSqScripting::ReleaseClassTypes(ReflectedNamespace* pNamespace)
{
	for (const auto& pClass : pNamespace->GetClasses())
	{
		if (tSqClassType* pType = GetClassType(pClass.get()))
			pType->m_Class.Clear();
	}
	for (const auto& pChild : pNamespace->GetNamespaces())
		ReleaseClassTypes(pChild.get());
}

tSqClassType* CSqScripting::GetClassType(ReflectedClass* pClass) const
{
	void** ppType = pClass != nullptr ? pClass->GetUserData().GetUserData(m_uiID) : nullptr;
	return ppType != nullptr ? static_cast<tSqClassType*>(*ppType) : nullptr;
}

CBaseObject* CSqScripting::ToObject(HSQUIRRELVM v, SQInteger idx) const
{
	if (sq_gettype(v, idx) != OT_INSTANCE)
		return nullptr;
	SQUserPointer pTag = nullptr;
	if (SQ_FAILED(sq_gettypetag(v, idx, &pTag)) || !IsClassType(pTag))
		return nullptr;
	SQUserPointer pOwner = nullptr;
	if (SQ_FAILED(sq_getinstanceup(v, idx, &pOwner, nullptr)) || pOwner == nullptr)
		return nullptr;
	return static_cast<CSqScriptReference::tOwner*>(pOwner)->m_pObject;
}

void CSqScripting::PushScriptEnvironment(tSqEnvironmentNode* pNode)
{
	IntrusiveAppend(m_pRunningHead, m_pRunningTail, pNode);
	m_iRunningCount++;
	if (pNode->m_pEnvironment != nullptr)
		pNode->m_pEnvironment->m_iRunning++;
}

void CSqScripting::PopScriptEnvironment()
{
	tSqEnvironmentNode* pNode = m_pRunningTail;
	if (pNode == nullptr)
		return;
	IntrusiveUnlink(m_pRunningHead, m_pRunningTail, pNode);
	m_iRunningCount--;
	CSqScriptEnvironment* pEnvironment = pNode->m_pEnvironment;
	// An environment destroyed by its own script is deleted once its last call has returned.
	if (pEnvironment != nullptr && --pEnvironment->m_iRunning == 0 && pEnvironment->m_bDestroyPending)
		delete pEnvironment;
}

void CSqScripting::LinkEnvironment(CSqScriptEnvironment* pEnvironment)
{
	IntrusiveAppend(m_pEnvironmentHead, m_pEnvironmentTail, pEnvironment);
	m_iEnvironmentCount++;
}

void CSqScripting::UnlinkEnvironment(CSqScriptEnvironment* pEnvironment)
{
	IntrusiveUnlink(m_pEnvironmentHead, m_pEnvironmentTail, pEnvironment);
	m_iEnvironmentCount--;
}

bool CSqScripting::IsLive(const CSqScriptEnvironment* pEnvironment, uint64_t uiSerial) const
{
	for (CSqScriptEnvironment* p = m_pEnvironmentHead; p != nullptr; p = p->m_pNext)
		if (p == pEnvironment)
			return p->GetSerial() == uiSerial && !p->m_bDestroyPending;
	return false;
}

CSqScriptEnvironment* CSqScripting::FindEnvironment(HSQUIRRELVM v) const
{
	for (CSqScriptEnvironment* p = m_pEnvironmentHead; p != nullptr; p = p->m_pNext)
		if (p->GetThread() == v && !p->m_bDestroyPending)
			return p;
	return nullptr;
}

void CSqScripting::LinkReference(tSquirrelStrongReference* pReference)
{
	IntrusivePushFront(m_pReferences, pReference);
}

void CSqScripting::UnlinkReference(tSquirrelStrongReference* pReference)
{
	IntrusiveUnlink(m_pReferences, pReference);
}

void CSqScripting::CollectGarbage()
{
	sq_collectgarbage(m_pVM);
}

CScriptEnvironment* CSqScripting::CreateEnvironment(const char*)
{
	return new CSqScriptEnvironment(this);
}

// Adds a named native closure, with user pointers as free variables, to the table or class at iTarget.
static void DefineFunction(HSQUIRRELVM v, SQInteger iTarget, const char* szName, SQFUNCTION pFunction,
                           std::initializer_list<const void*> FreeVariables = {}, const char* szMask = nullptr)
{
	sq_pushstring(v, szName, -1);
	for (const void* pFree : FreeVariables)
		sq_pushuserpointer(v, const_cast<void*>(pFree));
	sq_newclosure(v, pFunction, static_cast<SQInteger>(FreeVariables.size()));
	if (szMask != nullptr)
		sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, szMask);
	sq_setnativeclosurename(v, -1, szName);
	sq_newslot(v, iTarget, SQFalse);
}

void CSqScripting::RegisterFunction(HSQUIRRELVM v, const ScriptFunction* pFunction, void* pUser, bool bStatic)
{
	sq_pushuserpointer(v, const_cast<ScriptFunction*>(pFunction));
	sq_pushuserpointer(v, pUser);
	sq_newclosure(v, bStatic ? SquirrelFunctionStatic : SquirrelFunctionThiscall, 2);
	sq_setnativeclosurename(v, -1, pFunction->GetName());
}

static void DeleteClassType(void** ppData)
{
	delete static_cast<tSqClassType*>(*ppData);
	*ppData = nullptr;
}

bool CSqScripting::DefineClasses()
{
	m_pFunctionClass = Talvex3D::GetFunctionClass(m_pScripting);
	// Reflected classes derive from each other here; only scripts are refused by "_inherited".
	m_bDefiningClasses = true;
	bool bResult = DefineClasses(&m_pScripting->m_Global);
	m_bDefiningClasses = false;
	return bResult;
}

bool CSqScripting::DefineClasses(ReflectedNamespace* pNamespace)
{
	for (const auto& pClass : pNamespace->GetClasses())
	{
		if (pClass->GetUserData().GetUserData(m_uiID) != nullptr)
			continue;
		if (!DefineClass(pClass.get()))
			return false;
	}
	for (const auto& pChild : pNamespace->GetNamespaces())
	{
		if (!DefineClasses(pChild.get()))
			return false;
	}
	return true;
}

bool CSqScripting::DefineClass(ReflectedClass* pClass)
{
	HSQUIRRELVM v = m_pVM;
	SQInteger iTop = sq_gettop(v);
	ReflectedClass* pParent = pClass->GetParent();
	if (pParent != nullptr)
	{
		tSqClassType* pSqType = GetClassType(pParent);
		TALVEX_ASSERT(pSqType);
		if (pSqType == nullptr)
			return false;
		pSqType->m_Class.Push(v);
	}
	if (SQ_FAILED(sq_newclass(v, pParent != nullptr ? SQTrue : SQFalse)))
	{
		sq_settop(v, iTop);
		return false;
	}
	SQInteger iClass = sq_gettop(v);
	void** ppType = pClass->GetUserData().AddUserData(m_uiID, DeleteClassType);
	if (ppType == nullptr)
	{
		sq_settop(v, iTop);
		return false;
	}
	auto* pType = new tSqClassType;
	pType->m_pClass = pClass;
	pType->m_Class.Set(this, v, iClass);
	*ppType = pType;
	m_ClassTypes.insert(pType);
	sq_settypetag(v, iClass, pType);

	DefineFunction(v, iClass, "_inherited", SquirrelFunctionRefuseInherit);
	DefineFunction(v, iClass, "_cloned", SquirrelFunctionRefuseClone);
	if (pClass->m_Constructor.HasHandler())
		DefineFunction(v, iClass, "constructor", SquirrelFunctionConstructor,
		               {&pClass->m_Constructor, pClass->m_pConstructorUser});
	if (pClass->m_ToString.HasHandler())
		DefineFunction(v, iClass, "_tostring", SquirrelFunctionThiscall, {&pClass->m_ToString, pClass->m_pToStringUser},
		               "x");
	if (pClass->m_Clone.HasHandler())
		DefineFunction(v, iClass, "_cloned", SquirrelFunctionCloned, {&pClass->m_Clone, pClass->m_pCloneUser}, "xx");
	if (pClass == m_pFunctionClass)
		DefineFunction(v, iClass, "_call", SquirrelFunctionObjectCall);
	DefineFunction(v, iClass, "_typeof", SquirrelFunction_typeof, {pClass}, "x");
	DefineFunction(v, iClass, "_get", SquirrelFunction_get, {pClass}, "x.");
	DefineFunction(v, iClass, "_set", SquirrelFunction_set, {pClass}, "x..");
	for (const auto& pMethod : pClass->GetFunctions())
	{
		sq_pushstring(v, pMethod->m_Function.GetName(), -1);
		RegisterFunction(v, &pMethod->m_Function, pMethod->m_pUser, false);
		sq_newslot(v, iClass, SQFalse);
	}
	// One class serves every resource.
	sq_sealclass(v, iClass);
	sq_settop(v, iTop);
	return true;
}

void CSqScripting::RegisterFunctions(HSQUIRRELVM v, ReflectedNamespace* pNamespace)
{
	SQInteger iTable = sq_gettop(v);
	sq_newtable(v);
	SQInteger iDelegate = sq_gettop(v);
	DefineFunction(v, iDelegate, "_get", SquirrelFunctionNamespace_get, {pNamespace}, "..");
	DefineFunction(v, iDelegate, "_set", SquirrelFunctionNamespace_set, {pNamespace}, "...");
	sq_setdelegate(v, iTable);
	sq_settop(v, iTable);

	for (const auto& pFunction : pNamespace->GetFunctions())
	{
		sq_pushstring(v, pFunction->m_Function.GetName(), -1);
		RegisterFunction(v, &pFunction->m_Function, pFunction->m_pUser, true);
		sq_newslot(v, iTable, SQFalse);
	}
	for (const auto& pClass : pNamespace->GetClasses())
	{
		tSqClassType* pSqType = GetClassType(pClass.get());
		TALVEX_ASSERT(pSqType);
		if (pSqType == nullptr)
			continue;
		sq_pushstring(v, pClass->GetName(), -1);
		pSqType->m_Class.Push(v);
		sq_newslot(v, iTable, SQFalse);
	}
	for (const auto& pChild : pNamespace->GetNamespaces())
	{
		sq_pushstring(v, pChild->GetName(), -1);
		sq_newtable(v);
		RegisterFunctions(v, pChild.get());
		if (pChild->GetSecondName() != nullptr)
		{
			sq_pushstring(v, pChild->GetSecondName(), -1);
			sq_push(v, -2);
			sq_newslot(v, iTable, SQFalse);
		}
		sq_newslot(v, iTable, SQFalse);
	}
	sq_settop(v, iTable);
}

CSqScripting* RegisterSqVM(CScripting* pScripting)
{
	auto* pVM = new CSqScripting(pScripting);
	if (!pScripting->AddVM(CRC32Hash::GetHash("Squirrel", 8, false), pVM))
	{
		delete pVM;
		return nullptr;
	}
	return pVM;
}

} // namespace Talvex3D
