#pragma once
// The colour engine's procedures over lcms2. Every handle the engine hands out
// is tracked, so a stale or foreign handle answers kZUOBadArgument instead of
// being dereferenced, and the stop frees whatever callers left behind.

#include "meetrix/zuo/procs.h"

namespace zuo_engine {

// The table registered with the base library; slots left empty get stubs.
ZUOInterface2Procs Procedures();

// Frees every object still alive; called by the stop entry.
void ReleaseAll();

}  // namespace zuo_engine
