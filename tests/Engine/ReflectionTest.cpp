// The reflected API tree: namespaces, classes, functions, properties, per-binding user data,
// and the construct and to-value utilities.

#include "ArgumentTestHelpers.h"

#include <Engine/ArgumentArray.h>
#include <Engine/Error.h>
#include <Engine/NativeState.h>
#include <Engine/ObjectValue.h>
#include <Engine/Reflection.h>
#include <Engine/Scripting.h>

#include <gtest/gtest.h>

using namespace Talvex3D;

namespace
{

// A handler that does nothing and reports success.
bool Nop(CNativeState*, int, void*)
{
	return true;
}

// Error returns false, so this handler fails and leaves "failed with 7" as the error text.
bool Fail(CNativeState* pState, int, void*)
{
	return pState->Error("failed with %d", 7);
}

} // namespace

TEST(ReflectedNamespace, AddAndGetNamespaces)
{
	ReflectedNamespace Root("global");
	ReflectedNamespace* pChild = Root.AddNamespace("child");
	ASSERT_NE(pChild, nullptr);
	EXPECT_STREQ(pChild->GetName(), "child");
	EXPECT_EQ(pChild->GetSecondName(), nullptr);
	// Adding a name that already exists returns the existing namespace instead of a second one, as
	// the count of one confirms.
	EXPECT_EQ(Root.AddNamespace("child"), pChild) << "an existing namespace is returned";
	EXPECT_EQ(Root.GetNamespaces().size(), 1u);
	EXPECT_EQ(Root.GetNamespace("child"), pChild);

	// A failed lookup writes its text to the global error.
	EXPECT_EQ(Root.GetNamespace("missing"), nullptr);
	EXPECT_STREQ(g_szError, "Namespace missing not found.");
	Root.AddNamespace("fresh");
	EXPECT_STREQ(g_szError, "") << "AddNamespace takes the lookup's error back";
	EXPECT_EQ(Root.GetNamespace("Child"), nullptr) << "names are exact";
}

TEST(ReflectedNamespace, FunctionsAndPropertiesKeepRegistrationOrder)
{
	ReflectedNamespace Root("global");
	int iUser = 0;
	// The fifth argument sets m_bFlag, which is false when it is left out. The user pointer is
	// stored as given.
	ReflectedFunction* pFirst = Root.RegisterFunction("first", "sif", Nop, &iUser);
	ReflectedFunction* pSecond = Root.RegisterFunction("second", "s|i", Nop, nullptr, true);
	ASSERT_EQ(Root.GetFunctions().size(), 2u);
	EXPECT_EQ(Root.GetFunctions()[0].get(), pFirst);
	EXPECT_STREQ(pFirst->m_Function.GetName(), "first");
	EXPECT_STREQ(pFirst->m_Function.GetSignature(), "sif");
	EXPECT_EQ(pFirst->m_pUser, &iUser);
	EXPECT_FALSE(pFirst->m_bFlag);
	EXPECT_TRUE(pSecond->m_bFlag);

	std::string strName = "temporary";
	// The name is copied on registration, so changing the source string afterwards leaves it
	// intact.
	Root.RegisterFunction(strName.c_str(), "*", Nop);
	strName = "overwritten";
	EXPECT_STREQ(Root.GetFunctions()[2]->m_Function.GetName(), "temporary") << "names are copied";

	// A nullptr setter makes the property read-only.
	ReflectedProperty* pProperty = Root.AddProperty(&iUser, "version", ARGUMENT_STRING, Nop, nullptr);
	EXPECT_EQ(Root.GetProperty("version"), pProperty);
	EXPECT_TRUE(pProperty->IsReadOnly());
	EXPECT_EQ(pProperty->m_iType, ARGUMENT_STRING);
	EXPECT_STREQ(pProperty->m_Getter.GetName(), "");
	EXPECT_STREQ(pProperty->m_Getter.GetSignature(), "") << "namespace accessors have the empty signature";
	EXPECT_EQ(Root.GetProperty("missing"), nullptr);
	EXPECT_STREQ(g_szError, "Property missing not found.");
}

TEST(ReflectedNamespace, WellKnownClassesFillTheirSlots)
{
	ReflectedNamespace Root("global");
	// Classes named Stream, Matrix4x4, Vec2 and Vec3 fill matching slots of their namespace. The
	// match is exact, so "vec3" fills none but still counts among the five classes.
	ReflectedClass* pStream = Root.NewClass("Stream");
	ReflectedClass* pMatrix = Root.NewClass("Matrix4x4");
	ReflectedClass* pVec2 = Root.NewClass("Vec2");
	ReflectedClass* pVec3 = Root.NewClass("Vec3");
	Root.NewClass("vec3");
	EXPECT_EQ(Root.m_pStreamClass, pStream);
	EXPECT_EQ(Root.m_pMatrix4x4Class, pMatrix);
	EXPECT_EQ(Root.m_pVec2Class, pVec2);
	EXPECT_EQ(Root.m_pVec3Class, pVec3);
	EXPECT_EQ(Root.GetClasses().size(), 5u);

	ReflectedNamespace* pChild = Root.AddNamespace("child");
	pChild->NewClass("Stream");
	EXPECT_EQ(Root.m_pStreamClass, pStream) << "a namespace fills only its own slots";

	Root.SetSecondName("game");
	EXPECT_STREQ(Root.GetSecondName(), "game");
	// Clear drops all classes and namespaces and resets the slots to null.
	Root.Clear();
	EXPECT_TRUE(Root.GetClasses().empty());
	EXPECT_TRUE(Root.GetNamespaces().empty());
	EXPECT_EQ(Root.m_pStreamClass, nullptr);
}

TEST(ReflectedClass, MembersAndSpecialFunctions)
{
	ReflectedNamespace Root("global");
	ReflectedClass* pClass = Root.NewClass("Widget");
	// The constructor takes the class name, while toString and clone get fixed names. m_Move was
	// never registered, so it has no handler.
	pClass->RegisterConstructor("t|i", Nop);
	pClass->RegisterToString(Nop);
	pClass->RegisterClone(Nop);
	EXPECT_STREQ(pClass->m_Constructor.GetName(), "Widget");
	EXPECT_STREQ(pClass->m_Constructor.GetSignature(), "t|i");
	EXPECT_STREQ(pClass->m_ToString.GetName(), "toString");
	EXPECT_STREQ(pClass->m_ToString.GetSignature(), "t");
	EXPECT_STREQ(pClass->m_Clone.GetName(), "clone");
	EXPECT_FALSE(pClass->m_Move.HasHandler());

	ReflectedFunction* pMethod = pClass->RegisterFunction("readLine", "t", Nop, nullptr, true);
	EXPECT_EQ(pClass->GetFunctions().front().get(), pMethod);
	// A class property with a setter is writable, and its setter gets signature "t", unlike the
	// empty signature of namespace accessors.
	ReflectedProperty* pProperty = pClass->AddProperty(nullptr, "x", ARGUMENT_FLOAT, Nop, Nop);
	EXPECT_FALSE(pProperty->IsReadOnly());
	EXPECT_STREQ(pProperty->m_Setter.GetSignature(), "t");

	pClass->Clear();
	EXPECT_FALSE(pClass->m_Constructor.HasHandler());
	EXPECT_TRUE(pClass->GetFunctions().empty());
	EXPECT_TRUE(pClass->GetProperties().empty());
}

TEST(ReflectedClass, PropertiesAndInstancesFollowTheParents)
{
	ReflectedNamespace Root("global");
	ReflectedClass* pBase = Root.NewClass("Element");
	ReflectedClass* pDerived = Root.NewClass("Vehicle", pBase);
	ReflectedProperty* pProperty = pBase->AddProperty(nullptr, "dimension", ARGUMENT_INTEGER, Nop, Nop);
	// Property lookup falls back to the parent chain, so the derived class finds the base's
	// property.
	EXPECT_EQ(pDerived->GetProperty("dimension"), pProperty);
	EXPECT_EQ(pBase->GetProperty("health"), nullptr);
	EXPECT_STREQ(g_szError, "Property health not found.");

	EXPECT_TRUE(pDerived->IsA(pBase));
	EXPECT_FALSE(pBase->IsA(pDerived));
	auto* pObject = new CBaseObject();
	EXPECT_FALSE(pBase->IsInstance(pObject)) << "an object without a class is nobody's instance";
	pObject->SetReflectedClass(pDerived);
	EXPECT_TRUE(pBase->IsInstance(pObject));
	pObject->Release();
}

TEST(ReflectedUserData, SixteenEntriesEachDestroyedOnClear)
{
	static int s_iDestroyed;
	s_iDestroyed = 0;
	ReflectedUserData UserData;
	// Fills all sixteen slots. Each slot stores its own address, so the destructor can check it is
	// handed that same slot.
	for (uint32_t i = 0; i < 16; i++)
	{
		void** ppData = UserData.AddUserData(100 + i, [](void** ppData) {
			EXPECT_EQ(*ppData, ppData) << "the destructor sees its own data word";
			s_iDestroyed++;
		});
		ASSERT_NE(ppData, nullptr);
		*ppData = ppData;
	}
	{
		// A seventeenth entry trips the capacity assertion, which the capture records, and yields
		// nullptr.
		Talvex3D::Test::CAssertCapture Capture;
		EXPECT_EQ(UserData.AddUserData(999, nullptr), nullptr);
		EXPECT_EQ(Talvex3D::Test::CAssertCapture::Expressions(),
		          std::vector<std::string>{"m_UserDataCount < ARRAY_COUNT(m_rgUserData)"});
	}

	// Key 105 is the sixth entry, whose slot holds its own address.
	EXPECT_EQ(*UserData.GetUserData(105), UserData.GetUserData(105));
	EXPECT_EQ(UserData.GetUserData(999), nullptr);
	// Clear runs each entry's destructor once and forgets every key.
	UserData.Clear();
	EXPECT_EQ(s_iDestroyed, 16);
	EXPECT_EQ(UserData.GetUserData(100), nullptr);
}

TEST(ScriptFunction, CallDispatchesOrFails)
{
	static void* s_pSeenUser;
	static int s_iSeenCount;
	// The lambda captures nothing, so it converts to a plain function pointer; it reports through
	// statics for that reason.
	ScriptFunction Function("probe", "ii", [](CNativeState*, int iCount, void* pUser) {
		s_pSeenUser = pUser;
		s_iSeenCount = iCount;
		return true;
	});
	CNativeState State;
	int iUser = 0;
	EXPECT_TRUE(Function.Call(&State, 2, &iUser));
	EXPECT_EQ(s_pSeenUser, &iUser);
	EXPECT_EQ(s_iSeenCount, 2);

	// Moving leaves the source without a handler, while the target keeps the name.
	ScriptFunction Moved = std::move(Function);
	EXPECT_STREQ(Moved.GetName(), "probe");
	EXPECT_FALSE(Function.HasHandler());

	// Calling a function without a handler fails with "Cannot call " followed by its name. The
	// name is empty for a default-constructed function.
	ScriptFunction Empty("nothing", "", static_cast<ScriptHandler>(nullptr));
	EXPECT_FALSE(Empty.Call(&State, 0, nullptr));
	EXPECT_STREQ(g_szError, "Cannot call nothing");
	ScriptFunction Unnamed;
	EXPECT_FALSE(Unnamed.Call(&State, 0, nullptr));
	EXPECT_STREQ(g_szError, "Cannot call ");
}

namespace
{

// Builds a Vec3 value instance of the class passed as user data and returns it. The local
// reference is then released, so the caller of Construct ends up with the only reference.
bool ConstructPoint(CNativeState* pState, int, void* pUser)
{
	auto* pObject = new CObjectValue<CVector3D>(static_cast<ReflectedClass*>(pUser), CVector3D(1, 2, 3));
	pState->ReturnObject(pObject);
	pObject->Release();
	return true;
}

} // namespace

TEST(Reflection, ConstructRunsTheConstructor)
{
	CScripting Scripting;
	ReflectedClass* pClass = Scripting.m_Global.NewClass("Vec3");
	// No constructor is registered yet.
	EXPECT_EQ(Reflection::Construct(&Scripting, pClass), nullptr);
	EXPECT_STREQ(g_szError, "Class is not constructable");

	pClass->RegisterConstructor("t", ConstructPoint, pClass);
	CBaseObject* pObject = Reflection::Construct(&Scripting, pClass);
	ASSERT_NE(pObject, nullptr);
	EXPECT_EQ(pObject->GetRefCount(), 1) << "the caller owns the only reference";
	EXPECT_EQ(pObject->GetReflectedClass(), pClass);
	pObject->Release();

	struct tCase
	{
		ScriptHandler m_pfnHandler;
		const char* m_szError;
	};
	// Each case swaps in a constructor that goes wrong in its own way: it returns nothing, returns
	// a number, returns a null object, or raises an error whose text passes through unchanged.
	for (const tCase& c : {
	         tCase{Nop, "Constructor didn't return anything"},
	         tCase{[](CNativeState*p, int, void*) {
		               p->ReturnNumber(1);
		               return true;
	               },
	               "Constructor didn't return object"},
	         tCase{[](CNativeState*p, int, void*) {
		               p->Return(new CArgumentObject(nullptr));
		               return true;
	               },
	               "Constructor returned null"},
	         tCase{Fail, "failed with 7"},
	     })
	{
		pClass->RegisterConstructor("t", c.m_pfnHandler);
		EXPECT_EQ(Reflection::Construct(&Scripting, pClass), nullptr);
		EXPECT_STREQ(g_szError, c.m_szError);
	}
}

TEST(Reflection, ToArgumentTurnsValueInstancesIntoValues)
{
	CScripting Scripting;
	ReflectedClass* pMatrixClass = Scripting.m_Global.NewClass("Matrix4x4");
	ReflectedClass* pVec3Class = Scripting.m_Global.NewClass("Vec3");
	ReflectedClass* pVec2Class = Scripting.m_Global.NewClass("Vec2");
	ReflectedClass* pMyVec3Class = Scripting.m_Global.NewClass("MyVec3", pVec3Class);

	CMatrix4x4 mat;
	// Setting one element makes the comparison below check the copied contents.
	mat.m[5] = 5.0f;
	auto* pMatrix = new CObjectValue<CMatrix4x4>(pMatrixClass, mat);
	auto* pVec3 = new CObjectValue<CVector3D>(pMyVec3Class, CVector3D(1, 2, 3));
	auto* pVec2 = new CObjectValue<CVector2D>(pVec2Class, CVector2D(4, 5));
	auto* pPlain = new CBaseObject();

	// Instances of the Matrix4x4, Vec3 and Vec2 classes, or of subclasses such as MyVec3, come
	// back as value arguments. Other objects come back as object arguments, and nullptr comes back
	// as NIL. Each result is released after it is checked.
	CArgument* pValue = Reflection::ToArgument(pMatrix, &Scripting);
	ASSERT_EQ(pValue->GetType(), ARGUMENT_MATRIX4X4);
	EXPECT_EQ(static_cast<CArgumentMatrix4x4*>(pValue)->m_Value, mat);
	pValue->Release();
	pValue = Reflection::ToArgument(pVec3, &Scripting);
	ASSERT_EQ(pValue->GetType(), ARGUMENT_VECTOR3D) << "subclasses count";
	EXPECT_EQ(static_cast<CArgumentVector3D*>(pValue)->m_Value, CVector3D(1, 2, 3));
	pValue->Release();
	pValue = Reflection::ToArgument(pVec2, &Scripting);
	ASSERT_EQ(pValue->GetType(), ARGUMENT_VECTOR2D);
	EXPECT_EQ(static_cast<CArgumentVector2D*>(pValue)->m_Value, CVector2D(4, 5));
	pValue->Release();
	pValue = Reflection::ToArgument(pPlain, &Scripting);
	EXPECT_EQ(pValue->GetType(), ARGUMENT_OBJECT);
	EXPECT_EQ(pValue->ToObject(), pPlain);
	pValue->Release();
	pValue = Reflection::ToArgument(nullptr, &Scripting);
	EXPECT_EQ(pValue->GetType(), ARGUMENT_NIL);
	pValue->Release();

	pMatrix->Release();
	pVec3->Release();
	pVec2->Release();
	pPlain->Release();
}
