#pragma once
// The font library's client: its static procedure tables and the
// reference-counted holders of QF objects.

#include <array>
#include <string_view>
#include <utility>

#include "meetrix/client/container_holder.h"
#include "meetrix/client/display_list.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/image.h"
#include "meetrix/client/static_table.h"
#include "meetrix/client/string.h"
#include "meetrix/client/vtab.h"
#include "meetrix/qf/names.h"
#include "meetrix/qf/procs.h"

namespace KLU_T_MT {

// A QF interface's table: its slots in order, typed where a caller uses them.
template <const KLUInterfaceNames& Names>
struct QFProcs {
  std::array<KLUProcAddr, Names.count> slots;
};

template <const KLUInterfaceNames& Names>
using TQFStaticTable = TKLUStaticTable<QFProcs<Names>, Names>;

// The table of one QF interface, loaded on first use and after an
// unregister; null when it cannot be bound.
template <const KLUInterfaceNames& Names>
const QFProcs<Names>* QFTable() {
  static TQFStaticTable<Names> table;
  return table.Get();
}

// Holds one reference of a QF object; Release when it goes.
class CQFBase {
 public:
  CQFBase() noexcept = default;
  // Adopts the handle: it already carries the caller's reference.
  CQFBase(QFHandle handle, bool referenced);
  CQFBase(const CQFBase& other);
  CQFBase(CQFBase&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
  CQFBase& operator=(CQFBase other) noexcept {
    std::swap(m_handle, other.m_handle);
    return *this;
  }
  ~CQFBase();

  QFHandle Get() const noexcept { return m_handle; }
  // Not null, and AddRef succeeded (the reference it adds stays with the
  // holder).
  bool IsValid();

 protected:
  QFHandle m_handle = nullptr;
};

// The slot of a method in an interface's or method set's name list, found
// at compile time.
template <typename NameList>
consteval size_t QFSlot(const NameList& names, std::string_view method) {
  for (size_t i = 0; i < names.count; ++i) {
    if (std::string_view(names.pairs[i].method) == method) return i;
  }
  throw "no such method";
}

// Pass-through calls of one slot. A produced object arrives with the
// caller's reference and is adopted before an error is raised, so a
// procedure that fails after making something leaks nothing.
namespace qf_call {

template <const KLUInterfaceNames& Names>
const KLUProcAddr* Slots() {
  const auto* table = QFTable<Names>();
  if (!table) ThrowMissingInterface();
  return table->slots.data();
}

inline void Raise(KLUError error) {
  if (error) ThrowKLUError(error);
}

// A procedure whose results, if any, go to the caller's own buffers.
template <const KLUInterfaceNames& Names, size_t Slot, typename... A>
void Do(A... args) {
  Raise(KLUSlotAs<KLUError (*)(A...)>(Slots<Names>(), Slot)(args...));
}

// A maker with no subject: the result word comes first.
template <typename Result, const KLUInterfaceNames& Names, size_t Slot, typename... A>
Result Make(A... args) {
  QFHandle made = nullptr;
  const KLUError error =
      KLUSlotAs<KLUError (*)(QFHandle*, A...)>(Slots<Names>(), Slot)(&made, args...);
  Result result(made, true);
  Raise(error);
  return result;
}

// A method of an object: the subject first, the result word last.
template <typename Result, const KLUInterfaceNames& Names, size_t Slot, typename... A>
Result Ask(QFHandle self, A... args) {
  QFHandle made = nullptr;
  const KLUError error = KLUSlotAs<KLUError (*)(QFHandle, A..., QFHandle*)>(Slots<Names>(), Slot)(
      self, args..., &made);
  Result result(made, true);
  Raise(error);
  return result;
}

// A name of an object, moved into a string that takes the atom.
template <const KLUInterfaceNames& Names, size_t Slot, typename... A>
CKLUString Name(QFHandle self, A... args) {
  KLUStringAtom atom = nullptr;
  const KLUError error = KLUSlotAs<KLUError (*)(QFHandle, A..., KLUStringAtom*)>(
      Slots<Names>(), Slot)(self, args..., &atom);
  CKLUString name(atom, kKLUAdopt);
  Raise(error);
  return name;
}

template <const KLUInterfaceNames& Names, size_t Slot, typename... A>
int32_t Int(QFHandle self, A... args) {
  int32_t value = 0;
  Raise(KLUSlotAs<KLUError (*)(QFHandle, A..., int32_t*)>(Slots<Names>(), Slot)(self, args...,
                                                                                &value));
  return value;
}

// A maker of a per-object wrapper: the container comes with the caller's
// reference, let go once the wrapper holds its own.
template <typename Wrapper, const KLUInterfaceNames& Names, size_t Slot, typename... A>
Wrapper MakeObject(A... args) {
  KLUContainer made = nullptr;
  const KLUError error =
      KLUSlotAs<KLUError (*)(KLUContainer*, A...)>(Slots<Names>(), Slot)(&made, args...);
  TKLUContainerHolder owned(made, kKLUAdopt);
  Raise(error);
  return Wrapper(owned.Get());
}

}  // namespace qf_call

// A holder of one static interface's objects; the interface's table is
// loaded when one is made.
template <const KLUInterfaceNames& Names>
class TQFHolder : public CQFBase {
 public:
  static constexpr const KLUInterfaceNames& kNames = Names;
  TQFHolder() noexcept = default;
  // Adopting when `referenced`; otherwise AddRef (0 clears the handle).
  TQFHolder(QFHandle handle, bool referenced) : CQFBase(handle, referenced) {
    (void)QFTable<Names>();
  }
};

#define MEETRIX_QF_MAKER(Class, Names, Method)                                               \
  template <typename... A>                                                                   \
  static Class Method(A... args) {                                                           \
    return qf_call::Make<Class, qf_names::Names, QFSlot(qf_names::Names, #Method)>(args...); \
  }

#define MEETRIX_QF_OBJECT_MAKER(Wrapper, Names, Method)                                     \
  template <typename... A>                                                                  \
  static Wrapper Method(A... args) {                                                        \
    return qf_call::MakeObject<Wrapper, qf_names::Names, QFSlot(qf_names::Names, #Method)>( \
        args...);                                                                           \
  }

#define MEETRIX_QF_PASS(Names, Method)                                       \
  template <typename... A>                                                   \
  static void Method(A... args) {                                            \
    qf_call::Do<qf_names::Names, QFSlot(qf_names::Names, #Method)>(args...); \
  }

#define MEETRIX_QF_FONT_PASS(Method)                                                           \
  template <typename... A>                                                                     \
  void Method(A... args) const {                                                               \
    qf_call::Do<qf_names::kFontDict, QFSlot(qf_names::kFontDict, #Method)>(m_handle, args...); \
  }

class CQFGDICache : public TQFHolder<qf_names::kGDICache> {
 public:
  using TQFHolder::TQFHolder;
  MEETRIX_QF_MAKER(CQFGDICache, kGDICache, NewGDICache)
};

class CQFPSFontGenerator : public TQFHolder<qf_names::kPSFontGenerator> {
 public:
  using TQFHolder::TQFHolder;
  MEETRIX_QF_MAKER(CQFPSFontGenerator, kPSFontGenerator, NewPSFontGenerator)
};

class CQFFeatureHarvest : public TQFHolder<qf_names::kFeatureHarvest> {
 public:
  using TQFHolder::TQFHolder;
  MEETRIX_QF_MAKER(CQFFeatureHarvest, kFeatureHarvest, NewFeatureHarvest)
};

class CQFCustomKern : public TQFHolder<qf_names::kCustomKern> {
 public:
  using TQFHolder::TQFHolder;
  MEETRIX_QF_MAKER(CQFCustomKern, kCustomKern, NewCustomKern)
  MEETRIX_QF_MAKER(CQFCustomKern, kCustomKern, NewFromStream)
};

class CQFCMap : public TQFHolder<qf_names::kCMap> {
 public:
  using TQFHolder::TQFHolder;
  MEETRIX_QF_MAKER(CQFCMap, kCMap, NewCMap)
};

class CQFEncoding : public TQFHolder<qf_names::kEncoding> {
 public:
  using TQFHolder::TQFHolder;
  MEETRIX_QF_MAKER(CQFEncoding, kEncoding, NewFromPreDefEncoding)
  MEETRIX_QF_MAKER(CQFEncoding, kEncoding, NewFromGlyphNames)
  MEETRIX_QF_MAKER(CQFEncoding, kEncoding, NewFromCodePage)
  MEETRIX_QF_MAKER(CQFEncoding, kEncoding, NewFromcmap)
  MEETRIX_QF_MAKER(CQFEncoding, kEncoding, NewEncodingInstance)
  template <typename... A>
  static CQFEncoding NewFromQFCMap(const CQFCMap& cmap, A... args) {
    return qf_call::Make<CQFEncoding, qf_names::kEncoding,
                         QFSlot(qf_names::kEncoding, "NewFromQFCMap")>(cmap.Get(), args...);
  }
  // The boundaries pass through to the caller's buffers.
  template <typename... A>
  void GetCharacterBoundaries(A... args) const {
    qf_call::Raise(KLUSlotAs<KLUError (*)(QFHandle, A...)>(
        qf_call::Slots<qf_names::kEncoding>(),
        QFSlot(qf_names::kEncoding, "GetCharacterBoundaries"))(m_handle, args...));
  }
};

class CQFFontDict : public TQFHolder<qf_names::kFontDict> {
 public:
  using TQFHolder::TQFHolder;
  MEETRIX_QF_MAKER(CQFFontDict, kFontDict, NewSizedStreamFont)
  MEETRIX_QF_MAKER(CQFFontDict, kFontDict, NewFauxFont)
  MEETRIX_QF_MAKER(CQFFontDict, kFontDict, NewSyntheticFont)
  MEETRIX_QF_MAKER(CQFFontDict, kFontDict, NewCompositeFont)
  MEETRIX_QF_MAKER(CQFFontDict, kFontDict, NewType3Font)
  MEETRIX_QF_MAKER(CQFFontDict, kFontDict, NewSVGFont)
  MEETRIX_QF_MAKER(CQFFontDict, kFontDict, NewCopiedFont)
  MEETRIX_QF_MAKER(CQFFontDict, kFontDict, NewSubstituteFont)

  // The builders of Type 3, SVG, CSS, fallback and composite fonts and of
  // font values: their objects and results pass through as they are.
  MEETRIX_QF_PASS(kFontDict, Type3FontInfoAddGlyph)
  MEETRIX_QF_PASS(kFontDict, Type3FontInfoGetNthGlyphInfo)
  MEETRIX_QF_PASS(kFontDict, SVGFontInfoAddGlyph)
  MEETRIX_QF_PASS(kFontDict, CSSPreferencesAddLastDitchFont)
  MEETRIX_QF_PASS(kFontDict, CSSFontDescriptionAddFont)
  MEETRIX_QF_MAKER(CQFBase, kFontDict, FallbackFontSetNewCSS_)
  MEETRIX_QF_MAKER(CQFBase, kFontDict, FallbackFontSetNewCSS)
  MEETRIX_QF_PASS(kFontDict, FallbackFontSetGetNextFontPartition_)
  MEETRIX_QF_PASS(kFontDict, FallbackFontSetGetNextFontPartition)
  MEETRIX_QF_PASS(kFontDict, ComponentFontsAdd)
  MEETRIX_QF_PASS(kFontDict, FontValuesSetCSSFontProperties)
  MEETRIX_QF_PASS(kFontDict, WrapPlainCFFinOT)
  // The font of the fallback set for the caller's text; empty when none.
  template <typename... A>
  static CQFFontDict FallbackFontSetFindFont(const CQFBase& set, A... args) {
    return qf_call::Ask<CQFFontDict, qf_names::kFontDict,
                        QFSlot(qf_names::kFontDict, "FallbackFontSetFindFont")>(set.Get(), args...);
  }

  // The font's own description and streams, into the caller's buffers.
  MEETRIX_QF_FONT_PASS(GetSWFFontDesc)
  MEETRIX_QF_FONT_PASS(BuildZKMV)
  MEETRIX_QF_FONT_PASS(StreamForPDF)
  MEETRIX_QF_FONT_PASS(StreamOTForPDF)
  MEETRIX_QF_FONT_PASS(StreamOptimizedTTForPDF)
  MEETRIX_QF_FONT_PASS(StreamForSWF)
  MEETRIX_QF_FONT_PASS(StreamForLayout)

  // The font in a file (a face of a collection by index), with the holder's
  // reference. Raises the library's error.
  static CQFFontDict NewFont(const char* path, int32_t index);

  CKLUString GetFamilyName() const;
  CKLUString GetStyleName() const;
  CKLUString GetFullName() const;
  CKLUString GetVersionString() const;
  CKLUString GetVendorID() const;
  CKLUString GetWinMenuName() const;
  CKLUString GetPlatformMenuName() const;
  CKLUString GetNthZKMVName(int32_t n) const;
  CKLUString GetNthZKMVVersionString(int32_t n) const;
  CKLUString GetNthInstalledMMInstanceName(int32_t n) const;
  int32_t GetZKMVMajor() const;
  int32_t GetZKMVMinor() const;
  int32_t GetNumZKMVComponents() const;
  int32_t GetNthZKMVType(int32_t n) const;
};

class CQFFamily : public TQFHolder<qf_names::kFamily> {
 public:
  using TQFHolder::TQFHolder;
  CQFFontDict GetNthFont(int32_t n) const;
};

class CQFFontSet : public TQFHolder<qf_names::kFontSet> {
 public:
  using TQFHolder::TQFHolder;
  // A new font set of the given kind with the holder's reference: NewProc,
  // then AddRef; empty when NewProc gave none or AddRef failed. Raises the
  // library's error.
  static CQFFontSet New(int32_t kind);

  // The font of that PostScript name, empty when the set has none; `found`
  // takes the name the font gives itself.
  CQFFontDict FindFontSimple(const char* name, CKLUString& found) const;
  // The first font of the family with the style; empty when none.
  CQFFontDict FindFont(const char* family, const char* style) const;
  CQFFontDict AddFont(const char* path) const;
  // False when the font was not one of the set's own.
  bool RemoveFont(const CQFFontDict& font) const;
  bool MemberTest(const CQFFontDict& font) const;

  // Pass-through finders: the font or CMap with the caller's arguments,
  // empty when the set has none.
  template <typename... A>
  CQFFontDict FindFontByID(A... args) const {
    return qf_call::Ask<CQFFontDict, qf_names::kFontSet,
                        QFSlot(qf_names::kFontSet, "FindFontByID")>(m_handle, args...);
  }
  template <typename... A>
  CQFFontDict SWFDeviceFontLookup(A... args) const {
    return qf_call::Ask<CQFFontDict, qf_names::kFontSet,
                        QFSlot(qf_names::kFontSet, "SWFDeviceFontLookup")>(m_handle, args...);
  }
  template <typename... A>
  CQFFontDict SWFFontLookup(A... args) const {
    return qf_call::Ask<CQFFontDict, qf_names::kFontSet,
                        QFSlot(qf_names::kFontSet, "SWFFontLookup")>(m_handle, args...);
  }
  template <typename... A>
  CQFCMap AddCMap(A... args) const {
    return qf_call::Ask<CQFCMap, qf_names::kFontSet, QFSlot(qf_names::kFontSet, "AddCMap")>(
        m_handle, args...);
  }
  template <typename... A>
  CQFCMap FindCMap(A... args) const {
    return qf_call::Ask<CQFCMap, qf_names::kFontSet, QFSlot(qf_names::kFontSet, "FindCMap")>(
        m_handle, args...);
  }
  template <typename... A>
  CQFCMap FindCMapFromFontName(A... args) const {
    return qf_call::Ask<CQFCMap, qf_names::kFontSet,
                        QFSlot(qf_names::kFontSet, "FindCMapFromFontName")>(m_handle, args...);
  }
  int32_t GetNumAvailableCMaps() const;
  // The name of the nth CMap the set offers.
  CKLUString GetNthAvailableCMap(int32_t n) const;
};

// The per-object method sets: one cached table per class signature.
template <const KLUMethodSetNames& Names>
struct QFObjectProcs {
  KLUProcAddr slots[Names.count];
};
using QFTextProcs = QFObjectProcs<qf_names::kObjText>;
using QFTextListProcs = QFObjectProcs<qf_names::kObjTextList>;
using QFTextWithCTMListProcs = QFObjectProcs<qf_names::kObjTextWithCTMList>;
using QFPSEmitterProcs = QFObjectProcs<qf_names::kObjPSEmitter>;

template <>
struct KLUVTabNames<QFTextProcs> {
  static constexpr const KLUMethodSetNames& kNames = qf_names::kObjText;
};
template <>
struct KLUVTabNames<QFTextListProcs> {
  static constexpr const KLUMethodSetNames& kNames = qf_names::kObjTextList;
};
template <>
struct KLUVTabNames<QFTextWithCTMListProcs> {
  static constexpr const KLUMethodSetNames& kNames = qf_names::kObjTextWithCTMList;
};
template <>
struct KLUVTabNames<QFPSEmitterProcs> {
  static constexpr const KLUMethodSetNames& kNames = qf_names::kObjPSEmitter;
};

// Made at static initialisation and joined to the terminate list.
extern TDelVTabList<QFTextProcs> g_QFTextList;
extern TDelVTabList<QFTextListProcs> g_QFTextListList;
extern TDelVTabList<QFTextWithCTMListProcs> g_QFTextWithCTMListList;
extern TDelVTabList<QFPSEmitterProcs> g_QFPSEmitterList;

// A per-object QF wrapper: the object's container and its class's table.
template <typename Procs, TDelVTabList<Procs>& List>
class TQFObject {
 public:
  TQFObject() = default;
  // Adds a reference, then finds the class's table; raises "invalid
  // container" when either fails.
  explicit TQFObject(KLUContainer container)
      : m_container(container), m_procs(List.Find(m_container.Get())) {}

  KLUContainer Container() const noexcept { return m_container.Get(); }
  const KLUProcAddr* Procedures() const noexcept { return m_procs; }

 protected:
  // A method of the object's class; an empty wrapper has none.
  template <typename Fn>
  Fn Method(size_t slot) const {
    if (!m_procs) ThrowKLUErrorNamed("invalid container");
    return KLUSlotAs<Fn>(m_procs, slot);
  }

  // A method that hands out an object with the caller's reference and a
  // 32-bit value; the object's wrapper takes that reference over, and a
  // failure lets the object go.
  template <typename Wrapper, size_t Slot, typename... A>
  std::pair<Wrapper, int32_t> ObjectAndValue(A... args) const {
    KLUContainer made = nullptr;
    int32_t value = 0;
    const KLUError error = Method<KLUError (*)(KLUContainer, A..., KLUContainer*, int32_t*)>(Slot)(
        Container(), args..., &made, &value);
    TKLUContainerHolder owned(made, kKLUAdopt);
    qf_call::Raise(error);
    return {Wrapper(owned.Get()), value};
  }

  TKLUContainerHolder m_container;
  const KLUProcAddr* m_procs = nullptr;
};

// A glyph of a Type 3 font as the drawing that describes it.
struct QFType3GlyphDesc {
  CVRXDisplayList description;
  int32_t value = 0;
};

class CQFText : public TQFObject<QFTextProcs, g_QFTextList> {
 public:
  using TQFObject::TQFObject;
  // The caller's arguments pass through.
  template <typename... A>
  QFType3GlyphDesc GetNthType3GlyphDesc(A... args) const {
    auto [description, value] =
        ObjectAndValue<CVRXDisplayList, QFSlot(qf_names::kObjText, "GetNthType3GlyphDesc")>(
            args...);
    return {description, value};
  }
  template <typename... A>
  QFType3GlyphDesc GetNthType3GlyphDescV2(A... args) const {
    auto [description, value] =
        ObjectAndValue<CVRXDisplayList, QFSlot(qf_names::kObjText, "GetNthType3GlyphDescV2")>(
            args...);
    return {description, value};
  }
};

// The image of a text list and the flag that comes with it.
struct QFTextImage {
  CVRXImage image;
  int32_t flag = 0;
};

class CQFTextList : public TQFObject<QFTextListProcs, g_QFTextListList> {
 public:
  using TQFObject::TQFObject;
  // The caller's arguments pass through.
  template <typename... A>
  QFTextImage GetTextImage(A... args) const {
    auto [image, flag] =
        ObjectAndValue<CVRXImage, QFSlot(qf_names::kObjTextList, "GetTextImage")>(args...);
    return {image, flag};
  }
};

using CQFTextWithCTMList = TQFObject<QFTextWithCTMListProcs, g_QFTextWithCTMListList>;
using CQFPSEmitter = TQFObject<QFPSEmitterProcs, g_QFPSEmitterList>;

// The makers of per-object QF wrappers; each result is the caller's.
struct CQFNewText {
  MEETRIX_QF_OBJECT_MAKER(CQFText, kNewText, NewText)
  MEETRIX_QF_OBJECT_MAKER(CQFText, kNewText, NewCPText)
  MEETRIX_QF_OBJECT_MAKER(CQFText, kNewText, NewFontInstText)
  MEETRIX_QF_OBJECT_MAKER(CQFText, kNewText, NewFontInstCPText)
};
struct CQFNewTextList {
  MEETRIX_QF_OBJECT_MAKER(CQFTextList, kNewTextList, NewTextList)
  MEETRIX_QF_OBJECT_MAKER(CQFTextList, kNewTextList, NewEmptyTextList)
};
struct CQFNewTextWithCTMList {
  MEETRIX_QF_OBJECT_MAKER(CQFTextWithCTMList, kNewTextWithCTMList, NewTextList)
  MEETRIX_QF_OBJECT_MAKER(CQFTextWithCTMList, kNewTextWithCTMList, NewEmptyTextList)
};
struct CQFNewPSEmitter {
  MEETRIX_QF_OBJECT_MAKER(CQFPSEmitter, kNewPSEmitter, NewPSEmitter)
};

#undef MEETRIX_QF_FONT_PASS
#undef MEETRIX_QF_PASS
#undef MEETRIX_QF_OBJECT_MAKER
#undef MEETRIX_QF_MAKER

}  // namespace KLU_T_MT
