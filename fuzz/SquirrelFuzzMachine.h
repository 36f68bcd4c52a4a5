#pragma once

// The Squirrel machine the Squirrel fuzz targets share, and how each runs what an input made.
#include "Squirrel/SqVM.h"
#include "sqstdblob.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "squirrel.h"

static void Discard(HSQUIRRELVM, const SQChar*, ...)
{
}

// One machine serves every input while it stays idle: making one fills its whole stack, which
// costs more than most inputs. Each input gets a fresh copy of the root table as the libraries
// left it, a fresh constant table, no error handler and no debug hook, so nothing one input made is
// reachable from the next.
static HSQUIRRELVM Machine()
{
	static HSQUIRRELVM s_v = nullptr;
	static HSQOBJECT s_Libraries;
	if (s_v != nullptr && sq_getvmstate(s_v) != SQ_VMSTATE_IDLE)
	{
		sq_release(s_v, &s_Libraries);
		sq_close(s_v);
		s_v = nullptr;
	}
	if (s_v == nullptr)
	{
		s_v = sq_open(1024);
		sq_setprintfunc(s_v, Discard, Discard);
		sq_pushroottable(s_v);
		sqstd_register_bloblib(s_v);
		sqstd_register_mathlib(s_v);
		sqstd_register_stringlib(s_v);
		sq_getstackobj(s_v, -1, &s_Libraries);
		sq_addref(s_v, &s_Libraries);
	}
	HSQUIRRELVM v = s_v;
	sq_settop(v, 0);
	sq_pushobject(v, s_Libraries);
	sq_clone(v, -1);
	sq_setroottable(v);
	sq_newtable(v);
	sq_setconsttable(v);
	sq_pushnull(v);
	sq_seterrorhandler(v);
	sq_pushnull(v);
	sq_setdebughook(v);
	sq_settop(v, 0);
	return v;
}

// Calls the closure on top of the stack under a small step budget.
static void RunUnderBudget(HSQUIRRELVM v)
{
	v->m_iStepBudget = 20000;
	sq_pushroottable(v);
	sq_call(v, 1, SQFalse, SQFalse);
	v->m_iStepBudget = -1;
}

// What the input made goes: the next input starts from an empty root.
static void Forget(HSQUIRRELVM v)
{
	sq_settop(v, 0);
	sq_newtable(v);
	sq_setroottable(v);
	sq_collectgarbage(v);
}
