// Annotations, name trees, streams, collections and the content-editing
// objects (forms, contents, colour spaces) the rich-media, portfolio and
// transparency code of the transcoder use.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "internal.h"
#include "meetrix/engine/pdf_objects.h"
#include "meetrix/klu/names.h"
#include "meetrix/vrx/names.h"
#include "meetrix/vrx/procs.h"

namespace vmrk {

namespace {

using engine::EngineError;

// Annotations -------------------------------------------------------------

VMRKAtom AnnotSubtype(VMRKAnnot annot) {
  // A /Subtype that is not a name answers atom 0 instead of raising, so a caller has to test for 0
  // before asking for the atom's text.
  return Call([&]() -> VMRKAtom {
    const engine::CosObj subtype = engine::CosDictGet(FromVMRK(annot), "Subtype");
    if (engine::CosGetType(subtype) != engine::CosType::kName) return 0;
    return Atom(engine::CosNameValue(subtype));
  });
}

// The null check sits inside Call, so it leaves as a raise the caller's frame can catch.
// Coordinates come back in 16.16: 100.5 becomes 6586368. One too large for that form raises
// kOutOfRange from ToFixed.
void AnnotRect(VMRKAnnot annot, VMRKFixedRect* out) {
  Call([&] {
    if (!out) throw EngineError(engine::kBadParameter, "no rectangle");
    *out = ToFixedRect(engine::CosRect(engine::CosDictGet(FromVMRK(annot), "Rect")));
  });
}

// An annotation handle already is its dictionary passed by value, so it goes back unchanged;
// nothing here can throw, hence no Call.
VMRKCosObj AnnotCosObj(VMRKAnnot annot) {
  return annot;
}

VMRKAnnot PageAnnot(VMRKPage page, int32_t index) {
  return Call([&] { return ToVMRK(engine::AnnotAt(PageOf(page), index)); });
}

void PageRemoveAnnot(VMRKPage page, int32_t index) {
  Call([&] { engine::RemoveAnnot(PageOf(page), index); });
}

int32_t PageAnnotCount(VMRKPage page) {
  return Call([&] { return engine::AnnotCount(PageOf(page)); });
}

// Name trees --------------------------------------------------------------

VMRKNameTree NameTreeFromCosObj(VMRKCosObj dict) {
  // Anything but a dictionary gives a null tree, which NameTreeEnum treats as a tree with no
  // entries.
  return Call([&]() -> VMRKNameTree {
    if (engine::CosGetType(FromVMRK(dict)) != engine::CosType::kDict) return VMRKNameTree{};
    return dict;
  });
}

// Carries the caller's visitor through the engine's untyped pointer and brings a raise code back
// out. It lives on NameTreeEnum's stack for the length of one walk.
struct NameTreeState {
  VMRKNameTreeVisitProc visit;
  void* data;
  // 0 means nothing was raised, so a raise whose own code reads 0 is stored as kVMRKErrGeneral to
  // stay visible.
  int32_t raised = 0;
};

// The caller's callback under a frame of the library's own: a raise (or a
// throw) in it ends the walk and is raised again once the walk is undone.
bool CallNameTreeVisitor(engine::CosObj key, engine::CosObj value, void* raw) {
  auto* state = static_cast<NameTreeState*>(raw);
  InternalFrame frame;
  // Between this push and setjmp nothing may raise, since the jump buffer is not filled until
  // setjmp has run.
  PushFrame(&frame, RestoreInternal);
  // setjmp answers 0 on the first pass, which runs the visitor; a raise inside the visitor comes
  // back here with a non-zero answer and skips to the code below the block.
  if (setjmp(frame.jump) == 0) {
    int32_t go_on = 0;
    try {
      go_on = state->visit(ToVMRK(key), ToVMRK(value), state->data);
    } catch (...) {
      // A C++ exception must not pass with the frame still pushed: the frame is a local, and a
      // later raise would jump into a dead stack frame.
      PopFrame();
      state->raised = kVMRKErrGeneral;
      return false;
    }
    PopFrame();
    return go_on != 0;
  }
  // The raise path takes the frame off here, so each of the three ways out pops exactly once.
  PopFrame();
  const int32_t code = ErrorCode();
  state->raised = code != 0 ? code : kVMRKErrGeneral;
  return false;
}

int32_t NameTreeEnum(VMRKNameTree tree, VMRKNameTreeVisitProc visit, void* data) {
  // Declared outside the Call body so the stored code is still there after the body has ended.
  NameTreeState state{visit, data};
  const int32_t finished = Call([&] {
    if (!visit) throw EngineError(engine::kBadParameter, "no visitor");
    // A null tree counts as a completed walk and answers 1 without calling the visitor.
    if (!tree.obj) return 1;
    return engine::NameTreeEnum(FromVMRK(tree), &CallNameTreeVisitor, &state) ? 1 : 0;
  });
  // Raised only now, when the engine's walk has returned normally. Raising from inside the visitor
  // wrapper would jump over the engine's own frames and skip their destructors.
  if (state.raised != 0) Raise(state.raised);
  return finished;
}

// Streams -----------------------------------------------------------------

VMRKStream CosOpenStream(VMRKCosObj stream, int32_t mode) {
  // Only the kVMRKStreamDecoded bit of the mode is looked at: modes 2 and 3 decode, 0 and 1 give
  // the raw bytes.
  return Call([&] {
    return reinterpret_cast<VMRKStream>(
        engine::OpenStream(FromVMRK(stream), (mode & kVMRKStreamDecoded) != 0));
  });
}

int32_t StreamRead(void* buffer, int32_t item_size, int32_t count, VMRKStream stream) {
  return Call([&]() -> int32_t {
    // The product is taken in 64 bits because 65536 items of 65536 bytes would wrap to 0 in 32. An
    // item size of 0 is refused as it is the divisor below; a count of 0 is allowed.
    if (item_size <= 0 || count < 0 ||
        int64_t{item_size} * count > std::numeric_limits<int32_t>::max()) {
      throw EngineError(engine::kBadParameter, "bad read size");
    }
    const size_t size = static_cast<size_t>(item_size) * static_cast<size_t>(count);
    auto* s = reinterpret_cast<engine::Stream*>(stream);
    // Whole items are counted, rounding down: with 4-byte items and 10 bytes read the answer is 2,
    // although the last 2 bytes are in the buffer as well.
    return static_cast<int32_t>(engine::ReadStream(s, buffer, size) /
                                static_cast<size_t>(item_size));
  });
}

int32_t StreamClose(VMRKStream stream) {
  engine::CloseStream(reinterpret_cast<engine::Stream*>(stream));
  return 0;
}

// Collections -------------------------------------------------------------

engine::CosObj DictEntry(VMRKCosObj dict, const char* key) {
  return engine::CosDictGet(FromVMRK(dict), key);
}

// Gives an empty string for anything that is not a name, so callers can compare the result
// directly and let missing and mistyped entries fall into their default case.
std::string NameOf(engine::CosObj obj) {
  return engine::CosGetType(obj) == engine::CosType::kName ? engine::CosNameValue(obj)
                                                           : std::string();
}

// The catalogue's entry is handed out unchecked, so callers ask CollectionIsValid before relying
// on it.
VMRKCollection DocCollection(VMRKDocument doc) {
  return Call([&] {
    const engine::CosObj root = engine::DocumentRoot(Doc(doc));
    return ToVMRK(engine::CosDictGet(root, "Collection"));
  });
}

VMRKBool16 CollectionIsValid(VMRKCollection collection) {
  return Call([&]() -> VMRKBool16 {
    if (!collection.obj) return 0;
    const engine::CosObj dict = FromVMRK(collection);
    if (engine::CosGetType(dict) != engine::CosType::kDict) return 0;
    const engine::CosObj type = engine::CosDictGet(dict, "Type");
    // /Type may be left out, but when present it must be the name Collection; the conditional
    // applies to the whole "or" expression.
    return !type.obj || NameOf(type) == "Collection" ? 1 : 0;
  });
}

void CollectionView(VMRKCollection collection, VMRKCollectionViewRecord* view) {
  Call([&] {
    // The caller must set size before the call; it is compared before any field is written, so a
    // shorter record is never overrun.
    if (!view || view->size < sizeof(VMRKCollectionViewRecord)) {
      throw EngineError(engine::kBadParameter, "bad view record");
    }
    const std::string type = NameOf(DictEntry(collection, "View"));
    // A collection without a view shows its details.
    view->view_type = type == "T"   ? kVMRKViewTile
                      : type == "C" ? kVMRKViewCustom
                      : type == "H" ? kVMRKViewHidden
                                    : kVMRKViewDetails;
    // Passed on whatever its type is; the caller has to check it.
    view->navigator = ToVMRK(DictEntry(collection, "Navigator"));
    const engine::CosObj split = DictEntry(collection, "Split");
    // The defaults go in first, so a missing /Split, an unknown direction or a position that is
    // not a number leaves them standing.
    view->split_type = kVMRKSplitDefault;
    view->split_position = -1;
    if (engine::CosGetType(split) == engine::CosType::kDict) {
      const std::string direction = NameOf(engine::CosDictGet(split, "Direction"));
      if (direction == "H") view->split_type = kVMRKSplitHorizontal;
      if (direction == "V") view->split_type = kVMRKSplitVertical;
      if (direction == "N") view->split_type = kVMRKSplitNone;
      const engine::CosObj position = engine::CosDictGet(split, "Position");
      const engine::CosType kind = engine::CosGetType(position);
      if (kind == engine::CosType::kInteger || kind == engine::CosType::kReal) {
        const double value = engine::CosNumberValue(position);
        // Clamped before the cast, because converting a double outside the int32 range is
        // undefined: 1e12 becomes 2147483647. Fractions are cut off, so 30.7 gives 30.
        view->split_position = static_cast<int32_t>(std::clamp(value, -2147483648.0, 2147483647.0));
      }
    }
  });
}

VMRKCollectionSchema CollectionSchema(VMRKCollection collection) {
  return Call([&] {
    const engine::CosObj schema = DictEntry(collection, "Schema");
    // Without a schema dictionary the answer is a null object, for which SchemaFieldCount gives 0
    // and SchemaField raises kOutOfRange.
    if (engine::CosGetType(schema) != engine::CosType::kDict) return VMRKCollectionSchema{};
    return ToVMRK(schema);
  });
}

// The schema's fields in file order: its dictionary entries other than
// /Type.
struct FieldSearch {
  int32_t position = -1;  // the field asked for, or -1 to ask by name
  std::string name;
  // Fields met so far, the one that matched included; while walking, it is the position of the
  // next field.
  int32_t seen = 0;
  std::string found_key;
  engine::CosObj found;
};

// Called once per schema entry; answering false ends the walk. Skipped entries do not count: with
// /Type, a dictionary A, an integer B and a dictionary C, position 1 is C.
bool VisitField(const std::string& key, engine::CosObj value, void* raw) {
  auto* search = static_cast<FieldSearch*>(raw);
  if (key == "Type" || engine::CosGetType(value) != engine::CosType::kDict) return true;
  // The sign of position picks the mode. The comparison must come before the increment, since
  // positions start at 0.
  const bool hit = search->position >= 0 ? search->seen == search->position : key == search->name;
  ++search->seen;
  if (!hit) return true;
  search->found_key = key;
  search->found = value;
  return false;
}

int32_t SchemaFieldCount(VMRKCollectionSchema schema) {
  return Call([&] {
    if (!schema.obj) return 0;
    FieldSearch search;
    // A position no schema reaches, so nothing matches and every field is counted. Leaving -1
    // would search by the empty name and stop early at a field with an empty key.
    search.position = std::numeric_limits<int32_t>::max();
    engine::CosEnum(FromVMRK(schema), &VisitField, &search);
    return search.seen;
  });
}

// The record is both question and answer: name and index are overwritten with what was found. A
// caller stepping through positions must set name back to kVMRKNoAtom and index to the next
// position each time, or the next call searches by the previous field's name.
void SchemaField(VMRKCollectionSchema schema, VMRKCollectionFieldRecord* field) {
  Call([&] {
    if (!field || field->size < sizeof(VMRKCollectionFieldRecord)) {
      throw EngineError(engine::kBadParameter, "bad field record");
    }
    FieldSearch search;
    if (field->name == kVMRKNoAtom) {
      if (field->index < 0) throw EngineError(engine::kOutOfRange, "field index out of range");
      search.position = field->index;
    } else {
      search.name = AtomText(field->name);
    }
    if (schema.obj) engine::CosEnum(FromVMRK(schema), &VisitField, &search);
    // A null schema, a position past the end and an unknown name all end here, before anything in
    // the record has changed.
    if (!search.found.obj) throw EngineError(engine::kOutOfRange, "no such field");
    const engine::CosObj dict = search.found;
    field->name = Atom(search.found_key);
    const engine::CosObj order = engine::CosDictGet(dict, "O");
    // An integer /O replaces the position asked for: position 0 with /O 5 answers index 5. Without
    // /O, a search by name leaves the caller's index as it was.
    if (engine::CosGetType(order) == engine::CosType::kInteger) {
      field->index = engine::CosIntegerValue(order);
    } else if (search.position >= 0) {
      field->index = search.position;
    }
    const std::string subtype = NameOf(engine::CosDictGet(dict, "Subtype"));
    field->subtype = subtype.empty() ? 0 : Atom(subtype);
    // The text object is optional. When given, it is always overwritten, so a field without a
    // string /N clears text left from an earlier call.
    if (field->text) {
      const engine::CosObj text = engine::CosDictGet(dict, "N");
      reinterpret_cast<Text*>(field->text)->utf8 =
          engine::CosGetType(text) == engine::CosType::kString
              ? engine::PdfTextToUtf8(engine::CosStringBytes(text))
              : std::string();
    }
    const engine::CosObj visible = engine::CosDictGet(dict, "V");
    const engine::CosObj editable = engine::CosDictGet(dict, "E");
    // The defaults differ: without a boolean entry a field is visible but not editable.
    field->visible = engine::CosGetType(visible) == engine::CosType::kBoolean
                         ? (engine::CosBooleanValue(visible) ? 1 : 0)
                         : 1;
    field->can_edit = engine::CosGetType(editable) == engine::CosType::kBoolean &&
                              engine::CosBooleanValue(editable)
                          ? 1
                          : 0;
  });
}

// Content-editing objects -------------------------------------------------

enum class PdeKind { kForm, kContent, kColorSpace };

// Base of the objects behind VMRKPDEObject handles. The kind is checked before a downcast, and the
// virtual destructor lets PdeRelease delete through this type.
struct PdeObject {
  explicit PdeObject(PdeKind k) : kind(k) {}
  virtual ~PdeObject() = default;
  const PdeKind kind;
  // Starts at 1 for the reference handed to the caller.
  std::atomic<int32_t> references{1};
};

struct PdeForm : PdeObject {
  PdeForm() : PdeObject(PdeKind::kForm) {}
  VMRKCosObj xobject{};
  VMRKCosObj resources{};
  engine::Box bounds;
};

struct PdeContent : PdeObject {
  PdeContent() : PdeObject(PdeKind::kContent) {}
  engine::Box bounds;
};

struct PdeColorSpace : PdeObject {
  PdeColorSpace() : PdeObject(PdeKind::kColorSpace) {}
  engine::ColorSpaceInfo info;
};

// Handles the library gave out and that are still alive: a stale or foreign
// handle is refused rather than followed.
std::mutex g_pde_mutex;
// Guarded by g_pde_mutex. Handles are looked up by address alone, so an unknown pointer is
// rejected without reading what it points to.
std::unordered_set<const PdeObject*> g_pde_live;

// Takes ownership of the object until PdeRelease deletes it. The handle is the address of the
// PdeObject base, the type Live and PdeRelease cast back to.
VMRKPDEObject Adopt(PdeObject* object) {
  std::lock_guard lock(g_pde_mutex);
  g_pde_live.insert(object);
  return reinterpret_cast<VMRKPDEObject>(object);
}

template <typename T>
T* Live(VMRKPDEObject handle, PdeKind kind) {
  auto* object = reinterpret_cast<PdeObject*>(handle);
  std::lock_guard lock(g_pde_mutex);
  // The order matters: kind is read only after the address was found in the live set. The lock
  // ends on return, so the caller must hold its reference for as long as it uses the pointer.
  if (!object || !g_pde_live.count(object) || object->kind != kind) {
    throw EngineError(engine::kBadParameter, "not a content object of that kind");
  }
  return static_cast<T*>(object);
}

// Turns 16.16 into a float: 98304 gives 1.5 and -32768 gives -0.5.
float FromFixed(int32_t value) {
  return static_cast<float>(value / 65536.0);
}

VMRKPDEObject FormFromCosObj(const VMRKCosObj* xobject, const VMRKCosObj* resources,
                             const VMRKFixedMatrix* matrix) {
  return Call([&] {
    if (!xobject) throw EngineError(engine::kBadParameter, "no form object");
    const engine::CosObj form = FromVMRK(*xobject);
    if (engine::CosGetType(form) != engine::CosType::kStream) {
      throw EngineError(engine::kBadParameter, "the appearance is no form");
    }
    engine::Matrix m;
    // Without a matrix, the default-constructed one is used; h and v take the last two places, the
    // translation.
    if (matrix) {
      m = engine::Matrix{FromFixed(matrix->a), FromFixed(matrix->b), FromFixed(matrix->c),
                         FromFixed(matrix->d), FromFixed(matrix->h), FromFixed(matrix->v)};
    }
    auto made = std::make_unique<PdeForm>();
    made->xobject = *xobject;
    made->resources = resources ? *resources : VMRKCosObj{};
    // Worked out before the object is adopted, so if this throws, the unique_ptr frees the form
    // and no handle is ever registered.
    made->bounds = engine::FormBounds(form, m);
    return Adopt(made.release());
  });
}

VMRKPDEObject FormContent(VMRKPDEObject form) {
  return Call([&] {
    const PdeForm* f = Live<PdeForm>(form, PdeKind::kForm);
    auto made = std::make_unique<PdeContent>();
    // The bounds are copied, so the content stays usable after its form is released; each of the
    // two needs its own release.
    made->bounds = f->bounds;
    return Adopt(made.release());
  });
}

void ContentAttrs(VMRKPDEObject content, VMRKContentAttrs* out, uint32_t size) {
  Call([&] {
    if (!out || size < sizeof(VMRKContentAttrs)) {
      throw EngineError(engine::kBadParameter, "bad attribute record");
    }
    const PdeContent* c = Live<PdeContent>(content, PdeKind::kContent);
    // Clearing the whole record makes the flags and reserved words read as 0; the bounding box is
    // the one value filled in.
    std::memset(out, 0, sizeof(VMRKContentAttrs));
    out->bbox = ToFixedRect(c->bounds);
  });
}

VMRKPDEObject ColorSpaceFromCosObj(const VMRKCosObj* space) {
  return Call([&] {
    if (!space) throw EngineError(engine::kBadParameter, "no colour space");
    auto made = std::make_unique<PdeColorSpace>();
    // Resolved once here; ColorSpaceComponents later reads the stored result and does not go back
    // to the Cos object.
    made->info = engine::ColorSpaceOf(FromVMRK(*space));
    return Adopt(made.release());
  });
}

int32_t ColorSpaceComponents(VMRKPDEObject space) {
  return Call([&] { return Live<PdeColorSpace>(space, PdeKind::kColorSpace)->info.components; });
}

// Releases any of the three kinds. A null or unknown handle is ignored without a raise.
void PdeRelease(VMRKPDEObject handle) {
  if (!handle) return;
  auto* object = reinterpret_cast<PdeObject*>(handle);
  {
    std::lock_guard lock(g_pde_mutex);
    if (!g_pde_live.count(object)) return;
    // fetch_sub answers the count before the decrement, so 1 means this was the last reference.
    if (object->references.fetch_sub(1) != 1) return;
    // Taken out of the set while the lock is held and before the delete, so no other thread can
    // find the object in Live once it is being destroyed.
    g_pde_live.erase(object);
  }
  delete object;
}

// The page group's colour space as a colour space of the graphics library,
// made through the base library the instance was started with.
KLUContainer PageGroupColorSpace(VMRKPage page) {
  return Call([&]() -> KLUContainer {
    const engine::CosObj cs = engine::PageGroupColorSpace(PageOf(page));
    if (!cs.obj) return nullptr;
    const engine::ColorSpaceInfo info = engine::ColorSpaceOf(cs);
    // A page with no group colour space and one whose family is none both answer null, which is
    // not an error.
    if (info.family == engine::kFamilyNone) return nullptr;
    const KLULookupProc lookup = InstanceLookup();
    const auto& names = vrx_names::kNewColorSpace;
    const auto& base = names.pairs[0];
    auto make = lookup ? reinterpret_cast<KLUError (*)(KLUContainer*, int32_t, int32_t)>(
                             lookup(names.interface_name, base.method, base.procedure))
                       : nullptr;
    // Covers both an instance without a lookup function and a lookup that does not know the
    // procedure.
    if (!make) throw EngineError(engine::kGeneral, "the graphics library is not started");
    KLUContainer space = nullptr;
    // A non-null answer is an error object. It is released through the same lookup, known to be
    // non-null by now, before the failure is reported as a general error.
    if (KLUError error = make(&space, info.family, 2)) {
      const auto& release = klu_names::kError.pairs[3];
      if (auto drop = reinterpret_cast<void (*)(KLUError)>(
              lookup(klu_names::kError.interface_name, release.method, release.procedure))) {
        drop(error);
      }
      throw EngineError(engine::kGeneral, "cannot make the group colour space");
    }
    return space;
  });
}

// The five unnamed integers are ignored; they are there so the signature matches VMRKDrawFormProc.
// The form comes as a Cos object, not as a PdeForm handle.
void DrawForm(VMRKCosObj form, VMRKCosObj resources, KLUContainer port, int32_t, int32_t, int32_t,
              int32_t, int32_t) {
  Call([&] { engine::DrawForm(FromVMRK(form), FromVMRK(resources), port); });
}

}  // namespace

// The tables must already exist and be long enough: at() throws for a missing table, and Set does
// for a slot past its end. Set casts the address, so the compiler cannot check signatures; each
// function must match the shape vmrk.h gives for its slot.
void AddObjectSlots(Tables& tables) {
  Table& model = tables.by_name.at("PDModel");
  model.Set(16, &AnnotSubtype);
  model.Set(17, &AnnotRect);
  model.Set(26, &AnnotCosObj);
  model.Set(152, &PageAnnot);
  model.Set(155, &PageRemoveAnnot);
  model.Set(157, &PageAnnotCount);
  model.Set(318, &NameTreeFromCosObj);
  model.Set(325, &NameTreeEnum);
  model.Set(597, &CollectionIsValid);
  model.Set(598, &DocCollection);
  model.Set(603, &CollectionView);
  model.Set(605, &CollectionSchema);
  model.Set(607, &SchemaFieldCount);
  model.Set(608, &SchemaField);

  // Streams opened through this slot are read and closed through ScrvSupport slots 43 and 45
  // below.
  tables.by_name.at("Cos").Set(32, &CosOpenStream);

  Table& support = tables.by_name.at("ScrvSupport");
  support.Set(43, &StreamRead);
  support.Set(45, &StreamClose);

  Table& write = tables.by_name.at("PDFEditWrite");
  write.Set(28, &FormFromCosObj);
  write.Set(29, &FormContent);
  write.Set(38, &ColorSpaceFromCosObj);

  Table& read = tables.by_name.at("PDFEditRead");
  read.Set(2, &ContentAttrs);
  read.Set(46, &ColorSpaceComponents);
  // The one release for everything PDFEditWrite slots 28, 29 and 38 hand out.
  read.Set(52, &PdeRelease);

  Table& priv = tables.by_name.at("VMRKPriv");
  priv.Set(37, &PageGroupColorSpace);
  priv.Set(44, &DrawForm);
}

}  // namespace vmrk
