// Every form an enum header may use; the values below are checked by the tests.
#pragma once

#include <inttypes.h>

/*
enum eTextLabel
{
	TEXT_HELLO = "Hello",
};
*/

enum eFirst
{
	FIRST_A,
	FIRST_B, // a line comment after an enumerator
	FIRST_C
};

enum eFlags : uint8_t
{
	FLAGS_NONE = 0x0,
	FLAGS_ONE = 0x1,
	FLAGS_TWO = 0X2,
	FLAGS_HIGH = 0x80,
	FLAGS_NEXT,
};

enum eWide : uint16_t;
enum eForward : unsigned int;
enum eBare;

enum eWide : uint16_t
{
	WIDE_START = 1000,
	WIDE_SECOND,
	WIDE_ALIAS = FIRST_C, /* same as FIRST_C, from the first enum */
	WIDE_AFTER_ALIAS,
	WIDE_OCTAL = 010,
	WIDE_CHAR = 'A',
};

enum eEmpty : uint32_t
{
};

enum eLarge : uint32_t
{
	LARGE_ALL = 0xFFFFFFFF,
	LARGE_WRAPPED,
	LARGE_MAX = 2147483647,
	LARGE_MIN,
	FIRST_A = 7 # a name defined twice keeps both definitions
};
