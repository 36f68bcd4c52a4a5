#pragma once

// The binary interface between the server and native modules. A module is a shared object that
// is compiled against this header alone: it never sees an engine class, only the abstract
// interfaces below, whose virtual operations are called in the declared order through their
// vtables (the Itanium C++ ABI of the server's platform, GCC or Clang on Linux x86-64).
//
// Entry points a module exports with C linkage (all looked up by dlsym):
//
//   extern "C" const char* MODULE_NAME;   // optional: a variable pointing at the module's name;
//                                          // the server makes a script namespace of that name
//                                          // under the global namespace
//   extern "C" void* RegisterModule(Talvex3D::Interfaces::IReflectedNamespace* pNamespace,
//                                   Talvex3D::Interfaces::IModuleInterface* pInterface);
//                                          // required; pNamespace is the namespace made from
//                                          // MODULE_NAME (null without one). The module takes
//                                          // references of its own for what it keeps. A call of
//                                          // pInterface->SetError fails the load. The result is
//                                          // kept and handed back to UnregisterModule.
//   extern "C" void UnregisterModule(void* pRegistered);
//                                          // optional; called at shutdown, modules in load order
//
// The namespace and the interface given to RegisterModule are only lent for the call.
//
// Conventions of every interface:
// - GetInterface, AddRef and Release come first. AddRef and Release return the new count.
//   Every pointer received through an out-parameter carries a reference that its receiver
//   releases.
// - Operations that can fail return a Result: 0 success, or one of the negative codes below.
//   Queries return plain values (counts, names, flags, type tags, private pointers); the one
//   check that returns a plain value is INativeState::CheckString (the text, or null on failure).
// - Out-parameters are pointers; a null one gives RESULT_NULL_POINTER before anything else.
// - Texts are UTF-8 and NUL-terminated unless a length is passed with them.
// - Everything runs on the server's main thread.

#include <cstddef>
#include <cstdint>

namespace Talvex3D::Interfaces
{

// A 128-bit interface id: two 64-bit words, first word first.
struct tUUID
{
	uint64_t m_uiFirst;
	uint64_t m_uiSecond;

	bool operator==(const tUUID& other) const
	{
		return m_uiFirst == other.m_uiFirst && m_uiSecond == other.m_uiSecond;
	}
};

using Result = int32_t;
constexpr Result RESULT_OK = 0;
constexpr Result RESULT_FAILED = -1;        // the error text is set
constexpr Result RESULT_NOT_SUPPORTED = -2; // or already present
constexpr Result RESULT_CANNOT_CREATE = -3;
constexpr Result RESULT_BAD_VALUE = -4;     // or index out of range
constexpr Result RESULT_UNKNOWN = -5;       // unknown interface id, or missing object
constexpr Result RESULT_NULL_POINTER = -6;  // a required pointer argument is null
constexpr Result RESULT_ALREADY_GIVEN = -7; // the result was already given, or out of memory

inline constexpr tUUID ID_ModuleInterface = {0x4638fd5af854dda8ull, 0x578de558fd7191b3ull};
inline constexpr tUUID ID_ArgumentFactory = {0x4dfd6d9f4ac30720ull, 0xd1d03d026a6d80bcull};
inline constexpr tUUID ID_BaseObject = {0x4373e58f8d078537ull, 0x1574e6092d5d8784ull};
inline constexpr tUUID ID_Stream = {0x42513e2136d26f66ull, 0xae9ccb1dd0918b85ull};
inline constexpr tUUID ID_Function = {0x4d411f064bcab029ull, 0x01b55077d2212596ull};
inline constexpr tUUID ID_Scripting = {0x41a95c90c12d55c6ull, 0xa5405c71e25e43aaull};
inline constexpr tUUID ID_ReflectedClass = {0x40ff98860ba8f85dull, 0x8a6d9a1fcb90f08cull};
inline constexpr tUUID ID_ReflectedNamespace = {0x46076fe27236c5a7ull, 0xaf241140bf9d07b7ull};
inline constexpr tUUID ID_NativeState = {0x4a8c898571b5c863ull, 0xf978ee4a26f568bcull};
inline constexpr tUUID ID_Argument = {0x4b9d425ef3903bdbull, 0x63bf02c5106b1bacull};
inline constexpr tUUID ID_Dictionary = {0x46d5376ad2218297ull, 0x34663bbf43fc8493ull};
inline constexpr tUUID ID_Array = {0x401e9b8ab82bef65ull, 0x8a5ea65df0aedf93ull};
inline constexpr tUUID ID_DefineHandlers = {0x448973920562748aull, 0xc8a27f326010f5b2ull};

class INativeState;
class IArgument;
class IArray;
class IBaseObject;
class IFunction;
class IReflectedClass;
class IReflectedNamespace;
class IScripting;
class IStream;
class IDefineHandlers;

// A native of a module: the call frame, the argument count and the user pointer given at its
// registration. False fails the call; its error text comes from INativeState::SetError.
using NativeCallback = bool (*)(INativeState* pState, int iArgumentCount, void* pUser);
// Told when an engine object that a module attached a destructor to is destroyed.
using DestructorCallback = void (*)(IBaseObject* pObject, void* pUser);

class IUnknown
{
  public:
	virtual Result GetInterface(const tUUID& id, void** ppOut) = 0;
	virtual unsigned AddRef() = 0;
	virtual unsigned Release() = 0;

  protected:
	~IUnknown() = default;
};

class IModuleInterface : public IUnknown
{
  public:
	// 1.1.
	virtual Result GetAPIVersion(unsigned& uiMajor, unsigned& uiMinor) = 0;
	// ID_ArgumentFactory: a new factory; ID_BaseObject: a new plain engine object.
	virtual Result CreateInstance(const tUUID& id, void** ppOut) = 0;
	virtual Result GetScripting(IScripting** ppOut) = 0;
	// The namespace made by SetInternalName ("Module not registered" before).
	virtual Result GetNamespace(IReflectedNamespace** ppOut) = 0;
	// Makes the module's namespace under the global namespace "module"; once only.
	virtual Result SetInternalName(const char* szName) = 0;
	// Log types 0 (none) to 6 (critical); the text is logged as it is.
	virtual Result Log(unsigned uiType, const char* szText) = 0;
	// Sets the last-error text; within RegisterModule it also fails the load.
	virtual Result SetError(const char* szText) = 0;
	// The last-error text (at most 1,023 characters), valid until the next call.
	virtual const char* GetError() = 0;

  protected:
	~IModuleInterface() = default;
};

class IScripting : public IUnknown
{
  public:
	virtual Result GetGlobal(IReflectedNamespace** ppOut) = 0;
	// Runs the collector of every script machine.
	virtual Result CollectGarbage() = 0;
	virtual Result GetDefineHandlers(IDefineHandlers** ppOut) = 0;

  protected:
	~IScripting() = default;
};

// The integer constants that every script language sees.
class IDefineHandlers : public IUnknown
{
  public:
	virtual Result DefineSigned(const char* szName, int iValue) = 0;
	virtual Result DefineUnsigned(const char* szName, unsigned uiValue) = 0;

  protected:
	~IDefineHandlers() = default;
};

// Makes values. Unsigned 32-bit values become integers, unsigned 64-bit ones long integers.
// Four-component vectors do not exist: CreateVector4D gives RESULT_NOT_SUPPORTED.
class IArgumentFactory : public IUnknown
{
  public:
	virtual Result CreateNull(IArgument** ppOut) = 0;
	virtual Result CreateBoolean(IArgument** ppOut, bool bValue) = 0;
	virtual Result CreateString(IArgument** ppOut, const char* pText, size_t iLength) = 0;
	virtual Result CreateStringZ(IArgument** ppOut, const char* szText) = 0;
	virtual Result CreateObject(IArgument** ppOut, IBaseObject* pObject) = 0;
	virtual Result CreateVector2D(IArgument** ppOut, float fX, float fY) = 0;
	virtual Result CreateVector3D(IArgument** ppOut, float fX, float fY, float fZ) = 0;
	virtual Result CreateVector4D(IArgument** ppOut, float fX, float fY, float fZ, float fW) = 0;
	virtual Result CreateMatrix4x4(IArgument** ppOut, const float* pElements) = 0;
	virtual Result CreateInt32(IArgument** ppOut, int32_t iValue) = 0;
	virtual Result CreateUInt32(IArgument** ppOut, uint32_t uiValue) = 0;
	virtual Result CreateInt64(IArgument** ppOut, int64_t iValue) = 0;
	virtual Result CreateUInt64(IArgument** ppOut, uint64_t uiValue) = 0;
	virtual Result CreateSingle(IArgument** ppOut, float fValue) = 0;
	virtual Result CreateDouble(IArgument** ppOut, double dValue) = 0;
	virtual Result CreateArray(IArgument** ppOut) = 0;
	virtual Result CreateDictionary(IArgument** ppOut) = 0;
	virtual Result CreateUndefined(IArgument** ppOut) = 0;
	// A function value that calls the callback.
	virtual Result CreateFunction(IArgument** ppOut, IScripting* pScripting, NativeCallback pfnCallback,
	                              void* pUser) = 0;

  protected:
	~IArgumentFactory() = default;
};

// A value. Its type tag is one of the engine's value tags (0 null ... 21 bytes).
class IArgument : public IUnknown
{
  public:
	virtual Result Clone(IArgument** ppOut) = 0;
	virtual unsigned GetType() = 0;
	virtual const char* GetTypeName() = 0;
	virtual bool IsNull() = 0;
	virtual bool IsBoolean() = 0;
	virtual bool IsString() = 0;
	virtual bool IsObject() = 0;
	virtual bool IsVector2D() = 0;
	virtual bool IsVector3D() = 0;
	virtual bool IsVector4D() = 0;
	virtual bool IsMatrix4x4() = 0;
	virtual bool IsNumber() = 0;
	virtual bool IsArray() = 0;
	virtual bool IsDictionary() = 0;
	virtual bool IsFunction() = 0;
	virtual bool ToBoolean() = 0;
	// The text stays valid while the value lives.
	virtual Result ToString(const char** ppText, size_t* pLength) = 0;
	// With a class, only an instance of it (RESULT_BAD_VALUE otherwise).
	virtual Result ToObject(IBaseObject** ppOut, IReflectedClass* pClass) = 0;
	// Components into pOut[0..].
	virtual Result ToVector2D(float* pOut) = 0;
	virtual Result ToVector3D(float* pOut) = 0;
	virtual Result ToVector4D(float* pOut) = 0;
	virtual Result ToMatrix4x4(float* pOut) = 0;
	virtual Result ToInt32(int32_t* pOut) = 0;
	virtual Result ToUInt32(uint32_t* pOut) = 0;
	virtual Result ToInt64(int64_t* pOut) = 0;
	virtual Result ToUInt64(uint64_t* pOut) = 0;
	virtual Result ToSingle(float* pOut) = 0;
	virtual Result ToDouble(double* pOut) = 0;
	virtual Result ToFunction(IFunction** ppOut) = 0;
	virtual Result ToStream(IStream** ppOut) = 0;

  protected:
	~IArgument() = default;
};

class IArray : public IUnknown
{
  public:
	virtual size_t GetCount() = 0;
	virtual Result GetAt(size_t iIndex, IArgument** ppOut) = 0;
	virtual Result Clear() = 0;
	virtual Result Resize(size_t iCount) = 0;
	// Appends a copy.
	virtual Result Insert(IArgument* pValue) = 0;
	// Moves every element to the target, whose own elements go.
	virtual Result Move(IArray* pTarget) = 0;

  protected:
	~IArray() = default;
};

class IDictionary : public IUnknown
{
  public:
	virtual Result Clear() = 0;
	virtual Result Resize(size_t iCount) = 0;
	virtual Result Remove(const char* szKey) = 0;
	virtual Result Get(const char* szKey, IArgument** ppOut) = 0;
	// The dictionary takes its own reference.
	virtual Result Set(const char* szKey, IArgument* pValue) = 0;

  protected:
	~IDictionary() = default;
};

// The call frame of a native, valid only during the call. The checks fail with the frame's
// own messages ("Expected %s for argument %d"); a native then returns false. Each Return
// operation gives the one result of the call (RESULT_ALREADY_GIVEN for a second).
class INativeState : public IUnknown
{
  public:
	virtual Result SetError(const char* szFormat, ...) = 0;
	virtual Result GetArgument(int iIndex, IArgument** ppOut) = 0;
	virtual Result CheckBoolean(int iIndex, bool* pOut) = 0;
	virtual Result CheckInt32(int iIndex, int32_t* pOut) = 0;
	virtual Result CheckUInt32(int iIndex, uint32_t* pOut) = 0;
	virtual Result CheckInt64(int iIndex, int64_t* pOut) = 0;
	virtual Result CheckUInt64(int iIndex, uint64_t* pOut) = 0;
	virtual Result CheckSingle(int iIndex, float* pOut) = 0;
	virtual Result CheckDouble(int iIndex, double* pOut) = 0;
	// The text (valid during the call) and its length, or null.
	virtual const char* CheckString(int iIndex, size_t* pLength) = 0;
	virtual Result CheckVector2D(int iIndex, float* pOut) = 0;
	virtual Result CheckVector3D(int iIndex, float* pOut) = 0;
	// Four-component vectors do not exist: always RESULT_NOT_SUPPORTED, with an error.
	virtual Result CheckVector4D(int iIndex, float* pOut) = 0;
	virtual Result CheckMatrix4x4(int iIndex, float* pOut) = 0;
	virtual Result CheckClass(IReflectedClass* pClass, int iIndex, bool bAllowNull, IBaseObject** ppOut) = 0;
	virtual Result CheckObject(int iIndex, IBaseObject** ppOut) = 0;
	virtual Result CheckFunction(int iIndex, IFunction** ppOut) = 0;
	virtual Result CheckStream(int iIndex, IStream** ppOut) = 0;
	virtual Result CheckThis(IBaseObject** ppOut, IReflectedClass* pClass) = 0;
	virtual Result GetThis(IBaseObject** ppOut, IReflectedClass* pClass) = 0;
	virtual Result Return(IArgument* pValue) = 0;
	virtual Result ReturnNull() = 0;
	virtual Result ReturnUndefined() = 0;
	virtual Result ReturnBoolean(bool bValue) = 0;
	virtual Result ReturnString(const char* pText, size_t iLength) = 0;
	virtual Result ReturnStringZ(const char* szText) = 0;
	virtual Result ReturnInt32(int32_t iValue) = 0;
	virtual Result ReturnUInt32(uint32_t uiValue) = 0;
	virtual Result ReturnInt64(int64_t iValue) = 0;
	virtual Result ReturnUInt64(uint64_t uiValue) = 0;
	virtual Result ReturnSingle(float fValue) = 0;
	virtual Result ReturnDouble(double dValue) = 0;
	virtual Result ReturnVector2D(float fX, float fY) = 0;
	virtual Result ReturnVector3D(float fX, float fY, float fZ) = 0;
	virtual Result ReturnVector4D(float fX, float fY, float fZ, float fW) = 0;
	virtual Result ReturnMatrix4x4(const float* pElements) = 0;
	virtual Result ReturnObject(IBaseObject* pObject) = 0;
	virtual Result ReturnStream(IStream* pStream) = 0;

  protected:
	~INativeState() = default;
};

// Type tags of AddProperty are the engine's value tags (2 string, 4 integer ...).
class IReflectedNamespace : public IUnknown
{
  public:
	virtual Result Clear() = 0;
	virtual Result GetNamespace(const char* szName, IReflectedNamespace** ppOut) = 0;
	virtual Result AddNamespace(const char* szName, IReflectedNamespace** ppOut) = 0;
	virtual Result RegisterFunction(const char* szName, const char* szSignature, NativeCallback pfnCallback,
	                                void* pUser) = 0;
	virtual Result AddProperty(void* pUser, const char* szName, unsigned uiType, NativeCallback pfnGetter,
	                           NativeCallback pfnSetter) = 0;
	virtual Result NewClass(IReflectedClass** ppOut, const char* szName, IReflectedClass* pParent) = 0;
	virtual const char* GetName() = 0;

  protected:
	~IReflectedNamespace() = default;
};

class IReflectedClass : public IUnknown
{
  public:
	virtual const char* GetName() = 0;
	virtual Result Clear() = 0;
	virtual bool IsA(IReflectedClass* pClass) = 0;
	virtual Result RegisterConstructor(const char* szSignature, NativeCallback pfnCallback, void* pUser) = 0;
	virtual Result RegisterClone(NativeCallback pfnCallback, void* pUser) = 0;
	virtual Result RegisterMove(NativeCallback pfnCallback, void* pUser) = 0;
	virtual Result RegisterToString(NativeCallback pfnCallback, void* pUser) = 0;
	virtual Result RegisterFunction(const char* szName, const char* szSignature, NativeCallback pfnCallback,
	                                void* pUser) = 0;
	virtual Result AddProperty(void* pUser, const char* szName, unsigned uiType, NativeCallback pfnGetter,
	                           NativeCallback pfnSetter) = 0;

  protected:
	~IReflectedClass() = default;
};

class IBaseObject : public IUnknown
{
  public:
	virtual Result SetPrivate(void* pPrivate) = 0;
	virtual void* GetPrivate() = 0;
	virtual bool IsA(IReflectedClass* pClass) = 0;
	// One destructor per object (RESULT_NOT_SUPPORTED when one is attached).
	virtual Result AddDestructor(DestructorCallback pfnCallback, void* pUser) = 0;
	virtual Result AssignClass(IReflectedClass* pClass) = 0;
	virtual Result GetReflectedClass(IReflectedClass** ppOut) = 0;

  protected:
	~IBaseObject() = default;
};

// An engine stream, to be handed back to the server (ReturnStream).
class IStream : public IUnknown
{
  protected:
	~IStream() = default;
};

class IFunction : public IUnknown
{
  public:
	// Calls with the arguments (none when null); the results are moved into pResults when given.
	virtual Result Call(IArray* pArguments, IArray* pResults) = 0;

  protected:
	~IFunction() = default;
};

} // namespace Talvex3D::Interfaces
