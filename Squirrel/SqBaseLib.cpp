// Global functions of the root table and the default delegates of every type.
#include "SqCompiler.h"
#include "SqVM.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace
{
// Arguments: index 0 is `this`.
inline SqVal& Arg(HSQUIRRELVM v, SQInteger n)
{
	// Arg returns a reference into the VM stack, counted from the current native call's stack
	// base, so Arg(v, 1) is the first script argument; the sq_* API calls below count from 1
	// instead, so their index 1 is `this` and their index n is Arg(v, n - 1).
	return v->m_pStack[v->m_iStackBase + n];
}
inline SQInteger NArgs(HSQUIRRELVM v)
{
	// NArgs counts `this` too, so a script call with one argument gives 2; the checks "NArgs(v) >
	// k" below therefore ask whether Arg(v, k) was passed.
	return v->m_iTop - v->m_iStackBase;
}
// An argument checked as 'integer|float', as an integer (a float is cut toward zero).
inline SQInteger IntArg(HSQUIRRELVM v, SQInteger n)
{
	SqVal& o = Arg(v, n);
	// The cast cuts toward zero, so 2.9 gives 2 and -2.9 gives -2.
	return o._type == OT_FLOAT ? (SQInteger)o._unVal.fFloat : o._unVal.nInteger;
}
inline SQInteger Ret(HSQUIRRELVM v, const SQObject& o)
{
	// The value is pushed on the top, and 1 is the number of results a native reports when it
	// leaves its one result there; the natives that return 0 instead give null.
	v->m_pStack[v->m_iTop++] = o;
	return 1;
}
inline SQInteger Err(HSQUIRRELVM v, const char* msg)
{
	// Natives return this straight up, so the script sees the call fail with msg as its error.
	return sq_throwerror(v, msg);
}
SQTable* Table(SqVal& t)
{
	return t.Table();
}
void Reg(HSQUIRRELVM v, SqVal& table, const char* name, SQFUNCTION f, SQInteger nparams, const char* mask)
{
	// The native is created with the name, parameter count and type mask exactly as given, and is
	// stored under that name as a new slot of the table.
	SQNativeClosure* nc = SqNewNative(v->m_pShared, f, name, nparams, mask);
	table.Table()->NewSlot(SqMakeString(v->m_pShared, name), SqVal(static_cast<SQRefCounted*>(nc)));
}
SqVal Str(HSQUIRRELVM v, const std::string& s)
{
	return SqMakeString(v->m_pShared, s);
}

// ---- globals

SQInteger base_print(HSQUIRRELVM v)
{
	SqVal s;
	// Any value is accepted; ToString gives its text form, and a failure there fails the call.
	if (!v->ToString(Arg(v, 1), s))
		return SQ_ERROR;
	// With no print callback set, the text is dropped and the call still succeeds.
	if (v->m_pShared->m_pPrint)
		v->m_pShared->m_pPrint(v, "%s", s.Str()->m_szData);
	return 0;
}
SQInteger base_error(HSQUIRRELVM v)
{
	SqVal s;
	if (!v->ToString(Arg(v, 1), s))
		return SQ_ERROR;
	// Same as print, but the text goes to the error callback.
	if (v->m_pShared->m_pError)
		v->m_pShared->m_pError(v, "%s", s.Str()->m_szData);
	return 0;
}
SQInteger base_array(HSQUIRRELVM v)
{
	SqVal& n = Arg(v, 1);
	// A float size is cut toward zero: array(2.7) makes 2 elements.
	SQInteger size = n._type == OT_INTEGER ? n._unVal.nInteger : (SQInteger)n._unVal.fFloat;
	// The cap of 2^28 elements bounds the size before the byte count below is computed.
	if (size < 0 || size > (SQInteger)1 << 28)
		return Err(v, "the size of the array is out of range");
	// The memory test comes before SqNewArray, so a request that is too large fails with an error
	// instead of allocating.
	if (!v->m_pShared->Fits(sizeof(SqVal) * (size_t)size))
		return Err(v, SqNotEnoughMemory);
	SQArray* a = SqNewArray(v->m_pShared, size);
	// With a third argument every element is a copy of it; otherwise the elements stay as
	// SqNewArray left them.
	if (NArgs(v) > 2)
		for (auto& x : a->m_Values)
			x = Arg(v, 2);
	return Ret(v, SqVal(static_cast<SQRefCounted*>(a)));
}
SQInteger base_seterrorhandler(HSQUIRRELVM v)
{
	// sq_seterrorhandler takes the handler from the top of the stack, so it is pushed first.
	sq_pushobject(v, Arg(v, 1));
	sq_seterrorhandler(v);
	return 0;
}
SQInteger base_setdebughook(HSQUIRRELVM v)
{
	v->SetDebugHook(Arg(v, 1), nullptr);
	return 0;
}
SQInteger base_enabledebuginfo(HSQUIRRELVM v)
{
	// Any value the language treats as true turns debug info on; it is a shared-state flag, so it
	// affects every VM of that state.
	v->m_pShared->m_bDebugInfo = !SqIsFalse(Arg(v, 1));
	return 0;
}
SQInteger base_callee(HSQUIRRELVM v)
{
	// The last frame is this native call itself, so the caller's function sits at size - 2; with
	// fewer than two frames there is no caller and null is returned.
	if (v->m_Frames.size() < 2)
		return Ret(v, SqVal());
	return Ret(v, SqVal(v->m_Frames[v->m_Frames.size() - 2].m_pFunc));
}
SQInteger base_getroottable(HSQUIRRELVM v)
{
	return Ret(v, v->m_Root);
}
SQInteger base_setroottable(HSQUIRRELVM v)
{
	// The old root is kept so that it can be the result.
	SqVal old = v->m_Root;
	// null is taken too: code compiled afterwards then has no root table.
	if (Arg(v, 1)._type != OT_TABLE && Arg(v, 1)._type != OT_NULL)
		return Err(v, "ivalid type");
	v->m_Root = Arg(v, 1);
	return Ret(v, old);
}
SQInteger base_getconsttable(HSQUIRRELVM v)
{
	return Ret(v, v->m_pShared->m_ConstTable);
}
SQInteger base_setconsttable(HSQUIRRELVM v)
{
	// Unlike setroottable, only a table is taken here.
	SqVal old = v->m_pShared->m_ConstTable;
	if (Arg(v, 1)._type != OT_TABLE)
		return Err(v, "ivalid type, expected table");
	v->m_pShared->m_ConstTable = Arg(v, 1);
	return Ret(v, old);
}
SQInteger base_assert(HSQUIRRELVM v)
{
	// Any value the language treats as false fails the call with the fixed message.
	if (SqIsFalse(Arg(v, 1)))
		return Err(v, "assertion failed");
	return 0;
}
SQInteger base_compilestring(HSQUIRRELVM v)
{
	SqVal& src = Arg(v, 1);
	// The buffer name is the second argument only when it is given and is a string.
	const char* name = NArgs(v) > 2 && Arg(v, 2)._type == OT_STRING ? Arg(v, 2).Str()->m_szData : "unnamedbuffer";
	// The call returns 1 without pushing: the result is what sq_compilebuffer leaves on top when
	// it succeeds.
	if (SQ_FAILED(sq_compilebuffer(v, src.Str()->m_szData, src.Str()->m_iLen, name, SQFalse)))
		return SQ_ERROR;
	return 1;
}
SQInteger base_collectgarbage(HSQUIRRELVM v)
{
	return Ret(v, SqVal::Int(sq_collectgarbage(v)));
}
SQInteger base_resurrectunreachable(HSQUIRRELVM v)
{
	sq_resurrectunreachable(v);
	return 1;
}
SQInteger base_type(HSQUIRRELVM v)
{
	// The result is the type's name as SqTypeName gives it, as a new string.
	return Ret(v, SqMakeString(v->m_pShared, SqTypeName(Arg(v, 1)._type)));
}
// Builds a table with func, src, line and locals for the frame at `level` of target, allocating in
// v's shared state; a level StackInfos rejects gives null.
SQInteger StackInfosOf(HSQUIRRELVM v, HSQUIRRELVM target, SQInteger level)
{
	SQStackInfos si;
	if (!target->StackInfos(level, si))
		return Ret(v, SqVal());
	SQTable* t = SqNewTable(v->m_pShared);
	SqVal tv(static_cast<SQRefCounted*>(t));
	t->NewSlot(Str(v, "func"), Str(v, si.funcname));
	t->NewSlot(Str(v, "src"), Str(v, si.source));
	t->NewSlot(Str(v, "line"), SqVal::Int(si.line));
	SQTable* locals = SqNewTable(v->m_pShared);
	SqVal lv(static_cast<SQRefCounted*>(locals));
	// sq_getlocal pushes the i-th local's value on target and returns its name, or nullptr past
	// the last one; each value is popped after it is copied, so target's stack ends as it began.
	for (SQUnsignedInteger i = 0;; i++)
	{
		const SQChar* szName = sq_getlocal(target, (SQUnsignedInteger)level, i);
		if (szName == nullptr)
			break;
		locals->NewSlot(Str(v, szName), target->Top());
		target->Pop(1);
	}
	t->NewSlot(Str(v, "locals"), lv);
	return Ret(v, tv);
}
SQInteger base_getstackinfos(HSQUIRRELVM v)
{
	SqVal& l = Arg(v, 1);
	// A float level is cut toward zero.
	return StackInfosOf(v, v, l._type == OT_INTEGER ? l._unVal.nInteger : (SQInteger)l._unVal.fFloat);
}
SQInteger base_newthread(HSQUIRRELVM v)
{
	SqVal f = Arg(v, 1);
	// Only a script closure is taken: the mask lets any closure through, so natives are refused
	// here.
	if (f._type != OT_CLOSURE)
		return Err(v, "newthread expects a script function");
	// The call returns 1 without pushing: the result is the thread that sq_newthread leaves on
	// top.
	HSQUIRRELVM t = sq_newthread(v, 1024);
	// The function is only stored here; thread.call pushes it and runs it.
	t->m_ThreadFunc = f;
	return 1;
}
SQInteger base_suspend(HSQUIRRELVM v)
{
	// Suspension is refused unless v is a thread whose nesting count is exactly 2; any other
	// nesting fails with the error below.
	if (!v->m_bIsThread || v->m_iNesting != 2)
		return Err(v, "cannot suspend through native calls/metamethods");
	// with no value, the caller gets the call's environment back
	v->m_SuspendValue = NArgs(v) > 1 ? Arg(v, 1) : Arg(v, 0);
	// Only the flag and the value are set here; the native itself returns normally with no result.
	v->m_bSuspend = true;
	return 0;
}
SQInteger base_dummy(HSQUIRRELVM)
{
	return 0;
}

// ---- numbers

SQInteger number_tofloat(HSQUIRRELVM v)
{
	SqVal& o = Arg(v, 0);
	// An integer is converted and a float is passed through.
	SQFloat f = o._type == OT_FLOAT ? o._unVal.fFloat : (SQFloat)o._unVal.nInteger;
	return Ret(v, SqVal::Float(f));
}
SQInteger number_tointeger(HSQUIRRELVM v)
{
	SqVal& o = Arg(v, 0);
	// A float is cut toward zero: 3.7 gives 3.
	SQInteger i = o._type == OT_FLOAT ? (SQInteger)o._unVal.fFloat : o._unVal.nInteger;
	return Ret(v, SqVal::Int(i));
}
SQInteger number_tostring(HSQUIRRELVM v)
{
	std::string s;
	// SqFormatValue writes the number's text into s, which becomes a new string.
	SqFormatValue(Arg(v, 0), s);
	return Ret(v, Str(v, s));
}
SQInteger number_tochar(HSQUIRRELVM v)
{
	SqVal& o = Arg(v, 0);
	SQInteger i = o._type == OT_FLOAT ? (SQInteger)o._unVal.fFloat : o._unVal.nInteger;
	// The conversion to char keeps only the low byte on common platforms, so 321 gives the same
	// one-character string as 65.
	char c = (char)i;
	return Ret(v, SqMakeString(v->m_pShared, &c, 1));
}
SQInteger obj_weakref(HSQUIRRELVM v)
{
	SqVal& o = Arg(v, 0);
	// Numbers, bools and null have no object to refer to weakly, so the value itself is the
	// result.
	if (!ISREFCOUNTED(o._type))
		return Ret(v, o);
	return Ret(v, SqVal(static_cast<SQRefCounted*>(SqGetWeakRef(o.Ref()))));
}
SQInteger obj_tostring(HSQUIRRELVM v)
{
	SqVal s;
	if (!v->ToString(Arg(v, 0), s))
		return SQ_ERROR;
	return Ret(v, s);
}
SQInteger obj_len(HSQUIRRELVM v)
{
	// Index 1 is `this`, so this is the length of the string, table or array the method was called
	// on.
	return Ret(v, SqVal::Int(sq_getsize(v, 1)));
}

// ---- strings

// Reads a number the way the language's string conversions do: the text ends at its first NUL; a
// '.' (or an 'e' when the base has no such digit) makes it a float read in decimal, anything else
// an integer in the given base. Leading blanks are skipped and the first character that does not
// fit ends the number; false when nothing fits at all.
bool ParseNumber(const SQString* s, SQInteger base, SqVal& out)
{
	const char* p = s->m_szData;
	// With base 10, "1e5" becomes the float 100000; with base 16 the same text is read as the
	// integer 0x1e5, which is 485. The float branch reads decimal whatever the base.
	bool bFloat = strchr(p, '.') != nullptr || (base <= 13 && strpbrk(p, "eE") != nullptr);
	char* end = nullptr;
	if (bFloat)
	{
		SQFloat f = (SQFloat)strtod(p, &end);
		if (end == p)
			return false;
		out = SqVal::Float(f);
		return true;
	}
	// The base is taken as a C int; one strtoll does not know gives 0, whatever the text.
	int iBase = (int)base;
	if (iBase != 0 && (iBase < 2 || iBase > 36))
	{
		out = SqVal::Int(0);
		return true;
	}
	// Text whose value does not fit becomes the long long limit of its sign, as strtoll does.
	long long i = strtoll(p, &end, iBase);
	// Blank-only or empty text, or text starting with a character that does not fit, leaves end at
	// p, and that is the failure case.
	if (end == p)
		return false;
	out = SqVal::Int(i);
	return true;
}
SQInteger string_tointeger(HSQUIRRELVM v)
{
	SqVal out;
	// The base is the first argument when given, else 10.
	if (!ParseNumber(Arg(v, 0).Str(), NArgs(v) > 1 ? IntArg(v, 1) : 10, out))
		return Err(v, "cannot convert the string");
	// A float read is cut toward zero: "3.9".tointeger() gives 3.
	return Ret(v, out._type == OT_FLOAT ? SqVal::Int((SQInteger)out._unVal.fFloat) : out);
}
SQInteger string_tofloat(HSQUIRRELVM v)
{
	SqVal out;
	if (!ParseNumber(Arg(v, 0).Str(), 10, out))
		return Err(v, "cannot convert the string");
	// An integer read becomes a float: "12".tofloat() gives 12.0.
	return Ret(v, out._type == OT_INTEGER ? SqVal::Float((SQFloat)out._unVal.nInteger) : out);
}
// The error text for a bad slice range, or nullptr when [start, end) lies within len.
const char* SliceRange(HSQUIRRELVM v, SQInteger len, SQInteger& start, SQInteger& end)
{
	// Negative bounds count from the end: with len 5, slice(-2) gives start 3 and end 5, so the
	// last two items. Start defaults to 0 and end to len.
	start = NArgs(v) > 1 ? IntArg(v, 1) : 0;
	end = NArgs(v) > 2 ? IntArg(v, 2) : len;
	if (start < 0)
		start += len;
	if (end < 0)
		end += len;
	// This order of tests means (4, 2) gives "wrong indexes", while (-10) with len 5 gives start
	// -5 and then "slice out of range".
	if (start > end)
		return "wrong indexes";
	if (start < 0 || end > len)
		return "slice out of range";
	return nullptr;
}
SQInteger string_slice(HSQUIRRELVM v)
{
	SQString* s = Arg(v, 0).Str();
	SQInteger a, b;
	if (const char* szError = SliceRange(v, s->m_iLen, a, b))
		return Err(v, szError);
	// The result is a new string of b - a bytes from offset a.
	return Ret(v, SqMakeString(v->m_pShared, s->m_szData + a, b - a));
}
SQInteger string_find(HSQUIRRELVM v)
{
	// Both texts end at their first NUL, and the start must lie inside the text.
	SQString* s = Arg(v, 0).Str();
	SQString* sub = Arg(v, 1).Str();
	SQInteger start = NArgs(v) > 2 ? IntArg(v, 2) : 0;
	// A start at or past the length gives null, so an empty text gives null at any start.
	if (start < 0 || start >= s->m_iLen)
		return Ret(v, SqVal());
	// The index is counted from the text's beginning, not from start: "abcabc".find("c", 3) gives
	// 5.
	const char* pos = strstr(s->m_szData + start, sub->m_szData);
	if (pos == nullptr)
		return Ret(v, SqVal());
	return Ret(v, SqVal::Int((SQInteger)(pos - s->m_szData)));
}
SQInteger CaseChange(HSQUIRRELVM v, bool bUpper)
{
	SQString* s = Arg(v, 0).Str();
	SQInteger a, b;
	if (const char* szError = SliceRange(v, s->m_iLen, a, b))
		return Err(v, szError);
	// The whole text is copied and only [a, b) changes case: "abc".toupper(1) gives "aBC".
	std::string r(s->m_szData, (size_t)s->m_iLen);
	for (SQInteger i = a; i < b; i++)
		r[(size_t)i] = (char)(bUpper ? toupper((unsigned char)r[(size_t)i]) : tolower((unsigned char)r[(size_t)i]));
	return Ret(v, Str(v, r));
}
SQInteger string_tolower(HSQUIRRELVM v)
{
	return CaseChange(v, false);
}
SQInteger string_toupper(HSQUIRRELVM v)
{
	return CaseChange(v, true);
}

// ---- tables

SQInteger table_rawget(HSQUIRRELVM v)
{
	// The same native serves tables, classes and instances; any other `this` leaves ok false and
	// ends in the error below.
	SqVal self = Arg(v, 0), key = Arg(v, 1), out;
	bool ok = false;
	if (self._type == OT_TABLE)
		ok = self.Table()->Get(key, out);
	else if (self._type == OT_CLASS)
		ok = self.Class()->Get(key, out);
	else if (self._type == OT_INSTANCE)
		ok = self.Instance()->Get(key, out);
	if (!ok)
		return Err(v, "the index doesn't exist");
	// A slot holding a weak reference yields its target, so a raw get never returns the weak
	// reference itself.
	if (out._type == OT_WEAKREF)
		return Ret(v, out.WeakRef()->m_Target);
	return Ret(v, out);
}
// The natives that store or look up a value they are given take it off the stack, as the language
// does: a copy left in the caller's register would keep a cycle it closes (`a.rawset("me", a)`)
// from the next collection.
SQInteger table_rawset(HSQUIRRELVM v)
{
	// Index 1 is `this`; sq_rawset takes the key and the value from the top two stack slots.
	return SQ_SUCCEEDED(sq_rawset(v, 1)) ? 0 : SQ_ERROR;
}
SQInteger table_rawdelete(HSQUIRRELVM v)
{
	// The key is moved out of its argument slot, following the rule above; the deleted value is
	// the result.
	SqVal out, key = std::move(Arg(v, 1));
	if (!v->DeleteSlot(Arg(v, 0), key, out, true))
		return SQ_ERROR;
	return Ret(v, out);
}
SQInteger table_rawin(HSQUIRRELVM v)
{
	// Tables use Find, which needs no value; classes and instances use Get. Any other `this` gives
	// false.
	SqVal self = Arg(v, 0), key = std::move(Arg(v, 1)), out;
	bool found = false;
	if (self._type == OT_TABLE)
		found = self.Table()->Find(key) != nullptr;
	else if (self._type == OT_CLASS)
		found = self.Class()->Get(key, out);
	else if (self._type == OT_INSTANCE)
		found = self.Instance()->Get(key, out);
	sq_pushbool(v, found);
	return 1;
}
SQInteger table_clear(HSQUIRRELVM v)
{
	sq_clear(v, 1);
	return 0; // in place: the result is null
}
SQInteger table_setdelegate(HSQUIRRELVM v)
{
	// The new delegate (API index 2) is pushed, because sq_setdelegate takes it from the top; the
	// result is the table itself.
	sq_push(v, 2);
	if (SQ_FAILED(sq_setdelegate(v, 1)))
		return SQ_ERROR;
	return Ret(v, Arg(v, 0));
}
SQInteger table_getdelegate(HSQUIRRELVM v)
{
	// Returning 1 hands back the delegate that sq_getdelegate leaves on top.
	return SQ_SUCCEEDED(sq_getdelegate(v, 1)) ? 1 : SQ_ERROR;
}

// ---- arrays

SqValVector& Values(HSQUIRRELVM v)
{
	// Every array native relies on the mask having checked that `this` is an array.
	return Arg(v, 0).Array()->m_Values;
}
// Whether the array's values may grow to n.
bool ValuesFit(HSQUIRRELVM v, size_t n)
{
	// The byte count Values(v) reports for growing to n is what the shared state's Fits is asked
	// about.
	return v->m_pShared->Fits(Values(v).GrowthBytes(n));
}
SQInteger array_append(HSQUIRRELVM v)
{
	SqValVector& vals = Values(v);
	// Looked at only when the array is full: appends are most of what arrays do.
	if (vals.size() == vals.capacity() && !ValuesFit(v, vals.size() + 1))
		return Err(v, SqNotEnoughMemory);
	// The value is moved out of its argument slot, following the rule above table_rawset.
	vals.push_back(std::move(Arg(v, 1)));
	return 0; // in place: the result is null
}
SQInteger array_extend(HSQUIRRELVM v)
{
	// The whole growth is tested once, before anything is appended.
	if (!ValuesFit(v, Values(v).size() + Arg(v, 1).Array()->m_Values.size()))
		return Err(v, SqNotEnoughMemory);
	// Appending from a copy means that a.extend(a) reads a fixed snapshot; reading the vector that
	// push_back may reallocate would not be safe.
	std::vector<SqVal> copy = Arg(v, 1).Array()->m_Values;
	for (auto& x : copy)
		Values(v).push_back(x);
	return 0; // in place: the result is null
}
SQInteger array_pop(HSQUIRRELVM v)
{
	auto& vals = Values(v);
	if (vals.empty())
		return Err(v, "empty array");
	// The last value is moved out before pop_back, so the result does not need a second copy.
	SqVal last = std::move(vals.back());
	vals.pop_back();
	return Ret(v, last);
}
SQInteger array_top(HSQUIRRELVM v)
{
	auto& vals = Values(v);
	if (vals.empty())
		return Err(v, "top() on a empty array");
	return Ret(v, vals.back());
}
SQInteger array_insert(HSQUIRRELVM v)
{
	auto& vals = Values(v);
	// A float index is cut toward zero.
	SQInteger idx = Arg(v, 1)._type == OT_FLOAT ? (SQInteger)Arg(v, 1)._unVal.fFloat : Arg(v, 1)._unVal.nInteger;
	// An index equal to the size is allowed and appends at the end.
	if (idx < 0 || idx > (SQInteger)vals.size())
		return Err(v, "index out of range");
	if (!ValuesFit(v, vals.size() + 1))
		return Err(v, SqNotEnoughMemory);
	vals.insert(vals.begin() + idx, Arg(v, 2));
	return 0; // in place: the result is null
}
SQInteger array_remove(HSQUIRRELVM v)
{
	auto& vals = Values(v);
	SQInteger idx = Arg(v, 1)._type == OT_FLOAT ? (SQInteger)Arg(v, 1)._unVal.fFloat : Arg(v, 1)._unVal.nInteger;
	if (idx < 0 || idx >= (SQInteger)vals.size())
		return Err(v, "idx out of range");
	// The value is copied before erase so that the removed element can be the result.
	SqVal r = vals[(size_t)idx];
	vals.erase(vals.begin() + idx);
	return Ret(v, r);
}
SQInteger array_resize(HSQUIRRELVM v)
{
	auto& vals = Values(v);
	SQInteger n = Arg(v, 1)._type == OT_FLOAT ? (SQInteger)Arg(v, 1)._unVal.fFloat : Arg(v, 1)._unVal.nInteger;
	// Sizes above 2^28 are refused too, with the same message.
	if (n < 0 || n > (SQInteger)1 << 28)
		return Err(v, "negative size");
	if (!ValuesFit(v, (size_t)n))
		return Err(v, SqNotEnoughMemory);
	// New slots get the second argument, or null when it is not given.
	SqVal fill = NArgs(v) > 2 ? Arg(v, 2) : SqVal();
	size_t old = vals.size();
	vals.resize((size_t)n);
	// Only the slots added by growing are filled; shrinking just drops the tail.
	for (size_t i = old; i < vals.size(); i++)
		vals[i] = fill;
	return 0; // in place: the result is null
}
SQInteger array_reverse(HSQUIRRELVM v)
{
	std::reverse(Values(v).begin(), Values(v).end());
	return 0; // in place: the result is null
}
SQInteger array_slice(HSQUIRRELVM v)
{
	auto& vals = Values(v);
	SQInteger a, b;
	if (const char* szError = SliceRange(v, (SQInteger)vals.size(), a, b))
		return Err(v, szError);
	// The result is a new array holding copies of the values in [a, b); the source is left as it
	// was.
	SQArray* r = SqNewArray(v->m_pShared, 0);
	SqVal rv(static_cast<SQRefCounted*>(r));
	r->m_Values.assign(vals.begin() + a, vals.begin() + b);
	return Ret(v, rv);
}
SQInteger array_clear(HSQUIRRELVM v)
{
	Values(v).clear();
	return 0; // in place: the result is null
}
// map, apply, reduce and filter visit the elements present at the call: a callback that appends
// does not make them run forever, and one that removes does not make them read past the end.
SQInteger array_map(HSQUIRRELVM v)
{
	SqVal self = Arg(v, 0), f = Arg(v, 1);
	SQArray* r = SqNewArray(v->m_pShared, 0);
	SqVal rv(static_cast<SQRefCounted*>(r));
	// Each element is read by index after the earlier callbacks have run, so a change they make to
	// a later element is seen.
	for (size_t i = 0, n = self.Array()->m_Values.size(); i < n && i < self.Array()->m_Values.size(); i++)
	{
		// The callback gets the array as `this` and the element; unlike filter, it is not given
		// the index.
		SqVal args[2] = {self, self.Array()->m_Values[i]};
		SqVal out;
		if (!v->CallValue(f, args, 2, out))
			return SQ_ERROR;
		r->m_Values.push_back(out);
	}
	return Ret(v, rv);
}
SQInteger array_apply(HSQUIRRELVM v)
{
	SqVal self = Arg(v, 0), f = Arg(v, 1);
	for (size_t i = 0, n = self.Array()->m_Values.size(); i < n && i < self.Array()->m_Values.size(); i++)
	{
		SqVal args[2] = {self, self.Array()->m_Values[i]};
		SqVal out;
		if (!v->CallValue(f, args, 2, out))
			return SQ_ERROR;
		// A result is stored only if its index still exists after the callback.
		if (i < self.Array()->m_Values.size())
			self.Array()->m_Values[i] = out;
	}
	return 0; // in place: the result is null
}
SQInteger array_reduce(HSQUIRRELVM v)
{
	SqVal self = Arg(v, 0), f = Arg(v, 1);
	auto& vals = self.Array()->m_Values;
	if (vals.empty())
		return Ret(v, SqVal());
	// The first element seeds the accumulator, so a one-element array returns it with no call, and
	// an empty one returns null.
	SqVal acc = vals[0];
	for (size_t i = 1, n = vals.size(); i < n && i < vals.size(); i++)
	{
		// The callback gets the array as `this`, the accumulator and the next element; its result
		// becomes the new accumulator.
		SqVal args[3] = {self, acc, self.Array()->m_Values[i]};
		SqVal out;
		if (!v->CallValue(f, args, 3, out))
			return SQ_ERROR;
		acc = out;
	}
	return Ret(v, acc);
}
SQInteger array_filter(HSQUIRRELVM v)
{
	SqVal self = Arg(v, 0), f = Arg(v, 1);
	SQArray* r = SqNewArray(v->m_pShared, 0);
	SqVal rv(static_cast<SQRefCounted*>(r));
	for (size_t i = 0, n = self.Array()->m_Values.size(); i < n && i < self.Array()->m_Values.size(); i++)
	{
		// The value is copied before the call, so the value kept is the one the callback judged,
		// even if the callback changes that slot.
		SqVal val = self.Array()->m_Values[i];
		SqVal args[3] = {self, SqVal::Int((SQInteger)i), val};
		SqVal out;
		if (!v->CallValue(f, args, 3, out))
			return SQ_ERROR;
		if (!SqIsFalse(out))
			r->m_Values.push_back(val);
	}
	return Ret(v, rv);
}
SQInteger array_find(HSQUIRRELVM v)
{
	auto& vals = Values(v);
	// The first element IsEqual matches gives its index; if none match, the result is null.
	for (size_t i = 0; i < vals.size(); i++)
		if (v->IsEqual(vals[i], Arg(v, 1)))
			return Ret(v, SqVal::Int((SQInteger)i));
	return Ret(v, SqVal());
}

// Heap sort (not stable) in place, comparing with <=> or a script comparator: a comparator sees
// the array as it is being sorted, and is called in the stock interpreter's order.
bool SortCompare(HSQUIRRELVM v, const SqVal& f, const SqVal& a, const SqVal& b, SQInteger& res)
{
	// With no comparator, v->Compare orders the two values.
	if (f.IsNull())
		return v->Compare(a, b, res);
	// The comparator is called with the root table as `this`, then a and b; a negative result puts
	// a first.
	SqVal args[3] = {v->m_Root, a, b};
	SqVal out;
	if (!v->CallValue(f, args, 3, out))
		return false;
	if (out._type == OT_INTEGER)
		res = out._unVal.nInteger;
	else if (out._type == OT_FLOAT)
		res = (SQInteger)out._unVal.fFloat;
	else
		return v->Raise("numeric value expected as return value of the compare function"), false;
	return true;
}
// Compares a[i] with a[j]; a comparator that shrinks the array ends the sort (growing it leaves the
// added elements where they are).
bool SortCompareAt(HSQUIRRELVM v, SQArray* arr, const SqVal& f, SQInteger i, SQInteger j, SQInteger n, SQInteger& res)
{
	// Values are read by index at each call, because a comparator sees, and may change, the array
	// as it is sorted.
	if (!SortCompare(v, f, arr->m_Values[(size_t)i], arr->m_Values[(size_t)j], res))
		return false;
	// n is the size at the start of the sort; the test runs after every comparator call.
	if ((SQInteger)arr->m_Values.size() < n)
		return v->Raise("the array was resized while sorting"), false;
	return true;
}
bool SiftDown(HSQUIRRELVM v, SQArray* arr, const SqVal& f, SQInteger root, SQInteger bottom, SQInteger n)
{
	// Indices are used as a heap whose children of root are 2*root and 2*root + 1, up to bottom,
	// which is the last index still in the heap.
	while (root * 2 <= bottom)
	{
		SQInteger child = root * 2;
		SQInteger r;
		if (child < bottom)
		{
			// The greater of the two children is chosen; on a tie the right child is taken.
			if (!SortCompareAt(v, arr, f, child, child + 1, n, r))
				return false;
			if (r <= 0)
				child++;
		}
		// the root is its own first child: an element that sorts before itself cannot be placed
		if (!SortCompareAt(v, arr, f, root, child, n, r))
			return false;
		// When root sorts at or after its greater child, the heap order holds below it and the
		// sift ends.
		if (r >= 0)
			return true;
		if (child == root)
			return v->Raise("inconsistent compare function"), false;
		// Otherwise root and child are swapped and the sift goes on from the child's place.
		std::swap(arr->m_Values[(size_t)root], arr->m_Values[(size_t)child]);
		root = child;
	}
	return true;
}
SQInteger array_sort(HSQUIRRELVM v)
{
	SqVal self = Arg(v, 0);
	SqVal f = NArgs(v) > 1 ? Arg(v, 1) : SqVal();
	SQArray* arr = self.Array();
	SQInteger n = (SQInteger)arr->m_Values.size();
	if (n > 1)
	{
		// The build phase sifts from n/2 down to 0 over the whole array, so that the greatest
		// element ends at index 0.
		for (SQInteger i = n / 2; i >= 0; i--)
			if (!SiftDown(v, arr, f, i, n - 1, n))
				return SQ_ERROR;
		for (SQInteger i = n - 1; i >= 1; i--)
		{
			// Each pass moves the current greatest to position i and sifts over [0, i - 1], which
			// leaves the array ascending.
			std::swap(arr->m_Values[0], arr->m_Values[(size_t)i]);
			if (!SiftDown(v, arr, f, 0, i - 1, n))
				return SQ_ERROR;
		}
	}
	return 0; // in place: the result is null
}

// ---- functions

SQInteger CallWith(HSQUIRRELVM v, const SqVal& f, std::vector<SqVal>& args, bool bRaise)
{
	SqVal out;
	// The call and pcall pair, like acall and pacall, differ only in this flag, which is passed on
	// to CallValue.
	if (!v->CallValue(f, args.data(), (SQInteger)args.size(), out, bRaise))
		return SQ_ERROR;
	return Ret(v, out);
}
SQInteger closure_call(HSQUIRRELVM v)
{
	std::vector<SqVal> args;
	// Arguments are moved out of their stack slots; the first one is the `this` of the call.
	for (SQInteger i = 1; i < NArgs(v); i++)
		args.push_back(std::move(Arg(v, i)));
	if (args.empty()) // not even the 'this' parameter
		return Err(v, "wrong number of parameters");
	return CallWith(v, Arg(v, 0), args, true);
}
SQInteger closure_pcall(HSQUIRRELVM v)
{
	std::vector<SqVal> args;
	for (SQInteger i = 1; i < NArgs(v); i++)
		args.push_back(std::move(Arg(v, i)));
	if (args.empty()) // not even the 'this' parameter
		return Err(v, "wrong number of parameters");
	return CallWith(v, Arg(v, 0), args, false);
}
SQInteger CallWithArray(HSQUIRRELVM v, bool bRaise)
{
	// The array is copied, and its first element serves as the `this` of the call.
	std::vector<SqVal> args = Arg(v, 1).Array()->m_Values;
	if (args.empty())
		return Err(v, "wrong number of parameters");
	return CallWith(v, Arg(v, 0), args, bRaise);
}
SQInteger closure_acall(HSQUIRRELVM v)
{
	return CallWithArray(v, true);
}
SQInteger closure_pacall(HSQUIRRELVM v)
{
	return CallWithArray(v, false);
}
SQInteger closure_bindenv(HSQUIRRELVM v)
{
	// Index 1 is the closure and the environment is on top; returning 1 hands back what sq_bindenv
	// leaves on top.
	return SQ_SUCCEEDED(sq_bindenv(v, 1)) ? 1 : SQ_ERROR;
}
SQInteger closure_setroot(HSQUIRRELVM v)
{
	if (Arg(v, 0)._type != OT_CLOSURE)
		return Err(v, "closure expected");
	// The root table is taken from the top: what remains is the closure itself.
	return SQ_SUCCEEDED(sq_setclosureroot(v, 1)) ? 1 : SQ_ERROR;
}
SQInteger closure_getroot(HSQUIRRELVM v)
{
	if (Arg(v, 0)._type != OT_CLOSURE)
		return Err(v, "closure expected");
	// Returning 1 hands back the root that sq_getclosureroot leaves on top.
	return SQ_SUCCEEDED(sq_getclosureroot(v, 1)) ? 1 : SQ_ERROR;
}
SQInteger closure_getinfos(HSQUIRRELVM v)
{
	// The mask lets only closures through, so a value that is not a script closure is taken as a
	// native.
	SqVal f = Arg(v, 0);
	SQTable* t = SqNewTable(v->m_pShared);
	SqVal tv(static_cast<SQRefCounted*>(t));
	if (f._type == OT_CLOSURE)
	{
		SQFunctionProto* p = f.Closure()->Proto();
		t->NewSlot(Str(v, "native"), SqVal::Bool(false));
		t->NewSlot(Str(v, "name"), p->m_Name);
		t->NewSlot(Str(v, "src"), p->m_Source);
		SQArray* params = SqNewArray(v->m_pShared, 0);
		SqVal pv(static_cast<SQRefCounted*>(params));
		// The prototype's parameter names are copied into a new array.
		params->m_Values = p->m_ParamNames;
		if (p->m_bVarargs) // the array of the extra arguments is a parameter too
		{
			params->m_Values.push_back(Str(v, "vargv"));
			params->m_Values.push_back(Str(v, "..."));
		}
		t->NewSlot(Str(v, "parameters"), pv);
		SQArray* defs = SqNewArray(v->m_pShared, 0);
		SqVal dv(static_cast<SQRefCounted*>(defs));
		// The defaults come from this closure, not from its prototype.
		defs->m_Values = f.Closure()->m_Defaults;
		t->NewSlot(Str(v, "defparams"), dv);
		t->NewSlot(Str(v, "varargs"), SqVal::Int(p->m_bVarargs ? 1 : 0));
	}
	else
	{
		SQNativeClosure* nc = f.Native();
		t->NewSlot(Str(v, "native"), SqVal::Bool(true));
		t->NewSlot(Str(v, "name"), nc->m_Name);
		t->NewSlot(Str(v, "paramscheck"), SqVal::Int(nc->m_iParamsCheck));
		SqVal tcv; // null for a function that checks no types
		if (!nc->m_TypeCheck.empty())
		{
			SQArray* tc = SqNewArray(v->m_pShared, 0);
			tcv = SqVal(static_cast<SQRefCounted*>(tc));
			// Each type-check mask is given as an integer.
			for (SQInteger m : nc->m_TypeCheck)
				tc->m_Values.push_back(SqVal::Int(m));
		}
		t->NewSlot(Str(v, "typecheck"), tcv);
	}
	return Ret(v, tv);
}

// ---- classes and instances

SQInteger class_instance(HSQUIRRELVM v)
{
	SqVal out;
	// The class is taken from `this`; the instance is returned through out.
	v->CreateInstance(Arg(v, 0).Class(), out);
	return Ret(v, out);
}
SQInteger class_getattributes(HSQUIRRELVM v)
{
	// The key is pushed because sq_getattributes takes it from the top; returning 1 hands back
	// what it leaves there.
	sq_push(v, 2);
	return SQ_SUCCEEDED(sq_getattributes(v, 1)) ? 1 : SQ_ERROR;
}
SQInteger class_setattributes(HSQUIRRELVM v)
{
	sq_push(v, 2);
	// The key and then the value are pushed, in the order sq_setattributes takes them.
	sq_push(v, 3);
	return SQ_SUCCEEDED(sq_setattributes(v, 1)) ? 1 : SQ_ERROR;
}
SQInteger class_newmember(HSQUIRRELVM v)
{
	// With more than four arguments the class is looked for four places below the top.
	if (NArgs(v) > 5 && Arg(v, NArgs(v) - 4)._type != OT_CLASS)
		return Err(v, "new member only works with classes");
	if (Arg(v, 1).IsNull())
		return Err(v, "null key");
	SqVal c = Arg(v, 0);
	// The attributes are the optional third script argument, and the static flag is the fourth.
	SqVal attrs = NArgs(v) > 3 ? Arg(v, 3) : SqVal();
	bool bStatic = NArgs(v) > 4 && !SqIsFalse(Arg(v, 4));
	if (!v->NewSlot(c, Arg(v, 1), Arg(v, 2), bStatic))
		return SQ_ERROR;
	// The attributes are set only after the slot exists, under the same key.
	if (!attrs.IsNull())
		c.Class()->SetAttributes(Arg(v, 1), attrs);
	return 0;
}
SQInteger class_getbase(HSQUIRRELVM v)
{
	// Returning 1 hands back what sq_getbase leaves on top.
	return SQ_SUCCEEDED(sq_getbase(v, 1)) ? 1 : SQ_ERROR;
}
SQInteger instance_getclass(HSQUIRRELVM v)
{
	// The result is the class the instance holds.
	return Ret(v, Arg(v, 0).Instance()->m_Class);
}

// ---- generators, threads, weak references

SQInteger generator_getstatus(HSQUIRRELVM v)
{
	// The names are indexed by m_eState, so their order must follow that state's values.
	static const char* s_Names[] = {"suspended", "running", "dead"};
	return Ret(v, Str(v, s_Names[Arg(v, 0).Generator()->m_eState]));
}
SQInteger thread_call(HSQUIRRELVM v)
{
	HSQUIRRELVM t = Arg(v, 0).Thread();
	// a thread that is running or suspended cannot be started again; the call fails with no error value
	if (t->m_iState != SQ_VMSTATE_IDLE)
	{
		// The error value is cleared so the caller sees the failure with a null error.
		v->m_LastError.Null();
		return SQ_ERROR;
	}
	if (t->m_ThreadFunc.IsNull())
		return Err(v, "the thread has no function");
	// The thread runs on this call's C stack: its calls count toward the same nesting limit.
	t->m_iOuterNesting = v->m_iNesting + v->m_iOuterNesting;
	// The thread's stack gets the function, the root table as `this`, then each script argument.
	sq_pushobject(t, t->m_ThreadFunc);
	sq_pushobject(t, t->m_Root);
	for (SQInteger i = 1; i < NArgs(v); i++)
		sq_pushobject(t, Arg(v, i));
	// An error the thread leaves uncaught goes to its handler first, then to this caller.
	if (SQ_FAILED(sq_call(t, NArgs(v), SQTrue, SQTrue)))
	{
		v->m_LastError = t->m_LastError;
		// After a failure the thread is set back to idle with an empty stack, so it can be called
		// again.
		t->m_iState = SQ_VMSTATE_IDLE;
		sq_settop(t, 0);
		return SQ_ERROR;
	}
	// The result is on the thread's top; it is popped before it is returned.
	SqVal r = t->Top();
	t->Pop(1);
	// A thread that finished has its stack cleared; a suspended one keeps its stack for wakeup.
	if (t->m_iState == SQ_VMSTATE_IDLE)
		sq_settop(t, 0);
	return Ret(v, r);
}
SQInteger ThreadWakeup(HSQUIRRELVM v, bool bThrow)
{
	HSQUIRRELVM t = Arg(v, 0).Thread();
	if (t->m_iState != SQ_VMSTATE_SUSPENDED)
		return Err(v,
		           t->m_iState == SQ_VMSTATE_IDLE ? "cannot wakeup a idle thread" : "cannot wakeup a running thread");
	// For wakeupthrow the first argument becomes the thread's error and null is pushed; for wakeup
	// the first argument is the value the suspended thread receives.
	if (bThrow)
		t->m_LastError = NArgs(v) > 1 ? Arg(v, 1) : SqVal();
	sq_pushobject(t, NArgs(v) > 1 && !bThrow ? Arg(v, 1) : SqVal());
	// As in thread.call, the thread's nesting continues the caller's.
	t->m_iOuterNesting = v->m_iNesting + v->m_iOuterNesting;
	if (SQ_FAILED(sq_wakeupvm(t, SQTrue, SQTrue, SQTrue, bThrow ? SQTrue : SQFalse)))
	{
		v->m_LastError = t->m_LastError;
		sq_settop(t, 0);
		// wakeupthrow(error, false) leaves the error with the thread's handler alone.
		if (bThrow && NArgs(v) > 2 && SqIsFalse(Arg(v, 2)))
			return 0;
		return SQ_ERROR;
	}
	// The thread's result is popped from its top and returned to the caller.
	SqVal r = t->Top();
	t->Pop(1);
	return Ret(v, r);
}
SQInteger thread_wakeup(HSQUIRRELVM v)
{
	return ThreadWakeup(v, false);
}
SQInteger thread_wakeupthrow(HSQUIRRELVM v)
{
	return ThreadWakeup(v, true);
}
SQInteger thread_getstatus(HSQUIRRELVM v)
{
	// The names are indexed by m_iState, so their order must follow the SQ_VMSTATE_ values.
	static const char* s_Names[] = {"idle", "running", "suspended"};
	return Ret(v, Str(v, s_Names[Arg(v, 0).Thread()->m_iState]));
}
SQInteger thread_getstackinfos(HSQUIRRELVM v)
{
	// The level is read as an integer.
	return StackInfosOf(v, Arg(v, 0).Thread(), Arg(v, 1)._unVal.nInteger);
}
SQInteger weakref_ref(HSQUIRRELVM v)
{
	SqVal& w = Arg(v, 0);
	// A value that is not a weak reference is returned as it is.
	if (w._type != OT_WEAKREF)
		return Ret(v, w);
	return Ret(v, w.WeakRef()->m_Target);
}

SqVal NewDelegate(HSQUIRRELVM v)
{
	// Each delegate is a new empty table in the shared state.
	return SqVal(static_cast<SQRefCounted*>(SqNewTable(v->m_pShared)));
}
} // namespace

// Fills one delegate table per value type in the shared state with natives. The same native serves
// several types where it branches on `this`, such as obj_weakref, obj_tostring and table_rawget.
// Each entry passes a parameter count and a type mask to Reg as they stand.
void SqInitDefaultDelegates(SQVM* v)
{
	SQSharedState* ss = v->m_pShared;
	SqVal& num = ss->m_NumberDelegate = NewDelegate(v);
	Reg(v, num, "tofloat", number_tofloat, 1, "n|b");
	Reg(v, num, "tointeger", number_tointeger, 1, "n|b");
	Reg(v, num, "tostring", number_tostring, 1, ".");
	Reg(v, num, "tochar", number_tochar, 1, "n|b");
	Reg(v, num, "weakref", obj_weakref, 1, nullptr);

	SqVal& str = ss->m_StringDelegate = NewDelegate(v);
	Reg(v, str, "len", obj_len, 1, "s");
	Reg(v, str, "tointeger", string_tointeger, -1, "sn");
	Reg(v, str, "tofloat", string_tofloat, 1, "s");
	Reg(v, str, "tostring", obj_tostring, 1, "s");
	Reg(v, str, "slice", string_slice, -1, "snn");
	Reg(v, str, "find", string_find, -2, "ssn");
	Reg(v, str, "tolower", string_tolower, -1, "snn");
	Reg(v, str, "toupper", string_toupper, -1, "snn");
	Reg(v, str, "weakref", obj_weakref, 1, nullptr);

	SqVal& tab = ss->m_TableDelegate = NewDelegate(v);
	Reg(v, tab, "len", obj_len, 1, "t");
	Reg(v, tab, "rawget", table_rawget, 2, "t");
	Reg(v, tab, "rawset", table_rawset, 3, "t");
	Reg(v, tab, "rawdelete", table_rawdelete, 2, "t");
	Reg(v, tab, "rawin", table_rawin, 2, "t");
	Reg(v, tab, "weakref", obj_weakref, 1, nullptr);
	Reg(v, tab, "tostring", obj_tostring, 1, ".");
	Reg(v, tab, "clear", table_clear, 1, ".");
	Reg(v, tab, "setdelegate", table_setdelegate, 2, ".t|o");
	Reg(v, tab, "getdelegate", table_getdelegate, 1, ".");

	SqVal& arr = ss->m_ArrayDelegate = NewDelegate(v);
	Reg(v, arr, "len", obj_len, 1, "a");
	Reg(v, arr, "append", array_append, 2, "a");
	// push is a second name for append.
	Reg(v, arr, "push", array_append, 2, "a");
	Reg(v, arr, "extend", array_extend, 2, "aa");
	Reg(v, arr, "pop", array_pop, 1, "a");
	Reg(v, arr, "top", array_top, 1, "a");
	Reg(v, arr, "insert", array_insert, 3, "an");
	Reg(v, arr, "remove", array_remove, 2, "an");
	Reg(v, arr, "resize", array_resize, -2, "an");
	Reg(v, arr, "reverse", array_reverse, 1, "a");
	Reg(v, arr, "sort", array_sort, -1, "ac");
	Reg(v, arr, "slice", array_slice, -1, "ann");
	Reg(v, arr, "weakref", obj_weakref, 1, nullptr);
	Reg(v, arr, "tostring", obj_tostring, 1, ".");
	Reg(v, arr, "clear", array_clear, 1, ".");
	Reg(v, arr, "map", array_map, 2, "ac");
	Reg(v, arr, "apply", array_apply, 2, "ac");
	Reg(v, arr, "reduce", array_reduce, 2, "ac");
	Reg(v, arr, "filter", array_filter, 2, "ac");
	Reg(v, arr, "find", array_find, 2, "a.");

	SqVal& clo = ss->m_ClosureDelegate = NewDelegate(v);
	Reg(v, clo, "call", closure_call, -1, "c");
	Reg(v, clo, "pcall", closure_pcall, -1, "c");
	Reg(v, clo, "acall", closure_acall, 2, "ca");
	Reg(v, clo, "pacall", closure_pacall, 2, "ca");
	Reg(v, clo, "weakref", obj_weakref, 1, nullptr);
	Reg(v, clo, "tostring", obj_tostring, 1, ".");
	Reg(v, clo, "bindenv", closure_bindenv, 2, "c x|y|t");
	Reg(v, clo, "setroot", closure_setroot, 2, "ct");
	Reg(v, clo, "getroot", closure_getroot, 1, "c");
	Reg(v, clo, "getinfos", closure_getinfos, 1, "c");

	SqVal& gen = ss->m_GeneratorDelegate = NewDelegate(v);
	Reg(v, gen, "getstatus", generator_getstatus, 1, "g");
	Reg(v, gen, "weakref", obj_weakref, 1, nullptr);
	Reg(v, gen, "tostring", obj_tostring, 1, ".");

	SqVal& thr = ss->m_ThreadDelegate = NewDelegate(v);
	Reg(v, thr, "call", thread_call, -1, "v");
	Reg(v, thr, "wakeup", thread_wakeup, -1, "v");
	Reg(v, thr, "wakeupthrow", thread_wakeupthrow, -2, "v.b");
	Reg(v, thr, "getstatus", thread_getstatus, 1, "v");
	Reg(v, thr, "weakref", obj_weakref, 1, nullptr);
	Reg(v, thr, "tostring", obj_tostring, 1, ".");
	Reg(v, thr, "getstackinfos", thread_getstackinfos, 2, "vn");

	SqVal& cls = ss->m_ClassDelegate = NewDelegate(v);
	Reg(v, cls, "getattributes", class_getattributes, 2, "y.");
	Reg(v, cls, "setattributes", class_setattributes, 3, "y..");
	Reg(v, cls, "rawget", table_rawget, 2, "y");
	Reg(v, cls, "rawset", table_rawset, 3, "y");
	Reg(v, cls, "rawin", table_rawin, 2, "y");
	Reg(v, cls, "weakref", obj_weakref, 1, nullptr);
	Reg(v, cls, "tostring", obj_tostring, 1, ".");
	Reg(v, cls, "instance", class_instance, 1, "y");
	Reg(v, cls, "getbase", class_getbase, 1, "y");
	// newmember and rawnewmember run the same native.
	Reg(v, cls, "newmember", class_newmember, -3, "y");
	Reg(v, cls, "rawnewmember", class_newmember, -3, "y");

	SqVal& ins = ss->m_InstanceDelegate = NewDelegate(v);
	Reg(v, ins, "getclass", instance_getclass, 1, "x");
	Reg(v, ins, "rawget", table_rawget, 2, "x");
	Reg(v, ins, "rawset", table_rawset, 3, "x");
	Reg(v, ins, "rawin", table_rawin, 2, "x");
	Reg(v, ins, "weakref", obj_weakref, 1, nullptr);
	Reg(v, ins, "tostring", obj_tostring, 1, ".");

	SqVal& wr = ss->m_WeakRefDelegate = NewDelegate(v);
	Reg(v, wr, "ref", weakref_ref, 1, "r");
	Reg(v, wr, "weakref", obj_weakref, 1, nullptr);
	Reg(v, wr, "tostring", obj_tostring, 1, ".");
}

// Registers the global functions into v's root table, then adds the version and the sizes of the
// char, integer and float types.
void SqRegisterBaseLib(SQVM* v)
{
	SqVal& root = v->m_Root;
	Reg(v, root, "seterrorhandler", base_seterrorhandler, 2, nullptr);
	Reg(v, root, "setdebughook", base_setdebughook, 2, nullptr);
	Reg(v, root, "enabledebuginfo", base_enabledebuginfo, 2, nullptr);
	Reg(v, root, "getstackinfos", base_getstackinfos, 2, ".n");
	Reg(v, root, "getroottable", base_getroottable, 1, nullptr);
	Reg(v, root, "setroottable", base_setroottable, 2, nullptr);
	Reg(v, root, "getconsttable", base_getconsttable, 1, nullptr);
	Reg(v, root, "setconsttable", base_setconsttable, 2, nullptr);
	Reg(v, root, "assert", base_assert, 2, nullptr);
	Reg(v, root, "print", base_print, 2, nullptr);
	Reg(v, root, "error", base_error, 2, nullptr);
	Reg(v, root, "compilestring", base_compilestring, -2, ".ss");
	Reg(v, root, "newthread", base_newthread, 2, ".c");
	Reg(v, root, "suspend", base_suspend, -1, nullptr);
	Reg(v, root, "array", base_array, -2, ".n");
	Reg(v, root, "type", base_type, 2, nullptr);
	Reg(v, root, "callee", base_callee, 0, nullptr);
	Reg(v, root, "dummy", base_dummy, 0, nullptr);
	Reg(v, root, "collectgarbage", base_collectgarbage, 0, nullptr);
	Reg(v, root, "resurrectunreachable", base_resurrectunreachable, 0, nullptr);
	SQTable* t = Table(root);
	t->NewSlot(Str(v, "_versionnumber_"), SqVal::Int(SQUIRREL_VERSION_NUMBER));
	t->NewSlot(Str(v, "_version_"), Str(v, SQUIRREL_VERSION));
	// These sizes are in bytes, as sizeof gives them.
	t->NewSlot(Str(v, "_charsize_"), SqVal::Int((SQInteger)sizeof(SQChar)));
	t->NewSlot(Str(v, "_intsize_"), SqVal::Int((SQInteger)sizeof(SQInteger)));
	t->NewSlot(Str(v, "_floatsize_"), SqVal::Int((SQInteger)sizeof(SQFloat)));
}
