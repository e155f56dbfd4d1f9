#pragma once

#include "base/TCString.h"

// Formats a time given in seconds since 1970 with strftime; no format means
// "%c". Times outside 0 to 2^31-1 are moved into it in steps of four years,
// which keep the time of day and the calendar, and the year is put back.
// Non-finite times, and years that cannot be represented, give empty text.
TCString TCFormatTime(double seconds, const char* format, bool utc);
