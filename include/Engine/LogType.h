#pragma once

namespace Talvex3D
{

// Log levels; scripts see them as LOGTYPE_NONE .. LOGTYPE_CRITICAL (0..6).
enum eLogType
{
	LOGTYPE_NONE = 0, // plain text, no tag
	LOGTYPE_VERBOSE = 1,
	LOGTYPE_DEBUG = 2,
	LOGTYPE_INFO = 3,
	LOGTYPE_WARN = 4,
	LOGTYPE_ERROR = 5,
	LOGTYPE_CRITICAL = 6,
};

// Every formatted message is cut to fit this buffer (4095 bytes of text).
constexpr int LOG_MESSAGE_SIZE = 4096;

} // namespace Talvex3D

#define TALVEX_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
