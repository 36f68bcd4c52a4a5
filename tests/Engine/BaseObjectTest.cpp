/*
 * Tests reference counting and teardown of CBaseObject-derived objects, the Weak and Strong
 * handles, the slot-based Array, Resource's hardware object, and a count shared across threads.
 * CTracked and CUserData append to g_Events from their destructors and from Destruct, so each test
 * can compare the exact order in which objects and their attached data go away. The ObjectTest
 * fixture clears both logs before each test and routes assertion reports to RecordAssert. TearDown
 * restores the previous reporter afterwards, so refused operations show up as recorded expression
 * texts instead of reaching the normal reporter.
 */
#include <Engine/Assert.h>
#include <Engine/BaseObject.h>
#include <Engine/Resource.h>
#include <Engine/TalvexArray.h>
#include <Engine/TalvexReference.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Talvex3D;

namespace
{

// Records what happens to objects so the tests can see order and count.
std::vector<std::string> g_Events;

// Logs "destroyed <name>" when deleted. The stored pointer is not copied, so each test passes a
// string literal that outlives the object.
class CTracked : public CBaseObject
{
  public:
	explicit CTracked(const char* szName) : m_szName(szName)
	{
	}
	~CTracked() override
	{
		g_Events.push_back(std::string("destroyed ") + m_szName);
	}

	const char* m_szName;
};

// Logs "destruct <name>" when Destruct is called and "data <name>" when deleted, so a test can
// tell being asked to finish apart from being freed.
class CUserData : public IUserData
{
  public:
	CUserData(const char* szName, bool bVeto = false) : m_szName(szName), m_bVeto(bVeto)
	{
	}
	~CUserData() override
	{
		g_Events.push_back(std::string("data ") + m_szName);
	}
	bool Destruct() override
	{
		g_Events.push_back(std::string("destruct ") + m_szName);
		// In the JavaScript tests, true keeps the owning object alive when its count reaches zero,
		// and false lets it be destroyed.
		return m_bVeto;
	}

	const char* m_szName;
	bool m_bVeto;
};

std::vector<std::string> g_Asserts;

// Only the expression text is kept; file, function and line are ignored because the tests compare
// expressions alone.
void RecordAssert(const char* szExpression, const char*, const char*, int)
{
	g_Asserts.push_back(szExpression);
}

class ObjectTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		g_Events.clear();
		g_Asserts.clear();
		// The reporter returned here is kept so TearDown can put it back, and assertions outside
		// this fixture reach it again.
		m_pfnPrevious = SetAssertReporter(RecordAssert);
	}
	void TearDown() override
	{
		SetAssertReporter(m_pfnPrevious);
	}

	AssertReporter m_pfnPrevious = nullptr;
};

} // namespace

// A new object starts at 1, and AddRef and Release return the new count. The destructor runs only
// when Release reaches 0.
TEST_F(ObjectTest, CountsAndDestroysAtZero)
{
	CTracked* pObject = new CTracked("a");
	EXPECT_EQ(pObject->GetRefCount(), 1);
	EXPECT_EQ(pObject->AddRef(), 2);
	EXPECT_EQ(pObject->Release(), 1);
	EXPECT_TRUE(g_Events.empty());
	EXPECT_EQ(pObject->Release(), 0);
	EXPECT_EQ(g_Events, std::vector<std::string>{"destroyed a"});
}

// A vetoing Destruct leaves the object alive at count 0 and not marked as destroying. A later
// Release with the slot emptied then destroys it, and no second "destruct js" is logged.
TEST_F(ObjectTest, JavaScriptVetoKeepsObjectAliveAtZero)
{
	CTracked* pObject = new CTracked("a");
	pObject->AddJSScriptReference(new CUserData("js", true));
	EXPECT_EQ(pObject->Release(), 0);
	EXPECT_EQ(g_Events, std::vector<std::string>{"destruct js"});
	EXPECT_EQ(pObject->GetRefCount(), 0);
	EXPECT_FALSE(pObject->IsDestroying());

	// The finaliser lets go of its data and ends the object.
	IUserData* pData = pObject->GetJSScriptReference();
	// The slot is emptied before the data is deleted, so the later teardown never touches it. This
	// is why "data js" comes before "destroyed a".
	pObject->ClearJSScriptReference();
	delete pData;
	pObject->Release();
	EXPECT_EQ(g_Events, (std::vector<std::string>{"destruct js", "data js", "destroyed a"}));
}

// Without a veto, Destruct runs first, then the object's own destructor, and the JavaScript data
// is deleted only after that.
TEST_F(ObjectTest, JavaScriptWithoutVetoDestroys)
{
	CTracked* pObject = new CTracked("a");
	pObject->AddJSScriptReference(new CUserData("js", false));
	pObject->Release();
	EXPECT_EQ(g_Events, (std::vector<std::string>{"destruct js", "destroyed a", "data js"}));
}

// Of the four slots, only the JavaScript one has Destruct called. All four are deleted after the
// object's destructor, in the order module, Lua, JavaScript, Squirrel, and the weak pointer is
// already null by then.
TEST_F(ObjectTest, UserDataDeletedInSlotOrderAfterWeakSlotsCleared)
{
	CTracked* pObject = new CTracked("a");
	Weak<CTracked> pWeak(pObject);
	pObject->AddSqScriptReference(new CUserData("sq"));
	pObject->AddJSScriptReference(new CUserData("js"));
	pObject->AddScriptReference(new CUserData("lua"));
	pObject->AddUserData(new CUserData("module"));
	pObject->Release();
	EXPECT_EQ(pWeak.Get(), nullptr);
	EXPECT_EQ(g_Events, (std::vector<std::string>{"destruct js", "destroyed a", "data module", "data lua", "data js",
	                                              "data sq"}));
}

// Each refused second add leaves the first pointer in place and reports the slot's expression.
// Second lives on the stack, so only the heap-allocated first entries are left in the slots when
// Release tears the object down.
TEST_F(ObjectTest, FilledUserDataSlotKeepsFirstAndAsserts)
{
	CTracked* pObject = new CTracked("a");
	CUserData* pFirst = new CUserData("first");
	CUserData Second("second");
	pObject->AddSqScriptReference(pFirst);
	pObject->AddSqScriptReference(&Second);
	pObject->AddUserData(new CUserData("module"));
	pObject->AddUserData(&Second);
	pObject->AddScriptReference(new CUserData("lua"));
	pObject->AddScriptReference(&Second);
	EXPECT_EQ(pObject->GetSqScriptReference(), pFirst);
	EXPECT_EQ(g_Asserts, (std::vector<std::string>{"!m_pSqScriptReference", "!m_pUser", "!m_pScriptReference"}));
	pObject->Release();
}

// Passing means the nested Release inside the destructor did not start a second destruction;
// SUCCEED only marks that the end was reached.
TEST_F(ObjectTest, DestructorReleasingItselfAgainDoesNotRestart)
{
	// An object whose destructor drops a reference that leads back to it.
	struct CSelfHolder : public CBaseObject
	{
		~CSelfHolder() override
		{
			Release();
		}
	};
	CSelfHolder* pObject = new CSelfHolder;
	pObject->Release();
	SUCCEED();
}

// Weak handles do not raise the count, which stays 1. Each live copy is registered, so both read
// null after destruction.
TEST_F(ObjectTest, WeakPointersClearedAtDestruction)
{
	CTracked* pObject = new CTracked("a");
	Weak<CTracked> pFirst(pObject);
	Weak<CTracked> pSecond = pFirst;
	{
		// A holder that dies first removes its slot, so the object never writes through it.
		Weak<CTracked> pShortLived(pObject);
	}
	EXPECT_EQ(pFirst.Get(), pObject);
	EXPECT_EQ(pSecond.Get(), pObject);
	EXPECT_EQ(pObject->GetRefCount(), 1);
	pObject->Release();
	EXPECT_EQ(pFirst.Get(), nullptr);
	EXPECT_EQ(pSecond.Get(), nullptr);
}

// Assigning a new target moves the registration, so destroying the old target leaves the handle
// pointing at the new one.
TEST_F(ObjectTest, WeakReassignmentMovesItsSlot)
{
	CTracked* pA = new CTracked("a");
	CTracked* pB = new CTracked("b");
	Weak<CTracked> pWeak(pA);
	pWeak = pB;
	pA->Release();
	EXPECT_EQ(pWeak.Get(), pB);
	pB->Release();
	EXPECT_EQ(pWeak.Get(), nullptr);
}

// Adopt takes over the creation reference without AddRef. A copy adds 1, and assigning a raw
// pointer adds 1 to it (b goes 2 then 1 after the manual Release). A move leaves the source null
// without changing counts. Locals die in reverse order, so pMoved frees b before pFirst frees a.
TEST_F(ObjectTest, StrongCountsReferences)
{
	CTracked* pObject = new CTracked("a");
	{
		Strong<CTracked> pFirst = Strong<CTracked>::Adopt(pObject);
		EXPECT_EQ(pObject->GetRefCount(), 1);
		Strong<CTracked> pSecond(pFirst);
		EXPECT_EQ(pObject->GetRefCount(), 2);
		pSecond = pFirst; // the same object: nothing changes
		EXPECT_EQ(pObject->GetRefCount(), 2);
		CTracked* pOther = new CTracked("b");
		pSecond = pOther;
		pOther->Release();
		EXPECT_EQ(pObject->GetRefCount(), 1);
		EXPECT_EQ(pOther->GetRefCount(), 1);
		Strong<CTracked> pMoved(std::move(pSecond));
		EXPECT_EQ(pSecond.Get(), nullptr);
		EXPECT_EQ(pOther->GetRefCount(), 1);
	}
	EXPECT_EQ(g_Events, (std::vector<std::string>{"destroyed b", "destroyed a"}));
}

// Five fixed slots. Add takes the lowest free index, Set refuses a taken or out-of-range index,
// and Remove refuses an empty slot. Trace: 10 goes to 0, 30 is set at 3, 11 goes to 1, then 0 is
// removed. Iteration then yields only the filled slots 1 and 3, and refills go to 0, 2 and 4 until
// Add returns InvalidIndex.
TEST(ObjectArray, SlotsAndIteration)
{
	Array<int> Table(5);
	EXPECT_EQ(Table.Add(10), 0u);
	EXPECT_TRUE(Table.Set(3, 30));
	EXPECT_FALSE(Table.Set(3, 31));
	EXPECT_FALSE(Table.Set(5, 50));
	EXPECT_EQ(Table.Add(11), 1u);
	EXPECT_TRUE(Table.Remove(0));
	EXPECT_FALSE(Table.Remove(0));
	EXPECT_EQ(Table.GetCount(), 2u);

	std::vector<std::pair<size_t, int>> Seen;
	for (auto it = Table.begin(); it != Table.end(); ++it)
		Seen.emplace_back(it.GetIndex(), *it);
	EXPECT_EQ(Seen, (std::vector<std::pair<size_t, int>>{{1, 11}, {3, 30}}));

	EXPECT_EQ(Table.Add(1), 0u);
	EXPECT_EQ(Table.Add(2), 2u);
	EXPECT_EQ(Table.Add(4), 4u);
	EXPECT_EQ(Table.Add(5), Array<int>::InvalidIndex);
}

// DeleteHWResource deletes the held object and nulls the pointer. When the held object is the
// Resource itself, only the pointer is cleared and the Resource stays usable. Releasing the
// Resource also deletes a held hardware object.
TEST(ObjectResource, DeletesHardwareObjectButNotItself)
{
	struct CHardware : public CRefCounted
	{
		explicit CHardware(bool* pDeleted) : m_pDeleted(pDeleted)
		{
		}
		~CHardware() override
		{
			*m_pDeleted = true;
		}
		bool* m_pDeleted;
	};
	bool bDeleted = false;
	Resource* pResource = new Resource;
	pResource->SetName("texture");
	EXPECT_STREQ(pResource->GetName(), "texture");
	pResource->SetHWResource(new CHardware(&bDeleted));
	pResource->DeleteHWResource();
	EXPECT_TRUE(bDeleted);
	EXPECT_EQ(pResource->GetHWResource(), nullptr);

	pResource->SetHWResource(pResource);
	pResource->DeleteHWResource();
	EXPECT_EQ(pResource->GetHWResource(), nullptr);

	bDeleted = false;
	pResource->SetHWResource(new CHardware(&bDeleted));
	pResource->Release();
	EXPECT_TRUE(bDeleted);
}

// Four threads each do 100000 AddRef and Release pairs; any lost update would leave the count away
// from 1 or free the object early.
TEST(ObjectCount, AtomicAcrossThreads)
{
	CBaseObject* pObject = new CBaseObject;
	std::vector<std::thread> Threads;
	for (int i = 0; i < 4; i++)
		Threads.emplace_back([pObject] {
			for (int j = 0; j < 100000; j++)
			{
				pObject->AddRef();
				pObject->Release();
			}
		});
	for (auto& thread : Threads)
		thread.join();
	EXPECT_EQ(pObject->GetRefCount(), 1);
	pObject->Release();
}
