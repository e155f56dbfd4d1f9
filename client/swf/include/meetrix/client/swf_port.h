#pragma once
// The SWF port's wrappers: one movie (animation) with its frames, movie
// clips, display objects, buttons and sounds, and the VRX port that turns
// drawing into shapes of a frame. Each wrapper holds one reference of its
// handle and the interface's static table.

#include <cstdint>
#include <string_view>

#include "meetrix/client/errors.h"
#include "meetrix/client/port.h"
#include "meetrix/client/shared_buff.h"
#include "meetrix/client/static_table.h"
#include "meetrix/swf/names.h"
#include "meetrix/swf/procs.h"

namespace KLU_T_MT {

using SWFNewPortTable = TKLUStaticTable<VRXSWFNewPortProcs, swf_names::kNewPort>;
using SWFPortAnimationTable = TKLUStaticTable<SWFPortAnimationProcs, swf_names::kAnimation>;
using SWFPortFrameTable = TKLUStaticTable<SWFPortFrameProcs, swf_names::kFrame>;
using SWFPortMovieClipTable = TKLUStaticTable<SWFPortMovieClipProcs, swf_names::kMovieClip>;
using SWFPortObjectTable = TKLUStaticTable<SWFPortObjectProcs, swf_names::kObject>;
using SWFPortButtonTable = TKLUStaticTable<SWFPortButtonProcs, swf_names::kButton>;
using SWFPortEventSoundTable = TKLUStaticTable<SWFPortEventSoundProcs, swf_names::kEventSound>;
using SWFPortSoundObjectTable = TKLUStaticTable<SWFPortSoundObjectProcs, swf_names::kSoundObject>;
using SWFPortVideoStreamTable = TKLUStaticTable<SWFPortVideoStreamProcs, swf_names::kVideoStream>;
extern SWFNewPortTable g_SWFNewPortTable;
extern SWFPortAnimationTable g_SWFPortAnimationTable;
extern SWFPortFrameTable g_SWFPortFrameTable;
extern SWFPortMovieClipTable g_SWFPortMovieClipTable;
extern SWFPortObjectTable g_SWFPortObjectTable;
extern SWFPortButtonTable g_SWFPortButtonTable;
extern SWFPortEventSoundTable g_SWFPortEventSoundTable;
extern SWFPortSoundObjectTable g_SWFPortSoundObjectTable;
// Bound for completeness; nothing uses video streams.
extern SWFPortVideoStreamTable g_SWFPortVideoStreamTable;

// The table of an interface, raising the loader's error (or "Missing
// Interface") when it cannot be bound.
template <typename Table>
auto RequireTable(Table& table) {
  auto* procs = table.Get();
  if (!procs) ThrowMissingInterface();
  return procs;
}

// Two words: a handle with one reference, and its interface's table.
template <typename Procs, typename TableType, TableType& kTable>
class TSWFPortHandle {
 public:
  // Empty: no handle and no table.
  TSWFPortHandle() noexcept = default;
  // Takes a reference of a handle a procedure returned; a null or dead
  // handle raises "invalid container" and leaves nothing behind.
  explicit TSWFPortHandle(KLUContainer handle);
  TSWFPortHandle(const TSWFPortHandle& other);
  TSWFPortHandle& operator=(const TSWFPortHandle& other);
  ~TSWFPortHandle();

  KLUContainer Handle() const noexcept { return m_handle; }
  const Procs* Procedures() const noexcept { return m_procs; }
  bool IsEmpty() const noexcept { return m_handle == nullptr; }

 protected:
  // The procedures of a non-empty wrapper.
  const Procs& P() const;

  KLUContainer m_handle = nullptr;
  const Procs* m_procs = nullptr;
};

class CSWFPortFrame;
class CSWFPortMovieClip;
class CSWFPortObject;
class CSWFPortButton;
class CSWFPortEventSound;
class CSWFPortSoundObject;

class CSWFPortObject
    : public TSWFPortHandle<SWFPortObjectProcs, SWFPortObjectTable, g_SWFPortObjectTable> {
 public:
  // Empty, with the table: the "no object" of AddSymbol.
  CSWFPortObject();
  using TSWFPortHandle::TSWFPortHandle;
  void Rotate(float degrees) const;
  void Scale(float x, float y) const;
  void SetDepth(int32_t depth) const;
  void Translate(float x, float y) const;
  void SetName(const char* name) const;
};

class CSWFPortSoundObject : public TSWFPortHandle<SWFPortSoundObjectProcs, SWFPortSoundObjectTable,
                                                  g_SWFPortSoundObjectTable> {
 public:
  using TSWFPortHandle::TSWFPortHandle;
};

class CSWFPortFrame
    : public TSWFPortHandle<SWFPortFrameProcs, SWFPortFrameTable, g_SWFPortFrameTable> {
 public:
  using TSWFPortHandle::TSWFPortHandle;
  void Show(const CSWFPortObject& object) const;
  void Update(const CSWFPortObject& object) const;
  void StartSound(const CSWFPortSoundObject& sound) const;
  // Each data argument is copied into a shared buffer of its exact size.
  void AddABC(std::string_view code) const;
  // A null definition names the movie's own class.
  void AddSymbol(const CSWFPortObject& definition, const char* name) const;
  void AddBinaryData(std::string_view data, const char* name) const;
  void AddBinaryData(const CKLUSharedBuff& data, const char* name) const;
  void AddAction(std::string_view actions, int32_t kind, const char* name) const;
  CSWFPortMovieClip NewMovieClip() const;
};

class CSWFPortMovieClip
    : public TSWFPortHandle<SWFPortMovieClipProcs, SWFPortMovieClipTable, g_SWFPortMovieClipTable> {
 public:
  using TSWFPortHandle::TSWFPortHandle;
  CSWFPortFrame NewFrame() const;
  CSWFPortObject NewObject() const;
  void BeginDefinition() const;
  void EndDefinition() const;
  int32_t GetID() const;
};

class CSWFPortButton
    : public TSWFPortHandle<SWFPortButtonProcs, SWFPortButtonTable, g_SWFPortButtonTable> {
 public:
  using TSWFPortHandle::TSWFPortHandle;
  CSWFPortObject NewObject() const;
  void BeginDefinition() const;
  void EndDefinition() const;
  void SetDownMovie(const CSWFPortMovieClip& clip) const;
  void SetOverMovie(const CSWFPortMovieClip& clip) const;
  void SetUpMovie(const CSWFPortMovieClip& clip) const;
  void SetHitArea(KLUContainer owner, int32_t left, int32_t top, int32_t right,
                  int32_t bottom) const;
};

class CSWFPortEventSound : public TSWFPortHandle<SWFPortEventSoundProcs, SWFPortEventSoundTable,
                                                 g_SWFPortEventSoundTable> {
 public:
  using TSWFPortHandle::TSWFPortHandle;
  CSWFPortSoundObject NewSoundObject() const;
  void BeginDefinition() const;
  void EndDefinition() const;
  void SetSoundData(std::string_view data) const;
  void SetSampleCount(int32_t value) const;
  void SetSoundFormat(int32_t value) const;
  void SetSoundRate(int32_t value) const;
  void SetSoundSize(int32_t value) const;
  void SetSoundType(int32_t value) const;
};

class CSWFPortAnimation
    : public TSWFPortHandle<SWFPortAnimationProcs, SWFPortAnimationTable, g_SWFPortAnimationTable> {
 public:
  // A new, empty movie.
  CSWFPortAnimation();
  using TSWFPortHandle::TSWFPortHandle;

  void SetBackgroundColor(float red, float green, float blue) const;
  void SetCubicCurveTolerance(double tolerance) const;
  void SetFrameRate(float rate) const;
  void SetFrameDimensions(int32_t width, int32_t height) const;
  void SetNetworkAccess(int32_t value) const;
  void SetSwfVersion(int32_t version) const;
  void SetJPEGQuality(int32_t quality) const;
  void EnableAS3Support() const;
  // Writes the movie onto the stream; raises the back end's error, so a
  // movie that could not be written completely never passes for one.
  void Export2(KLUContainer stream, int32_t compressed) const;
  CSWFPortFrame NewFrame() const;
  CSWFPortMovieClip NewMovieClip() const;
  CSWFPortEventSound NewEventSound() const;
  CSWFPortButton NewButton() const;
  // The shader data of a blend mode; empty when the back end has none.
  // Needs no animation.
  static CKLUSharedBuff GetVosk(VoskBlendMode mode);
};

class CVRXSWFSymbolContext;

// A VRX port drawing into a frame of an animation: also a GState port.
class CVRXSWFPort : public CVRXGStatePort {
 public:
  // kind 9 and flag 1.
  CVRXSWFPort(int32_t width, int32_t height, const CSWFPortFrame& frame,
              const CSWFPortFrame& definition_frame, const CSWFPortAnimation& animation);
  // With a symbol context in place of the flag; the context is taken by
  // value and its reference dropped when the port is made.
  CVRXSWFPort(int32_t width, int32_t height, const CSWFPortFrame& frame,
              const CSWFPortFrame& definition_frame, const CSWFPortAnimation& animation,
              CVRXSWFSymbolContext context);

  // The first depth of the frame nothing drawn so far uses.
  int32_t GetCurrentDepth() const;
  const VRXSWFNewPortProcs* NewPortProcs() const { return m_newPort; }

 private:
  const VRXSWFNewPortProcs* m_newPort = nullptr;
};

}  // namespace KLU_T_MT
