#pragma once
// Shared state of the SWF back end while started, the instance data of its
// objects, and where exceptions stop.

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "meetrix/engines/registrar.h"
#include "meetrix/klu/procs.h"
#include "meetrix/swf/movie.h"
#include "meetrix/swf/procs.h"

namespace orvx {

struct Bound {
  KLUContainerProcs containers{};
  KLUStringProcs strings{};
  KLUErrorProcs errors{};
  KLUSharedBuffProcs buffers{};
  POSNumberProcs numbers{};
  POSArrayProcs arrays{};
  POSDictProcs dicts{};
  KLULookupProc lookup = nullptr;
  KLUStringAtom write_method = nullptr;
  KLUStringAtom write_procedure = nullptr;
  KLUStringAtom error_id_key = nullptr;
  bool started = false;
};
Bound& Base();

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

KLUError Error(const std::string& message);

// What the objects of one animation share: the movie, and the containers the
// animation keeps until it goes.
struct Shared {
  std::shared_ptr<meetrix::swf::Movie> movie = std::make_shared<meetrix::swf::Movie>();
  std::vector<KLUContainer> kept;
  bool closed = false;  // the animation is gone: nothing more is kept
  void Keep(KLUContainer container);
  void ReleaseKept();
};

// Instance data of every class of this library: the animation's share, and
// what the object is.
struct Object {
  enum class Kind {
    kAnimation, kFrame, kClip, kDisplay, kButton, kSound, kSoundObject, kVideo
  };
  Kind kind = Kind::kAnimation;
  std::shared_ptr<Shared> shared;
  // Frames.
  meetrix::swf::Timeline* timeline = nullptr;
  meetrix::swf::Frame* frame = nullptr;
  // Clips, buttons, sounds, videos; the character a display object or sound
  // object stands for.
  meetrix::swf::CharacterId character = 0;
  // Display objects.
  meetrix::swf::Matrix matrix;
  int32_t depth = 0;
  std::string name;
};

KLUClass ClassOf(Object::Kind kind);
// The object behind a handle of this library of the given kind; throws
// Failure naming what was expected otherwise.
Object& Get(KLUContainer container, Object::Kind kind);
// Any object of ours, or null.
Object* Find(KLUContainer container);
// A new object kept by the animation; returned unowned.
KLUContainer Make(const std::shared_ptr<Shared>& shared, std::unique_ptr<Object> object);

// Runs a procedure body: a failure becomes an error handle and marks the
// animation `object` belongs to (when known) failed.
template <typename Fn>
KLUError Guard(KLUContainer object, Fn&& fn) noexcept {
  std::string message;
  bool memory = false;
  try {
    fn();
    return nullptr;
  } catch (const std::bad_alloc&) {
    memory = true;
    message = "out of memory";
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown failure";
  }
  if (Object* o = Find(object)) o->shared->movie->Fail(message);
  return memory ? Base().errors.GetCoreError(1) : Error(message);
}

// The same for procedures that answer an object (null on failure).
template <typename Fn>
KLUContainer GuardNew(KLUContainer parent, Fn&& fn) noexcept {
  KLUContainer made = nullptr;
  if (KLUError error = Guard(parent, [&] { made = fn(); })) {
    Base().errors.Release(error);
    return nullptr;
  }
  return made;
}

// A name of a string atom; an empty or missing atom fails.
std::string Text(KLUStringAtom atom);
// The bytes of a shared buffer.
meetrix::swf::Bytes Data(KLUSharedBuff buffer);

// Registration of each family.
bool RegisterClasses();
bool RegisterMovieInterfaces(meetrix::engines::Registrar& registrar);
bool RegisterPortInterfaces(meetrix::engines::Registrar& registrar);
bool RegisterErrorInterfaces(meetrix::engines::Registrar& registrar);

// The shader data of a blend mode; empty when the library holds none.
std::vector<uint8_t> VoskShader(int32_t mode);

}  // namespace orvx
