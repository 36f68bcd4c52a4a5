#pragma once

// Script members declared in one line each over C++ member functions: the natives, their
// argument checks, the property's type and the method's signature are made from the member
// functions' types.
//
//   // Once per native class, in the class's own header (Engine/ScriptClassName.h).
//   template <> inline constexpr const char* ScriptClassName<CNetObject> = "Element";
//
//   BindProperty<&CNetObject::GetDimension, &CNetObject::SetDimension>(pClass, "dimension");
//   BindProperty<&CNetObject::IsLocal>(pClass, "isLocal");                 // read-only
//   BindMethod<&CNetObject::SetExistsFor>(pClass, "setExistsFor");          // "txb"
//   BindProperty<&CServer::GetMaxPlayers>(pNamespace, "maxPlayers", pServer); // 'this' is pServer
//   BindProperty<&CTrain::m_fSpeed, &CTrain::m_fSpeed>(pClass, "speed");  // a field, read and written
//   BindMethod<&CVector3D::CrossProduct>(pClass, "crossProduct");         // 'this' is a Vec3
//   BindProperty<&CVehicle::m_bEngine, &CVehicle::SetEngine>(pClass, "engine");
//   // Members that a base declares, bound for a derived class ('this' must be a CPed):
//   BindPropertyFor<CPed, &CPed::m_iModelIndex, &CPed::SetModelIndex>(pClass, "skin");
//   // A free function over a part: its first parameter (pointer or reference) is the object.
//   BindProperty<&GetServerName, &SetServerName>(pNamespace, "name", pServer);
//   // Trailing arguments that may be left out, each with its default ("s|bb"); with
//   // OptionalOrNull a null value counts as left out too ("s|i").
//   BindMethod<&FileExists, Optional<true, true>>(pNamespace, "fileExists", pManager);
//   BindMethod<&CBanList::Ban, OptionalOrNull<0u>>(pNamespace, "banIP", pBanList);
//   // An object that must be given but may be null: a parameter of type Nullable<CVehicle>.
//   void WarpIntoVehicle(CPed& Ped, Nullable<CVehicle> pVehicle, uint8_t ucSeat);
//   // Defaults that are not integers: a float, a vector, a text, null (for an object or a text).
//   BindMethod<&CreateVehicle, Optional<CVector3D(0, 0, 0)>>(pNamespace, "createVehicle", pManager);
//   BindMethod<&Kick, Optional<Literal("")>>(pClass, "kick");
//   // A script function, and the calling resource (no script argument; RunningCaller also
//   // refuses a script that stopped its own resource, once the arguments are checked).
//   bool AddHandler(CHandlers& Handlers, const char* szName, CFunction* pFunction, RunningCaller Resource);
//   // A result that may fail with a text of its own, which the script gets as its error.
//   Result<CVector3D> GetPosition(const CNetObject& Element);  // ... return Fail("Unable to get position");
//
// On a class the object is the script's 'this'; on a namespace it is the user pointer given. A
// value class (not a CBaseObject: CVector2D, CVector3D, CMatrix4x4) is held by scripts in a
// CObjectValue, whose ScriptClassName names it; a result of the same value class is a new
// instance of the class of 'this'.
// Values: bool, integers (up to 32 bits reach scripts as int), float and double, const char*,
// std::string_view (with its length), CVector2D, CVector3D, CMatrix4x4, CFunction* (a script
// function, valid during the call: AddRef to keep it), and pointers to classes with a
// ScriptClassName (null allowed for a property's value, and for an optional argument whose
// default is nullptr, and Nullable<T>); a const char* whose default is nullptr takes null too. A
// CArgumentArray* result is a new array that the script takes over (null reads as null), a
// Strong<T> result an object held until the script holds it. The arguments are checked in order,
// so the first wrong one is named; then the caller, then the member runs. A member that needs
// more (arguments checked out of order or between the caller's check and the call, a variable
// count) stays a hand-written native.

#include <Engine/Argument.h>
#include <Engine/ArgumentArray.h>
#include <Engine/BaseObject.h>
#include <Engine/Mathematics/Matrix4x4.h>
#include <Engine/Mathematics/Vector.h>
#include <Engine/NativeState.h>
#include <Engine/ObjectValue.h>
#include <Engine/Reflection.h>
#include <Engine/ScriptClassName.h>
#include <Engine/Scripting.h>
#include <Engine/TalvexReference.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Talvex3D
{

namespace NativeBinding
{

template <typename V> using tPlain = std::remove_cv_t<std::remove_reference_t<V>>;

template <typename V> constexpr bool IsObjectPointer()
{
	return std::is_pointer_v<V> && std::is_base_of_v<CBaseObject, std::remove_cv_t<std::remove_pointer_t<V>>>;
}

// How a value of type V is returned, checked, typed and lettered.
template <typename V> struct tValue
{
	static_assert(IsObjectPointer<V>(), "no script form for this type");
	using tObject = std::remove_cv_t<std::remove_pointer_t<V>>;
	static constexpr uint8_t TYPE = ARGUMENT_OBJECT;
	static constexpr char LETTER = 'x';
	static void Return(CNativeState* pState, V pValue)
	{
		pState->ReturnObject(const_cast<tObject*>(pValue));
	}
	static bool Check(CNativeState* pState, int iIndex, tObject*& pOut, bool bAllowNull)
	{
		static_assert(ScriptClassName<tObject> != nullptr, "declare ScriptClassName for the argument's class");
		CArgument* pArgument = pState->GetArgument(iIndex);
		if (pArgument != nullptr && bAllowNull && pArgument->IsNull())
		{
			pOut = nullptr;
			return true;
		}
		pOut = pArgument != nullptr && pArgument->IsObject() ? dynamic_cast<tObject*>(pArgument->ToObject()) : nullptr;
		if (pOut == nullptr)
			return pState->Error("Expected %s for argument %d", ScriptClassName<tObject>, iIndex + 1);
		return true;
	}
};

} // namespace NativeBinding

// An object argument that must be given but may be null; reads as a T*.
template <typename T> struct Nullable
{
	T* m_pObject = nullptr;
	operator T*() const
	{
		return m_pObject;
	}
	T* operator->() const
	{
		return m_pObject;
	}
};

namespace NativeBinding
{

template <typename T> struct tValue<Nullable<T>>
{
	static constexpr uint8_t TYPE = ARGUMENT_OBJECT;
	static constexpr char LETTER = 'x';
	static bool Check(CNativeState* pState, int iIndex, Nullable<T>& Out, bool)
	{
		return tValue<T*>::Check(pState, iIndex, Out.m_pObject, true);
	}
};

} // namespace NativeBinding

// A parameter that the signature shows by another letter: Lettered<'f', CFunction*> is a
// function shown as "f", as the documentation of some natives has long shown it.
template <char LETTER, typename V> struct Lettered
{
	operator V() const
	{
		return m_Value;
	}
	V m_Value{};
};

namespace NativeBinding
{

template <char SHOWN, typename V> struct tValue<Lettered<SHOWN, V>>
{
	static constexpr uint8_t TYPE = tValue<V>::TYPE;
	static constexpr char LETTER = SHOWN;
	static bool Check(CNativeState* pState, int iIndex, Lettered<SHOWN, V>& Out, bool bAllowNull)
	{
		return tValue<V>::Check(pState, iIndex, Out.m_Value, bAllowNull);
	}
};

// A script function.
template <> struct tValue<CFunction*>
{
	static constexpr uint8_t TYPE = ARGUMENT_FUNCTION;
	static constexpr char LETTER = 'c';
	static bool Check(CNativeState* pState, int iIndex, CFunction*& pOut, bool)
	{
		pOut = pState->CheckFunction(iIndex);
		// A function value that holds none is no function either.
		if (pOut == nullptr && !pState->m_bHasError)
			return pState->Error("Expected %s for argument %d", "Function", iIndex + 1);
		return pOut != nullptr;
	}
};

// An object held until the script holds it (a new one, or one that the call may have let go).
template <typename T> struct tValue<Strong<T>>
{
	static constexpr uint8_t TYPE = ARGUMENT_OBJECT;
	static void Return(CNativeState* pState, const Strong<T>& pObject)
	{
		pState->ReturnObject(pObject.Get());
	}
};

// A new array, handed over to the script.
template <> struct tValue<CArgumentArray*>
{
	static constexpr uint8_t TYPE = ARGUMENT_ARRAY;
	static void Return(CNativeState* pState, CArgumentArray* pArray)
	{
		if (pArray == nullptr)
			pState->ReturnNull();
		else
			pState->Return(pArray);
	}
};

template <> struct tValue<bool>
{
	static constexpr uint8_t TYPE = ARGUMENT_BOOLEAN;
	static constexpr char LETTER = 'b';
	static void Return(CNativeState* pState, bool bValue)
	{
		pState->ReturnBoolean(bValue);
	}
	static bool Check(CNativeState* pState, int iIndex, bool& bOut, bool)
	{
		return pState->CheckBoolean(iIndex, bOut);
	}
};

template <typename V> struct tInteger
{
	static constexpr uint8_t TYPE = ARGUMENT_INTEGER;
	static constexpr char LETTER = 'i';
	static void Return(CNativeState* pState, V iValue)
	{
		if constexpr (sizeof(V) <= sizeof(int))
			pState->ReturnNumber(static_cast<int>(iValue));
		else
			pState->ReturnNumber(static_cast<long>(iValue));
	}
	static bool Check(CNativeState* pState, int iIndex, V& iOut, bool)
	{
		using tRead = std::conditional_t<std::is_signed_v<V>, std::conditional_t<(sizeof(V) <= sizeof(int)), int, long>,
		                                 std::conditional_t<(sizeof(V) <= sizeof(int)), unsigned int, unsigned long>>;
		tRead iRead;
		if (!pState->CheckNumber(iIndex, iRead))
			return false;
		iOut = static_cast<V>(iRead);
		return true;
	}
};
template <> struct tValue<int8_t> : tInteger<int8_t>
{
};
template <> struct tValue<uint8_t> : tInteger<uint8_t>
{
};
template <> struct tValue<int16_t> : tInteger<int16_t>
{
};
template <> struct tValue<uint16_t> : tInteger<uint16_t>
{
};
template <> struct tValue<int32_t> : tInteger<int32_t>
{
};
template <> struct tValue<uint32_t> : tInteger<uint32_t>
{
};
template <> struct tValue<long> : tInteger<long>
{
};
template <> struct tValue<unsigned long> : tInteger<unsigned long>
{
};

template <typename V> struct tReal
{
	static constexpr uint8_t TYPE = ARGUMENT_FLOAT;
	static constexpr char LETTER = 'f';
	static void Return(CNativeState* pState, V fValue)
	{
		pState->ReturnNumber(fValue);
	}
	static bool Check(CNativeState* pState, int iIndex, V& fOut, bool)
	{
		return pState->CheckNumber(iIndex, fOut);
	}
};
template <> struct tValue<float> : tReal<float>
{
};
template <> struct tValue<double> : tReal<double>
{
};

template <> struct tValue<const char*>
{
	static constexpr uint8_t TYPE = ARGUMENT_STRING;
	static constexpr char LETTER = 's';
	static void Return(CNativeState* pState, const char* szValue)
	{
		if (szValue == nullptr)
			pState->ReturnNull();
		else
			pState->ReturnString(szValue);
	}
	static bool Check(CNativeState* pState, int iIndex, const char*& szOut, bool bAllowNull)
	{
		if (CArgument* pArgument = pState->GetArgument(iIndex);
		    bAllowNull && pArgument != nullptr && pArgument->IsNull())
		{
			szOut = nullptr;
			return true;
		}
		szOut = pState->CheckString(iIndex);
		return szOut != nullptr;
	}
};

template <> struct tValue<std::string_view>
{
	static constexpr uint8_t TYPE = ARGUMENT_STRING;
	static constexpr char LETTER = 's';
	static void Return(CNativeState* pState, std::string_view strValue)
	{
		pState->ReturnString(strValue.data(), strValue.size());
	}
	static bool Check(CNativeState* pState, int iIndex, std::string_view& strOut, bool)
	{
		size_t iLength = 0;
		const char* szText = pState->CheckString(iIndex, &iLength);
		if (szText == nullptr)
			return false;
		strOut = std::string_view(szText, iLength);
		return true;
	}
};

template <> struct tValue<std::string>
{
	static constexpr uint8_t TYPE = ARGUMENT_STRING;
	static constexpr char LETTER = 's';
	static void Return(CNativeState* pState, const std::string& strValue)
	{
		pState->ReturnString(strValue.data(), strValue.size());
	}
};

template <> struct tValue<CVector3D>
{
	static constexpr uint8_t TYPE = ARGUMENT_VECTOR3D;
	static constexpr char LETTER = 'v';
	static void Return(CNativeState* pState, const CVector3D& vecValue)
	{
		pState->ReturnVector3D(vecValue);
	}
	static bool Check(CNativeState* pState, int iIndex, CVector3D& vecOut, bool)
	{
		return pState->CheckVector3D(iIndex, vecOut);
	}
};

template <> struct tValue<CVector2D>
{
	static constexpr uint8_t TYPE = ARGUMENT_VECTOR2D;
	static constexpr char LETTER = 'z';
	static void Return(CNativeState* pState, const CVector2D& vecValue)
	{
		pState->ReturnVector2D(vecValue);
	}
	static bool Check(CNativeState* pState, int iIndex, CVector2D& vecOut, bool)
	{
		return pState->CheckVector2D(iIndex, vecOut);
	}
};

template <> struct tValue<CMatrix4x4>
{
	static constexpr uint8_t TYPE = ARGUMENT_MATRIX4X4;
	static constexpr char LETTER = 'x';
	static void Return(CNativeState* pState, const CMatrix4x4& matValue)
	{
		pState->ReturnMatrix4x4(matValue);
	}
	static bool Check(CNativeState* pState, int iIndex, CMatrix4x4& matOut, bool)
	{
		return pState->CheckMatrix4x4(iIndex, matOut);
	}
};

// The parts of a member function's type; a field reads as a getter and writes as a setter of
// its own type.
template <typename F> struct tMember;
template <typename C, typename V>
requires(!std::is_function_v<V>) struct tMember<V C::*>
{
	using tClass = C;
	using tReturn = V;
	using tArguments = std::tuple<V>;
	static constexpr size_t ARGUMENT_COUNT = 1;
};
template <typename C, typename R, typename... A> struct tMember<R (C::*)(A...)>
{
	using tClass = C;
	using tReturn = R;
	using tArguments = std::tuple<tPlain<A>...>;
	static constexpr size_t ARGUMENT_COUNT = sizeof...(A);
};
template <typename C, typename R, typename... A> struct tMember<R (C::*)(A...) const> : tMember<R (C::*)(A...)>
{
};
// A free function: its first parameter, a pointer or a reference, is the object.
template <typename O, typename R, typename... A> struct tMember<R (*)(O, A...)>
{
	static_assert(std::is_pointer_v<O> || std::is_reference_v<O>, "the first parameter is the object");
	using tObject = O;
	using tClass = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<O>>>;
	using tReturn = R;
	using tArguments = std::tuple<tPlain<A>...>;
	static constexpr size_t ARGUMENT_COUNT = sizeof...(A);
};

// The member read or called on the object, or the free function called with it.
template <auto pfnMember, typename C, typename... A> decltype(auto) Invoke(C* pObject, A&... Arguments)
{
	using F = decltype(pfnMember);
	if constexpr (std::is_member_object_pointer_v<F>)
		return (pObject->*pfnMember);
	else if constexpr (std::is_member_function_pointer_v<F>)
		return (pObject->*pfnMember)(Arguments...);
	else if constexpr (std::is_pointer_v<typename tMember<F>::tObject>)
		return pfnMember(pObject, Arguments...);
	else
		return pfnMember(*pObject, Arguments...);
}

} // namespace NativeBinding

// The trailing arguments that a script may leave out, one default for each in order: a method
// bound with Optional<true, false> over (const char*, bool, bool) has the signature "s|bb".
template <auto... Defaults> struct Optional
{
	static constexpr size_t COUNT = sizeof...(Defaults);
	static constexpr bool NULL_IS_LEFT_OUT = false;
	static constexpr std::tuple<decltype(Defaults)...> DEFAULTS{Defaults...};
};
// The same, and a null value counts as left out.
template <auto... Defaults> struct OptionalOrNull : Optional<Defaults...>
{
	static constexpr bool NULL_IS_LEFT_OUT = true;
};

// A text default: Optional<Literal("all")>.
template <size_t N> struct Literal
{
	constexpr Literal(const char (&szText)[N])
	{
		for (size_t i = 0; i < N; i++)
			m_szText[i] = szText[i];
	}
	constexpr operator const char*() const
	{
		return m_szText;
	}
	char m_szText[N]{};
};

// The resource whose script made the call (null for a call from outside any resource). A
// parameter of this type takes no script argument.
struct Caller
{
	operator CResource*() const
	{
		return m_pResource;
	}
	CResource* operator->() const
	{
		return m_pResource;
	}
	CResource* m_pResource = nullptr;
};
// The same, for members that add something the calling resource owns: a script that stopped its
// own resource is refused (CNativeState::CheckCallerRunning) once the arguments are checked.
struct RunningCaller : Caller
{
};

// What Result fails with: Fail has set the error text.
struct Failure
{
};
// Sets the text a Result fails with (formatted as printf does).
Failure Fail(const char* szFormat, ...) TALVEX_PRINTF(1, 2);

// A member's result, or its failure: the script gets the text given to Fail as its error.
template <typename T> struct Result
{
	Result(T Value) : m_Value(std::move(Value)), m_bDone(true)
	{
	}
	Result(Failure)
	{
	}
	T m_Value{};
	bool m_bDone = false;
};
template <> struct Result<void>
{
	Result() : m_bDone(true)
	{
	}
	Result(Failure)
	{
	}
	bool m_bDone = false;
};

namespace NativeBinding
{

template <typename V> constexpr bool IsCaller = std::is_base_of_v<Caller, V>;

template <typename V> struct tResultOf
{
	using tType = V;
};
template <typename V> struct tResultOf<Result<V>>
{
	using tType = V;
};
template <typename V> constexpr bool IsResult = !std::is_same_v<typename tResultOf<V>::tType, V>;

template <typename V> struct tValue<Result<V>>
{
	static constexpr uint8_t TYPE = tValue<V>::TYPE;
};

// The script argument of each parameter: callers take none.
template <typename TArguments, size_t I> constexpr int ScriptIndex()
{
	return []<size_t... J>(std::index_sequence<J...>)
	{
		return (0 + ... + int(!IsCaller<std::tuple_element_t<J, TArguments>>));
	}
	(std::make_index_sequence<I>());
}

// The argument's value as held during the call: an object argument is held as a pointer to
// the non-const class.
template <typename V> struct tHolder
{
	using tType = V;
};
template <typename V>
requires(IsObjectPointer<V>()) struct tHolder<V>
{
	using tType = std::remove_cv_t<std::remove_pointer_t<V>>*;
};
template <typename V> using tHeld = typename tHolder<V>::tType;

// 'this' on a class (the script's), the user pointer on a namespace.
template <typename C, bool bThis> C* GetObject(CNativeState* pState, void* pUser)
{
	if constexpr (bThis)
	{
		static_assert(ScriptClassName<C> != nullptr, "declare ScriptClassName for the bound class");
		CBaseObject* pObject = pState->GetThis();
		if (pObject == nullptr)
		{
			pState->Error("'this' is null");
			return nullptr;
		}
		C* pInstance = dynamic_cast<C*>(pObject);
		if (pInstance == nullptr)
			pState->Error("%s expected for 'this'", ScriptClassName<C>);
		return pInstance;
	}
	else
		return static_cast<C*>(pUser);
}

// C: the class that 'this' must be, the member's own or one derived from it. TOptional: which
// trailing arguments may be left out, and their defaults.
template <auto pfnMember, bool bThis, typename C = typename tMember<decltype(pfnMember)>::tClass,
          typename TOptional = Optional<>>
struct tNatives
{
	using tInfo = tMember<decltype(pfnMember)>;
	static_assert(std::is_base_of_v<typename tInfo::tClass, C>);
	using R = tPlain<typename tInfo::tReturn>;
	// The value a Result holds.
	using tValueType = typename tResultOf<R>::tType;
	// 'this' as scripts hold it.
	using tThis = std::conditional_t<bThis && !std::is_base_of_v<CBaseObject, C>, CObjectValue<C>, C>;
	using tArguments = typename tInfo::tArguments;
	static constexpr size_t SCRIPT_COUNT = size_t(ScriptIndex<tArguments, tInfo::ARGUMENT_COUNT>());
	static constexpr size_t REQUIRED = SCRIPT_COUNT - TOptional::COUNT;
	static_assert(TOptional::COUNT <= SCRIPT_COUNT, "more defaults than arguments");

	static C* Target(tThis* pThis)
	{
		if constexpr (std::is_same_v<tThis, C>)
			return pThis;
		else
			return &pThis->m_Value;
	}

	// A value of the value class of 'this' is made here, not by the language through the class's
	// constructor: vector maths is called often.
	template <typename V> static void ReturnValue(CNativeState* pState, tThis* pThis, const V& Value)
	{
		if constexpr (!std::is_same_v<tThis, C> && std::is_same_v<tValueType, C>)
		{
			auto* pResult = new CObjectValue<C>(pThis->GetReflectedClass(), Value);
			pState->ReturnObject(pResult);
			pResult->Release();
		}
		else
			tValue<tValueType>::Return(pState, Value);
	}

	// A failed Result fails the call with its text.
	template <typename V> static bool Return(CNativeState* pState, tThis* pThis, const V& Value)
	{
		if constexpr (IsResult<R>)
		{
			if (!Value.m_bDone)
				return pState->Error("%s", GetError());
			if constexpr (!std::is_void_v<tValueType>)
				ReturnValue(pState, pThis, Value.m_Value);
		}
		else
			ReturnValue(pState, pThis, Value);
		return true;
	}

	static bool Get(CNativeState* pState, int, void* pUser)
	{
		tThis* pObject = GetObject<tThis, bThis>(pState, pUser);
		if (pObject == nullptr)
			return false;
		// A getter may take the caller.
		if constexpr (!std::is_member_object_pointer_v<decltype(pfnMember)> && tInfo::ARGUMENT_COUNT != 0)
			return CallWith(pState, 0, pObject, std::make_index_sequence<tInfo::ARGUMENT_COUNT>());
		else
			return Return(pState, pObject, Invoke<pfnMember>(Target(pObject)));
	}

	// A property's setter: the value may be null when it is an object.
	static bool Set(CNativeState* pState, int, void* pUser)
	{
		using V = std::tuple_element_t<0, tArguments>;
		tThis* pObject = GetObject<tThis, bThis>(pState, pUser);
		tHeld<V> Value{};
		if (pObject == nullptr || !tValue<V>::Check(pState, 0, Value, IsObjectPointer<V>()))
			return false;
		if constexpr (std::is_member_object_pointer_v<decltype(pfnMember)>)
			Target(pObject)->*pfnMember = Value;
		else if constexpr (IsResult<R>)
			return Return(pState, pObject, Invoke<pfnMember>(Target(pObject), Value));
		else
			Invoke<pfnMember>(Target(pObject), Value);
		return true;
	}

	static bool Call(CNativeState* pState, int iArgumentCount, void* pUser)
	{
		tThis* pObject = GetObject<tThis, bThis>(pState, pUser);
		if (pObject == nullptr)
			return false;
		return CallWith(pState, iArgumentCount, pObject, std::make_index_sequence<tInfo::ARGUMENT_COUNT>());
	}

	// Script argument of parameter I into Value: checked when given, else its default. A caller is
	// read after every argument.
	template <size_t I, typename V> static bool Read(CNativeState* pState, int iArgumentCount, V& Value)
	{
		using A = std::tuple_element_t<I, tArguments>;
		constexpr int ARGUMENT = ScriptIndex<tArguments, I>();
		if constexpr (IsCaller<A>)
			return true;
		else if constexpr (size_t(ARGUMENT) >= REQUIRED)
		{
			const auto& Default = std::get<ARGUMENT - REQUIRED>(TOptional::DEFAULTS);
			if (ARGUMENT >= iArgumentCount || (TOptional::NULL_IS_LEFT_OUT && pState->GetArgument(ARGUMENT)->IsNull()))
			{
				Value = static_cast<V>(Default);
				return true;
			}
			return tValue<A>::Check(pState, ARGUMENT, Value, std::is_null_pointer_v<tPlain<decltype(Default)>>);
		}
		else
			return tValue<A>::Check(pState, ARGUMENT, Value, false);
	}

	template <size_t I, typename V> static bool ReadCaller(CNativeState* pState, V& Value)
	{
		using A = std::tuple_element_t<I, tArguments>;
		if constexpr (std::is_same_v<A, RunningCaller>)
		{
			if (!pState->CheckCallerRunning())
				return false;
		}
		if constexpr (IsCaller<A>)
			Value.m_pResource = pState->m_pResource;
		return true;
	}

	template <size_t... I>
	static bool CallWith(CNativeState* pState, [[maybe_unused]] int iArgumentCount, tThis* pObject,
	                     std::index_sequence<I...>)
	{
		std::tuple<tHeld<std::tuple_element_t<I, tArguments>>...> Values;
		// Checked in order: the first failure names its argument.
		if (!(Read<I>(pState, iArgumentCount, std::get<I>(Values)) && ...) ||
		    !(ReadCaller<I>(pState, std::get<I>(Values)) && ...))
			return false;
		if constexpr (std::is_void_v<R>)
		{
			Invoke<pfnMember>(Target(pObject), std::get<I>(Values)...);
			return true;
		}
		else
			return Return(pState, pObject, Invoke<pfnMember>(Target(pObject), std::get<I>(Values)...));
	}

	// The letter of each script argument, "|" before the first that may be left out; "t" first on
	// a class.
	template <typename A> static constexpr char Letter()
	{
		if constexpr (IsCaller<A>)
			return '\0';
		else
			return tValue<A>::LETTER;
	}
	template <typename> struct tSignature;
	template <typename... A> struct tSignature<std::tuple<A...>>
	{
		static constexpr auto Make()
		{
			constexpr char rgcLetters[] = {Letter<A>()..., '\0'};
			std::array<char, sizeof...(A) + 3> Text{};
			size_t iAt = 0;
			size_t iArgument = 0;
			Text[iAt++] = 't';
			for (size_t i = 0; i < sizeof...(A); i++)
			{
				if (rgcLetters[i] == '\0')
					continue;
				if (iArgument++ == REQUIRED)
					Text[iAt++] = '|';
				Text[iAt++] = rgcLetters[i];
			}
			return Text;
		}
		static constexpr auto s_Text = Make();
	};
	static const char* GetSignature()
	{
		return tSignature<tArguments>::s_Text.data() + (bThis ? 0 : 1);
	}
};

template <typename T> constexpr bool IsClass()
{
	return std::is_same_v<T, ReflectedClass>;
}

} // namespace NativeBinding

// A property over a getter and, optionally, a setter, for objects of class C; see the top of
// this file.
template <typename C, auto pfnGet, auto pfnSet = nullptr, typename TOwner>
ReflectedProperty* BindPropertyFor(TOwner* pOwner, const char* szName, void* pUser = nullptr)
{
	constexpr bool bThis = NativeBinding::IsClass<TOwner>();
	using tGetter = NativeBinding::tNatives<pfnGet, bThis, C>;
	using R = typename tGetter::R;
	ScriptHandler pfnSetter = nullptr;
	if constexpr (!std::is_same_v<decltype(pfnSet), std::nullptr_t>)
		pfnSetter = NativeBinding::tNatives<pfnSet, bThis, C>::Set;
	return pOwner->AddProperty(pUser, szName, NativeBinding::tValue<R>::TYPE, tGetter::Get, pfnSetter);
}

// A property of the getter's class; see the top of this file.
template <auto pfnGet, auto pfnSet = nullptr, typename TOwner>
ReflectedProperty* BindProperty(TOwner* pOwner, const char* szName, void* pUser = nullptr)
{
	using C = typename NativeBinding::tMember<decltype(pfnGet)>::tClass;
	return BindPropertyFor<C, pfnGet, pfnSet>(pOwner, szName, pUser);
}

// A method (on a namespace, a function) over a member function or a free function, with the
// optional trailing arguments that TOptional declares; see the top of this file.
template <auto pfnMethod, typename TOptional = Optional<>, typename TOwner>
ReflectedFunction* BindMethod(TOwner* pOwner, const char* szName, void* pUser = nullptr)
{
	using tMember = NativeBinding::tMember<decltype(pfnMethod)>;
	using tMethod =
	    NativeBinding::tNatives<pfnMethod, NativeBinding::IsClass<TOwner>(), typename tMember::tClass, TOptional>;
	return pOwner->RegisterFunction(szName, tMethod::GetSignature(), tMethod::Call, pUser);
}

} // namespace Talvex3D
