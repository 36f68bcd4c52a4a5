/*
 * Converts values both ways between the Lua stack and the engine's CArgument tree. CreateArgument
 * walks a Lua value through Convert and ConvertTable. Sequences become arrays, other tables
 * string-keyed maps, functions CLuaFunction wrappers, and engine userdata their objects again. One
 * tConversion carries the machine, the environment and a value budget shared by the whole walk,
 * and a null result at any depth aborts it. PushArgument runs the reverse through Push, building
 * tables, value-class objects and callback closures, with nil wherever a value cannot be made.
 */
#include <LuaScripting/LuaFunction.h>
#include <LuaScripting/LuaFunctions.h>
#include <LuaScripting/LuaScriptEnvironment.h>
#include <LuaScripting/LuaScriptReference.h>
#include <LuaScripting/LuaScripting.h>

#include <Engine/ArgumentArray.h>
#include <Engine/ArgumentMap.h>
#include <Engine/Error.h>
#include <Engine/ObjectValue.h>
#include <Engine/Reflection.h>

#include <algorithm>

namespace Talvex3D
{

// Scripts can hand over tables that nest without end (a table holding itself) or that share one
// table many times over; both are cut off instead of exhausting the C stack or the time.
static constexpr int MAX_TABLE_DEPTH = 128;
// Counts values, not bytes: every Convert call spends one, so a table shared 1000 times costs 1000
// conversions of its contents.
static constexpr int MAX_CONVERTED_VALUES = 1 << 20;
// Engine values nest only as deep as their producer made them; deeper levels arrive as nil.
static constexpr int MAX_PUSH_DEPTH = 128;

namespace
{

struct tConversion
{
	CLuaScripting* m_pVM;
	CLuaScriptEnvironment* m_pEnvironment;
	// Starts full for each CreateArgument call, so the limit holds per top-level value rather than
	// per machine.
	int m_iBudget = MAX_CONVERTED_VALUES;
};

} // namespace

static CArgument* Convert(lua_State* L, int iIndex, tConversion& conversion, int iDepth);

static CArgument* ConvertTable(lua_State* L, int iIndex, tConversion& conversion, int iDepth)
{
	// Stack space is asked for at each table level, since every nested table keeps its own key and
	// value on the stack while it is walked.
	if (iDepth >= MAX_TABLE_DEPTH || !lua_checkstack(L, 4))
		return nullptr;

	// A positive raw length picks the array form and only keys 1..length are read, so named keys
	// of a mixed table are dropped; a table with no sequence part becomes a map.
	size_t iLength = lua_rawlen(L, iIndex);
	if (iLength > 0)
	{
		// Capacity is capped by the remaining budget, as no more elements than that could be
		// converted before the budget fails the walk.
		auto* pArray = new CArgumentArray(std::min(iLength, static_cast<size_t>(conversion.m_iBudget)));
		for (size_t i = 1; i <= iLength; i++)
		{
			lua_rawgeti(L, iIndex, static_cast<lua_Integer>(i));
			// lua_gettop gives the element's absolute index, which Convert needs because it pushes
			// values of its own.
			CArgument* pElement = Convert(L, lua_gettop(L), conversion, iDepth + 1);
			lua_pop(L, 1);
			if (pElement == nullptr)
			{
				// One failed element discards everything converted so far; the element is already
				// popped, so the stack is as it was at entry.
				pArray->Release();
				return nullptr;
			}
			pArray->Push(pElement);
		}
		return pArray;
	}

	// This first pass only counts entries to size the map; no value is converted yet.
	size_t iCount = 0;
	lua_pushnil(L);
	while (lua_next(L, iIndex) != 0)
	{
		lua_pop(L, 1);
		iCount++;
	}
	auto* pMap = new CArgumentMap(std::min(iCount, static_cast<size_t>(conversion.m_iBudget)));
	lua_pushnil(L);
	while (lua_next(L, iIndex) != 0)
	{
		// Keys that have no text form (tables, booleans, functions) cannot name an entry.
		int iKeyType = lua_type(L, -2);
		if (iKeyType != LUA_TSTRING && iKeyType != LUA_TNUMBER)
		{
			// Only the value is popped: the key must stay on top for lua_next to go on.
			lua_pop(L, 1);
			continue;
		}
		CArgument* pValue = Convert(L, lua_gettop(L), conversion, iDepth + 1);
		lua_pop(L, 1);
		if (pValue == nullptr)
		{
			// The key is popped too, since the walk stops here, leaving the stack as it was at
			// entry.
			lua_pop(L, 1);
			pMap->Release();
			return nullptr;
		}
		// lua_tolstring turns a number into a string in place, which would confuse lua_next, so
		// the text is taken from a copy; key 3 names the entry "3".
		lua_pushvalue(L, -1);
		size_t iKeyLength;
		const char* pKey = lua_tolstring(L, -1, &iKeyLength);
		pMap->Set(pKey, iKeyLength, pValue);
		lua_pop(L, 1);
	}
	return pMap;
}

// iIndex is an absolute index.
static CArgument* Convert(lua_State* L, int iIndex, tConversion& conversion, int iDepth)
{
	// Each value, tables and their elements alike, spends one unit before its type is looked at.
	if (--conversion.m_iBudget < 0)
		return nullptr;
	switch (lua_type(L, iIndex))
	{
	case LUA_TNIL:
		return CArgument::Create(ARGUMENT_NIL);
	case LUA_TBOOLEAN:
		return new CArgumentBoolean(lua_toboolean(L, iIndex) != 0);
	case LUA_TLIGHTUSERDATA:
		return CArgument::Create(ARGUMENT_UNDEFINED);
	case LUA_TNUMBER: {
		int bInteger;
		lua_Integer iValue = lua_tointegerx(L, iIndex, &bInteger);
		// Floats with integral values, such as 2.0, still become doubles because lua_isinteger is
		// false for them.
		if (!bInteger || !lua_isinteger(L, iIndex))
			return new CArgumentDouble(lua_tonumber(L, iIndex));
		if (iValue >= INT32_MIN && iValue <= INT32_MAX - 1)
			return new CArgumentInteger(static_cast<int32_t>(iValue));
		return new CArgumentLongInteger(iValue);
	}
	case LUA_TSTRING: {
		size_t iLength;
		const char* szText = lua_tolstring(L, iIndex, &iLength);
		return new CArgumentString(szText, iLength);
	}
	case LUA_TTABLE:
		return ConvertTable(L, iIndex, conversion, iDepth);
	case LUA_TFUNCTION: {
		// The function keeps the environment of this conversion, which is where its later calls
		// run.
		auto* pFunction = new CLuaFunction(conversion.m_pVM, L, iIndex, conversion.m_pEnvironment);
		auto* pArgument = new CArgumentFunction(pFunction);
		// The construction reference is let go once the wrapper has been made from it.
		pFunction->Release();
		return pArgument;
	}
	case LUA_TUSERDATA:
		// An engine-object block whose object pointer is null converts to nil; userdata without
		// such a block falls through to a Lua reference.
		if (tLuaObjectBlock* pBlock = CScriptReference::ToBlock(L, iIndex))
		{
			if (pBlock->m_pObject == nullptr)
				return CArgument::Create(ARGUMENT_NIL);
			return Reflection::ToArgument(pBlock->m_pObject, conversion.m_pVM->GetScripting());
		}
		[[fallthrough]];
	default:
		return new CArgumentLuaRef(conversion.m_pVM, L, iIndex);
	}
}

CArgument* CLuaScripting::CreateArgument(lua_State* L, int iIndex)
{
	return CreateArgument(L, iIndex, GetCurrentEnvironment());
}

CArgument* CLuaScripting::CreateArgument(lua_State* L, int iIndex, CLuaScriptEnvironment* pEnvironment)
{
	tConversion conversion{this, pEnvironment};
	// Negative indices are made absolute first because the walk pushes values: with a top of 5,
	// index -1 becomes 5.
	return Convert(L, iIndex < 0 ? lua_gettop(L) + iIndex + 1 : iIndex, conversion, 0);
}

// Pushes a new instance of a value class holding the value; nil when it cannot be made.
template <typename T>
static void PushValueObject(lua_State* L, CScripting* pScripting, ReflectedClass* pClass, const T& value)
{
	// The constructed object must be a CObjectValue<T>; a missing class or an object of another
	// type yields nil, and that object is released.
	CBaseObject* pObject = pClass != nullptr ? Reflection::Construct(pScripting, pClass) : nullptr;
	auto* pValue = dynamic_cast<CObjectValue<T>*>(pObject);
	if (pValue == nullptr)
	{
		if (pObject != nullptr)
			pObject->Release();
		lua_pushnil(L);
		return;
	}
	pValue->m_Value = value;
	CScriptReference::PushObject(pObject, L);
	pObject->Release();
}

// The payload of a fixed-size value.
template <class TValue> static const auto& ValueOf(const CArgument* pArgument)
{
	return static_cast<const TValue*>(pArgument)->m_Value;
}

static void Push(lua_State* L, CLuaScripting* pVM, const CArgument* pArgument, int iDepth)
{
	// Past the depth limit a nested value is cut to nil instead of failing the whole push.
	if (pArgument == nullptr || iDepth >= MAX_PUSH_DEPTH)
	{
		lua_pushnil(L);
		return;
	}
	CScripting* pScripting = pVM->GetScripting();
	switch (pArgument->GetType())
	{
	case ARGUMENT_BOOLEAN:
		lua_pushboolean(L, static_cast<const CArgumentBoolean*>(pArgument)->m_bValue);
		break;
	case ARGUMENT_STRING: {
		size_t iLength = 0;
		const char* szText = pArgument->ToString(&iLength);
		lua_pushlstring(L, szText != nullptr ? szText : "", iLength);
		break;
	}
	case ARGUMENT_INTEGER:
		lua_pushinteger(L, (ValueOf<CArgumentInteger>(pArgument)));
		break;
	case ARGUMENT_LONGINTEGER:
		lua_pushinteger(L, (ValueOf<CArgumentLongInteger>(pArgument)));
		break;
	case ARGUMENT_FLOAT:
		lua_pushnumber(L, (ValueOf<CArgumentFloat>(pArgument)));
		break;
	case ARGUMENT_DOUBLE:
		lua_pushnumber(L, (ValueOf<CArgumentDouble>(pArgument)));
		break;
	case ARGUMENT_NETOBJECT:
	case ARGUMENT_OBJECT:
		CScriptReference::PushObject(pArgument->ToObject(), L);
		break;
	case ARGUMENT_VECTOR2D:
		PushValueObject(L, pScripting, pScripting->m_Global.m_pVec2Class, (ValueOf<CArgumentVector2D>(pArgument)));
		break;
	case ARGUMENT_VECTOR3D:
		PushValueObject(L, pScripting, pScripting->m_Global.m_pVec3Class, (ValueOf<CArgumentVector3D>(pArgument)));
		break;
	case ARGUMENT_MATRIX4X4: {
		ReflectedClass* pMatrix4x4Class = pScripting->m_Global.m_pMatrix4x4Class;
		TALVEX_ASSERT(pMatrix4x4Class);
		PushValueObject(L, pScripting, pMatrix4x4Class, (ValueOf<CArgumentMatrix4x4>(pArgument)));
		break;
	}
	case ARGUMENT_LUAREF:
		static_cast<const CArgumentLuaRef*>(pArgument)->m_Reference.Push(L);
		break;
	case ARGUMENT_ARRAY: {
		auto* pArray = static_cast<const CArgumentArray*>(pArgument);
		size_t iCount = pArray->GetCount();
		// Three slots hold the new table plus one key and one value while each entry is set.
		if (!lua_checkstack(L, 3))
		{
			lua_pushnil(L);
			break;
		}
		lua_createtable(L, static_cast<int>(iCount), 0);
		for (size_t i = 0; i < iCount; i++)
		{
			Push(L, pVM, pArray->Get(i), iDepth + 1);
			// Engine indices start at 0 and Lua's at 1, so element 0 is stored at t[1].
			lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
		}
		break;
	}
	case ARGUMENT_MAP: {
		auto* pMap = static_cast<const CArgumentMap*>(pArgument);
		if (!lua_checkstack(L, 3))
		{
			lua_pushnil(L);
			break;
		}
		lua_createtable(L, 0, static_cast<int>(pMap->GetCount()));
		for (const auto& [strKey, pValue] : *pMap)
		{
			lua_pushlstring(L, strKey.data(), strKey.size());
			Push(L, pVM, pValue, iDepth + 1);
			lua_rawset(L, -3);
		}
		break;
	}
	case ARGUMENT_FUNCTION: {
		CFunction* pFunction = static_cast<const CArgumentFunction*>(pArgument)->GetFunction();
		// The function's userdata becomes upvalue 1 of a LuaFunctionCallback closure; when nil is
		// pushed instead, that nil stays as the result and no closure is made.
		CScriptReference::PushObject(pFunction, L);
		if (lua_isnil(L, -1))
			break;
		lua_pushcclosure(L, LuaFunctionCallback, 1);
		break;
	}
	case ARGUMENT_BYTES: {
		auto* pBytes = static_cast<const CArgumentBytes*>(pArgument);
		// Bytes reach Lua as a plain string, so on the way back they convert as text.
		lua_pushlstring(L, reinterpret_cast<const char*>(pBytes->GetData()), pBytes->GetLength());
		break;
	}
	default:
		lua_pushnil(L);
		break;
	}
}

int CLuaScripting::PushArgument(const CArgument* pArgument, lua_State* L, CLuaScriptEnvironment*)
{
	// The count reported is always 1, the single value Push leaves on top.
	Push(L, this, pArgument, 0);
	return 1;
}

} // namespace Talvex3D
