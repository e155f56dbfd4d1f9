/*
 * Prepares the PDF library's start record, starts and ends the library, and wraps its object-layer
 * procedures in small typed functions. The wrappers go through Call, which finds a procedure by
 * table and slot and throws LibraryError when the slot is empty or the library raises. Slot number
 * and procedure type belong together in each call, and the compiler cannot check that pairing, so
 * change them only as a pair. StartLibrary comes before the wrappers, and EndLibrary after the
 * last of them.
 */
#include "library.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "meetrix/platform/shared_library.h"
#include "vmrk_memory.h"

namespace pdftracker {

namespace {

// The record and the folder lists it points to live as long as the program.
struct Resources {
  // These strings own the path text; font_folders and record hold raw pointers into them, so
  // reassigning one can leave those pointers dangling.
  std::string fonts;
  std::string cmaps;
  std::string unicode;
  std::array<const char*, 2> font_folders{};
  VMRKInitRecord record{};
};

// Fills one static object in dependency order: first the strings, then the pointers to their text,
// then the record that points to both.
Resources& MakeResources() {
  static Resources resources;
  // No separator is added here, so the executable's directory must already end in one.
  const std::string base = meetrix::platform::ExecutableDirectory() + "Resource/";
  resources.fonts = base + "Font";
  resources.cmaps = base + "CMap";
  resources.unicode = base + "Unicode";
  // The CMap folder is listed here beside the fonts and is also named on its own in the record
  // below.
  resources.font_folders = {resources.fonts.c_str(), resources.cmaps.c_str()};
  VMRKInitRecord& record = resources.record;
  // Resetting the record first means that fields not assigned below hold their initial values.
  record = VMRKInitRecord{};
  record.size = sizeof(VMRKInitRecord);
  record.directories = resources.font_folders.data();
  record.directory_count = static_cast<uint32_t>(resources.font_folders.size());
  record.memory = &quorvel::pdf::kVMRKHeapProcs;
  record.cmap_directory = resources.cmaps.c_str();
  record.unicode_directory = resources.unicode.c_str();
  return resources;
}

// Set only by a start that returned 0 and cleared by EndLibrary, so ending after a failed start,
// or twice, does nothing.
bool g_started = false;

}  // namespace

LibraryError::LibraryError(int32_t code)
    : std::runtime_error("PDF library error " + std::to_string(code)), m_code(code) {}

std::string LibraryMessage(int32_t code) {
  char buffer[256] = "";
  // Uses Slot rather than Call, so a missing procedure gives an empty message instead of a second
  // LibraryError while the first is being reported. The library is offered 255 of the 256 bytes,
  // and the last is set to zero afterwards.
  if (const auto text = Slot<VMRKErrorStringProc>(kVMRKScrvSupport, 60)) text(code, buffer, 255);
  buffer[255] = '\0';
  return buffer;
}

int32_t StartLibrary() {
  // pdftracker asks the support table at this version in both places.
  constexpr uint32_t kSupportVersion = 0x60000;
  const Resources& resources = MakeResources();
  const int32_t result = quorvel::pdf::VMRKImportHFTs(&VMRKInit, &resources.record, &VMRKGetCoreHFT,
                                                      &VMRKInitThreadLocalData, kSupportVersion);
  g_started = result == 0;
  return result;
}

void EndLibrary() noexcept {
  if (!g_started) return;
  // Cleared before the library's end is called, so a repeated call returns early.
  g_started = false;
  if (const auto end = Slot<VMRKTerminateProc>(kVMRKCore, 12)) end();
}

VMRKAtom AtomOf(const char* text) {
  return Call<VMRKAtomFromStringProc>(kVMRKCore, 5, text);
}

namespace cos {

int32_t Type(VMRKCosObj obj) {
  return Call<VMRKCosGetTypeProc>(kVMRKCos, 2, obj);
}

bool IsDict(VMRKCosObj obj) {
  // The null test comes first, so an empty object is answered without asking the library for its
  // type.
  return obj.obj && Type(obj) == kVMRKCosDict;
}

VMRKCosObj Get(VMRKCosObj dict, const char* key) {
  return Call<VMRKCosDictGetStringProc>(kVMRKCos, 85, dict, key);
}

bool Has(VMRKCosObj dict, const char* key) {
  return Call<VMRKCosDictKnownStringProc>(kVMRKCos, 86, dict, key) != 0;
}

void Put(VMRKCosObj dict, const char* key, VMRKCosObj value) {
  Call<VMRKCosDictPutStringProc>(kVMRKCos, 87, dict, key, value);
}

int32_t Length(VMRKCosObj array) {
  return Call<VMRKCosArrayLengthProc>(kVMRKCos, 29, array);
}

VMRKCosObj At(VMRKCosObj array, int32_t index) {
  return Call<VMRKCosArrayGetProc>(kVMRKCos, 25, array, index);
}

void Append(VMRKCosObj array, VMRKCosObj value) {
  // The current length is the index just past the last element: in an array of three, the value
  // goes in at index 3.
  Call<VMRKCosArrayInsertProc>(kVMRKCos, 30, array, Length(array), value);
}

bool Same(VMRKCosObj a, VMRKCosObj b) {
  // FindJavaScriptAction relies on this to recognise an action it has already met and so end a
  // cyclic chain.
  return Call<VMRKCosSameObjectProc>(kVMRKCos, 3, a, b) != 0;
}

std::string NameOf(VMRKCosObj obj) {
  if (!obj.obj || Type(obj) != kVMRKCosName) return {};
  // The inner call turns the name object into its atom, and the outer one fetches that atom's
  // text.
  return Call<VMRKAtomGetStringProc>(kVMRKCore, 7, Call<VMRKCosNameValueProc>(kVMRKCos, 19, obj));
}

std::string StringOf(VMRKCosObj obj) {
  if (!obj.obj || Type(obj) != kVMRKCosString) return {};
  // Field names and keys are short; longer strings are cut, which no
  // comparison the steps make can match.
  char buffer[1024];
  uint32_t length = 0;
  // Call deduces its argument types from what it is given, so the buffer size is spelled as a
  // 32-bit value rather than a size_t.
  Call<VMRKCosStringBytesProc>(kVMRKCos, 58, obj, buffer, uint32_t{sizeof buffer}, &length);
  // Built from the reported length, so zero bytes within the string are kept.
  return std::string(buffer, length);
}

VMRKCosObj NewDict(VMRKCosDoc doc) {
  return Call<VMRKCosNewDictProc>(kVMRKCos, 10, doc, VMRKBool16{0}, 4);
}

VMRKCosObj NewArray(VMRKCosDoc doc) {
  return Call<VMRKCosNewArrayProc>(kVMRKCos, 9, doc, VMRKBool16{0}, 8);
}

VMRKCosObj NewName(VMRKCosDoc doc, const char* name) {
  return Call<VMRKCosNewNameProc>(kVMRKCos, 7, doc, VMRKBool16{0}, AtomOf(name));
}

VMRKCosObj NewString(VMRKCosDoc doc, const std::string& bytes) {
  // The size goes along with the pointer, so the text may contain zero bytes.
  return Call<VMRKCosNewStringProc>(kVMRKCos, 8, doc, VMRKBool16{0}, bytes.c_str(),
                                    static_cast<uint32_t>(bytes.size()));
}

VMRKCosObj NewInteger(VMRKCosDoc doc, int32_t value) {
  return Call<VMRKCosNewIntegerProc>(kVMRKCos, 5, doc, VMRKBool16{0}, value);
}

VMRKCosObj NewFlateStream(VMRKCosDoc doc, const std::string& text) {
  const VMRKCosObj attributes = NewDict(doc);
  // The filter entry must be in the dictionary before the stream is made from it. RewriteOwnScript
  // later looks for this same name to decide whether a stored script can be rewritten in place.
  // The text itself is handed over uncompressed, with its plain length.
  Put(attributes, "Filter", NewName(doc, "FlateDecode"));
  return Call<VMRKCosNewStreamProc>(kVMRKCos, 11, doc, text.data(),
                                    static_cast<uint32_t>(text.size()), attributes, 1);
}

}  // namespace cos

}  // namespace pdftracker
