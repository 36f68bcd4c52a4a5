#pragma once

#include <Engine/Assert.h>
#include <Engine/LogType.h>

namespace Talvex3D
{

// The process-wide last-error text (one for all threads: the last writer wins).
constexpr int ERROR_TEXT_SIZE = 1024;
extern char g_szError[ERROR_TEXT_SIZE];

// Formats into g_szError (at most 1023 characters kept) and returns false, so a failing function
// can end with "return SetError(...);".
bool SetError(const char* szFormat, ...) TALVEX_PRINTF(1, 2);
const char* GetError();

} // namespace Talvex3D
