/*
 * Checks CIPAddress: its default value and the text ToString gives for IPv4 and IPv6, including
 * text cut short to fit a small buffer.
 */
#include <Network/IPAddress.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Talvex3D;

TEST(IPAddressTest, DefaultIsIPv4Zero)
{
	CIPAddress address;
	EXPECT_EQ(address.m_usFamily, 2);
	EXPECT_EQ(address.m_usPort, 0);
	char szText[64];
	ASSERT_TRUE(address.ToString(szText, sizeof(szText)));
	EXPECT_STREQ(szText, "0.0.0.0");
}

TEST(IPAddressTest, TextOfEachFamily)
{
	CIPAddress v4;
	const uint8_t ip[] = {192, 168, 10, 254};
	memcpy(v4.m_IPv4, ip, 4);
	// The port is set, but the expected text has none: ToString writes only the address.
	v4.m_usPort = 2301;
	char szText[64];
	ASSERT_TRUE(v4.ToString(szText, sizeof(szText)));
	EXPECT_STREQ(szText, "192.168.10.254");

	CIPAddress v6;
	v6.m_usFamily = 10;
	v6.m_IPv6[15] = 1;
	ASSERT_TRUE(v6.ToString(szText, sizeof(szText)));
	EXPECT_STREQ(szText, "::1");
}

TEST(IPAddressTest, TextIsCutToTheBuffer)
{
	CIPAddress address;
	const uint8_t ip[] = {127, 0, 0, 1};
	memcpy(address.m_IPv4, ip, 4);
	char szText[6];
	memset(szText, 'x', sizeof(szText));
	ASSERT_TRUE(address.ToString(szText, sizeof(szText)));
	// Six bytes hold five characters plus the terminator, so the text stops after "127.0".
	EXPECT_STREQ(szText, "127.0");
	// A zero size still returns true and writes nothing, so the earlier text stays.
	EXPECT_TRUE(address.ToString(szText, 0));
	EXPECT_STREQ(szText, "127.0");
}
