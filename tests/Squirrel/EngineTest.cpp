// Behaviour of the engine beyond the conformance scripts: generators, threads, metamethods,
// the faults it must not copy from the reference interpreter, limits, and the C API.
#include <gtest/gtest.h>

#include "squirrel.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
std::string g_Printed;

void Print(HSQUIRRELVM, const SQChar* fmt, ...)
{
	char buf[4096];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);
	g_Printed += buf;
}

struct SRun
{
	std::string m_strOutput;
	std::string m_strError; // empty when the script ran through
};

std::string LastError(HSQUIRRELVM v)
{
	sq_getlasterror(v);
	sq_tostring(v, -1);
	const SQChar* s = "";
	sq_getstring(v, -1, &s);
	std::string r = s;
	sq_pop(v, 2);
	return r;
}

SRun RunIn(HSQUIRRELVM v, const std::string& src)
{
	g_Printed.clear();
	SRun r;
	if (SQ_FAILED(sq_compilebuffer(v, src.data(), (SQInteger)src.size(), "test", SQFalse)))
		r.m_strError = "compile: " + LastError(v);
	else
	{
		sq_pushroottable(v);
		if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)))
			r.m_strError = LastError(v);
		sq_pop(v, 1);
	}
	r.m_strOutput = g_Printed;
	return r;
}

SRun RunScript(const std::string& src)
{
	HSQUIRRELVM v = sq_open(1024);
	sq_setprintfunc(v, Print, Print);
	SRun r = RunIn(v, src);
	EXPECT_EQ(sq_gettop(v), 0) << src;
	sq_close(v);
	return r;
}

struct SCase
{
	const char* m_szSource;
	const char* m_szOutput;
};

void ExpectOutputs(const std::vector<SCase>& cases)
{
	for (const SCase& c : cases)
	{
		SRun r = RunScript(c.m_szSource);
		EXPECT_EQ(r.m_strError, "") << c.m_szSource;
		EXPECT_EQ(r.m_strOutput, c.m_szOutput) << c.m_szSource;
	}
}
} // namespace

TEST(SquirrelLanguage, GeneratorsAndThreads)
{
	ExpectOutputs({
	    {"function g() { yield 1; yield 2; return 3; }\n"
	     "local it = g(); print(it.getstatus() + \" \");\n"
	     "print(resume it); print(resume it); print(resume it); print(\" \" + it.getstatus());",
	     "suspended 123 dead"},
	    {"function g(n) { for (local i = 0; i < n; i++) { try { yield i; } catch (e) {} } }\n"
	     "local s = 0; foreach (v in g(5)) s += v; print(s);",
	     "10"},
	    {"local t = newthread(function(a) { local b = suspend(a + 1); print(\"woke \" + b + \" \"); return b * 2; });\n"
	     "print(t.getstatus() + \" \"); print(t.call(1) + \" \" + t.getstatus() + \" \");\n"
	     "print(t.wakeup(10) + \" \" + t.getstatus());",
	     "idle 2 suspended woke 10 20 idle"},
	});
}

TEST(SquirrelLanguage, Metamethods)
{
	ExpectOutputs({
	    {"class V { x = 0; constructor(a) { x = a; }\n"
	     "  function _add(o) { return V(x + o.x); } function _sub(o) { return V(x - o.x); }\n"
	     "  function _mul(o) { return V(x * o); } function _div(o) { return V(x / o); }\n"
	     "  function _modulo(o) { return V(x % o); } function _unm() { return V(-x); }\n"
	     "  function _cmp(o) { return x <=> o.x; } function _tostring() { return \"V\" + x; }\n"
	     "  function _typeof() { return \"vec\"; } function _call(self, a) { return x + a; }\n"
	     "  function _cloned(src) { x = src.x + 100; } }\n"
	     "local a = V(7), b = V(2);\n"
	     "print((a + b) + \" \" + (a - b) + \" \" + (a * 3) + \" \" + (a / 2) + \" \" + (a % 4) + \" \" + (-a) + \" "
	     "\");\n"
	     "print((a > b) + \" \" + typeof a + \" \" + a(5) + \" \" + (clone a));",
	     "V9 V5 V21 V3 V3 V-7 true vec 12 V107"},
	    {"local log = \"\";\n"
	     "local d = { _get = function(k) { if (k == \"magic\") return 42; throw null; },\n"
	     "  _set = function(k, v) { log += \"set \" + k + \" \"; },\n"
	     "  _newslot = function(k, v) { log += \"new \" + k + \" \"; rawset(k, v); },\n"
	     "  _delslot = function(k) { log += \"del \" + k + \" \"; } };\n"
	     "local t = {}.setdelegate(d);\n"
	     "print(t.magic + \" \"); t.x = 1; t.y <- 2; delete t.z; print(log + t.y);\n"
	     "try { local q = t.missing; } catch (e) { print(\" missing\"); }",
	     "42 set x new y del z 2 missing"},
	    {"class I { function _nexti(prev) { return prev == null ? 0 : prev < 2 ? prev + 1 : null; }\n"
	     "  function _get(i) { return i * 10; } }\n"
	     "foreach (k, v in I()) print(k + \"=\" + v + \" \");",
	     "0=0 1=10 2=20 "},
	    {"class B { static log = []; function _inherited(attrs) { log.append(attrs.tag); } }\n"
	     "class C extends B </ tag = \"c\" /> {}\n"
	     "print(B.log[0]);",
	     "c"},
	});
}

// Faults of the reference interpreter that a server must not copy.
TEST(SquirrelLanguage, ArithmeticFaultsRaiseOrWrap)
{
	for (const char* src : {"print(5 % 0);", "print(5 / 0);", "local z = 0; print(-7 % z);"})
		EXPECT_EQ(RunScript(src).m_strError, "division by zero") << src;
	ExpectOutputs({
	    {"local m = -9223372036854775807 - 1; print((m / -1) + \" \" + (m % -1) + \" \" + (m * -1));",
	     "-9223372036854775808 0 -9223372036854775808"},
	    {"print((5.0 / 0) > 1e30);", "true"},
	});
}

// A callback that shrinks the array it walks: the stock interpreter reads the freed elements.
TEST(SquirrelLanguage, ArrayCallbacksStopAtTheShrunkEnd)
{
	ExpectOutputs({
	    {"local a = [1, 2, 3]; print(a.map(function(x) { if (x == 1) a.pop(); return x; }).len());", "2"},
	    {"local a = [1, 2, 3]; print(a.filter(function(i, x) { if (i == 0) a.remove(0); return true; }).len());", "2"},
	});
}

// Assigning to a postfix ++/-- of a captured variable assigns the variable, and the value is the
// one assigned (the reference writes it into an unrelated register); compound assignment to a
// local's postfix works on the old-value copy, and a field's or global's postfix is no target
// (the reference aborts compiling both).
TEST(SquirrelLanguage, AssignmentsToPostfixIncrementsAreSound)
{
	ExpectOutputs({
	    {"local o = 1; local f = function() { local y = 7; y = (o++ = 5); print(y + \" \" + o + \" \");\n"
	     "  print((o++ += 3) + \" \" + o + \" \"); y = ++o++; print(y + \" \" + o); }; f();",
	     "5 5 9 9 11 11"},
	    {"local a = 1; local x = (a++ += 3); print(x + \" \" + a);", "4 2"},
	});
	for (const char* src :
	     {"g <- 1; g++ = 2;", "local t = {x = 1}; t.x++ += 2;", "class A { function f() { base++ } }"})
		EXPECT_NE(RunScript(src).m_strError.find("compile: "), std::string::npos) << src;
}

TEST(SquirrelLanguage, NewthreadRefusesNativeFunctions)
{
	SRun r = RunScript("local t = newthread(print); t.call(\"x\");");
	EXPECT_NE(r.m_strError, "");
	EXPECT_EQ(r.m_strOutput, "");
}

// Hostile source and runaway recursion end in an error, never a crash.
TEST(SquirrelLanguage, DeepNestingAndRecursionAreErrors)
{
	std::vector<std::string> sources = {
	    std::string(100000, '(') + "1" + std::string(100000, ')'),
	    std::string(50000, '{') + std::string(50000, '}'),
	    "local x = " + std::string(100000, '-') + "1;",
	    "local x = " + std::string(20000, '[') + std::string(20000, ']') + ";",
	};
	for (const std::string& src : sources)
	{
		SRun r = RunScript(src);
		EXPECT_EQ(r.m_strError.rfind("compile: ", 0), 0u) << src.substr(0, 20);
	}
	for (const char* src :
	     {"function f(n) { return f(n + 1) + 1; } f(0);", "function g(n) { return [n].map(g); } g(0);",
	      "local t = {}; t.setdelegate({ _get = function(k) { return this[k + \"x\"]; } }); t.a;",
	      "class A { function _tostring() { return \"\" + this; } } print(\"\" + A());",
	      "function h() { return newthread(h).call(); } h();",
	      "function w() { local t = newthread(function() { suspend(1); return w(); }); t.call(); return t.wakeup(); } "
	      "w();"})
		EXPECT_NE(RunScript(src).m_strError, "") << src;
}

TEST(SquirrelLanguage, BoundsAreChecked)
{
	for (const char* src : {"\"abc\"[3];", "\"abc\"[-4];", "[1][1];", "[1][-1];", "[].remove(0);", "array(-1);",
	                        "[1,2].resize(-5);", "\"abc\".slice(2, 1);", "[1].insert(5, 0);"})
		EXPECT_NE(RunScript(src).m_strError, "") << src;
}

// A finished call's registers that lie in its caller's frame keep their values until the caller
// overwrites them, so each cycle is cut loose inside the call that made it.
TEST(SquirrelLanguage, CycleCollection)
{
	ExpectOutputs({
	    {"local function make() { local a = {}, b = {}; a.b <- b; b.a <- a; a = b = null; }\n"
	     "make(); make(); print(collectgarbage());",
	     "2"},
	    {"local function make() { local a = [null]; a[0] = a; a = null; }\n"
	     "make(); local r = resurrectunreachable(); print(typeof r + \" \" + (resurrectunreachable() == null));",
	     "array true"},
	});
}

// Enough strings, keys and elements that the string table, a table and an array grow well past a
// megabyte, with strings dropped in between: a string made again must be the same key.
TEST(SquirrelLanguage, ManyStringsKeysAndElements)
{
	ExpectOutputs({
	    {"local t = {};\n"
	     "for (local i = 0; i < 150000; i++) t[\"k\" + i] <- i;\n"
	     "for (local i = 0; i < 150000; i += 2) delete t[\"k\" + i];\n"
	     "for (local i = 0; i < 50000; i++) { local s = \"tmp\" + i; }\n"
	     "local found = 0, sum = 0;\n"
	     "for (local i = 0; i < 150000; i++) if ((\"k\" + i) in t) { found++; sum += t[\"k\" + i]; }\n"
	     "local n = 0; foreach (k, v in t) if (k == \"k\" + v) n++;\n"
	     "print(found + \" \" + sum + \" \" + n + \" \" + t.len());",
	     "75000 5625000000 75000 75000"},
	    {"local a = [];\n"
	     "for (local i = 0; i < 300000; i++) a.append(i * 3);\n"
	     "a.insert(0, -1); a.remove(150000); a.resize(299990);\n"
	     "local b = clone a, s = 0;\n"
	     "foreach (v in b) s += v;\n"
	     "print(a.len() + \" \" + a[0] + \" \" + a[1] + \" \" + a[299989] + \" \" + s);",
	     "299990 -1 0 899967 134990100167"},
	});
}

// Every instruction that takes its slow path (metamethods, errors, calls of classes, generators)
// holds copies of its operands; none of them may keep an object alive once the script lets go.
TEST(SquirrelLanguage, InstructionsLetGoOfTheirOperands)
{
	const char* bodies[] = {
	    "o.x <- 1; delete o.x; o.x <- 2; o.x = 3;",
	    "typeof o; \"x\" in o; clone o; o.tostring(); [o].find(o);",
	    "o.setdelegate({ _get = function(k) { return 1; }, _set = function(k, v) {} }); o.missing; o.other = 2;",
	    "o.setdelegate({ _unm = function() { return 0; }, _add = function(x) { return 0; } }); -o; o + 1; o += 1;",
	    "try { o - 1; } catch (e) {} try { o < 1; } catch (e) {} try { o.nothing; } catch (e) {}",
	    "local C = class { v = null; constructor(x) { v = x; } function _get(k) { return k; } }; C(o)[o];",
	    "local g = (function(x) { yield x; yield x; })(o); resume g; foreach (v in g) {}",
	    "local n = 0; foreach (k, v in [o, o]) n++; foreach (k, v in { a = o }) n++;",
	    "local f = function() { return o; }; f(); f.call(this); f.pcall(this); (@() o)();",
	};
	for (const char* szBody : bodies)
	{
		std::string strSource = std::string("local o = {}, w = o.weakref();\n(function(o) { ") + szBody +
		                        " })(o);\no = null; print(w.ref() == null);";
		SRun r = RunScript(strSource);
		EXPECT_EQ(r.m_strError, "") << szBody;
		EXPECT_EQ(r.m_strOutput, "true") << szBody;
	}
}

// ---- C API

namespace
{
int g_iReleased = 0;
SQInteger ReleaseHook(SQUserPointer p, SQInteger)
{
	g_iReleased += *static_cast<int*>(p);
	return 0;
}
SQInteger NativeAdd(HSQUIRRELVM v)
{
	SQInteger a, b;
	sq_getinteger(v, 2, &a);
	sq_getinteger(v, 3, &b);
	sq_pushinteger(v, a + b);
	return 1;
}
SQInteger NativeFail(HSQUIRRELVM v)
{
	return sq_throwerror(v, "native failure");
}
std::string g_strHandled;
SQInteger ErrorHandler(HSQUIRRELVM v)
{
	const SQChar* msg = "";
	sq_getstring(v, 2, &msg);
	SQStackInfos si;
	g_strHandled = msg;
	for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); level++)
		g_strHandled += std::string(" ") + si.funcname + ":" + std::to_string(si.line);
	return 0;
}
} // namespace

TEST(SquirrelApi, NativesClassesAndInstances)
{
	HSQUIRRELVM v = sq_open(1024);
	sq_setprintfunc(v, Print, Print);
	static int s_Tag;
	sq_pushroottable(v);
	sq_pushstring(v, "add", -1);
	sq_newclosure(v, NativeAdd, 0);
	sq_setparamscheck(v, 3, ".nn");
	sq_newslot(v, -3, SQFalse);
	sq_pushstring(v, "fail", -1);
	sq_newclosure(v, NativeFail, 0);
	sq_newslot(v, -3, SQFalse);
	sq_pushstring(v, "Thing", -1);
	sq_newclass(v, SQFalse);
	sq_settypetag(v, -1, &s_Tag);
	HSQOBJECT cls;
	sq_getstackobj(v, -1, &cls);
	sq_addref(v, &cls);
	sq_newslot(v, -3, SQFalse);
	sq_pop(v, 1);

	SRun r = RunIn(v, "print(add(2, 3)); try { add(\"x\", 1); } catch (e) { print(\" typed\"); }\n"
	                  "try { fail(); } catch (e) { print(\" \" + e); } print(\" \" + typeof Thing());");
	EXPECT_EQ(r.m_strError, "");
	EXPECT_EQ(r.m_strOutput, "5 typed native failure instance");

	// an instance made from C carries a user pointer and a release hook, checked against the type tag
	static int s_Payload = 7;
	g_iReleased = 0;
	sq_pushobject(v, cls);
	sq_createinstance(v, -1);
	sq_setinstanceup(v, -1, &s_Payload);
	sq_setreleasehook(v, -1, ReleaseHook);
	SQUserPointer up = nullptr;
	EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, &s_Tag)));
	EXPECT_EQ(up, &s_Payload);
	static int s_OtherTag;
	EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &up, &s_OtherTag)));
	sq_pop(v, 2);
	EXPECT_EQ(g_iReleased, 7);
	sq_release(v, &cls);
	EXPECT_EQ(sq_gettop(v), 0);
	sq_close(v);
}

TEST(SquirrelApi, ErrorHandlerSeesTheStack)
{
	HSQUIRRELVM v = sq_open(1024);
	sq_newclosure(v, ErrorHandler, 0);
	sq_seterrorhandler(v);
	const char* src = "function inner() {\n  throw \"boom\";\n}\nfunction outer() { inner(); }\nouter();";
	ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "chunk", SQTrue)));
	sq_pushroottable(v);
	g_strHandled.clear();
	EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
	EXPECT_EQ(g_strHandled, "boom inner:2 outer:4 main:5");
	// errors of a protected call (no raise) do not reach the handler
	sq_pop(v, 1);
	g_strHandled.clear();
	ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "chunk", SQTrue)));
	sq_pushroottable(v);
	EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)));
	EXPECT_EQ(g_strHandled, "");
	sq_pop(v, 1);
	EXPECT_EQ(sq_gettop(v), 0);
	sq_close(v);
}

TEST(SquirrelApi, ThreadsHaveTheirOwnRootAndConstants)
{
	HSQUIRRELVM v = sq_open(1024);
	sq_setprintfunc(v, Print, Print);
	HSQUIRRELVM t = sq_newthread(v, 1024);
	HSQOBJECT thread;
	sq_getstackobj(v, -1, &thread);
	sq_addref(v, &thread);
	sq_pop(v, 1);
	sq_newtable(t);
	sq_pushstring(t, "print", -1);
	sq_pushroottable(v);
	sq_pushstring(v, "print", -1);
	sq_get(v, -2);
	sq_move(t, v, -1);
	sq_pop(v, 2);
	sq_newslot(t, -3, SQFalse);
	sq_setroottable(t);
	SRun r = RunIn(t, "x <- 5; print(x);");
	EXPECT_EQ(r.m_strOutput, "5");
	EXPECT_EQ(RunIn(v, "print(\"x\" in getroottable());").m_strOutput, "false");
	sq_release(v, &thread);
	sq_close(v);
}

namespace
{
SQInteger NativeArmInterrupt(HSQUIRRELVM v)
{
	sq_interrupt(v, SQTrue);
	return 0;
}
} // namespace

// The loop looks at the interrupt flag only after jumps and calls: every way a script can run on
// without end (loops of each kind, recursion through tail calls, a loop in a catch) still stops.
TEST(SquirrelApi, InterruptStopsEveryKindOfEndlessScript)
{
	for (const char* szLoop :
	     {"while (true) {}", "for (;;) {}", "do {} while (1 < 2);", "local i = 0; while (i >= 0) i++;",
	      "function f() { return f(); } f();", "foreach (v in [1]) { while (true) { local x = v; } }",
	      "while (true) { try { throw 1; } catch (e) {} }"})
	{
		HSQUIRRELVM v = sq_open(1024);
		sq_pushroottable(v);
		sq_pushstring(v, "arm", -1);
		sq_newclosure(v, NativeArmInterrupt, 0);
		sq_newslot(v, -3, SQFalse);
		sq_pop(v, 1);
		SRun r = RunIn(v, std::string("arm();\n") + szLoop);
		EXPECT_NE(r.m_strError.find("interrupted"), std::string::npos) << szLoop << ": " << r.m_strError;
		sq_close(v);
	}
}

namespace
{
std::string g_strHooked;

void NativeHook(HSQUIRRELVM, SQInteger type, const SQChar* src, SQInteger line, const SQChar* name)
{
	g_strHooked +=
	    std::string(1, (char)type) + std::to_string(line) + (name ? name : "-") + "@" + (src ? src : "") + " ";
}
} // namespace

// The native hook gets the events of script functions only; line events need debug information,
// calls and returns do not (without it a call names the line where the function's body begins).
// The hook is off again once unset.
TEST(SquirrelApi, NativeDebugHookSeesCallsReturnsAndLines)
{
	const char* src = "function f(x) {\n  local y = x;\n  return y;\n}\nf(1);\n[1].map(f);";
	struct SCaseHook
	{
		SQBool m_bDebug;
		const char* m_szEvents;
	} cases[] = {
	    {SQTrue, "c1main@chunk l1main@chunk l5main@chunk c2f@chunk l2f@chunk l3f@chunk r3f@chunk l6main@chunk "
	             "c2f@chunk l2f@chunk "
	             "l3f@chunk r3f@chunk l6main@chunk r6main@chunk "},
	    {SQFalse, "c1main@chunk c1f@chunk r3f@chunk c1f@chunk r3f@chunk r6main@chunk "},
	};
	for (const SCaseHook& c : cases)
	{
		HSQUIRRELVM v = sq_open(1024);
		sq_enabledebuginfo(v, c.m_bDebug);
		sq_setnativedebughook(v, NativeHook);
		g_strHooked.clear();
		ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "chunk", SQTrue)));
		sq_pushroottable(v);
		EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
		sq_pop(v, 1);
		EXPECT_EQ(g_strHooked, c.m_szEvents) << (c.m_bDebug ? "debug" : "no debug");
		sq_pushnull(v);
		sq_setdebughook(v);
		g_strHooked.clear();
		ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "chunk", SQTrue)));
		sq_pushroottable(v);
		EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
		sq_pop(v, 1);
		EXPECT_EQ(g_strHooked, "");
		sq_close(v);
	}
}

namespace
{
struct SBytes
{
	std::string m_strData;
	size_t m_iPos = 0;
};

SQInteger WriteBytes(SQUserPointer up, SQUserPointer p, SQInteger n)
{
	static_cast<SBytes*>(up)->m_strData.append(static_cast<const char*>(p), (size_t)n);
	return n;
}

SQInteger ReadBytes(SQUserPointer up, SQUserPointer p, SQInteger n)
{
	SBytes* b = static_cast<SBytes*>(up);
	size_t left = b->m_strData.size() - b->m_iPos;
	size_t k = left < (size_t)n ? left : (size_t)n;
	if (k == 0)
		return -1;
	memcpy(p, b->m_strData.data() + b->m_iPos, k);
	b->m_iPos += k;
	return (SQInteger)k;
}

// Compiles src, writes the closure it makes to bytes and returns them ("" when writing fails).
std::string WriteChunk(HSQUIRRELVM v, const char* src)
{
	SBytes out;
	EXPECT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "chunk", SQTrue)));
	SQRESULT r = sq_writeclosure(v, WriteBytes, &out);
	sq_pop(v, 1);
	return SQ_SUCCEEDED(r) ? out.m_strData : "";
}

// Reads a closure from bytes and runs it; the output, or "error: " and the error.
std::string ReadAndRun(HSQUIRRELVM v, const std::string& bytes)
{
	SBytes in{bytes, 0};
	g_Printed.clear();
	if (SQ_FAILED(sq_readclosure(v, ReadBytes, &in)))
		return "error: " + LastError(v);
	sq_pushroottable(v);
	SQRESULT r = sq_call(v, 1, SQFalse, SQFalse);
	sq_pop(v, 1);
	return SQ_SUCCEEDED(r) ? g_Printed : "error: " + LastError(v);
}
} // namespace

// A compiled closure written to bytes reads back and runs as the source did; a stream that is cut,
// damaged or of another format is refused with a clear error, never run.
TEST(SquirrelApi, CompiledClosuresRoundTripAndBadStreamsAreRefused)
{
	HSQUIRRELVM v = sq_open(1024);
	sq_setprintfunc(v, Print, Print);
	const char* src = "local t = {a = 1.5, b = \"s\"};\n"
	                  "function gen() { for (local i = 0; i < 3; i++) yield i; }\n"
	                  "class C { x = 2; function m(k = 3) { return x * k; } }\n"
	                  "local s = 0; foreach (v in gen()) s += v;\n"
	                  "try { throw \"e\"; } catch (e) { s += 10; }\n"
	                  "print(s + \" \" + t.a + t.b + \" \" + C().m() + \" \" + (@(x) x * 2)(4));";
	std::string bytes = WriteChunk(v, src);
	ASSERT_GT(bytes.size(), 16u);
	EXPECT_EQ(ReadAndRun(v, bytes), "13 1.5s 6 8");

	const std::string corrupt = "error: invalid or corrupted closure stream";
	const std::string cut = "error: io error, read function failure, the origin stream could be corrupted/trucated";
	struct SBad
	{
		std::string m_strBytes;
		std::string m_strError;
	} cases[] = {
	    {"", cut},
	    {bytes.substr(0, 2), cut},
	    {std::string("\xFA\xFA"
	                 "AAAA",
	                 6),
	     corrupt},
	    {"local x = 1;", corrupt},
	    {bytes.substr(0, bytes.size() / 2), cut},
	    {bytes.substr(0, bytes.size() - 1), cut},
	    {std::string("\xFA\xFA"
	                 "RIQS",
	                 6) +
	         std::string(32, '\0'),
	     "error: the closure stream comes from another engine: compile the script from its source"},
	};
	for (const SBad& c : cases)
		EXPECT_EQ(ReadAndRun(v, c.m_strBytes), c.m_strError) << c.m_strBytes.size();

	// a closure that captures variables cannot be written
	const char* outer = "local k = 1; return function() { return k; }";
	ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, outer, (SQInteger)strlen(outer), "chunk", SQTrue)));
	sq_pushroottable(v);
	ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
	SBytes sink;
	EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, WriteBytes, &sink)));
	EXPECT_EQ(LastError(v), "a closure with free valiables bound it cannot be serialized");
	sq_pop(v, 2);
	EXPECT_EQ(sq_gettop(v), 0);
	sq_close(v);
}

namespace
{
double Seconds(const std::function<void()>& run)
{
	const auto start = std::chrono::steady_clock::now();
	run();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fills a table with the keys, finds each, removes half; prints how many it found.
std::string TableWork(const std::string& keyOf)
{
	return "local function key(i) { return " + keyOf +
	       "; }\n"
	       "local t = {};\n"
	       "for (local i = 0; i < 40000; i++) t[key(i)] <- i;\n"
	       "local found = 0;\n"
	       "for (local i = 0; i < 40000; i++) if (t[key(i)] == i) found++;\n"
	       "for (local i = 0; i < 40000; i += 2) delete t[key(i)];\n"
	       "for (local i = 1; i < 40000; i += 2) if (key(i) in t) found++;\n"
	       "print(found + \" \" + t.len());";
}

// 16,384 strings of 128 bytes with one value of the string table's fast hash: it reads eight bytes
// a step, and flipping the top bit of one step's word and bit 30 of the next one's cancels out.
std::vector<std::string> StringTableTwins()
{
	std::vector<std::string> twins;
	for (unsigned n = 0; n < 16384; n++)
	{
		std::string s(128, 'a');
		for (unsigned j = 0; j < 14; j++)
			if (n & (1u << j))
			{
				s[8 * j + 7] ^= (char)0x80;
				s[8 * (j + 1) + 3] ^= 0x40;
			}
		twins.push_back(s);
	}
	return twins;
}

void FillTable(const std::vector<std::string>& keys)
{
	HSQUIRRELVM v = sq_open(1024);
	sq_newtable(v);
	for (size_t i = 0; i < keys.size(); i++)
	{
		sq_pushstring(v, keys[i].data(), (SQInteger)keys[i].size());
		sq_pushinteger(v, (SQInteger)i);
		ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
	}
	EXPECT_EQ(sq_getsize(v, -1), (SQInteger)keys.size());
	sq_close(v);
}
} // namespace

// Keys that the language's hash cannot tell apart (a client or a script may choose them) chain
// from one node; strings can be chosen to share the string table's hash too. Neither may cost
// much more than keys that spread, while foreach keeps the language's order (the conformance
// script table_long_chains checks that).
TEST(SquirrelLanguage, KeysTheHashCannotTellApartCostAboutWhatOthersCost)
{
	struct tCase
	{
		const char* m_szName;
		std::string m_strAlike, m_strOrdinary;
	};
	const std::string prefix = "\"" + std::string(100, 'p') + "\"";
	const tCase cases[] = {
	    {"strings sharing the characters the hash reads", prefix + " + i", "i + " + prefix},
	    {"integers sharing their low bits", "i * 1048576", "i"},
	    {"floats sharing their integer part", "3 + i / 65536.0", "i + 0.5"},
	};
	for (const tCase& c : cases)
	{
		SCOPED_TRACE(c.m_szName);
		SRun alike, ordinary;
		const double ordinarySeconds = Seconds([&] { ordinary = RunScript(TableWork(c.m_strOrdinary)); });
		const double alikeSeconds = Seconds([&] { alike = RunScript(TableWork(c.m_strAlike)); });
		EXPECT_EQ(ordinary.m_strOutput, "60000 20000");
		EXPECT_EQ(alike.m_strOutput, "60000 20000") << alike.m_strError;
		EXPECT_LT(alikeSeconds, 4 * ordinarySeconds + 0.05) << ordinarySeconds;
	}

	const std::vector<std::string> twins = StringTableTwins();
	std::vector<std::string> spread;
	for (unsigned n = 0; n < twins.size(); n++)
	{
		std::string s = std::to_string(n * 2654435761u) + std::string(128, 'a');
		s.resize(128);
		spread.push_back(s);
	}
	const double spreadSeconds = Seconds([&] { FillTable(spread); });
	const double twinSeconds = Seconds([&] { FillTable(twins); });
	EXPECT_LT(twinSeconds, 4 * spreadSeconds + 0.05) << spreadSeconds;
}
