// The list that handlers may change while it is walked: what a walk sees and when the removed
// items are deleted.

#include <Engine/RemovalList.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Talvex3D;

namespace
{

struct tItem
{
	tItem(std::string strName, std::vector<std::string>& Deleted) : m_strName(std::move(strName)), m_Deleted(Deleted)
	{
	}
	~tItem()
	{
		m_Deleted.push_back(m_strName);
	}

	std::string m_strName;
	std::vector<std::string>& m_Deleted;
	bool m_bRemoved = false;
};

} // namespace

TEST(RemovalList, RemovalsDuringAWalkWaitForTheOutermostWalkToEnd)
{
	std::vector<std::string> Deleted;
	std::vector<std::string> Visited;
	CRemovalList<tItem> List;
	for (const char* szName : {"a", "b", "c"})
		List.Add(new tItem(szName, Deleted));

	List.Walk([&](tItem* pItem) {
		Visited.push_back(pItem->m_strName);
		if (pItem->m_strName != "a")
			return;
		// "a" removes itself and "c", adds "d", and walks the list again inside this walk.
		EXPECT_EQ(List.Remove([](tItem* p) { return p->m_strName == "a" || p->m_strName == "c"; }), 2u);
		List.Add(new tItem("d", Deleted));
		List.Walk([&](tItem* pInner) { Visited.push_back("inner " + pInner->m_strName); });
		EXPECT_TRUE(Deleted.empty());
	});
	// The inner walk sees "b" and the new "d"; the outer one skips "c" and never reaches "d".
	EXPECT_EQ(Visited, (std::vector<std::string>{"a", "inner b", "inner d", "b"}));
	EXPECT_EQ(Deleted, (std::vector<std::string>{"a", "c"}));
	EXPECT_EQ(List.GetCount(), 2u);
	EXPECT_FALSE(List.IsWalking());

	// Outside a walk a removal deletes at once; a second removal of the same item counts nothing.
	EXPECT_EQ(List.Remove([](tItem* p) { return p->m_strName == "b"; }), 1u);
	EXPECT_EQ(Deleted.back(), "b");
	EXPECT_EQ(List.Remove([](tItem* p) { return p->m_strName == "b"; }), 0u);
	ASSERT_EQ(List.GetItems().size(), 1u);
	EXPECT_EQ(List.GetItems()[0]->m_strName, "d");
}
