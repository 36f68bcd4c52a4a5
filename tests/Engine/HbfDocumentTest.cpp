/*
 * Tests how HBF documents, a chunk tree stored plain or zlib-compressed, are read into
 * CElementChunk trees; the DocumentBytes builders write the test files. Helpers build one small
 * meta document in the version 6 or 7 chunk layout, wrap it as a plain or compressed file and
 * check the tree that comes back. LoadBytes runs CElementChunk::Load over a byte stream and
 * returns an owning pointer, null when the document is refused. Further tests cover chunk type ids
 * and custom creators, element attributes, child search and removal, the fall back to XML, refusal
 * of damaged or too deeply nested input, and loading from a real file. Tests that expect
 * assertions install their own reporter with SetAssertReporter and put the previous one back
 * afterwards.
 */
#include "DocumentBytes.h"

#include <Engine/ArgumentMap.h>
#include <Engine/Assert.h>
#include <Engine/ChunkTypes.h>
#include <Engine/DataChunk.h>
#include <Engine/ElementChunk.h>
#include <Engine/RootChunk.h>
#include <Engine/StandardStream.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <zlib.h>

using namespace Talvex3D;
using namespace DocumentBytes;

namespace
{
using ElementPtr = std::unique_ptr<CElementChunk>;

// The caller owns what Load returns. Wrapping it frees the tree when a test ends, and null means
// the document was refused.
ElementPtr LoadBytes(const Bytes& Data)
{
	CByteStream Stream(Data);
	return ElementPtr(CElementChunk::Load(Stream));
}

// <meta version="3">hello<script src="a.lua" /><file src="b.png" /></meta> in chunk form.
Bytes MetaBody(const std::function<Bytes(const std::string&, const Bytes&, const std::vector<tChild>&)>& Body)
{
	// Body builds one chunk body from a name, element data and (id, body) children. Each child
	// here is tagged 93, the id the loader turns into an element chunk.
	Bytes Script = Body("script", ElementData("", {{"src", "a.lua"}}), {});
	Bytes File = Body("file", ElementData("", {{"src", "b.png"}}), {});
	Bytes Meta = Body("meta", ElementData("hello", {{"version", "3"}}), {{93, Script}, {93, File}});
	// The outer body is the unnamed root, holding meta as its only child.
	return Body("", {}, {{93, Meta}});
}

Bytes MetaBody7()
{
	// Passes Body7, which takes the same three arguments, as the builder.
	return MetaBody([](const std::string& n, const Bytes& d, const std::vector<tChild>& c) { return Body7(n, d, c); });
}

// Checks the tree MetaBody describes: meta has its name, text and attribute, and its two children
// keep their order, index and parent link.
void ExpectMeta(const ElementPtr& pMeta)
{
	ASSERT_NE(pMeta, nullptr);
	EXPECT_STREQ(pMeta->GetName(), "meta");
	EXPECT_STREQ(pMeta->GetValue(), "hello");
	EXPECT_STREQ(pMeta->Attribute("version"), "3");
	// The returned element has no parent, even though it sat under the root body in the file.
	EXPECT_EQ(pMeta->GetParent(), nullptr);
	ASSERT_EQ(pMeta->GetChildCount(), 2u);
	auto* pScript = dynamic_cast<CElementChunk*>(pMeta->GetChild(0));
	auto* pFile = dynamic_cast<CElementChunk*>(pMeta->GetChild(1));
	ASSERT_NE(pScript, nullptr);
	ASSERT_NE(pFile, nullptr);
	EXPECT_STREQ(pScript->GetName(), "script");
	EXPECT_STREQ(pScript->Attribute("src"), "a.lua");
	EXPECT_STREQ(pFile->Attribute("src"), "b.png");
	EXPECT_EQ(pFile->GetIndex(), 1u);
	EXPECT_EQ(pFile->GetParent(), pMeta.get());
}

Bytes Compress(const Bytes& Data)
{
	// Allocates the worst-case size zlib reports, then shrinks the buffer to the packed length
	// compress writes back.
	uLongf iPacked = compressBound(Data.size());
	Bytes Packed(iPacked);
	EXPECT_EQ(compress(Packed.data(), &iPacked, Data.data(), Data.size()), Z_OK);
	Packed.resize(iPacked);
	return Packed;
}

// "HBF" 'Z', the version (and extra word), unpacked size, packed size, kept value, zlib bytes.
Bytes CompressedFile(uint32_t iVersion, const Bytes& Unpacked, uint32_t iClaimedSize, const Bytes& Packed)
{
	CBytes b;
	b.Raw("HBF").U8('Z').U32(iVersion);
	// Version 8 heads carry one more word after the version; it is written as 0.
	if (iVersion == 8)
		b.U32(0);
	// Sizes are written exactly as given, so a caller can claim an unpacked size that does not
	// match the data. Unpacked itself is never written.
	b.U32(iClaimedSize).U32(static_cast<uint32_t>(Packed.size())).U32(0xCAFE).Raw(Packed);
	(void)Unpacked;
	return b;
}

Bytes CompressedFile(uint32_t iVersion, const Bytes& Unpacked)
{
	// The well-formed case: the claimed size is the true unpacked size.
	return CompressedFile(iVersion, Unpacked, static_cast<uint32_t>(Unpacked.size()), Compress(Unpacked));
}

Bytes RootWithType(const Bytes& Body)
{
	// Puts a 32-bit zero word in front of the body, the layout this file uses inside compressed
	// documents.
	return CBytes().U32(0).Raw(Body);
}
} // namespace

TEST(HbfDocument, LoadsEveryVersionAndMode)
{
	ExpectMeta(LoadBytes(PlainFile(7, MetaBody7())));
	ExpectMeta(LoadBytes(PlainFile(8, MetaBody7())));
	ExpectMeta(LoadBytes(PlainFile(6, MetaBody([](const std::string& n, const Bytes& d, const std::vector<tChild>& c) {
		                               // Header and body tails that the reader has to skip.
		                               return Body6(n, d, c, "hdr", "tail!");
	                               }))));
	// The compressed forms, versions 7 and 8, must yield the same tree as the plain ones.
	ExpectMeta(LoadBytes(CompressedFile(7, RootWithType(MetaBody7()))));
	ExpectMeta(LoadBytes(CompressedFile(8, RootWithType(MetaBody7()))));
}

TEST(HbfDocument, CompressedRootKeepsItsHeaderValue)
{
	Bytes File = CompressedFile(7, RootWithType(MetaBody7()));
	// Drops the first 8 bytes: the 3-byte "HBF" mark, the mode byte and the 32-bit version.
	// ReadFile then starts at the unpacked size.
	CByteStream Stream(Bytes(File.begin() + 8, File.end()));
	CRootChunk Root;
	// The skipped head would have supplied the version, so it is set by hand; ReadFile is passed
	// true, after which the root reports itself compressed.
	Root.SetVersion(7);
	ASSERT_TRUE(Root.ReadFile(Stream, true));
	EXPECT_TRUE(Root.IsCompressed());
	// The word written after the packed size comes back as the compressed value.
	EXPECT_EQ(Root.GetCompressedValue(), 0xCAFEu);
	EXPECT_EQ(Root.GetChildCount(), 1u);
	EXPECT_EQ(Root.GetChild(0)->GetVersion(), 7u);

	CRootChunk Plain;
	// A root that was never read from a compressed file reports 0xFFFFFFFF.
	EXPECT_EQ(Plain.GetCompressedValue(), 0xFFFFFFFFu);
}

TEST(HbfDocument, FirstRootChildMustBeAnElement)
{
	// The root's first child is raw data (id 1), not an element, so Load refuses the file even
	// though an element follows.
	Bytes Root = Body7("", {}, {{1, Body7("raw", {1, 2, 3})}, {93, Body7("meta", ElementData("x"))}});
	EXPECT_EQ(LoadBytes(PlainFile(7, Root)), nullptr);
	// A root with no children at all is refused too.
	EXPECT_EQ(LoadBytes(PlainFile(7, Body7("", {}))), nullptr);
}

TEST(HbfDocument, ChunkTypesAndPayloads)
{
	// One child per case: id 1 for data, 21 for history text, 200 for an id with no creator, and
	// id 1 again with no bytes.
	Bytes Children = Body7("meta", ElementData(""),
	                       {{1, Body7("data", {9, 8, 7})},
	                        {21, Body7("history", {'e', 'd', 'i', 't'})},
	                        {200, Body7("unknown", {0xAA, 0xBB})},
	                        {1, Body7("empty", {})}});
	ElementPtr pMeta = LoadBytes(PlainFile(7, Body7("", {}, {{93, Children}})));
	ASSERT_NE(pMeta, nullptr);
	ASSERT_EQ(pMeta->GetChildCount(), 4u);

	auto* pData = dynamic_cast<CDataChunk*>(pMeta->GetChild(0));
	ASSERT_NE(pData, nullptr);
	EXPECT_EQ(Bytes(pData->GetData(), pData->GetData() + pData->GetSize()), (Bytes{9, 8, 7}));

	auto* pHistory = dynamic_cast<CHistoryChunk*>(pMeta->GetChild(1));
	ASSERT_NE(pHistory, nullptr);
	EXPECT_STREQ(pHistory->GetText(), "edit");

	// An id without a creator is kept as raw data under its own id.
	auto* pUnknown = dynamic_cast<CDataChunk*>(pMeta->GetChild(2));
	ASSERT_NE(pUnknown, nullptr);
	EXPECT_EQ(pUnknown->GetType(), 200u);
	EXPECT_EQ(pUnknown->GetSize(), 2u);

	auto* pEmpty = dynamic_cast<CDataChunk*>(pMeta->GetChild(3));
	ASSERT_NE(pEmpty, nullptr);
	// An empty payload leaves no buffer: GetData is null rather than a pointer to zero bytes.
	EXPECT_EQ(pEmpty->GetData(), nullptr);
	EXPECT_EQ(pEmpty->GetSize(), 0u);

	Strong<CUnlimitedStream> pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	EXPECT_TRUE(pHistory->WriteData(pOut));
	EXPECT_TRUE(pData->WriteData(pOut));
	// WriteData writes only the payload, with no name or size. The two payloads come out back to
	// back: the text "edit", then the bytes 9, 8, 7.
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(pOut->GetBuffer()), pOut->GetLength()), "edit\x09\x08\x07");
}

namespace
{
// Reads one byte of its payload and ignores the rest.
class CSkimmingChunk : public CChunk
{
  public:
	CSkimmingChunk() : CChunk(150)
	{
	}
	// Reads only the first of its five payload bytes. The loader must still move past the other
	// four to reach the next sibling.
	bool ReadData(Stream* pStream) override
	{
		return pStream->Read(&m_iFirst, 1) == 1;
	}
	uint8_t m_iFirst = 0;
	int m_iProcessed = 0;
	// Counts calls so the test can check that Process ran once after the chunk was read.
	void Process() override
	{
		m_iProcessed++;
	}
};

class CFailingChunk : public CChunk
{
  public:
	CFailingChunk() : CChunk(151)
	{
	}
	// Always refuses its payload, to show that one failing chunk fails the whole load.
	bool ReadData(Stream*) override
	{
		return false;
	}
};
} // namespace

TEST(HbfDocument, CustomChunksAndReadingPastUnconsumedData)
{
	// Creators are looked up by id while loading, so they must be registered first; the test
	// removes them again at its end.
	CChunkTypes::RegisterCustomChunk(150, []() -> CChunk* { return new CSkimmingChunk; });
	CChunkTypes::RegisterCustomChunk(151, []() -> CChunk* { return new CFailingChunk; });
	CChunkTypes::RegisterCustomChunk(152, []() -> CChunk* { return nullptr; });

	Bytes Children = Body7("meta", ElementData(""),
	                       {{150, Body7("skim", {'A', 'B', 'C', 'D', 'E'})},
	                        {93, Body7("after", ElementData("ok"))},
	                        {152, Body7("null", {1})}});
	ElementPtr pMeta = LoadBytes(PlainFile(7, Body7("", {}, {{93, Children}})));
	ASSERT_NE(pMeta, nullptr);
	ASSERT_EQ(pMeta->GetChildCount(), 3u);
	auto* pSkim = dynamic_cast<CSkimmingChunk*>(pMeta->GetChild(0));
	ASSERT_NE(pSkim, nullptr);
	EXPECT_EQ(pSkim->m_iFirst, 'A');
	// Process ran exactly once for the skimming chunk.
	EXPECT_EQ(pSkim->m_iProcessed, 1);
	auto* pAfter = dynamic_cast<CElementChunk*>(pMeta->GetChild(1));
	ASSERT_NE(pAfter, nullptr);
	EXPECT_STREQ(pAfter->GetValue(), "ok");
	// A creator that gives nothing falls back to raw data.
	EXPECT_NE(dynamic_cast<CDataChunk*>(pMeta->GetChild(2)), nullptr);

	Bytes Failing = Body7("meta", ElementData(""), {{151, Body7("bad", {1})}});
	// A single failing child makes Load return null for the whole document.
	EXPECT_EQ(LoadBytes(PlainFile(7, Body7("", {}, {{93, Failing}}))), nullptr);

	// Each id is registered again with nullptr, so later tests do not meet these creators.
	for (unsigned int iId : {150u, 151u, 152u})
		CChunkTypes::RegisterCustomChunk(iId, nullptr);
}

TEST(HbfDocument, ElementDataBytes)
{
	// Writes an element and compares it with the builder's ElementData, so the writer and the test
	// builder must agree byte for byte.
	CElementChunk Element;
	Element.SetValue("hi");
	Element.SetAttribute("name", "x");
	Strong<CUnlimitedStream> pOut = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	ASSERT_TRUE(Element.WriteData(pOut));
	Bytes Expected = ElementData("hi", {{"name", "x"}});
	EXPECT_EQ(Bytes(pOut->GetBuffer(), pOut->GetBuffer() + pOut->GetLength()), Expected);

	// Any value type may be an attribute; only strings have an attribute text.
	Bytes Data = CBytes().Str("").Varint(2).U8(4).Str("count").U32(7).U8(2).Str("label").Str("seven");
	// Built by hand: an empty value, a varint count of 2, then each attribute as a tag byte, a
	// name and a value. Here tag 4 with a U32 reads as an integer and tag 2 with a string reads as
	// text.
	CByteStream In(Data);
	CElementChunk Read;
	ASSERT_TRUE(Read.ReadData(In));
	// Attribute gives null for a non-string value, even though Get still finds it.
	EXPECT_EQ(Read.Attribute("count"), nullptr);
	ASSERT_NE(Read.GetAttributes()->Get("count"), nullptr);
	EXPECT_EQ(Read.GetAttributes()->Get("count")->GetType(), ARGUMENT_INTEGER);
	size_t iLength = 0;
	// The optional out-parameter receives the text length, 5 for "seven".
	EXPECT_STREQ(Read.Attribute("label", &iLength), "seven");
	EXPECT_EQ(iLength, 5u);
	EXPECT_EQ(Read.Attribute("missing"), nullptr);
}

TEST(HbfDocument, FindChunkIgnoresCaseAndStartsAtIndex)
{
	// Four elements whose names differ only in case, followed by a data chunk at index 4.
	CElementChunk Root;
	const char* Names[] = {"Resource", "script", "resource", "RESOURCE"};
	for (const char* szName : Names)
	{
		auto* pChild = new CElementChunk();
		pChild->SetName(szName);
		Root.AddChild(pChild);
	}
	Root.AddChild(new CDataChunk());
	// FindChunk searches from the given index onward and compares names without case. A start at 4
	// reaches only the data chunk, so no element matches.
	EXPECT_EQ(Root.FindChunk(CHUNK_ELEMENT, 0, "resource"), Root.GetChild(0));
	EXPECT_EQ(Root.FindChunk(CHUNK_ELEMENT, 1, "resource"), Root.GetChild(2));
	EXPECT_EQ(Root.FindChunk(CHUNK_ELEMENT, 3, "Resource"), Root.GetChild(3));
	EXPECT_EQ(Root.FindChunk(CHUNK_ELEMENT, 4, "resource"), nullptr);
	// With no name given, any chunk of that type at or after the index matches.
	EXPECT_EQ(Root.FindChunk(CHUNK_ELEMENT, 1), Root.GetChild(1));
	EXPECT_EQ(Root.FindChunk(CHUNK_DATA, 0), Root.GetChild(4));
	// FindElement searches from the first child, also without case.
	EXPECT_EQ(Root.FindElement("SCRIPT"), Root.GetChild(1));
	EXPECT_EQ(Root.FindElement("nothing"), nullptr);

	// Taking a child out renumbers the ones after it; deleting one takes it out first.
	CChunk* pScript = Root.GetChild(1);
	// Orphan detaches the chunk and renumbers those after it, but the chunk stays alive; the test
	// frees it itself.
	pScript->Orphan();
	EXPECT_EQ(pScript->GetParent(), nullptr);
	EXPECT_EQ(Root.GetChildCount(), 4u);
	EXPECT_EQ(Root.GetChild(1)->GetIndex(), 1u);
	EXPECT_EQ(Root.GetChild(3)->GetIndex(), 3u);
	delete pScript;
	// Deleting a child that is still attached takes it out of its parent first, so the count drops
	// and the indices shift down.
	delete Root.GetChild(0);
	EXPECT_EQ(Root.GetChildCount(), 3u);
	EXPECT_STREQ(Root.GetChild(0)->GetName(), "resource");
	EXPECT_EQ(Root.GetChild(0)->GetIndex(), 0u);
}

TEST(HbfDocument, NotHbfIsReadAsXml)
{
	// Static, because the reporter is a captureless lambda and can only reach state with static
	// storage.
	static int s_iAsserts;
	s_iAsserts = 0;
	// Each rejected input reaches the XML parser, whose failure is reported as the assertion
	// "pRootElement". The count below expects one report per input.
	AssertReporter pfnPrevious = SetAssertReporter([](const char* szExpression, const char*, const char*, int) {
		EXPECT_STREQ(szExpression, "pRootElement");
		s_iAsserts++;
	});
	// Unknown mode, unaccepted versions and short heads all go to the XML parser, and fail there.
	Bytes Body = MetaBody7();
	Bytes Mode41 = PlainFile(7, Body);
	// Byte 3 is the mode byte after "HBF"; 0x41 names neither the plain nor the compressed mode.
	Mode41[3] = 0x41;
	EXPECT_EQ(LoadBytes(Mode41), nullptr);
	// Versions 5 and 9 lie outside the 6 to 8 that load in the first test.
	EXPECT_EQ(LoadBytes(PlainFile(5, Body)), nullptr);
	EXPECT_EQ(LoadBytes(PlainFile(9, Body)), nullptr);
	// The head is cut short before a full version word.
	EXPECT_EQ(LoadBytes(Bytes{'H', 'B', 'F', 0xFF, 7}), nullptr);
	EXPECT_EQ(LoadBytes(Bytes{}), nullptr);
	SetAssertReporter(pfnPrevious);
	EXPECT_EQ(s_iAsserts, 5);

	// The XML path starts where the HBF check started.
	std::string strText = "junk<doc a=\"1\" />";
	CByteStream Stream(strText);
	// Seeking to offset 4 from the start skips "junk". The XML reader must begin at this position,
	// not at the start of the stream.
	ASSERT_TRUE(Stream.Get()->Seek(4, 0));
	ElementPtr pDoc(CElementChunk::Load(Stream));
	ASSERT_NE(pDoc, nullptr);
	EXPECT_STREQ(pDoc->GetName(), "doc");
}

TEST(HbfDocument, RefusesDamagedFiles)
{
	Bytes Good = PlainFile(7, MetaBody7());
	ASSERT_NE(LoadBytes(Good), nullptr);
	// Every cut of a good file fails (the shortest ones go to XML: keep their assertion quiet).
	AssertReporter pfnPrevious = SetAssertReporter([](const char*, const char*, const char*, int) {});
	// Every prefix, from 0 bytes up to one byte short of the whole file, must be refused.
	for (size_t i = 0; i < Good.size(); i++)
		EXPECT_EQ(LoadBytes(Bytes(Good.begin(), Good.begin() + static_cast<ptrdiff_t>(i))), nullptr) << "cut at " << i;
	SetAssertReporter(pfnPrevious);

	const Bytes Element = Body7("meta", ElementData("x"));
	struct tCase
	{
		const char* szName;
		Bytes File;
	} Cases[] = {
	    {"data size beyond the end", PlainFile(7, CBytes().Str("").U32(1000).U32(0))},
	    {"name length beyond the end", PlainFile(7, CBytes().Varint(0x7FFFFFFF).Raw("abc"))},
	    {"name length of six bytes", PlainFile(7, CBytes().Raw(Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x01}))},
	    {"child count too large", PlainFile(7, CBytes().Str("").U32(0).U32(0xFFFFFFFF).U32(93).Raw(Element))},
	    {"child count one too many", PlainFile(7, CBytes().Str("").U32(0).U32(2).U32(93).Raw(Element))},
	    {"element text longer than its data",
	     PlainFile(7, Body7("", {}, {{93, Body7("meta", CBytes().Varint(50).Raw("short").Varint(0))}}))},
	    {"attribute of an unknown tag",
	     PlainFile(7, Body7("", {}, {{93, Body7("meta", CBytes().Str("").Varint(1).U8(3).Str("k"))}}))},
	    {"attribute count beyond the data",
	     PlainFile(7, Body7("", {}, {{93, Body7("meta", CBytes().Str("").Varint(100000).U8(2).Str("k").Str("v"))}}))},
	    {"version 6 body smaller than its data",
	     PlainFile(6, CBytes().U16(1).Str("").U32(2).U32(4).Raw("abcd").U16(0))},
	    {"version 6 body tail beyond the end", PlainFile(6, CBytes().U16(1).Str("").U32(1000).U32(0).U16(0))},
	    {"version 6 name longer than its header", PlainFile(6, CBytes().U16(2).Str("long name").U32(4).U32(0).U16(0))},
	};
	// Each case's sizes or counts point past the real data, or its lengths are malformed. All must
	// be refused, and a failure names the case.
	for (const tCase& Case : Cases)
		EXPECT_EQ(LoadBytes(Case.File), nullptr) << Case.szName;
}

TEST(HbfDocument, RefusesDamagedCompressedFiles)
{
	Bytes Unpacked = RootWithType(MetaBody7());
	Bytes Packed = Compress(Unpacked);

	// Claims more than the data inflates to: the chunks are read from what came out and end early.
	Bytes Short(Unpacked.begin(), Unpacked.end() - 1);
	// 0xFFFFFFF0 is a claimed size far beyond the short body's true length.
	EXPECT_EQ(LoadBytes(CompressedFile(7, Short, 0xFFFFFFF0, Compress(Short))), nullptr);
	// Claims less: reading stops at the claimed size.
	EXPECT_EQ(LoadBytes(CompressedFile(7, Unpacked, static_cast<uint32_t>(Unpacked.size() - 1), Packed)), nullptr);
	// Damaged zlib data, a cut zlib stream and a packed size beyond the file.
	Bytes Damaged = Packed;
	// Two bytes are flipped, one in the middle of the zlib stream and one near its start.
	Damaged[Damaged.size() / 2] ^= 0xFF;
	Damaged[2] ^= 0x55;
	EXPECT_EQ(LoadBytes(CompressedFile(7, Unpacked, static_cast<uint32_t>(Unpacked.size()), Damaged)), nullptr);
	// Only the first 10 packed bytes are kept, cutting the zlib stream short.
	EXPECT_EQ(LoadBytes(CompressedFile(7, Unpacked, static_cast<uint32_t>(Unpacked.size()),
	                                   Bytes(Packed.begin(), Packed.begin() + 10))),
	          nullptr);
	Bytes Overlong = CompressedFile(7, Unpacked);
	Overlong[12] = 0xFF; // the packed size's low byte
	// Offset 12 comes after the 3 mark bytes, the mode byte, the version and the unpacked size (3
	// + 1 + 4 + 4). Setting 12 and 13 to 0xFF makes the packed size run past the file.
	Overlong[13] = 0xFF;
	EXPECT_EQ(LoadBytes(Overlong), nullptr);
	// No body at all: both sizes are zero and there are no zlib bytes.
	EXPECT_EQ(LoadBytes(CompressedFile(7, {}, 0, {})), nullptr);

	// Only a broken trailer: every byte of the body came out, so the document is whole.
	Bytes BadTrailer = Packed;
	// The last bytes of a zlib stream are its Adler-32 trailer. Flipping one leaves every byte of
	// the deflate data whole.
	BadTrailer.back() ^= 0xFF;
	EXPECT_NE(LoadBytes(CompressedFile(7, Unpacked, static_cast<uint32_t>(Unpacked.size()), BadTrailer)), nullptr);
}

TEST(HbfDocument, RefusesDeepNesting)
{
	// Wraps a leaf in iDepth more elements, each the only child of the next, then puts the result
	// under the root.
	auto Nested = [](int iDepth) {
		Bytes Body = Body7("leaf", ElementData(""));
		for (int i = 0; i < iDepth; i++)
			Body = Body7("e", ElementData(""), {{93, Body}});
		return PlainFile(7, Body7("", {}, {{93, Body}}));
	};
	// 100 levels load and 1000 are refused, so the depth limit lies between the two.
	EXPECT_NE(LoadBytes(Nested(100)), nullptr);
	EXPECT_EQ(LoadBytes(Nested(1000)), nullptr);
}

TEST(HbfDocument, ChunkIsReadOnce)
{
	// Static, so the captureless reporter lambda can append to it.
	static std::vector<std::string> s_Expressions;
	s_Expressions.clear();
	AssertReporter pfnPrevious = SetAssertReporter(
	    [](const char* szExpression, const char*, const char*, int) { s_Expressions.push_back(szExpression); });
	CDataChunk Chunk;
	// The chunk already has a child before Read is called.
	Chunk.AddChild(new CDataChunk());
	CByteStream Stream(Body7("again", {}, {}));
	// Read refuses, the failed assertion is reported exactly once, and the existing child stays in
	// place.
	EXPECT_FALSE(Chunk.Read(Stream));
	SetAssertReporter(pfnPrevious);
	EXPECT_EQ(s_Expressions, std::vector<std::string>{"m_Children.size() == 0"});
	EXPECT_EQ(Chunk.GetChildCount(), 1u);
}

TEST(HbfDocument, LoadsFromFiles)
{
	// Naming the file after the process id keeps separate test processes from sharing it.
	std::filesystem::path Path = std::filesystem::temp_directory_path() / ("talvex-hbf-" + std::to_string(getpid()));
	for (const Bytes& File : {PlainFile(7, MetaBody7()), CompressedFile(8, RootWithType(MetaBody7()))})
	{
		// The temporary ofstream flushes and closes at the end of the statement, before the file
		// is opened again for reading.
		std::ofstream(Path, std::ios::binary)
		    .write(reinterpret_cast<const char*>(File.data()), static_cast<std::streamsize>(File.size()));
		CStandardStream* pFile = CStandardStream::Open(Path.c_str(), "rb");
		ASSERT_NE(pFile, nullptr);
		// Load is handed the file stream pointer here rather than a byte stream object.
		ExpectMeta(ElementPtr(CElementChunk::Load(pFile)));
		pFile->Release();
	}
	std::filesystem::remove(Path);
}
