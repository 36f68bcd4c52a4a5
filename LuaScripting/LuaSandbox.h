#pragma once

#include <lua.hpp>

namespace Talvex3D
{

// Opens the standard libraries into the shared globals (no package library) and takes out, right
// away, everything that reaches the file system, the process or the interpreter's internals:
// loading files or binary chunks, running programs, exiting, opening files (also by naming one to
// io.input or io.output), reading the process's standard input, changing the process locale, the
// registry, hooks, the locals and upvalues of functions, the functions of the frames below (which
// may be another resource's), the metatables that every resource shares, and steering the
// collector.
void OpenLuaLibraries(lua_State* L);

// Makes the table at iTable, which every resource sees, unchangeable by scripts: assignments,
// rawset and setmetatable on it raise an error.
void ProtectSharedTable(lua_State* L, int iTable);

// Fills the environment table at iEnvironment with the base entries and fresh copies of the
// library tables that a resource may use, read from the shared globals.
void CopyLuaLibraries(lua_State* L, int iEnvironment);

} // namespace Talvex3D
