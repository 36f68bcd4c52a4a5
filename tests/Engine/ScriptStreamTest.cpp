// The script classes Stream and TextReader, called through the reflection tree as a binding
// calls them, over memory streams with hand-written bytes.

#include "NativeCallHelpers.h"

#include <Engine/MemoryStream.h>
#include <Engine/ScriptStream.h>
#include <Engine/TalvexReference.h>
#include <Engine/UnlimitedStream.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace Talvex3D;
using namespace Talvex3D::Test;

namespace
{

using Bytes = std::vector<uint8_t>;

// Fixture that registers the stream natives into its own CScripting and calls them as a binding
// would. Every test starts from a fresh writable stream, and each Open call replaces both the byte
// stream and the script Stream wrapped round it.
class ScriptStreamTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		// Registration has to come first, because the Stream class pointer is read from the global
		// namespace afterwards and TextReader is looked up by name; the ASSERTs stop the test if
		// either is missing.
		RegisterScriptStreamNatives(&m_Scripting.m_Global);
		m_pStreamClass = m_Scripting.m_Global.m_pStreamClass;
		m_pTextReaderClass = FindClass(m_Scripting.m_Global, "TextReader");
		ASSERT_NE(m_pStreamClass, nullptr);
		ASSERT_NE(m_pTextReaderClass, nullptr);
		// Gives each test a writable unlimited stream, so write tests need no setup of their own.
		OpenEmpty();
	}

	// A fresh writable stream.
	void OpenEmpty()
	{
		Open(Strong<Stream>::Adopt(new CUnlimitedStream()));
	}

	// Makes the script Stream the tests call over the given stream.
	void Open(Strong<Stream> pStream)
	{
		// The raw stream is kept beside the script wrapper so tests can inspect it directly, as
		// Written and the reference-count checks do.
		m_pStream = pStream;
		m_pScriptStream = Strong<CScriptStream>::Adopt(new CScriptStream(m_pStreamClass, m_pStream));
	}

	// A read-only stream over a copy of the bytes.
	void OpenBytes(const Bytes& Content)
	{
		// A deque keeps every earlier element in place when one is added, so memory streams opened
		// earlier in the same test still point at live bytes after a later OpenBytes.
		Bytes& Kept = m_Contents.emplace_back(Content);
		Open(Strong<Stream>::Adopt(new CMemoryStream(Kept.data(), Kept.size(), true, false)));
	}

	// Everything written to the unlimited stream so far.
	Bytes Written()
	{
		// Precondition: the current stream must be the one OpenEmpty made, since the cast assumes
		// an unlimited stream.
		auto* pStream = static_cast<CUnlimitedStream*>(m_pStream.Get());
		return Bytes(pStream->GetBuffer(), pStream->GetBuffer() + pStream->GetLength());
	}

	// Calls a Stream method with the fixture's current script Stream as 'this'.
	template <typename... TArgs> tNativeCall& Call(const char* szMethod, TArgs&&... Args)
	{
		return CallOn(m_pStreamClass, m_pScriptStream, szMethod, std::forward<TArgs>(Args)...);
	}

	template <typename... TArgs>
	tNativeCall& CallOn(ReflectedClass* pClass, CBaseObject* pThis, const char* szMethod, TArgs&&... Args)
	{
		// Looks the method up by name in the class's function list; a missing name fails the test
		// but still returns a fresh record on which nothing was called.
		ReflectedFunction* pFunction = FindFunction(pClass->GetFunctions(), szMethod);
		EXPECT_NE(pFunction, nullptr) << szMethod;
		// Each call replaces m_Call, so a returned reference stays valid only until the next Call,
		// CallOn, Get or NewTextReader.
		m_Call = std::make_unique<tNativeCall>();
		if (pFunction != nullptr)
			CallNative(*m_Call, &m_Scripting, pFunction->m_Function, pFunction->m_pUser, pThis,
			           std::forward<TArgs>(Args)...);
		return *m_Call;
	}

	// Calls a Stream property getter with the current script Stream as 'this'.
	tNativeCall& Get(const char* szProperty)
	{
		ReflectedProperty* pProperty = m_pStreamClass->GetProperty(szProperty);
		EXPECT_NE(pProperty, nullptr) << szProperty;
		m_Call = std::make_unique<tNativeCall>();
		CallNative(*m_Call, &m_Scripting, pProperty->m_Getter, pProperty->m_pUser, m_pScriptStream);
		return *m_Call;
	}

	// A TextReader made by its constructor over a new script Stream of the bytes.
	Strong<CBaseObject> NewTextReader(const Bytes& Content)
	{
		// The reader's stream becomes the fixture's current stream, so later Call and Get act on
		// the very stream the reader wraps.
		OpenBytes(Content);
		m_Call = std::make_unique<tNativeCall>();
		// The constructor gets no 'this'; its one argument is the script Stream.
		CallNative(*m_Call, &m_Scripting, m_pTextReaderClass->m_Constructor, m_pTextReaderClass->m_pConstructorUser,
		           nullptr, m_pScriptStream.Get());
		EXPECT_TRUE(m_Call->m_bResult) << m_Call->m_strError;
		// Gives an empty pointer when construction failed or produced no object, so callers can
		// test for null.
		if (m_Call->Result() == nullptr || !m_Call->Result()->IsObject())
			return {};
		return Strong<CBaseObject>(m_Call->Result()->ToObject());
	}

	CScripting m_Scripting;
	ReflectedClass* m_pStreamClass = nullptr;
	ReflectedClass* m_pTextReaderClass = nullptr;
	// Memory that the streams read, kept for the whole test.
	std::deque<Bytes> m_Contents;
	Strong<Stream> m_pStream;
	Strong<CScriptStream> m_pScriptStream;
	// The record of the last call; see CallOn for how long references to it stay valid.
	std::unique_ptr<tNativeCall> m_Call;
};

int64_t IntegerOf(const tNativeCall& Call)
{
	// Stays 0 when the call produced no numeric result, so a failed read also shows up as a wrong
	// value.
	int64_t iValue = 0;
	if (Call.Result() != nullptr && Call.Result()->IsNumber())
		Call.Result()->ToNumber(iValue);
	return iValue;
}

std::string StringOf(const tNativeCall& Call)
{
	size_t iLength = 0;
	// The length comes back from ToString, so embedded zero bytes stay in the result; a non-string
	// result leaves the length at 0 and gives an empty string.
	const char* szText = Call.Result() != nullptr && Call.Result()->IsString() ? Call.Result()->ToString(&iLength) : "";
	return std::string(szText, iLength);
}

Bytes BytesOf(const tNativeCall& Call)
{
	// An empty vector is also the answer for a non-bytes result, so tests that must tell the two
	// apart check ResultType first, as the readBytes 0 case does.
	if (Call.ResultType() != ARGUMENT_BYTES)
		return {};
	auto* pBytes = static_cast<CArgumentBytes*>(Call.Result());
	return Bytes(pBytes->GetData(), pBytes->GetData() + pBytes->GetLength());
}

} // namespace

TEST_F(ScriptStreamTest, TypedWritesPutLittleEndianBytesTruncatedToTheWidth)
{
	struct tCase
	{
		const char* m_szMethod;
		double m_dValue;
		Bytes m_Expected;
	};
	// Worked: writeUInt8 300 keeps 300 - 256 = 44 = 0x2C; writeUInt16 0x12345 keeps 0x2345, low
	// byte first; 3000000000 is 0xB2D05E00, written 00 5E D0 B2; writeInt32 7.9 drops the fraction
	// to 7. For writeUInt64, 18446744073709551615.0 rounds to 2^64 as a double, halving gives 2^63
	// and the +1 is lost to rounding, so only the top bit is set.
	const tCase Cases[] = {
	    {"writeInt8", -2, {0xFE}},
	    {"writeUInt8", 300, {0x2C}},
	    {"writeInt16", -2, {0xFE, 0xFF}},
	    {"writeUInt16", 0x12345, {0x45, 0x23}},
	    {"writeInt32", -2, {0xFE, 0xFF, 0xFF, 0xFF}},
	    {"writeUInt32", 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}},
	    {"writeUInt32", 3000000000.0, {0x00, 0x5E, 0xD0, 0xB2}},
	    {"writeInt64", -2, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
	    {"writeUInt64", 18446744073709551615.0 / 2 + 1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
	    {"writeFloat", 1.5, {0x00, 0x00, 0xC0, 0x3F}},
	    {"writeDouble", -2.0, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
	    {"writeInt32", 7.9, {0x07, 0x00, 0x00, 0x00}},
	};
	for (const tCase& Case : Cases)
	{
		// A fresh stream per case means Written holds just that one value.
		OpenEmpty();
		tNativeCall& Result = Call(Case.m_szMethod, Case.m_dValue);
		EXPECT_TRUE(Result.m_bResult) << Case.m_szMethod << ": " << Result.m_strError;
		// Write methods return no value on success.
		EXPECT_EQ(Result.m_Results.GetCount(), 0u);
		// Float and double values compare as their IEEE 754 bit patterns: 1.5 as a single is
		// 0x3FC00000 and -2.0 as a double is 0xC000000000000000, each stored low byte first.
		EXPECT_EQ(Written(), Case.m_Expected) << Case.m_szMethod << "(" << Case.m_dValue << ")";
	}

	// Two writes in a row append: 300 gives 0x2C again, and -5 in 64-bit two's complement is
	// 0xFFFFFFFFFFFFFFFB, written FB first.
	OpenEmpty();
	EXPECT_TRUE(Call("writeUInt8", 300).m_bResult);
	EXPECT_TRUE(Call("writeInt64", -5L).m_bResult);
	EXPECT_EQ(Written(), (Bytes{0x2C, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ScriptStreamTest, TypedReadsGiveScriptIntegersOfTheirWidth)
{
	struct tCase
	{
		const char* m_szMethod;
		Bytes m_Content;
		uint8_t m_iType;
		int64_t m_iExpected;
	};
	// Signed widths sign-extend and unsigned ones zero-extend, so 0xFE is -2 for readInt8 and 254
	// for readUInt8. Up to 32 bits the result is a plain script integer, so readUInt32 of
	// 0x80000000 comes back as INT32_MIN; 64-bit reads give long integers, and readUInt64 of all
	// 0xFF bytes reads as -1.
	const tCase Cases[] = {
	    {"readInt8", {0xFE}, ARGUMENT_INTEGER, -2},
	    {"readUInt8", {0xFE}, ARGUMENT_INTEGER, 254},
	    {"readInt16", {0xFE, 0xFF}, ARGUMENT_INTEGER, -2},
	    {"readUInt16", {0xFE, 0xFF}, ARGUMENT_INTEGER, 65534},
	    {"readInt32", {0x78, 0x56, 0x34, 0x12}, ARGUMENT_INTEGER, 0x12345678},
	    {"readUInt32", {0x00, 0x00, 0x00, 0x80}, ARGUMENT_INTEGER, INT32_MIN},
	    {"readInt64", {1, 0, 0, 0, 1, 0, 0, 0}, ARGUMENT_LONGINTEGER, 0x100000001},
	    {"readUInt64", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ARGUMENT_LONGINTEGER, -1},
	};
	for (const tCase& Case : Cases)
	{
		OpenBytes(Case.m_Content);
		tNativeCall& Result = Call(Case.m_szMethod);
		ASSERT_TRUE(Result.m_bResult) << Case.m_szMethod << ": " << Result.m_strError;
		EXPECT_EQ(Result.ResultType(), Case.m_iType) << Case.m_szMethod;
		EXPECT_EQ(IntegerOf(Result), Case.m_iExpected) << Case.m_szMethod;
		// Each read advances the position by exactly its width, which here is the whole content.
		EXPECT_EQ(IntegerOf(Get("position")), static_cast<int64_t>(Case.m_Content.size()));
	}

	// 0x3FC00000 is 1.5 as a single and 0x4004000000000000 is 2.5 as a double, both stored low
	// byte first; the double read starts where the float read left off.
	OpenBytes({0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0x04, 0x40});
	tNativeCall& Single = Call("readFloat");
	ASSERT_EQ(Single.ResultType(), ARGUMENT_FLOAT);
	EXPECT_EQ(static_cast<CArgumentFloat*>(Single.Result())->m_Value, 1.5f);
	tNativeCall& Double = Call("readDouble");
	ASSERT_EQ(Double.ResultType(), ARGUMENT_DOUBLE);
	EXPECT_EQ(static_cast<CArgumentDouble*>(Double.Result())->m_Value, 2.5);
}

TEST_F(ScriptStreamTest, ShortReadsAndRefusedWritesFail)
{
	// Three bytes are too few for any of these 4- or 8-byte reads.
	OpenBytes({1, 2, 3});
	for (const char* szMethod : {"readInt32", "readUInt64", "readDouble"})
	{
		tNativeCall& Result = Call(szMethod);
		EXPECT_FALSE(Result.m_bResult) << szMethod;
		EXPECT_EQ(Result.m_strError, "unable to read") << szMethod;
	}

	// The memory stream is read-only.
	EXPECT_EQ(Call("writeInt16", 1).m_strError, "unable to write");
	// Failure messages differ by kind: typed writes share one, while strings and bytes each have
	// their own.
	EXPECT_EQ(Call("writeDouble", 1.0).m_strError, "unable to write");
	EXPECT_EQ(Call("writeString", "abc").m_strError, "unable to write string");
	EXPECT_EQ(Call("writeBytes", Bytes{1, 2}).m_strError, "unable to write bytes");
}

TEST_F(ScriptStreamTest, WritesCheckTheirValueArgument)
{
	// Every numeric write, floats included, reports "Expected integer" both for a missing argument
	// and for a numeric string, which is not converted.
	for (const char* szMethod : {"writeInt8", "writeUInt32", "writeInt64", "writeFloat", "writeDouble"})
	{
		EXPECT_EQ(Call(szMethod).m_strError, "Expected integer for argument 1") << szMethod;
		EXPECT_EQ(Call(szMethod, "12").m_strError, "Expected integer for argument 1") << szMethod;
	}
	EXPECT_EQ(Call("writeBytes", "text").m_strError, "Expected bytes for argument 1");
	EXPECT_EQ(Call("writeBytes").m_strError, "Expected bytes for argument 1");
	EXPECT_EQ(Call("writeString", 5).m_strError, "Expected string for argument 1");
	// readBytes takes its count as an integer argument, so a string count is refused the same way.
	EXPECT_EQ(Call("readBytes", "5").m_strError, "Expected integer for argument 1");
	// Holds because every call above failed before writing to the writable stream that SetUp
	// opened.
	EXPECT_TRUE(Written().empty()) << "nothing is written by a refused call";
}

TEST_F(ScriptStreamTest, BytesAndStringsRoundTheirLengthForms)
{
	// writeString puts the byte length first, here 6 for h, the two escaped bytes and llo, then
	// the bytes with no terminator.
	EXPECT_TRUE(Call("writeString", "h\xC3\xA9llo").m_bResult);
	EXPECT_TRUE(Call("writeBytes", Bytes{0, 1, 0xFF}).m_bResult);
	// An empty writeBytes succeeds and adds nothing.
	EXPECT_TRUE(Call("writeBytes", Bytes{}).m_bResult);
	EXPECT_EQ(Written(), (Bytes{6, 'h', 0xC3, 0xA9, 'l', 'l', 'o', 0, 1, 0xFF}))
	    << "writeBytes writes the raw bytes, writeString the 7-bit length form";

	// 3 is the length of "abc"; then readBytes 0 gives an empty bytes value rather than nil, and 2
	// takes 0x7F and 0x00, leaving only the 9.
	OpenBytes({3, 'a', 'b', 'c', 0x7F, 0x00, 9});
	EXPECT_EQ(StringOf(Call("readString")), "abc");
	tNativeCall& Empty = Call("readBytes", 0);
	ASSERT_TRUE(Empty.m_bResult);
	EXPECT_EQ(Empty.ResultType(), ARGUMENT_BYTES);
	EXPECT_TRUE(BytesOf(Empty).empty());
	EXPECT_EQ(BytesOf(Call("readBytes", 2)), (Bytes{0x7F, 0x00}));
	EXPECT_EQ(Call("readBytes", 2).m_strError, "unable to read") << "one byte left";

	// A length of 5 with only two bytes after it fails rather than returning a short string.
	OpenBytes({5, 'a', 'b'});
	EXPECT_EQ(Call("readString").m_strError, "unable to read string");
	// In the 7-bit form each byte gives 7 low bits and its top bit says another byte follows: four
	// 0xFF bytes give 28 one-bits and 0x07 adds three more, a length of 2^31 - 1.
	OpenBytes({0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a'});
	EXPECT_EQ(Call("readString").m_strError, "unable to read string") << "a length the stream cannot hold";
	OpenBytes({1, 2, 3});
	// A negative count and one far beyond the stream both fail with the plain read message rather
	// than with an argument error.
	EXPECT_EQ(Call("readBytes", -1).m_strError, "unable to read");
	EXPECT_EQ(Call("readBytes", 0x7FFFFFFF).m_strError, "unable to read") << "a count far beyond the stream";
}

TEST_F(ScriptStreamTest, LargeBlocksReadWhole)
{
	// 200000 bytes, each i * 7 truncated to 8 bits, so a misplaced block shows as a mismatch.
	Bytes Content(200000);
	for (size_t i = 0; i < Content.size(); i++)
		Content[i] = static_cast<uint8_t>(i * 7);
	OpenBytes(Content);
	// 150000 bytes come back in one call; then 50001 asks for one byte more than the 50000 left
	// and fails as a whole.
	EXPECT_EQ(BytesOf(Call("readBytes", 150000)), Bytes(Content.begin(), Content.begin() + 150000));
	EXPECT_EQ(Call("readBytes", 50001).m_strError, "unable to read");
}

TEST_F(ScriptStreamTest, LengthAndPositionAreLongIntegers)
{
	// After readInt16 the position is 2 of a length of 5.
	OpenBytes({1, 2, 3, 4, 5});
	Call("readInt16");
	tNativeCall& Length = Get("length");
	EXPECT_EQ(Length.ResultType(), ARGUMENT_LONGINTEGER);
	EXPECT_EQ(IntegerOf(Length), 5);
	tNativeCall& Position = Get("position");
	EXPECT_EQ(Position.ResultType(), ARGUMENT_LONGINTEGER);
	EXPECT_EQ(IntegerOf(Position), 2);
	EXPECT_TRUE(m_pStreamClass->GetProperty("length")->IsReadOnly());
	EXPECT_TRUE(m_pStreamClass->GetProperty("position")->IsReadOnly());
}

TEST_F(ScriptStreamTest, ReadLineGivesTextLinesFromThePosition)
{
	// The first byte is read as a number, so readLine starts from the current position: "\r\n"
	// ends "ab", the lone "\n" gives an empty line, and the last line needs no terminator. Past
	// the end readLine succeeds with nil.
	OpenBytes({0x01, 'a', 'b', '\r', '\n', '\n', 'c', 'd'});
	EXPECT_EQ(IntegerOf(Call("readUInt8")), 1);
	EXPECT_EQ(StringOf(Call("readLine")), "ab");
	EXPECT_EQ(StringOf(Call("readLine")), "");
	EXPECT_EQ(StringOf(Call("readLine")), "cd");
	tNativeCall& End = Call("readLine");
	EXPECT_TRUE(End.m_bResult);
	EXPECT_EQ(End.ResultType(), ARGUMENT_NIL);

	// A 1500-byte line with no terminator is split: the first call stops at its limit and the
	// second takes the remaining 1500 - 1023 = 477.
	std::string Long(1500, 'x');
	OpenBytes(Bytes(Long.begin(), Long.end()));
	EXPECT_EQ(StringOf(Call("readLine")), std::string(1023, 'x')) << "at most 1023 bytes a call";
	EXPECT_EQ(StringOf(Call("readLine")), std::string(477, 'x'));
}

TEST_F(ScriptStreamTest, AClosedStreamFailsEveryMember)
{
	OpenBytes({'a', '\n', 'b'});
	// readLine runs before close so that, as the check below expects, close releases two
	// references to the stream.
	EXPECT_EQ(StringOf(Call("readLine")), "a");
	int32_t iReferences = m_pStream->GetRefCount();
	tNativeCall& Close = Call("close");
	EXPECT_TRUE(Close.m_bResult);
	EXPECT_EQ(Close.m_Results.GetCount(), 0u);
	EXPECT_EQ(m_pStream->GetRefCount(), iReferences - 2) << "the stream and its text reader are released";
	// After close the script Stream no longer holds a stream.
	EXPECT_EQ(m_pScriptStream->GetStream(), nullptr);

	// Properties and a second close say "stream already closed", while reads and writes say
	// "stream closed".
	EXPECT_EQ(Get("length").m_strError, "stream already closed");
	EXPECT_EQ(Get("position").m_strError, "stream already closed");
	EXPECT_EQ(Call("close").m_strError, "stream already closed");
	EXPECT_EQ(Call("readInt8").m_strError, "stream closed");
	EXPECT_EQ(Call("readLine").m_strError, "stream closed");
	EXPECT_EQ(Call("readBytes", 1).m_strError, "stream closed");
	EXPECT_EQ(Call("readString").m_strError, "stream closed");
	EXPECT_EQ(Call("writeUInt8", 1).m_strError, "stream closed");
	EXPECT_EQ(Call("writeString", "a").m_strError, "stream closed");
	EXPECT_EQ(Call("writeBytes", Bytes{1}).m_strError, "stream closed");
}

TEST_F(ScriptStreamTest, StreamsHandedOutByNativesAreScriptStreams)
{
	// 0x2A 0x00 read as a little-endian 16-bit value is 42.
	OpenBytes({0x2A, 0x00});
	CNativeState State;
	State.m_pScripting = &m_Scripting;
	// ReturnStream wraps a plain stream; the test checks that the one result is an object of the
	// Stream class and reads through it.
	State.ReturnStream(m_pStream);
	ASSERT_EQ(State.m_RVal.GetCount(), 1u);
	CBaseObject* pObject = State.m_RVal[0]->ToObject(m_pStreamClass);
	ASSERT_NE(pObject, nullptr);
	EXPECT_EQ(IntegerOf(CallOn(m_pStreamClass, pObject, "readInt16")), 42);
}

TEST_F(ScriptStreamTest, MembersNeedAStreamThis)
{
	// NewTextReader also replaces the fixture's stream, so m_pScriptStream below is the empty one
	// the reader wraps.
	auto pTextReader = NewTextReader({});
	// A TextReader is rejected as 'this' of a Stream method, a null 'this' has its own message,
	// and a Stream is rejected as 'this' of a TextReader method.
	EXPECT_EQ(CallOn(m_pStreamClass, pTextReader, "readInt8").m_strError, "Stream expected for 'this'");
	EXPECT_EQ(CallOn(m_pStreamClass, nullptr, "close").m_strError, "'this' is null");
	EXPECT_EQ(CallOn(m_pTextReaderClass, m_pScriptStream, "loadText").m_strError, "TextReader expected for 'this'");
}

TEST_F(ScriptStreamTest, RegisteredShape)
{
	// Stream has no constructor handler, so script Streams only come from natives, as ReturnStream
	// shows.
	EXPECT_FALSE(m_pStreamClass->m_Constructor.HasHandler()) << "scripts cannot make a Stream";
	EXPECT_STREQ(m_pTextReaderClass->m_Constructor.GetSignature(), "tx");
	EXPECT_STREQ(m_pTextReaderClass->m_Constructor.GetName(), "TextReader");
	struct tSignature
	{
		const char* m_szName;
		const char* m_szSignature;
	};
	// Signatures are compared verbatim with the registered strings.
	for (const tSignature& Entry :
	     {tSignature{"readBytes", "ti"}, tSignature{"writeBytes", "ts"}, tSignature{"writeString", "ts"},
	      tSignature{"writeUInt64", "ti"}, tSignature{"writeFloat", "tf"}, tSignature{"readDouble", "t"},
	      tSignature{"close", "t"}})
	{
		ReflectedFunction* pFunction = FindFunction(m_pStreamClass->GetFunctions(), Entry.m_szName);
		ASSERT_NE(pFunction, nullptr) << Entry.m_szName;
		EXPECT_STREQ(pFunction->m_Function.GetSignature(), Entry.m_szSignature) << Entry.m_szName;
		// m_bFlag is false for each listed method; readLine, checked below, has it set.
		EXPECT_FALSE(pFunction->m_bFlag) << Entry.m_szName;
	}
	EXPECT_TRUE(FindFunction(m_pStreamClass->GetFunctions(), "readLine")->m_bFlag);
	// The total count catches methods added or removed without a test.
	EXPECT_EQ(m_pStreamClass->GetFunctions().size(), 26u);
}

TEST_F(ScriptStreamTest, TextReaderDecodesTextFromAStream)
{
	// Text holds a "\r\n" line and a line with a three-byte UTF-8 sequence ended by "\n"; Marked
	// puts the UTF-8 byte order mark EF BB BF in front.
	const Bytes Text = {'a', 'b', '\r', '\n', 0xE2, 0x82, 0xAC, '\n'};
	Bytes Marked = {0xEF, 0xBB, 0xBF};
	Marked.insert(Marked.end(), Text.begin(), Text.end());

	auto pPlain = NewTextReader(Text);
	ASSERT_NE(pPlain, nullptr);
	EXPECT_EQ(pPlain->GetReflectedClass(), m_pTextReaderClass);
	std::string strPlain = StringOf(CallOn(m_pTextReaderClass, pPlain, "loadText"));
	auto pMarked = NewTextReader(Marked);
	// loadText drops the mark, so both readers give the same text, with line endings kept as they
	// are.
	EXPECT_EQ(StringOf(CallOn(m_pTextReaderClass, pMarked, "loadText")), strPlain);
	EXPECT_EQ(strPlain, "ab\r\n\xE2\x82\xAC\n");

	auto pLines = NewTextReader(Marked);
	// readLine, unlike loadText, strips "\r\n" and "\n", skips the mark and gives nil after the
	// last line.
	EXPECT_EQ(StringOf(CallOn(m_pTextReaderClass, pLines, "readLine")), "ab");
	EXPECT_EQ(StringOf(CallOn(m_pTextReaderClass, pLines, "readLine")), "\xE2\x82\xAC");
	EXPECT_EQ(CallOn(m_pTextReaderClass, pLines, "readLine").ResultType(), ARGUMENT_NIL);

	// 0xE2 0x82 0xAC decodes to code point 8364 as a plain integer; 'A' is one byte; 0xC3 followed
	// by 'x' is not a valid sequence and gives nil.
	auto pCharacters = NewTextReader({0xE2, 0x82, 0xAC, 'A', 0xC3, 'x'});
	tNativeCall& Euro = CallOn(m_pTextReaderClass, pCharacters, "readCharacter");
	EXPECT_EQ(Euro.ResultType(), ARGUMENT_INTEGER);
	EXPECT_EQ(IntegerOf(Euro), 8364);
	EXPECT_EQ(IntegerOf(CallOn(m_pTextReaderClass, pCharacters, "readCharacter")), 'A');
	EXPECT_EQ(CallOn(m_pTextReaderClass, pCharacters, "readCharacter").ResultType(), ARGUMENT_NIL)
	    << "a malformed sequence";

	// FE FF marks big-endian UTF-16: loadText still succeeds but gives nil, and so does readLine.
	auto pUndecodable = NewTextReader({0xFE, 0xFF, 0x00, 'a'});
	tNativeCall& Undecoded = CallOn(m_pTextReaderClass, pUndecodable, "loadText");
	EXPECT_TRUE(Undecoded.m_bResult);
	EXPECT_EQ(Undecoded.ResultType(), ARGUMENT_NIL) << "big-endian UTF-16 is not decoded";
	EXPECT_EQ(CallOn(m_pTextReaderClass, pUndecodable, "readLine").ResultType(), ARGUMENT_NIL);
}

TEST_F(ScriptStreamTest, TextReaderNeedsAnOpenStream)
{
	// Calls the TextReader constructor with one given argument, bypassing NewTextReader so that
	// invalid arguments reach it.
	auto Construct = [&](CArgument* pArgument) -> tNativeCall& {
		m_Call = std::make_unique<tNativeCall>();
		CallNative(*m_Call, &m_Scripting, m_pTextReaderClass->m_Constructor, m_pTextReaderClass->m_pConstructorUser,
		           nullptr, pArgument);
		return *m_Call;
	};
	// A string and a TextReader both fail as non-Streams.
	EXPECT_EQ(Construct(Value("file.txt")).m_strError, "Expected Stream for argument 1");
	auto pOther = NewTextReader({});
	EXPECT_EQ(Construct(Value(pOther.Get())).m_strError, "Expected Stream for argument 1");
	// Closes the stream that pOther wraps, since NewTextReader made it current; a closed Stream is
	// then refused with its own message.
	Call("close");
	EXPECT_EQ(Construct(Value(m_pScriptStream.Get())).m_strError, "Stream closed");
}

TEST_F(ScriptStreamTest, AClosedTextReaderFailsEveryMember)
{
	auto pReader = NewTextReader({'a', '\n'});
	// Closing the reader drops its one reference to the stream; afterwards every member, close
	// included, fails the same way.
	int32_t iReferences = m_pStream->GetRefCount();
	EXPECT_TRUE(CallOn(m_pTextReaderClass, pReader, "close").m_bResult);
	EXPECT_EQ(m_pStream->GetRefCount(), iReferences - 1) << "the reader let go of the stream";
	for (const char* szMethod : {"close", "loadText", "readLine", "readCharacter"})
		EXPECT_EQ(CallOn(m_pTextReaderClass, pReader, szMethod).m_strError, "TextReader is closed") << szMethod;
}
