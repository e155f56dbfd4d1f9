#pragma once
// Procedure shapes of the display-list interface
// (meetrix/vrx/display_list_names.h).

#include "meetrix/klu/procs.h"

struct VRXDisplayListProcs {
  KLUUntypedProc PlayDisplayList;
};
