// Loads arbitrary bytes as an XML document; whatever loads and can be written as XML must load
// again, into the same tree when its texts are clean UTF-8. Inputs that look like HBF are left to
// the HbfRead target.
#include <Engine/ArgumentMap.h>
#include <Engine/Assert.h>
#include <Engine/ElementChunk.h>
#include <Engine/MemoryStream.h>
#include <Engine/UnlimitedStream.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Talvex3D;

static void Check(bool bCondition)
{
	if (!bCondition)
		std::abort();
}

static CElementChunk* Load(const void* pData, size_t iSize)
{
	std::vector<uint8_t> Copy(static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + iSize);
	CMemoryStream* pStream = new CMemoryStream(Copy.data(), Copy.size(), true, false);
	CElementChunk* pRoot = CElementChunk::Load(pStream);
	pStream->Release();
	return pRoot;
}

// The text of the tree, or "" when it cannot be written as XML (a name that is not an XML name).
static std::string Write(const CElementChunk* pRoot)
{
	CUnlimitedStream* pOut = new CUnlimitedStream();
	std::string strText;
	if (pRoot->WriteXML(pOut))
		strText.assign(reinterpret_cast<const char*>(pOut->GetBuffer()), pOut->GetLength());
	pOut->Release();
	return strText;
}

// Whole UTF-8 sequences only (by lead and continuation bytes), and no NUL.
static bool IsCleanText(const std::string& strText)
{
	for (size_t i = 0; i < strText.size(); i++)
	{
		uint8_t c = static_cast<uint8_t>(strText[i]);
		size_t iLength = c == 0                  ? 0
		                 : c < 0x80              ? 1
		                 : c >= 0xC0 && c < 0xE0 ? 2
		                 : c >= 0xE0 && c < 0xF0 ? 3
		                 : c >= 0xF0 && c < 0xF5 ? 4
		                                         : 0;
		if (iLength == 0 || i + iLength > strText.size())
			return false;
		for (size_t j = 1; j < iLength; j++)
			if ((static_cast<uint8_t>(strText[i + j]) & 0xC0) != 0x80)
				return false;
		i += iLength - 1;
	}
	return true;
}

static bool IsClean(const CElementChunk* pElement)
{
	size_t iLength;
	const char* szValue = pElement->GetValue(&iLength);
	if (!IsCleanText(std::string(szValue, iLength)))
		return false;
	for (const auto& Entry : *pElement->GetAttributes())
	{
		const char* szText = pElement->Attribute(Entry.first.c_str(), &iLength);
		if (szText == nullptr || !IsCleanText(std::string(szText, iLength)))
			return false;
	}
	for (const CChunk* pChild : pElement->GetChildren())
		if (!IsClean(static_cast<const CElementChunk*>(pChild)))
			return false;
	return true;
}

static void CheckSame(const CElementChunk* pA, const CElementChunk* pB)
{
	Check(pA->GetNameString() == pB->GetNameString());
	size_t iLengthA, iLengthB;
	const char* szA = pA->GetValue(&iLengthA);
	const char* szB = pB->GetValue(&iLengthB);
	Check(std::string(szA, iLengthA) == std::string(szB, iLengthB));
	Check(pA->GetAttributes()->GetCount() == pB->GetAttributes()->GetCount());
	for (const auto& Entry : *pA->GetAttributes())
	{
		size_t iLengthA = 0, iLengthB = 0;
		const char* szValueA = pA->Attribute(Entry.first.c_str(), &iLengthA);
		const char* szValueB = pB->Attribute(Entry.first.c_str(), &iLengthB);
		Check(szValueA != nullptr && szValueB != nullptr);
		Check(std::string(szValueA, iLengthA) == std::string(szValueB, iLengthB));
	}
	Check(pA->GetChildCount() == pB->GetChildCount());
	for (size_t i = 0; i < pA->GetChildCount(); i++)
		CheckSame(static_cast<const CElementChunk*>(pA->GetChild(i)),
		          static_cast<const CElementChunk*>(pB->GetChild(i)));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	g_bAsserts = false;
	if (iSize >= 3 && std::memcmp(pData, "HBF", 3) == 0)
		return 0;
	CElementChunk* pRoot = Load(pData, iSize);
	if (pRoot == nullptr)
		return 0;
	// What is written loads again. Texts that are not clean UTF-8 come back changed (their stray
	// bytes as characters), so the same tree is expected only for clean ones; from then on the
	// text is stable.
	std::string strText = Write(pRoot);
	if (!strText.empty())
	{
		CElementChunk* pAgain = Load(strText.data(), strText.size());
		Check(pAgain != nullptr);
		if (IsClean(pRoot))
			CheckSame(pRoot, pAgain);
		std::string strAgain = Write(pAgain);
		CElementChunk* pThird = Load(strAgain.data(), strAgain.size());
		Check(pThird != nullptr);
		CheckSame(pAgain, pThird);
		Check(Write(pThird) == strAgain);
		delete pThird;
		delete pAgain;
	}
	delete pRoot;
	return 0;
}
