/*
 * Wraps the PDF library's numbered function tables in ordinary C++: starting and ending its
 * instance, opening documents, reading pages, annotations and the object tree, and drawing under a
 * time limit. InitPdfEngine comes first, as it hands the library its memory, folders, font set and
 * lookup function. Most library calls go through Call, whose error frame turns a library raise
 * into PdfLibraryError, so holders on the stack still release their pages and texts. Clean-up code
 * often uses Slot instead and skips an entry that is null. The password flag and the start-up
 * records are shared by the whole process.
 */
#include "pdf_layer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

#include "library_call.h"
#include "meetrix/client/color.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/qf.h"
#include "meetrix/engine/pdf_text.h"
#include "vmrk_memory.h"

namespace quorvel::pdf {

namespace {

using detail::Call;
using detail::Need;

// Belongs to the process, not to one document; being atomic, it may be set and read on different
// threads.
std::atomic<bool> g_needs_password{false};

constexpr const VMRKMemoryProcs& kMemoryProcs = kVMRKHeapProcs;

// Process-wide records handed to the library; InitPdfEngine's callers
// serialise it.
std::array<std::string, 5> g_directories;
std::array<const char*, 5> g_directory_list{};
VMRKInitRecord g_init_record{};
VMRKFriendRecord g_friend_record{};

// Handed to the open call in OpenPdfDocument, with the password as client_data. A raise jumps out
// to an error frame instead of returning, so a null password never reaches the permission request,
// and no local that needs destroying may live here.
extern "C" int32_t PdfAuthProc(VMRKDocument doc, void* client_data) {
  g_needs_password = true;
  const auto raise = Slot<VMRKRaiseProc>(kVMRKCore, 1);
  const char* password = static_cast<const char*>(client_data);
  if (!password) raise(kVMRKErrBadPassword);
  if (Slot<VMRKPermRequestProc>(kVMRKPDModel, 361)(doc, 1, 1, password) != 0) {
    raise(kVMRKErrBadPassword);
  }
  return 0;
}

// Counts on the monotonic clock, so setting the system time neither shortens nor extends a
// drawing. The value means something only against another reading of this function.
int64_t ClockMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The pointer leads to the deadline local of DrawPageWithTimeLimit, which stays alive for the
// whole library call. Exactly at the deadline the drawing is not yet cancelled, though the final
// check there already counts it as late.
extern "C" int32_t CancelAfterDeadline(void* deadline) {
  return ClockMilliseconds() > *static_cast<const int64_t*>(deadline) ? 1 : 0;
}

// A page acquired for one use.
class PageHolder {
 public:
  // When acquiring raises, the constructor throws and the destructor does not run, so there is no
  // release without a page.
  PageHolder(VMRKDocument doc, int32_t index)
      : m_page(Call<VMRKAcquirePageProc>(kVMRKPDModel, 84, doc, index)) {}
  PageHolder(const PageHolder&) = delete;
  PageHolder& operator=(const PageHolder&) = delete;
  ~PageHolder() {
    // Call can throw, and an exception leaving a destructor would end the program.
    try {
      Call<VMRKReleasePageProc>(kVMRKPDModel, 138, m_page);
    } catch (...) {
      // Releasing a page raises nothing the caller could act on.
    }
  }
  VMRKPage Get() const { return m_page; }

 private:
  VMRKPage m_page;
};

// A text object of the library for one use.
class TextHolder {
 public:
  explicit TextHolder(VMRKText text) : m_text(text) {}
  TextHolder(const TextHolder&) = delete;
  TextHolder& operator=(const TextHolder&) = delete;
  ~TextHolder() {
    if (auto destroy = Slot<VMRKDestroyTextProc>(kVMRKASExtra, 12); destroy && m_text) {
      destroy(m_text);
    }
  }
  VMRKText Get() const { return m_text; }

 private:
  VMRKText m_text;
};

}  // namespace

VMRKAtom AtomOf(const char* text) {
  return detail::AtomOf(text);
}

// With code 7 and no message the text is "PDF library error 7"; with the message "Bad file" it is
// "Bad file (PDF library error 7)".
PdfLibraryError::PdfLibraryError(int32_t code, const std::string& message)
    : std::runtime_error(message.empty()
                             ? "PDF library error " + std::to_string(code)
                             : message + " (PDF library error " + std::to_string(code) + ")"),
      m_code(code) {}

const VMRKMemoryProcs& PdfMemoryProcs() {
  return kMemoryProcs;
}

// The order is fixed: the base folder, then its Orvex folder, two CMap folders and the fonts. Base
// "/res" gives "/res/Orvex/VMRK/8.0/Fonts" last. Without a base the current directory takes its
// place.
std::array<std::string, 5> BuildResourceDirList(const std::optional<std::string>& base) {
  std::string b;
  if (base) {
    b = *base;
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) b = cwd;
  }
  return {b, b + "/Orvex", b + "/Orvex/TypeSupport/Cmaps", b + "/Orvex/VMRK/8.0/CMaps",
          b + "/Orvex/VMRK/8.0/Fonts"};
}

int32_t InitPdfEngine(const std::optional<std::string>& resourceDir, KLULookupProc lookup) {
  g_directories = BuildResourceDirList(resourceDir);
  // The list points into the strings of g_directories, so it must be refilled after they are
  // assigned; a later start invalidates the pointers of the one before.
  for (size_t i = 0; i < g_directories.size(); ++i) g_directory_list[i] = g_directories[i].c_str();
  g_init_record = VMRKInitRecord{};
  g_init_record.size = sizeof(VMRKInitRecord);
  g_init_record.flags = resourceDir ? 3 : 2;
  g_init_record.directories = g_directory_list.data();
  g_init_record.directory_count = static_cast<uint32_t>(g_directory_list.size());
  g_init_record.memory = &kMemoryProcs;

  // The program's reference on the font set goes when this returns; the
  // library keeps its own.
  KLU_T_MT::CQFFontSet font_set = KLU_T_MT::CQFFontSet::New(1);
  g_friend_record = VMRKFriendRecord{lookup, font_set.Get()};
  const VMRKHostRecord host{&VMRKInitFriendsThunk, &VMRKGetCoreHFT, &VMRKInitThreadLocalData};
  // Callers see just 0 or -1; the library's own error number is dropped here.
  return VMRKInitHFTs(host, &g_init_record, &g_friend_record) == 0 ? 0 : -1;
}

// Ends the library's instance first and frees the context after it. Null is accepted, so the
// holders may pass on whatever they have.
void EndPdfEngineContext(PdfEngineContext* context) noexcept {
  if (!context) return;
  if (auto end = Slot<VMRKEndInstanceProc>(kVMRKVMRKPriv, 22)) end();
  delete context;
}

void PdfEngineContextHolder::Reset(PdfEngineContext* context) {
  // Resetting to the pointer already held must not end it, or the holder would keep a dead
  // context.
  if (context != m_context && m_context) EndPdfEngineContext(m_context);
  m_context = context;
}

// The count starts at 1 for this object. It is a plain integer, so copies sharing a context must
// not be made or dropped on two threads at once.
SharedPdfEngineContext::SharedPdfEngineContext(PdfEngineContext* context)
    : m_count(new int32_t(1)), m_context(context) {}

SharedPdfEngineContext& SharedPdfEngineContext::operator=(const SharedPdfEngineContext& other) {
  // Without this check, assigning the last owner to itself would end the context before taking it
  // again. Two different owners of one context need no such care: the count drops from 2 to 1 and
  // returns to 2.
  if (this == &other) return *this;
  Release();
  if (other.m_count) {
    m_count = other.m_count;
    m_context = other.m_context;
    ++*m_count;
  }
  return *this;
}

// Leaves the object empty, so a second release does nothing. The last owner frees the counter and
// ends the context.
void SharedPdfEngineContext::Release() noexcept {
  if (!m_count) return;
  if (--*m_count == 0) {
    delete m_count;
    EndPdfEngineContext(m_context);
  }
  m_count = nullptr;
  m_context = nullptr;
}

bool NeedsPasswordFlag() {
  return g_needs_password;
}

// Returns null for an expected failure instead of raising: no file system, a refused open or a
// refused permission. The path name is released whether or not the open succeeded, and a document
// that came back still has to pass the permission request before the caller gets it.
VMRKDocument OpenPdfDocument(const std::string& path, const char* password) {
  const auto default_fs = Slot<VMRKDefaultFileSystemProc>(kVMRKScrvSupport, 21);
  if (!default_fs) return nullptr;
  const VMRKFileSystem fs = default_fs();
  VMRKPathName path_name = nullptr;
  VMRKDocument doc = nullptr;
  try {
    VMRKPathName made = nullptr;
    {
      // The text object is needed just to build the path name and goes at the end of this block,
      // before the document is opened.
      TextHolder text(Call<VMRKTextFromStringProc>(kVMRKASExtra, 4, path.c_str(), 1));
      made = Call<VMRKPathNameFromTextProc>(kVMRKScrvSupport, 52, fs, AtomOf("DIPathWithASText"),
                                            text.Get(), nullptr);
    }
    path_name = made;
    doc = Call<VMRKOpenDocProc>(kVMRKPDModel, 291, path_name, fs, &PdfAuthProc,
                                const_cast<char*>(password), 1);
  } catch (const PdfLibraryError& e) {
    // The low 16 bits are compared, so whatever the library puts in the upper half of the code
    // does not hide the password case.
    if ((e.Code() & 0xFFFF) == kVMRKErrNeedsPassword) g_needs_password = true;
  } catch (...) {
    doc = nullptr;
  }
  if (path_name) {
    if (auto release = Slot<VMRKReleasePathNameProc>(kVMRKScrvSupport, 25)) release(fs, path_name);
  }
  if (!doc) return nullptr;
  try {
    // Zero means granted, as in PdfAuthProc. A raise and a non-zero answer both lead to the close
    // below.
    if (Call<VMRKPermRequestProc>(kVMRKPDModel, 361, doc, 1, 1, password) == 0) return doc;
  } catch (const PdfLibraryError&) {
    // A refused permission request closes the document below.
  }
  Call<VMRKCloseDocProc>(kVMRKPDModel, 71, doc);
  return nullptr;
}

PdfDocument::PdfDocument(const std::string& path, const char* password, bool& needsPassword)
    : m_path(path) {
  m_doc = OpenPdfDocument(path, password);
  // Written before the throw, so the caller can tell a missing password from another failure once
  // the exception arrives.
  needsPassword = g_needs_password;
  if (!m_doc) throw WEHException("Unable to open pdf");
}

PdfDocument::PdfDocument(const std::string& path, Rendition) : m_path(path) {
  throw WEHException("Unable to create pdf rendition");
}

PdfDocument::~PdfDocument() {
  if (!m_doc) return;
  if (auto close = Slot<VMRKCloseDocProc>(kVMRKPDModel, 71)) close(m_doc);
}

int32_t PdfDocument::PageCount() const {
  return Call<VMRKPageCountProc>(kVMRKPDModel, 83, m_doc);
}

VMRKFixedRect PdfDocument::CropBox(int32_t index) const {
  PageHolder page(m_doc, index);
  VMRKFixedRect box{};
  Call<VMRKPageBoxProc>(kVMRKPDModel, 362, page.Get(), AtomOf("CropBox"), &box);
  return box;
}

int32_t PdfDocument::Rotation(int32_t index) const {
  PageHolder page(m_doc, index);
  return Call<VMRKPageRotationProc>(kVMRKPDModel, 142, page.Get());
}

// The library fills a text object made here. An answer of 0 means no label and gives nullopt;
// otherwise the characters are copied into the result before the holder destroys the text.
std::optional<std::string> PdfDocument::PageLabel(int32_t index) const {
  TextHolder text(Call<VMRKNewTextProc>(kVMRKASExtra, 3));
  if (Call<VMRKPageLabelProc>(kVMRKPDModel, 514, m_doc, index, text.Get()) == 0) {
    return std::nullopt;
  }
  return std::string(Call<VMRKTextGetStringProc>(kVMRKASExtra, 25, text.Get()));
}

// Draws with CancelAfterDeadline as the library's cancel procedure and answers whether the page
// was done in time. Zero or negative seconds select kDefaultPageTimeLimit rather than no limit; 5
// seconds put the deadline 5000 ms from now.
bool DrawPageWithTimeLimit(int32_t seconds, VMRKDocument doc, int32_t index,
                           KLU_T_MT::TKLUContainerHolder port) {
  PageHolder page(doc, index);
  const int64_t deadline =
      ClockMilliseconds() + int64_t{seconds > 0 ? seconds : kDefaultPageTimeLimit} * 1000;
  Call<VMRKDrawPageProc>(kVMRKVMRKPriv, 13, page.Get(), port.Get(), 0, 0x10000, 0x81c8, 0,
                         &CancelAfterDeadline, const_cast<int64_t*>(&deadline));
  // The port is let go before the clock is read, so time spent releasing it counts towards the
  // limit too.
  port.ReleaseAndClear();
  return ClockMilliseconds() < deadline;
}

void DrawFormWithResources(KLU_T_MT::CVRXPort port, VMRKCosObj form, VMRKCosObj resources) {
  // The wrapper must outlive the call, since the library draws into the container it holds.
  const KLU_T_MT::CVRXGraphixToGStatePort graphix(port);
  Call<VMRKDrawFormProc>(kVMRKVMRKPriv, 44, form, resources, graphix.GetContainer(), 0, 0, 0,
                         0x81c0, 0);
}

bool PageHasTransparency(VMRKDocument doc, int32_t index) {
  PageHolder page(doc, index);
  return Call<VMRKPageHasTransparencyProc>(kVMRKPDModel, 377, page.Get(), 1) != 0;
}

// A raise while reading the catalog counts as having no form, and so does an AcroForm entry that
// is not a dictionary.
bool HasForms(VMRKDocument doc) {
  try {
    const VMRKCosDoc cos_doc = Call<VMRKDocCosDocProc>(kVMRKPDModel, 78, doc);
    const VMRKCosObj root = Call<VMRKCosDocRootProc>(kVMRKCos, 34, cos_doc);
    if (Call<VMRKCosGetTypeProc>(kVMRKCos, 2, root) != kVMRKCosDict) return false;
    const VMRKCosObj form = Call<VMRKCosDictGetProc>(kVMRKCos, 21, root, AtomOf("AcroForm"));
    return Call<VMRKCosGetTypeProc>(kVMRKCos, 2, form) == kVMRKCosDict;
  } catch (const PdfLibraryError&) {
    return false;
  }
}

ContentObjectHolder::~ContentObjectHolder() {
  if (auto release = Slot<VMRKPDEReleaseProc>(kVMRKPDFEditRead, 52); release && m_object) {
    release(m_object);
  }
}

// Names give their characters and strings their text as UTF-8; other types give an empty string,
// so the caller cannot tell those from an empty value.
std::string CosObjectText(VMRKCosObj obj) {
  switch (Call<VMRKCosGetTypeProc>(kVMRKCos, 2, obj)) {
    case kVMRKCosName:
      return Call<VMRKAtomGetStringProc>(kVMRKCore, 7,
                                         Call<VMRKCosNameValueProc>(kVMRKCos, 19, obj));
    case kVMRKCosString: {
      // Read whole: a base address or binding cut short names something
      // else. The string is already in memory, so its size is the bound.
      std::string bytes;
      // Retries with four times the room until the value fits: 4096, 16384, 65536 and so on. A
      // string of 5000 bytes fails the first pass and is read whole in the second.
      for (size_t room = 4096; !CosStringBytes(obj, room, bytes); room *= 4) {
      }
      std::string text = meetrix::engine::PdfTextToUtf8(bytes);
      // Cut at the first zero character, so the result holds the same text when used as a C
      // string.
      if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
      return text;
    }
    default:
      return std::string();
  }
}

namespace {

// Streams count as dictionaries because a form XObject is a stream, and its Group and Resources
// entries sit in the stream's dictionary.
bool IsDict(VMRKCosObj obj) {
  const int32_t type = Call<VMRKCosGetTypeProc>(kVMRKCos, 2, obj);
  return type == kVMRKCosDict || type == kVMRKCosStream;
}

bool Has(VMRKCosObj dict, const char* key) {
  return IsDict(dict) && Call<VMRKCosDictKnownStringProc>(kVMRKCos, 86, dict, key) != 0;
}

// Does not check the type itself; callers ask Has or IsDict first.
VMRKCosObj Get(VMRKCosObj dict, const char* key) {
  return Call<VMRKCosDictGetStringProc>(kVMRKCos, 85, dict, key);
}

// False when the dictionary has a transparency group whose colour space does
// not have three components. A group without a colour space keeps what the
// page had.
bool GroupKeepsTransparency(VMRKCosObj dict) {
  if (!Has(dict, "Group")) return true;
  const VMRKCosObj group = Get(dict, "Group");
  if (!Has(group, "CS")) return true;
  const VMRKCosObj space = Get(group, "CS");
  const ContentObjectHolder made(Call<VMRKColorSpaceFromCosObjProc>(kVMRKPDFEditWrite, 38, &space));
  // Counts components rather than comparing names: a CMYK space with 4 or a gray one with 1
  // answers false, while an ICC-based space with 3 passes.
  return Call<VMRKColorSpaceComponentsProc>(kVMRKPDFEditRead, 46, made.Get()) == 3;
}

// The forms reachable from the page's resources, each looked at once; the
// walk is bounded so a cyclic or hostile file ends.
struct FormWalk {
  // `found` collects the entries of all levels in one list, so kMaxForms bounds the whole walk,
  // repeats included; `seen` stops a form that refers back to itself.
  static constexpr int kMaxDepth = 16;
  static constexpr size_t kMaxForms = 4096;
  std::set<void*> seen;
  std::vector<VMRKCosObj> found;
  bool overflow = false;
};

extern "C" int32_t CollectForm(VMRKAtom, VMRKCosObj value, void* data) {
  auto* walk = static_cast<FormWalk*>(data);
  // The entry after the 4096th sets the flag and stops the enumeration with 0, so a cut list is
  // not mistaken for a complete one.
  if (walk->found.size() >= FormWalk::kMaxForms) {
    walk->overflow = true;
    return 0;
  }
  walk->found.push_back(value);
  return 1;
}

// Goes depth first through the XObject entries and answers false at the first group that fails.
// The page's resources are depth 0. Resources without XObjects pass at any depth, as there is
// nothing further to look at.
bool FormsKeepTransparency(VMRKCosObj resources, int depth, FormWalk& walk) {
  if (!Has(resources, "XObject")) return true;
  // Deeper nesting or more forms than the walk looks at: flattened.
  if (depth > FormWalk::kMaxDepth) return false;
  const VMRKCosObj xobjects = Get(resources, "XObject");
  if (!IsDict(xobjects)) return true;
  const size_t first = walk.found.size();
  Call<VMRKCosEnumProc>(kVMRKCos, 4, xobjects, &CollectForm, &walk);
  if (walk.overflow) return false;
  // Takes a copy of this level's entries: the recursion below appends to walk.found, which can
  // move its storage and would break iterators into it.
  const std::vector<VMRKCosObj> forms(walk.found.begin() + static_cast<std::ptrdiff_t>(first),
                                      walk.found.end());
  for (const VMRKCosObj& form : forms) {
    // A form already seen can be skipped, because a failure found in it would have ended the walk.
    if (!IsDict(form) || !walk.seen.insert(form.obj).second) continue;
    if (!GroupKeepsTransparency(form)) return false;
    if (Has(form, "Resources") && !FormsKeepTransparency(Get(form, "Resources"), depth + 1, walk)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Checks the page's own group first, which is cheap, and then the forms its resources reach.
bool CanKeepTransparency(VMRKDocument doc, int32_t index) {
  PageHolder page(doc, index);
  const VMRKCosObj page_dict = Call<VMRKPageCosObjProc>(kVMRKPDModel, 140, page.Get());
  if (!GroupKeepsTransparency(page_dict)) return false;
  const VMRKCosObj resources = Call<VMRKPageCosObjProc>(kVMRKPDModel, 158, page.Get());
  FormWalk walk;
  return FormsKeepTransparency(resources, 0, walk);
}

int32_t PageGroupColorFamily(VMRKDocument doc, int32_t index) {
  PageHolder page(doc, index);
  const KLUContainer space = Call<VMRKPageGroupColorSpaceProc>(kVMRKVMRKPriv, 37, page.Get());
  if (!space) return -1;
  // The library's answer carries the caller's reference.
  const KLU_T_MT::CVRXColorSpace wrapped(space, true);
  return wrapped.GetFamily();
}

// Nullopt means there is no Base entry. A Base that is neither a name nor a string still counts as
// present and gives an empty string.
std::optional<std::string> ReadDocumentBaseAddress(VMRKDocument doc) {
  const VMRKCosDoc cos_doc = Call<VMRKDocCosDocProc>(kVMRKPDModel, 78, doc);
  const VMRKCosObj catalog = Call<VMRKCosDocRootProc>(kVMRKCos, 34, cos_doc);
  if (Call<VMRKCosGetTypeProc>(kVMRKCos, 2, catalog) != kVMRKCosDict || !Has(catalog, "URI")) {
    return std::nullopt;
  }
  const VMRKCosObj uri = Get(catalog, "URI");
  if (!Has(uri, "Base")) return std::nullopt;
  return CosObjectText(Get(uri, "Base"));
}

// Keeps the page acquired for the life of the object, so annotations can be counted, read and
// removed on one page without acquiring it again for each step.
AnnotatedPage::AnnotatedPage(VMRKDocument doc, int32_t index)
    : m_page(Call<VMRKAcquirePageProc>(kVMRKPDModel, 84, doc, index)) {}

AnnotatedPage::~AnnotatedPage() {
  try {
    Call<VMRKReleasePageProc>(kVMRKPDModel, 138, m_page);
  } catch (...) {
    // Releasing a page raises nothing the caller could act on.
  }
}

VMRKFixedRect AnnotatedPage::CropBox() const {
  VMRKFixedRect box{};
  Call<VMRKPageBoxProc>(kVMRKPDModel, 362, m_page, AtomOf("CropBox"), &box);
  return box;
}

int32_t AnnotatedPage::Rotation() const {
  return Call<VMRKPageRotationProc>(kVMRKPDModel, 142, m_page);
}

int32_t AnnotatedPage::AnnotationCount() const {
  return Call<VMRKPageAnnotCountProc>(kVMRKPDModel, 157, m_page);
}

VMRKAnnot AnnotatedPage::Annotation(int32_t index) const {
  return Call<VMRKPageAnnotProc>(kVMRKPDModel, 152, m_page, index);
}

void AnnotatedPage::RemoveAnnotation(int32_t index) const {
  Call<VMRKPageRemoveAnnotProc>(kVMRKPDModel, 155, m_page, index);
}

VMRKAtom AnnotationSubtype(VMRKAnnot annot) {
  return Call<VMRKAnnotSubtypeProc>(kVMRKPDModel, 16, annot);
}

VMRKCosObj AnnotationDict(VMRKAnnot annot) {
  return Call<VMRKAnnotCosObjProc>(kVMRKPDModel, 26, annot);
}

VMRKFixedRect AnnotationRect(VMRKAnnot annot) {
  VMRKFixedRect rect{};
  Call<VMRKAnnotRectProc>(kVMRKPDModel, 17, annot, &rect);
  return rect;
}

bool CosHas(VMRKCosObj dict, const char* key) {
  return Has(dict, key);
}

VMRKCosObj CosGet(VMRKCosObj dict, const char* key) {
  // Unlike Get, this accepts an object of any type and answers a default one when it is not a
  // dictionary, so lookups can be chained.
  if (!IsDict(dict)) return VMRKCosObj{};
  return Get(dict, key);
}

int32_t CosArrayLength(VMRKCosObj array) {
  // A missing or mistyped array has length 0, so a loop over it does nothing. CosArrayAt makes no
  // such check and relies on an index taken from this length.
  if (Call<VMRKCosGetTypeProc>(kVMRKCos, 2, array) != kVMRKCosArray) return 0;
  return Call<VMRKCosArrayLengthProc>(kVMRKCos, 29, array);
}

VMRKCosObj CosArrayAt(VMRKCosObj array, int32_t index) {
  return Call<VMRKCosArrayGetProc>(kVMRKCos, 25, array, index);
}

std::optional<std::string> CosNameText(VMRKCosObj obj) {
  if (Call<VMRKCosGetTypeProc>(kVMRKCos, 2, obj) != kVMRKCosName) return std::nullopt;
  return std::string(
      Call<VMRKAtomGetStringProc>(kVMRKCore, 7, Call<VMRKCosNameValueProc>(kVMRKCos, 19, obj)));
}

// False means exactly that the string is longer than `limit`; `bytes` is then empty. An object
// that is not a string answers true with no bytes. With limit 4096 the room is 4097, so a length
// of 4097 or more shows a cut. The cap on the limit keeps the extra byte within the 32-bit size
// the library takes.
bool CosStringBytes(VMRKCosObj obj, size_t limit, std::string& bytes) {
  bytes.clear();
  if (Call<VMRKCosGetTypeProc>(kVMRKCos, 2, obj) != kVMRKCosString) return true;
  // The library copies at most the room it is given: one byte more than the
  // limit tells a value that fits from one that was cut.
  const size_t room = std::min<size_t>(limit, UINT32_MAX - 1) + 1;
  bytes.resize(room);
  uint32_t length = 0;
  Call<VMRKCosStringBytesProc>(kVMRKCos, 58, obj, bytes.data(), static_cast<uint32_t>(room),
                               &length);
  if (length > limit) {
    bytes.clear();
    return false;
  }
  bytes.resize(length);
  return true;
}

namespace {

// Carries the visitor into the library's enumeration and an exception back out. The visitor is
// borrowed and has to live until the enumeration returns.
struct NameTreeWalk {
  const std::function<bool(VMRKCosObj, VMRKCosObj)>* visit;
  std::exception_ptr failure;
};

// Nothing may leave a callback of the library but its answer.
extern "C" int32_t VisitNameTreeEntry(VMRKCosObj key, VMRKCosObj value, void* data) {
  auto* walk = static_cast<NameTreeWalk*>(data);
  try {
    return (*walk->visit)(key, value) ? 1 : 0;
  } catch (...) {
    // Kept for WalkNameTree to raise again once the library has returned; the 0 ends the
    // enumeration at this entry.
    walk->failure = std::current_exception();
    return 0;
  }
}

}  // namespace

// Visits entries until the visitor answers false. An exception from the visitor reaches the caller
// unchanged, but only after the library has finished its own work.
void WalkNameTree(VMRKCosObj dict, const std::function<bool(VMRKCosObj, VMRKCosObj)>& visit) {
  const VMRKNameTree tree = Call<VMRKNameTreeFromCosObjProc>(kVMRKPDModel, 318, dict);
  NameTreeWalk walk{&visit, nullptr};
  Call<VMRKNameTreeEnumProc>(kVMRKPDModel, 325, tree, &VisitNameTreeEntry,
                             static_cast<void*>(&walk));
  if (walk.failure) std::rethrow_exception(walk.failure);
}

CosStreamReader::CosStreamReader(VMRKCosObj stream)
    : m_stream(Call<VMRKCosOpenStreamProc>(kVMRKCos, 32, stream, 2)) {}

CosStreamReader::~CosStreamReader() {
  try {
    if (m_stream) Call<VMRKStreamCloseProc>(kVMRKScrvSupport, 45, m_stream);
  } catch (...) {
    // A stream that cannot close has nothing left to give.
  }
}

size_t CosStreamReader::Read(char* buffer, size_t size) {
  const int32_t count =
      Call<VMRKStreamReadProc>(kVMRKScrvSupport, 43, static_cast<void*>(buffer), 1,
                               static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)), m_stream);
  // A zero or negative count becomes 0, so callers need just one stop condition, and the result
  // never exceeds the buffer.
  return count > 0 ? std::min(static_cast<size_t>(count), size) : 0;
}

VMRKFixedRect AppearanceBounds(VMRKCosObj appearance, VMRKCosObj resources) {
  // 0x10000 is 1.0 in 16.16 fixed point. With the identity matrix the form is built unscaled and
  // unmoved.
  const VMRKFixedMatrix identity{0x10000, 0, 0, 0x10000, 0, 0};
  const ContentObjectHolder form(
      Call<VMRKFormFromCosObjProc>(kVMRKPDFEditWrite, 28, &appearance, &resources, &identity));
  const ContentObjectHolder content(Call<VMRKFormContentProc>(kVMRKPDFEditWrite, 29, form.Get()));
  VMRKContentAttrs attributes{};
  Call<VMRKContentAttrsProc>(kVMRKPDFEditRead, 2, content.Get(), &attributes,
                             static_cast<uint32_t>(sizeof attributes));
  // The box is copied out before the holders release the content and then the form.
  return attributes.bbox;
}

}  // namespace quorvel::pdf
