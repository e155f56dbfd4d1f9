#pragma once
// The program exports its string operators by name for whatever loads it;
// everything else stays hidden.
#define TC_EXPORT __attribute__((visibility("default")))
