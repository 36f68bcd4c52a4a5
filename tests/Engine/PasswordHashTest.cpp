/*
 * Checks the BCrypt routine against published "$2a$" vectors and against the system crypt_r,
 * checks its 72-byte key limit, and checks the ":" output it gives for settings it refuses. Then
 * it tests the stored password form built on it. HashPassword writes "b" followed by a "$2a$" hash
 * with a fresh salt. VerifyPassword takes that same "b"-prefixed text and returns false for any
 * stored text whose shape is off, and for null inputs.
 */
#include <Engine/PasswordHash.h>

#include <gtest/gtest.h>

#include <crypt.h>
#include <string>

using namespace Talvex3D;

// Runs BCrypt into a buffer one byte longer than BCryptLength, leaving room for the terminator,
// and returns the text it wrote. BCrypt's boolean result is ignored here, so a refused setting
// shows up only through its ":" output.
static std::string RunBCrypt(const std::string& password, const std::string& setting)
{
	char out[BCryptLength + 1];
	BCrypt(password.c_str(), setting.c_str(), out, sizeof(out));
	return out;
}

// Published "$2a$" test vectors of the OpenBSD algorithm.
static const struct
{
	const char* m_szPassword;
	const char* m_szHash;
} s_Vectors[] = {
    {"", "$2a$06$DCq7YPn5Rq63x1Lad4cll.TV4S6ytwfsfvkgY8jIucDrjc8deX1s."},
    {"", "$2a$08$HqWuK6/Ng6sg9gQzbLrgb.Tl.ZHfXLhvt/SgVyWhQqgqcZ7ZuUtye"},
    {"", "$2a$10$k1wbIrmNyFAPwPVPSVa/zecw2BCEnBwVS2GbrmgzxFUOqW9dk4TCW"},
    {"a", "$2a$06$m0CrhHm10qJ3lXRY.5zDGO3rS2KdeeWLuGmsfGlMfOxih58VYVfxe"},
    {"abc", "$2a$06$If6bvum7DFjUnE9p2uDeDu0YHzrHM6tf.iqN8.yx.jNN1ILEf7h0i"},
    {"abcdefghijklmnopqrstuvwxyz", "$2a$06$.rCVZVOThsIa97pEDOxvGuRRgzG64bvtJ0938xuqzv18d3ZpQhstC"},
    {"~!@#$%^&*()      ~!@#$%^&*()PNBFRD", "$2a$06$fPIsBO8qRqkjj273rfaOI.HtSV9jLDpTbZn782DC6/t7qT67P6FfO"},
    {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
    {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
    {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
    {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
     "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
};

TEST(BCrypt, PublishedVectors)
{
	for (const auto& vector : s_Vectors)
	{
		// The full published hash is passed as the setting and reproduces itself, which shows that
		// the cost and salt are read from its head.
		EXPECT_EQ(RunBCrypt(vector.m_szPassword, vector.m_szHash), vector.m_szHash);
		// VerifyPassword expects the stored form, so the leading "b" is added.
		EXPECT_TRUE(VerifyPassword(vector.m_szPassword, (std::string("b") + vector.m_szHash).c_str()));
		EXPECT_FALSE(VerifyPassword(("x" + std::string(vector.m_szPassword)).c_str(),
		                            (std::string("b") + vector.m_szHash).c_str()));
	}
}

TEST(BCrypt, AgreesWithSystemCrypt)
{
	const char* passwords[] = {"",
	                           "p",
	                           "hunter2",
	                           "P\xC3\xA4ssw\xC3\xB6rd \xE2\x82\xAC",
	                           "exactly seventy-one bytes of password text .............................",
	                           "a much longer password that runs well past the seventy-two bytes that bcrypt reads"};
	const char* salts[] = {"$2a$04$abcdefghijklmnopqrstuu", "$2a$05$......................",
	                       "$2a$04$9999999999999999999999", "$2a$06$Zt/oVyBhWbMOPaFvCAX6he"};
	// crypt_r needs its crypt_data zeroed before the first call. The text it returns lives inside
	// that struct, so each result is compared before the next call overwrites it.
	crypt_data data{};
	for (const char* password : passwords)
		for (const char* salt : salts)
		{
			const char* expected = crypt_r(password, salt, &data);
			ASSERT_NE(expected, nullptr);
			EXPECT_EQ(RunBCrypt(password, salt), expected) << password << " " << salt;
		}
}

TEST(BCrypt, OnlyTheFirst72KeyBytesCount)
{
	const std::string salt = "$2a$04$abcdefghijklmnopqrstuu";
	const std::string base72(72, 'k');
	// Both keys share the same first 72 bytes, so the byte after them changes nothing.
	EXPECT_EQ(RunBCrypt(base72 + "X", salt), RunBCrypt(base72 + "Y", salt));
	EXPECT_EQ(RunBCrypt(base72, salt), RunBCrypt(base72 + "Z", salt));
	// With 71 bytes, the NUL is the 72nd key byte.
	const std::string base71(71, 'k');
	EXPECT_NE(RunBCrypt(base71, salt), RunBCrypt(base71 + "X", salt));
}

TEST(BCrypt, RefusedSettingsGiveColon)
{
	// Only the "$2a$" form is accepted, with a two-digit cost and a 22-character salt drawn from
	// the bcrypt alphabet. "$2b$", "$2$", costs 03 and 32, a one-digit cost, a 21-character salt
	// and a '!' in the salt are all refused.
	for (const char* setting :
	     {"", "$2a$", "$2b$10$abcdefghijklmnopqrstuu", "$2$10$abcdefghijklmnopqrstuu", "$2a$03$abcdefghijklmnopqrstuu",
	      "$2a$32$abcdefghijklmnopqrstuu", "$2a$1$abcdefghijklmnopqrstuu", "$2a$10$abcdefghijklmnopqrstu",
	      "$2a$10$abcdefghijklmnopqrst!u"})
	{
		EXPECT_EQ(RunBCrypt("pw", setting), ":") << setting;
	}
	// A 10-byte buffer cannot hold a hash, so BCrypt returns false.
	char small[10];
	EXPECT_FALSE(BCrypt("pw", "$2a$04$abcdefghijklmnopqrstuu", small, sizeof(small)));
}

TEST(PasswordHash, NewHashesHaveTheTextFormAndVerify)
{
	char first[PasswordHashLength + 1];
	char second[PasswordHashLength + 1];
	size_t firstLength = 0, secondLength = 0;
	ASSERT_TRUE(HashPassword("s3cret", first, sizeof(first), &firstLength));
	ASSERT_TRUE(HashPassword("s3cret", second, sizeof(second), &secondLength));
	// 61 is the "b" plus 60 bcrypt characters: 7 for "$2a$10$", 22 of salt and 31 of hash.
	EXPECT_EQ(firstLength, 61u);
	EXPECT_EQ(secondLength, 61u);
	EXPECT_EQ(std::string(first, 8), "b$2a$10$");
	const std::string alphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	// The 53 characters after the prefix use only the bcrypt base-64 alphabet.
	EXPECT_EQ(std::string(first + 8).find_first_not_of(alphabet), std::string::npos);
	// Each call draws a new salt, so two hashes of one password differ, yet both verify.
	EXPECT_STRNE(first, second);
	EXPECT_TRUE(VerifyPassword("s3cret", first));
	EXPECT_TRUE(VerifyPassword("s3cret", second));
	EXPECT_FALSE(VerifyPassword("s3creT", first));
	EXPECT_FALSE(VerifyPassword("", first));

	// PasswordHashLength bytes leave no room for the terminator, so HashPassword refuses.
	char tooSmall[PasswordHashLength];
	EXPECT_FALSE(HashPassword("s3cret", tooSmall, sizeof(tooSmall), &firstLength));
}

TEST(PasswordHash, MalformedStoredTextsNeverMatch)
{
	const std::string good = std::string("b") + s_Vectors[7].m_szHash; // "U*U" at cost 5
	ASSERT_TRUE(VerifyPassword("U*U", good.c_str()));
	std::string changedLast = good;
	// Swaps the last character between W and X, so it differs whatever it was before.
	changedLast.back() = changedLast.back() == 'W' ? 'X' : 'W';
	const std::string cases[] = {
	    good.substr(1),                         // no leading "b"
	    "B" + good.substr(1),                   // other scheme letter
	    "b" + good.substr(2),                   // no "$" after the "b"
	    "b$3a" + good.substr(4),                // version above 2
	    "b$2b" + good.substr(4),                // unknown minor version
	    "b$2$05" + good.substr(7),              // version without "a" is no "$2a$" text
	    "b$2a$03" + good.substr(7),             // cost 3
	    "b$2a$32" + good.substr(7),             // cost above 31
	    "b$2a$5x" + good.substr(7),             // cost not two digits
	    "b$2a$05" + good.substr(8, 21) + "",    // "$" missing after the cost
	    good.substr(0, 8) + good.substr(8, 21), // 21-character tail
	    good.substr(0, good.size() - 1),        // hash cut short
	    good + "A",                             // hash too long
	    changedLast,                            // last character differs
	    "",
	    "b",
	    "b$",
	    "b$2",
	    "b$2a",
	};
	for (const std::string& stored : cases)
		EXPECT_FALSE(VerifyPassword("U*U", stored.c_str())) << stored;
	// A null password or a null stored text gives false.
	EXPECT_FALSE(VerifyPassword("U*U", nullptr));
	EXPECT_FALSE(VerifyPassword(nullptr, good.c_str()));
}
