/*
 * Constants that identify the component in the registry and in class lookups; registration builds
 * its keys from the text forms, while class requests are compared with the binary class id.
 */
#pragma once
// The component identity of the library, as registration writes it.

#include "meetrix/platform/com.h"

namespace dirbind {

using meetrix::platform::com::Guid;

// Must spell the same identifier as kClassId: registration writes this text, GetClassObject
// compares the binary form.
inline constexpr char kClassIdText[] = "{4363EB25-B2CF-458F-A810-1A2BFB4D00DC}";
inline constexpr Guid kClassId = {
    0x4363EB25, 0xB2CF, 0x458F, {0xA8, 0x10, 0x1A, 0x2B, 0xFB, 0x4D, 0x00, 0xDC}};
inline constexpr Guid kPageInterfaceId = {
    0xDAAF0919, 0x2D08, 0x4F27, {0xAE, 0xE4, 0x9E, 0xF4, 0x6F, 0x6E, 0x99, 0x33}};
inline constexpr char kLibraryIdText[] = "{F2A3216C-15CE-4536-965B-2A8C22BD62B2}";
inline constexpr char kAppIdText[] = "{F001103C-5A2E-4501-9817-E01D9FBAEB98}";
inline constexpr char kProgId[] = "dirbind.BruADPage.1";
inline constexpr char kVersionIndependentProgId[] = "dirbind.BruADPage";
inline constexpr char kClassDisplayName[] = "BruADPage Class";
inline constexpr char kProjectName[] = "dirbind";

}  // namespace dirbind
