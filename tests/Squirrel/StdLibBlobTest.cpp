// The blob library as scripts use it: byte layouts of writen/readn, bounds, casts and swaps.
#include "StdLibFixture.h"

namespace
{

// Prints the blob's bytes as lowercase hex.
const char* const HEX = R"(
function hex(b) {
	local s = "";
	foreach (byte in b) s += format("%02x", byte);
	return s;
}
)";

// Each case writes one value with writen, seeks back to 0 and reads it with the same type letter.
// The printed line is the bytes from hex, the value read, and eos(), which is 1 when the read used
// up exactly the bytes written. For 0x01020304 as 'i' the low byte comes first: 04 03 02 01.
TEST_F(StdLibTest, BlobWritesNumbersLittleEndianAndReadsThemBack)
{
	struct Case
	{
		const char* m_szValue;
		char m_cType;
		const char* m_szBytes;
		// For 70000 as 'w' only the low 16 bits, 0x1170, are kept: bytes 70 11, read back as 4464.
		// 'c' reads -1 back signed, while 'b' reads 200 back unsigned.
		const char* m_szReadBack;
	};
	const Case Cases[] = {
	    {"0x01020304", 'i', "04030201", "16909060"},
	    {"-2", 's', "feff", "-2"},
	    {"65535", 'w', "ffff", "65535"},
	    {"-1", 'c', "ff", "-1"},
	    {"200", 'b', "c8", "200"},
	    {"1.0", 'f', "0000803f", "1"},
	    {"-2.5", 'd', "00000000000004c0", "-2.5"},
	    {"0x0102030405060708", 'l', "0807060504030201", "72623859790382856"},
	    {"70000", 'w', "7011", "4464"}, // cut to the width written
	};
	for (const Case& Item : Cases)
	{
		std::string strScript = std::string(HEX) + "local b = blob(); b.writen(" + Item.m_szValue + ", '" +
		                        Item.m_cType + "'); b.seek(0); print(hex(b) + \" \" + b.readn('" + Item.m_cType +
		                        "') + \" \" + b.eos());";
		EXPECT_EQ(Run(strScript), std::string(Item.m_szBytes) + " " + Item.m_szReadBack + " 1")
		    << Item.m_szValue << " as " << Item.m_cType;
	}
}

TEST_F(StdLibTest, BlobAccessStaysInBounds)
{
	struct Case
	{
		const char* m_szScript;
		const char* m_szExpected;
	};
	// b[3] = 300 keeps only the low byte, 300 - 256 = 44, and the length stays 4. A failed seek
	// returns -1 and leaves the position where it was ("-1 0"). readblob hands back fewer bytes
	// than asked near the end (8 - 6 = 2) but fails when none are left. writen past the end grows
	// the blob: position 1 plus 4 bytes gives length 5. resize pulls the position back only when
	// it lies past the new end.
	const Case Cases[] = {
	    {"local b = blob(4); b[3] = 300; print(b[3] + \" \" + b.len());", "44 4"},
	    {"local b = blob(4); print(b[4]);", "error: index out of range"},
	    {"local b = blob(4); b[-1] = 1;", "error: index out of range"},
	    {"local b = blob(4); print(b.seek(5));", "-1"},
	    {"local b = blob(4); b.seek(-1, 'e'); print(b.tell());", "3"},
	    {"local b = blob(4); print(b.seek(-5, 'e') + \" \" + b.tell());", "-1 0"},
	    {"local b = blob(4); b.seek(1); b.seek(2, 'c'); print(b.tell());", "3"},
	    {"local b = blob(4); b.seek(0, 'x');", "error: invalid origin"},
	    {"local b = blob(2); b.seek(1); b.readn('i');", "error: io error"},
	    {"local b = blob(2); b.readn('z');", "error: invalid format"},
	    {"blob(-1);", "error: cannot create blob with negative size"},
	    {"local b = blob(2); b.readblob(0);", "error: no data left to read"},
	    {"local b = blob(2); b.seek(2); b.readblob(4);", "error: no data left to read"},
	    {"local b = blob(8); b.seek(6); print(b.readblob(100).len());", "2"},
	    {"local b = blob(8); b.resize(3); print(b.len() + \" \" + b.tell());", "3 0"},
	    {"local b = blob(8); b.seek(8); b.resize(3); print(b.tell());", "3"},
	    {"local b = blob(1); b.seek(1); b.writen(7, 'i'); print(b.len());", "5"},
	    {"local b = blob(0); b.writeblob(blob(3)); print(b.len() + \" \" + b.tell());", "3 3"},
	    {"local b = blob(0); b.writeblob(\"abc\");",
	     "error: parameter 1 has an invalid type 'string' ; expected: 'instance'"},
	    {"blob(2).resize(-1);", "error: resize failed"},
	    {"print(blob(2)[\"len\"] != null);", "true"},
	    {"print(blob(2).nothing);", "error: parameter 1 has an invalid type 'string' ; expected: 'integer|float'"},
	};
	for (const Case& Item : Cases)
		EXPECT_EQ(Run(Item.m_szScript), Item.m_szExpected) << Item.m_szScript;
}

TEST_F(StdLibTest, BlobCastsAndSwapsWorkOnTheBits)
{
	// castf2i gives the float's 32 bits with the upper half of the integer zero, also for negatives.
	EXPECT_EQ(Run("print(castf2i(1.0) + \" \" + castf2i(-1.0) + \" \" + castf2i(0.0));"), "1065353216 3212836864 0");
	// casti2f reads the integer's low 32 bits as a float: 0xC0200000 is the bit pattern of -2.5.
	EXPECT_EQ(Run("print(casti2f(1065353216) + \" \" + casti2f(0xC0200000) + \" \" + typeof casti2f(0));"),
	          "1 -2.5 float");
	// swap4 reverses four bytes: 0x01020304 becomes 0x04030201, which is 67305985. 0xFF becomes
	// 0xFF000000, 4278190080, which stays positive because the result is not sign-extended.
	EXPECT_EQ(Run("print(swap2(0x0102) + \" \" + swap4(0x01020304) + \" \" + swap4(0x000000FF));"),
	          "66049 67305985 4278190080");
	// 0x0000803f is the bit pattern of 1.0 with its bytes reversed, so swapfloat of it gives back
	// 1.0, which is 1065353216 as bits.
	EXPECT_EQ(Run("print(swapfloat(swapfloat(2.5)) + \" \" + castf2i(swapfloat(casti2f(0x0000803f))));"),
	          "2.5 1065353216");
	// The blob holds 04 03 02 01 06 05. swap2 reverses each byte pair in place, giving 03 04 01 02
	// 05 06. Swapping again restores it, and swap4 then reverses the first four bytes, leaving the
	// trailing pair 06 05 as it was.
	EXPECT_EQ(Run(std::string(HEX) + "local b = blob(); b.writen(0x01020304, 'i'); b.writen(0x0506, 'w'); "
	                                 "b.swap2(); local s = hex(b); b.swap2(); b.swap4(); print(s + \" \" + hex(b));"),
	          "030401020506 010203040605");
}

TEST_F(StdLibTest, BlobsIterateCloneAndNameTheirType)
{
	// A new blob's bytes are zero, and foreach gives each index with its byte.
	EXPECT_EQ(Run("local b = blob(3); b[1] = 7; local s = \"\"; foreach (i, v in b) s += i + \"=\" + v + \" \"; "
	              "print(s);"),
	          "0=0 1=7 2=0 ");
	// clone copies the bytes, so writing to c leaves b's byte at 1.
	EXPECT_EQ(Run("local b = blob(2); b[0] = 1; local c = clone b; c[0] = 9; print(b[0] + \" \" + c[0] + \" \" + "
	              "c.len());"),
	          "1 9 2");
	EXPECT_EQ(Run("local b = blob(); print(typeof b + \" \" + (b instanceof blob) + \" \" + b.len());"), "blob true 0");
	EXPECT_EQ(Run("class Mine extends blob { constructor() { base.constructor(5); } } print(Mine().len());"), "5");
	// Its constructor cannot be turned on other instances.
	EXPECT_EQ(Run("class Other {} blob.constructor.call(Other(), 4);"), "error: invalid type tag");
}

} // namespace
