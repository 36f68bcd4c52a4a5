#pragma once

// The script name of a native class: what 'this' and argument errors call it ("Element expected
// for 'this'", "Expected Element for argument 1"). Each class declares its own, in its header:
//
//   template <> inline constexpr const char* ScriptClassName<CNetObject> = "Element";

namespace Talvex3D
{

template <typename T> inline constexpr const char* ScriptClassName = nullptr;

} // namespace Talvex3D
