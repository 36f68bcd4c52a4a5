// Blob library: binary buffers with a stream position, plus number casts and byte swaps.
#pragma once

#include <squirrel.h>

SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size);
SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr);
SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx);

// Expects the table to register into on top of the stack.
SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);
