// Indexing, arithmetic, comparison and conversion of values, with their metamethods.
#include "SqVM.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// A weak reference read out of a table, array or instance is handed back as its target, so callers
// of Get see the referenced value and not the weakref; any other value passes through as it is.
SqVal Deref(const SqVal& v)
{
	if (v._type == OT_WEAKREF)
		return SqVal(v.WeakRef()->m_Target);
	return v;
}

// Only tables and userdata carry an m_pDelegate here; every other type, instances included, yields
// null, which GetDelegateMeta treats as having no metamethod.
SQTable* DelegateOf(const SQObject& o)
{
	if (o._type == OT_TABLE)
		return o._unVal.pTable->m_pDelegate;
	if (o._type == OT_USERDATA)
		return o._unVal.pUserData->m_pDelegate;
	return nullptr;
}
} // namespace

// An instance's metamethods come from its class's m_Meta array, where a null slot counts as
// absent; tables and userdata look the metamethod's name up in their delegates, so meta must be a
// valid index into both m_Meta and m_MetaNames.
bool SQVM::GetDelegateMeta(const SQObject& obj, int meta, SqVal& out)
{
	if (obj._type == OT_INSTANCE)
	{
		out = obj._unVal.pInstance->Class()->m_Meta[meta];
		return !out.IsNull();
	}
	// Only the direct delegate speaks for a table or userdata; _get alone is looked for further up,
	// as each delegate's own lookup falls back on its delegate's _get.
	SQTable* d = DelegateOf(obj);
	// Example: for MT_ADD on a table whose delegate lacks _add but whose delegate's delegate has
	// one, this returns false; for MT_GET the loop below would walk on and find it.
	if (meta != MT_GET)
		return d && d->Get(m_pShared->m_MetaNames[meta], out);
	for (; d; d = d->m_pDelegate)
		if (d->Get(m_pShared->m_MetaNames[meta], out))
			return true;
	return false;
}

// Maps the value's type to the shared default delegate of that type (booleans share the numbers'
// one) and looks key up there; null, userdata and any type without a case find nothing.
bool SQVM::DefaultDelegateGet(const SQObject& obj, const SQObject& key, SqVal& out)
{
	SqVal* d = nullptr;
	switch (obj._type)
	{
	case OT_TABLE:
		d = &m_pShared->m_TableDelegate;
		break;
	case OT_ARRAY:
		d = &m_pShared->m_ArrayDelegate;
		break;
	case OT_STRING:
		d = &m_pShared->m_StringDelegate;
		break;
	case OT_INTEGER:
	case OT_FLOAT:
	case OT_BOOL:
		d = &m_pShared->m_NumberDelegate;
		break;
	case OT_CLOSURE:
	case OT_NATIVECLOSURE:
		d = &m_pShared->m_ClosureDelegate;
		break;
	case OT_GENERATOR:
		d = &m_pShared->m_GeneratorDelegate;
		break;
	case OT_THREAD:
		d = &m_pShared->m_ThreadDelegate;
		break;
	case OT_CLASS:
		d = &m_pShared->m_ClassDelegate;
		break;
	case OT_INSTANCE:
		d = &m_pShared->m_InstanceDelegate;
		break;
	case OT_WEAKREF:
		d = &m_pShared->m_WeakRefDelegate;
		break;
	default:
		return false;
	}
	// A default delegate slot that does not hold a table yields false instead of being used.
	return d->_type == OT_TABLE && d->Table()->Get(key, out);
}

// Looks key up in obj. Missing keys raise "the index ... does not exist" when bRaiseMissing.
bool SQVM::Get(const SQObject& obj, const SQObject& key, SqVal& out, bool bRaw, bool bRaiseMissing)
{
	// Order of lookup: the object's own slots, then (unless bRaw) its delegate chain, the type's
	// default delegate and _get, and finally the missing-key error or a quiet false.
	switch (obj._type)
	{
	case OT_TABLE: {
		if (obj._unVal.pTable->Get(key, out))
		{
			out = Deref(out);
			return true;
		}
		// The chain is walked nearest first, so a key in the table shadows its delegates and the
		// nearest delegate shadows farther ones.
		if (!bRaw)
			for (SQTable* d = obj._unVal.pTable->m_pDelegate; d; d = d->m_pDelegate)
				if (d->Get(key, out))
				{
					out = Deref(out);
					return true;
				}
		break;
	}
	case OT_ARRAY:
		if (key._type == OT_INTEGER || key._type == OT_FLOAT)
		{
			// A float key is truncated toward zero, so 1.9 reads element 1 and -0.5 reads element
			// 0; negative integers are never counted from the end for arrays.
			SQInteger idx = key._type == OT_INTEGER ? key._unVal.nInteger : (SQInteger)key._unVal.fFloat;
			auto& vals = obj._unVal.pArray->m_Values;
			if (idx >= 0 && idx < (SQInteger)vals.size())
			{
				out = Deref(vals[(size_t)idx]);
				return true;
			}
			// An out-of-range array index never reaches the default delegate or _get: it fails
			// here, quietly or with an error.
			if (!bRaiseMissing)
				return false;
			return Raise("the index '%s' does not exist", SqDescribeValue(key).c_str());
		}
		break;
	case OT_STRING:
		if (key._type == OT_INTEGER || key._type == OT_FLOAT)
		{
			SQInteger idx = key._type == OT_INTEGER ? key._unVal.nInteger : (SQInteger)key._unVal.fFloat;
			SQInteger len = obj._unVal.pString->m_iLen;
			// Negative string indices count from the end: with length 5, -1 becomes 4, while -6
			// becomes -1 and is out of range.
			if (idx < 0)
				idx += len;
			if (idx >= 0 && idx < len)
			{
				// Each character comes back as the integer of its signed byte, so bytes above 127
				// read as negative numbers.
				out = SqVal::Int((SQInteger)(signed char)obj._unVal.pString->m_szData[idx]);
				return true;
			}
			if (!bRaiseMissing)
				return false;
			return Raise("the index '%s' does not exist", SqDescribeValue(key).c_str());
		}
		break;
	case OT_INSTANCE:
		if (obj._unVal.pInstance->Get(key, out))
		{
			out = Deref(out);
			return true;
		}
		break;
	// A value found in a class is returned without Deref, unlike tables and instances.
	case OT_CLASS:
		if (obj._unVal.pClass->Get(key, out))
			return true;
		break;
	// Userdata has no slots of its own; it answers only through its delegate chain, so a raw
	// lookup on it always misses.
	case OT_USERDATA:
		if (!bRaw)
			for (SQTable* d = obj._unVal.pUserData->m_pDelegate; d; d = d->m_pDelegate)
				if (d->Get(key, out))
					return true;
		break;
	default:
		break;
	}
	if (!bRaw)
	{
		// An instance's _get comes before the default methods (a table's delegate chain already
		// answers those); it ends the lookup unless it throws null, which means "not found".
		bool bGetFirst = obj._type == OT_INSTANCE;
		// Userdata never uses a default delegate: it is excluded here, and bGetFirst is false for
		// it below.
		if (!bGetFirst && obj._type != OT_USERDATA && DefaultDelegateGet(obj, key, out))
			return true;
		SqVal mm;
		if ((obj._type == OT_TABLE || obj._type == OT_INSTANCE || obj._type == OT_USERDATA) &&
		    GetDelegateMeta(obj, MT_GET, mm))
		{
			SqVal args[2] = {SqVal(obj), SqVal(key)};
			// The pending error is saved so a _get that throws null can be told from a real
			// failure: a non-null m_LastError after the call is passed up, a null one restores
			// what was pending and the lookup goes on.
			SqVal savedError = m_LastError;
			if (CallValue(mm, args, 2, out))
				return true;
			if (!m_LastError.IsNull())
				return false; // a real error
			m_LastError = savedError;
		}
		if (bGetFirst && DefaultDelegateGet(obj, key, out))
			return true;
	}
	if (!bRaiseMissing)
		return false;
	// A string key is shown as its raw text; any other key goes through SqDescribeValue.
	if (key._type == OT_STRING)
		return Raise("the index '%s' does not exist", key._unVal.pString->m_szData);
	return Raise("the index '%s' does not exist", SqDescribeValue(key).c_str());
}

// Assigns through the object, its delegates and _set; adding keys is NewSlot's work. Array and
// unsupported-type errors are raised whatever bRaiseMissing says.
bool SQVM::Set(const SQObject& obj, const SQObject& key, const SQObject& val, bool bRaw, bool bRaiseMissing)
{
	switch (obj._type)
	{
	case OT_TABLE:
		if (obj._unVal.pTable->Set(key, val))
			return true;
		// The language's table takes an assignment at null, raising nothing and keeping nothing,
		// when the node where null would be placed is free; else the key is missing.
		if (key._type == OT_NULL && obj._unVal.pTable->FreeWhere(key))
			return true;
		break;
	case OT_ARRAY:
		if (key._type == OT_INTEGER || key._type == OT_FLOAT)
		{
			// Same truncation of float keys as in Get, with no counting from the end.
			SQInteger idx = key._type == OT_INTEGER ? key._unVal.nInteger : (SQInteger)key._unVal.fFloat;
			auto& vals = obj._unVal.pArray->m_Values;
			if (idx >= 0 && idx < (SQInteger)vals.size())
			{
				vals[(size_t)idx] = val;
				return true;
			}
			// Unlike Get, an out-of-range array index raises even when bRaiseMissing is false.
			return Raise("the index '%s' does not exist", SqDescribeValue(key).c_str());
		}
		return Raise("indexing array with %s", SqTypeName(key._type));
	case OT_INSTANCE:
		if (obj._unVal.pInstance->Set(key, val))
			return true;
		break;
	// Userdata goes straight to _set.
	case OT_USERDATA:
		break;
	default:
		// Any other type, classes included, cannot be assigned through here.
		return Raise("trying to set '%s'", SqTypeName(obj._type));
	}
	if (!bRaw)
	{
		// a slot that a delegate holds is assigned there; failing that, the table's _set
		if (obj._type == OT_TABLE && obj._unVal.pTable->m_pDelegate)
		{
			SqVal savedError = m_LastError;
			// The delegate is assigned non-raw, so its own delegates and _set are tried
			// recursively; if all fail, the pending error is restored and this table's _set gets
			// its turn.
			if (Set(SqVal(static_cast<SQRefCounted*>(obj._unVal.pTable->m_pDelegate)), key, val, false))
				return true;
			m_LastError = savedError;
		}
		SqVal mm;
		// Only tables, instances and userdata reach this point; arrays and other types returned
		// inside the switch.
		if (GetDelegateMeta(obj, MT_SET, mm))
		{
			SqVal args[3] = {SqVal(obj), SqVal(key), SqVal(val)};
			SqVal out;
			SqVal savedError = m_LastError;
			if (CallValue(mm, args, 3, out))
				return true;
			if (!m_LastError.IsNull())
				return false;
			m_LastError = savedError;
		}
	}
	if (!bRaiseMissing)
		return false;
	if (key._type == OT_STRING)
		return Raise("the index '%s' does not exist", key._unVal.pString->m_szData);
	return Raise("the index '%s' does not exist", SqDescribeValue(key).c_str());
}

// Creates or overwrites a slot; a null key is refused for every type before anything else.
bool SQVM::NewSlot(const SQObject& obj, const SQObject& key, const SQObject& val, bool bStatic)
{
	if (key._type == OT_NULL)
		return Raise("null cannot be used as index");
	switch (obj._type)
	{
	case OT_TABLE: {
		SqVal mm;
		// A delegate's _newslot is asked only for a key the table does not already have; an
		// existing key is overwritten directly, as is any key when there is no delegate.
		if (obj._unVal.pTable->m_pDelegate && !obj._unVal.pTable->Find(key) && GetDelegateMeta(obj, MT_NEWSLOT, mm))
		{
			SqVal args[3] = {SqVal(obj), SqVal(key), SqVal(val)};
			SqVal out;
			return CallValue(mm, args, 3, out);
		}
		// Memory is checked against the growth the insertion may need before the table is touched,
		// so a refused insertion leaves it as it was.
		if (!m_pShared->Fits(obj._unVal.pTable->GrowthBytes()))
			return Raise("%s", SqNotEnoughMemory);
		obj._unVal.pTable->NewSlot(key, val);
		return true;
	}
	case OT_CLASS: {
		SQClass* c = obj._unVal.pClass;
		if (c->m_bSealed)
			return Raise("trying to modify a sealed class");
		// Once an instance exists (CreateInstance sets m_bLocked) the class takes only what
		// SqClassTakesAfterLock allows; a sealed class takes nothing at all.
		if (c->m_bLocked && !SqClassTakesAfterLock(val, bStatic))
			return Raise("trying to modify a class that has already been instantiated");
		c->NewSlot(m_pShared, key, val, bStatic);
		return true;
	}
	case OT_INSTANCE: {
		// only a class's _newslot lets an instance take new slots; it is called for any key
		SqVal mm;
		if (!GetDelegateMeta(obj, MT_NEWSLOT, mm))
			return Raise("class instances do not support the new slot operator");
		SqVal args[3] = {SqVal(obj), SqVal(key), SqVal(val)};
		SqVal out;
		return CallValue(mm, args, 3, out);
	}
	default:
		return Raise("indexing %s with %s", SqTypeName(obj._type), SqTypeName(key._type));
	}
}

// Removes key and hands its old value back in out; with bRaw a missing key is not an error and
// _delslot is skipped.
bool SQVM::DeleteSlot(const SQObject& obj, const SQObject& key, SqVal& out, bool bRaw)
{
	if (obj._type == OT_TABLE)
	{
		// a delegate's _delslot takes over every delete, of present keys too
		SQTable* t = obj._unVal.pTable;
		SqVal mm;
		if (!bRaw && t->m_pDelegate && GetDelegateMeta(obj, MT_DELSLOT, mm))
		{
			SqVal args[2] = {SqVal(obj), SqVal(key)};
			return CallValue(mm, args, 2, out);
		}
		// The value is read before Remove so that it can be returned.
		if (t->Get(key, out))
		{
			t->Remove(key);
			return true;
		}
		if (bRaw)
		{
			out.Null();
			return true;
		}
		return Raise("the index '%s' does not exist", SqDescribeValue(key).c_str());
	}
	if (obj._type == OT_INSTANCE || obj._type == OT_USERDATA)
	{
		SqVal mm;
		if (GetDelegateMeta(obj, MT_DELSLOT, mm))
		{
			SqVal args[2] = {SqVal(obj), SqVal(key)};
			return CallValue(mm, args, 2, out);
		}
	}
	// Instances and userdata without _delslot, and every other type, raise with different texts.
	if (obj._type == OT_INSTANCE || obj._type == OT_USERDATA)
		return Raise("cannot delete a slot from %s", SqTypeName(obj._type));
	return Raise("attempt to delete a slot from a %s", SqTypeName(obj._type));
}

bool SQVM::Arith(int op, const SQObject& a, const SQObject& b, SqVal& out)
{
	if (a._type == OT_INTEGER && b._type == OT_INTEGER)
	{
		// Add, subtract, multiply, negate-for-divide and left shift run on unsigned copies so
		// overflow wraps around instead of being undefined: the largest integer plus 1 gives the
		// smallest.
		SQUnsignedInteger x = (SQUnsignedInteger)a._unVal.nInteger, y = (SQUnsignedInteger)b._unVal.nInteger;
		SQInteger sx = a._unVal.nInteger, sy = b._unVal.nInteger;
		switch (op)
		{
		case OP_ADD:
			out = SqVal::Int((SQInteger)(x + y));
			return true;
		case OP_SUB:
			out = SqVal::Int((SQInteger)(x - y));
			return true;
		case OP_MUL:
			out = SqVal::Int((SQInteger)(x * y));
			return true;
		case OP_DIV:
			if (sy == 0)
				return Raise("division by zero");
			// the smallest integer divided by -1 wraps instead of trapping
			out = SqVal::Int(sy == -1 ? (SQInteger)(0 - x) : sx / sy);
			return true;
		case OP_MOD:
			if (sy == 0)
				return Raise("division by zero");
			// x % -1 is 0 for every x, and computing it on the smallest integer could trap, so it
			// is answered directly.
			out = SqVal::Int(sy == -1 ? 0 : sx % sy);
			return true;
		case OP_BAND:
			out = SqVal::Int(sx & sy);
			return true;
		case OP_BOR:
			out = SqVal::Int(sx | sy);
			return true;
		case OP_BXOR:
			out = SqVal::Int(sx ^ sy);
			return true;
		case OP_SHL:
			// Shift counts use only their low six bits: a shift by 65 acts as a shift by 1, and a
			// count of -1 becomes 63.
			out = SqVal::Int((SQInteger)(x << (y & 63)));
			return true;
		case OP_SHR:
			// SHR shifts the signed value and keeps the sign, while USHR shifts the unsigned copy
			// and fills with zeros: -8 >> 1 is -4, and -8 >>> 60 is 15.
			out = SqVal::Int(sx >> (y & 63));
			return true;
		case OP_USHR:
			out = SqVal::Int((SQInteger)(x >> (y & 63)));
			return true;
		}
	}
	const SqOpcodeInfo& info = SqOpInfo(op);
	bool bNumA = a._type == OT_INTEGER || a._type == OT_FLOAT;
	bool bNumB = b._type == OT_INTEGER || b._type == OT_FLOAT;
	// Mixed or float operands of the five ARITH_NUMBER opcodes are done in floating point, so 3 +
	// 0.5 is 3.5; float division by zero is not raised here, unlike the integer case.
	if (bNumA && bNumB && info.m_eArith == ARITH_NUMBER)
	{
		SQFloat x = a._type == OT_INTEGER ? (SQFloat)a._unVal.nInteger : a._unVal.fFloat;
		SQFloat y = b._type == OT_INTEGER ? (SQFloat)b._unVal.nInteger : b._unVal.fFloat;
		switch (op)
		{
		case OP_ADD:
			out = SqVal::Float(x + y);
			return true;
		case OP_SUB:
			out = SqVal::Float(x - y);
			return true;
		case OP_MUL:
			out = SqVal::Float(x * y);
			return true;
		case OP_DIV:
			out = SqVal::Float(x / y);
			return true;
		case OP_MOD:
			out = SqVal::Float(fmodf(x, y));
			return true;
		}
	}
	// Only + concatenates, and one string side is enough: 1 + "a" gives "1a", and a table without
	// _tostring is appended as its default text.
	if (op == OP_ADD && (a._type == OT_STRING || b._type == OT_STRING))
	{
		// An integer is written in place; other values than strings take ToString. Short results
		// are put together on the stack, so a concatenation allocates only the new string.
		SqVal keep[2];
		char digits[2][24];
		const SQChar* text[2];
		SQInteger len[2];
		const SQObject* operands[2] = {&a, &b};
		for (int k = 0; k < 2; k++)
		{
			const SQObject& o = *operands[k];
			if (o._type == OT_INTEGER)
			{
				auto r = std::to_chars(digits[k], digits[k] + sizeof(digits[k]), (long long)o._unVal.nInteger);
				text[k] = digits[k];
				len[k] = r.ptr - digits[k];
				continue;
			}
			if (!ToString(o, keep[k]))
				return false;
			text[k] = keep[k].Str()->m_szData;
			len[k] = keep[k].Str()->m_iLen;
		}
		SQInteger total = len[0] + len[1];
		// The size check runs before anything is built, so a refused concatenation allocates
		// nothing.
		if (!m_pShared->Fits(sizeof(SQString) + (size_t)total))
			return Raise("%s", SqNotEnoughMemory);
		// Results up to 512 bytes are assembled in the stack buffer; longer ones use a heap buffer
		// released when the function returns.
		char buf[512];
		std::unique_ptr<char[]> big; // not zeroed first: both parts are copied over it
		char* p = buf;
		if (total > (SQInteger)sizeof(buf))
		{
			big.reset(new char[(size_t)total]);
			p = big.get();
		}
		memcpy(p, text[0], (size_t)len[0]);
		memcpy(p + len[0], text[1], (size_t)len[1]);
		out = SqMakeString(m_pShared, p, total);
		return true;
	}
	// Only the left operand's metamethod is asked: a table plus a number calls the table's _add
	// with (table, number), while a number plus a table raises.
	if (info.m_eArith == ARITH_NUMBER && (a._type == OT_TABLE || a._type == OT_INSTANCE || a._type == OT_USERDATA))
	{
		SqVal mm;
		if (GetDelegateMeta(a, info.m_eMeta, mm))
		{
			SqVal args[2] = {SqVal(a), SqVal(b)};
			return CallValue(mm, args, 2, out);
		}
	}
	// Bitwise opcodes never try metamethods; a non-integer operand raises with the bitwise text.
	if (info.m_eArith == ARITH_INTEGER)
		return Raise("bitwise op between '%s' and '%s'", SqTypeName(a._type), SqTypeName(b._type));
	return Raise("arith op %c on between '%s' and '%s'", info.m_cSymbol, SqTypeName(a._type), SqTypeName(b._type));
}

// Values of one type compare with SqRawEqual; an integer and a float compare as floats, so 1 ==
// 1.0; any other mix is unequal, with no metamethod asked.
bool SQVM::IsEqual(const SQObject& a, const SQObject& b)
{
	if (a._type == b._type)
		return SqRawEqual(a, b);
	if ((a._type == OT_INTEGER || a._type == OT_FLOAT) && (b._type == OT_INTEGER || b._type == OT_FLOAT))
	{
		SQFloat x = a._type == OT_INTEGER ? (SQFloat)a._unVal.nInteger : a._unVal.fFloat;
		SQFloat y = b._type == OT_INTEGER ? (SQFloat)b._unVal.nInteger : b._unVal.fFloat;
		return x == y;
	}
	return false;
}

// Values of one type that are not the same value order as "less, else greater": a float NaN
// compares greater than anything, and references without _cmp order by address.
bool SQVM::Compare(const SQObject& a, const SQObject& b, SQInteger& res)
{
	if (a._type == OT_INTEGER && b._type == OT_INTEGER)
	{
		res = a._unVal.nInteger == b._unVal.nInteger ? 0 : a._unVal.nInteger < b._unVal.nInteger ? -1 : 1;
		return true;
	}
	bool bNumA = a._type == OT_INTEGER || a._type == OT_FLOAT;
	bool bNumB = b._type == OT_INTEGER || b._type == OT_FLOAT;
	if (bNumA && bNumB)
	{
		// Two floats give 0 only when SqRawEqual says so; the general line below gives 0 only to
		// an integer and a float of equal value, such as 2 and 2.0, -1 when x < y, and 1 in every
		// other case, NaN included.
		if (a._type == OT_FLOAT && b._type == OT_FLOAT && SqRawEqual(a, b))
		{
			res = 0;
			return true;
		}
		SQFloat x = a._type == OT_INTEGER ? (SQFloat)a._unVal.nInteger : a._unVal.fFloat;
		SQFloat y = b._type == OT_INTEGER ? (SQFloat)b._unVal.nInteger : b._unVal.fFloat;
		res = (a._type != b._type && x == y) ? 0 : x < y ? -1 : 1;
		return true;
	}
	// null sorts below every other value and equals only null; this comes before the type-mismatch
	// error, so comparing with null never raises.
	if (a._type == OT_NULL || b._type == OT_NULL)
	{
		res = a._type == b._type ? 0 : a._type == OT_NULL ? -1 : 1;
		return true;
	}
	if (a._type != b._type)
		return Raise("comparison between '%.50s' and '%.50s'", SqDescribeValue(a).c_str(), SqDescribeValue(b).c_str());
	if (a._type == OT_STRING && b._type == OT_STRING)
	{
		SQString *x = a._unVal.pString, *y = b._unVal.pString;
		// As C strings (up to a NUL), the result being the first differing bytes' difference.
		const unsigned char *p = (const unsigned char*)x->m_szData, *q = (const unsigned char*)y->m_szData;
		while (*p != 0 && *p == *q)
			++p, ++q;
		// Example: "abc" against "abd" stops at the third byte and gives a negative result; "ab"
		// against "abc" stops at the NUL and is negative too.
		res = (SQInteger)*p - (SQInteger)*q;
		return true;
	}
	if (a._type == OT_BOOL && b._type == OT_BOOL)
	{
		res = a._unVal.nInteger < b._unVal.nInteger ? -1 : a._unVal.nInteger > b._unVal.nInteger ? 1 : 0;
		return true;
	}
	// an object is equal to itself without asking its _cmp
	if (a._unVal.pRefCounted == b._unVal.pRefCounted)
	{
		res = 0;
		return true;
	}
	// Only the left operand's _cmp is asked, and its integer is used as it is, not clamped to
	// -1..1.
	if (a._type == OT_TABLE || a._type == OT_INSTANCE || a._type == OT_USERDATA)
	{
		SqVal mm;
		if (GetDelegateMeta(a, MT_CMP, mm))
		{
			SqVal args[2] = {SqVal(a), SqVal(b)};
			SqVal out;
			if (!CallValue(mm, args, 2, out))
				return false;
			if (out._type != OT_INTEGER)
				return Raise("_cmp must return an integer");
			res = out._unVal.nInteger;
			return true;
		}
	}
	res = a._unVal.pRefCounted < b._unVal.pRefCounted ? -1 : 1;
	return true;
}

// Strings are returned unchanged; an error from _tostring is passed up, and a _tostring that
// returns anything but a string falls back to SqFormatValue's text.
bool SQVM::ToString(const SQObject& o, SqVal& out)
{
	if (o._type == OT_STRING)
	{
		out = o;
		return true;
	}
	if (o._type == OT_TABLE || o._type == OT_INSTANCE || o._type == OT_USERDATA)
	{
		SqVal mm;
		if (GetDelegateMeta(o, MT_TOSTRING, mm))
		{
			SqVal self(o);
			if (!CallValue(mm, &self, 1, out))
				return false;
			if (out._type == OT_STRING)
				return true; // anything else falls back to the default text
		}
	}
	std::string s;
	SqFormatValue(o, s);
	out = SqMakeString(m_pShared, s);
	return true;
}

// Whatever _typeof returns is passed on unchecked; without one, the type's name is made into a
// string.
bool SQVM::TypeOf(const SQObject& o, SqVal& out)
{
	if (o._type == OT_TABLE || o._type == OT_INSTANCE || o._type == OT_USERDATA)
	{
		SqVal mm;
		if (GetDelegateMeta(o, MT_TYPEOF, mm))
		{
			SqVal self(o);
			return CallValue(mm, &self, 1, out);
		}
	}
	out = SqMakeString(m_pShared, SqTypeName(o._type));
	return true;
}

bool SQVM::Clone(const SQObject& o, SqVal& out)
{
	switch (o._type)
	{
	case OT_TABLE: {
		// The copy exists first, then _cloned is called with (copy, original), found through the
		// copy's delegate; its return value is dropped, and a failure leaves the copy in out.
		out = SqVal(static_cast<SQRefCounted*>(o._unVal.pTable->Clone()));
		SqVal mm;
		if (GetDelegateMeta(out, MT_CLONED, mm))
		{
			SqVal args[2] = {out, SqVal(o)};
			SqVal r;
			if (!CallValue(mm, args, 2, r))
				return false;
		}
		return true;
	}
	case OT_ARRAY: {
		SQArray* a = SqNewArray(m_pShared, 0);
		out = SqVal(static_cast<SQRefCounted*>(a));
		// The elements are assigned over, so reference values in them point to the same objects as
		// the source's.
		a->m_Values = o._unVal.pArray->m_Values;
		return true;
	}
	case OT_INSTANCE: {
		SQInstance* src = o._unVal.pInstance;
		SQClass* c = src->Class();
		SqVal nv;
		// No constructor runs: the fields are copied from the source instead, but CreateInstance
		// still locks the class as constructing would.
		if (!CreateInstance(c, nv))
			return false;
		SQInstance* ni = nv.Instance();
		ni->m_Fields.CopyFrom(src->m_Fields);
		if (!c->m_Meta[MT_CLONED].IsNull())
		{
			SqVal args[2] = {nv, SqVal(o)};
			SqVal r;
			if (!CallValue(c->m_Meta[MT_CLONED], args, 2, r))
				return false;
		}
		out = nv;
		return true;
	}
	default:
		return Raise("cloning a %s", SqTypeName(o._type));
	}
}

// A null base means no base class; a non-null base must be a class. The new class is already in
// out when the base's _inherited is called with (new class, attributes or null), so out still
// holds it if that call fails.
bool SQVM::CreateClass(const SQObject* base, const SQObject* attrs, SqVal& out)
{
	SQClass* b = nullptr;
	if (base)
	{
		if (base->_type != OT_CLASS)
			return Raise("trying to inherit from a %s", SqTypeName(base->_type));
		b = base->_unVal.pClass;
	}
	SQClass* c = new SQClass(m_pShared, b);
	out = SqVal(static_cast<SQRefCounted*>(c));
	if (attrs)
		c->m_Attrs = *attrs;
	if (b && !b->m_Meta[MT_INHERITED].IsNull())
	{
		SqVal args[2] = {out, attrs ? SqVal(*attrs) : SqVal()};
		SqVal r;
		if (!CallValue(b->m_Meta[MT_INHERITED], args, 2, r))
			return false;
	}
	return true;
}

bool SQVM::CreateInstance(SQClass* c, SqVal& out)
{
	SQInstance* inst = SQInstance::Make(m_pShared, c);
	m_pShared->Track(inst);
	out = SqVal(static_cast<SQRefCounted*>(inst));
	// an instance locks its class and every base class above it (already locked if the class is)
	for (SQClass* k = c; k && !k->m_bLocked; k = k->m_pBase)
		k->m_bLocked = true;
	// A class with m_iUdSize above 0 gives each instance that many bytes, and m_pUp points at
	// their start; it stays valid only while m_Ud keeps its size.
	if (c->m_iUdSize > 0)
	{
		inst->m_Ud.resize((size_t)c->m_iUdSize);
		inst->m_pUp = inst->m_Ud.data();
	}
	return true;
}
