// Single-pass compiler from Squirrel source to function prototypes.
#pragma once

#include "SqObjects.h"

// Compiles a whole chunk. On success stores the main function prototype in proto and returns true;
// otherwise fills the error text, line and column.
bool SqCompile(SQVM* v, SQLEXREADFUNC read, SQUserPointer user, const SQChar* sourceName, bool bDebugInfo, SqVal& proto,
               std::string& error, SQInteger& line, SQInteger& column);
