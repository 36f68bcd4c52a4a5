// I/O library: the file class, the standard streams and script loading.
#pragma once

#include <squirrel.h>

typedef void* SQFILE;

SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool owns);
SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file);

SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror);
SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror);
SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename);

// Expects the table to register into on top of the stack; needs the blob library.
SQRESULT sqstd_register_iolib(HSQUIRRELVM v);
