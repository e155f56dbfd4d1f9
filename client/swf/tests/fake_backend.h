#pragma once
// A SWF back end of the tests' own, registered through the base library like
// the real one: every procedure the client binds records its call as a line
// of text ("frame#2.AddBinaryData 34 richmediacontent"), objects are
// containers of a test class, and the port answers the VRX port and GState
// port sets, recording the drawing operations the page renderer makes.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "meetrix/engines/registrar.h"
#include "meetrix/klu/procs.h"

namespace swf_fake {

class Backend {
 public:
  // Registers the back end's interfaces and classes with the started base
  // library; unregisters them and drops what it kept when it goes.
  // With `graphics`, the colour pipeline and flattening interfaces of the
  // graphics library are registered as well, recording in the same list.
  explicit Backend(KLULookupProc lookup, bool graphics = false);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Forgets the calls and numbers new objects from 1 again, for the next
  // case of a table.
  void Restart();

  // Every call, in order.
  std::vector<std::string> calls;
  // The calls whose text starts with `prefix`.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  // The bytes of each buffer the calls handed over, by call index.
  std::map<size_t, std::string> buffers;

  // Shader data GetVosk hands out, by mode; modes not here answer null.
  std::map<int32_t, std::string> vosk;
  // What GetCurrentDepth answers.
  int32_t depth = 1;
  // What Export2 writes onto its stream; an error text makes it fail
  // instead (after writing half of the bytes).
  std::string movie = "FWS\x0a-a-fake-movie";
  std::string exportError;
  // Fails the named procedure ("SetFrameDimensions") with this error text.
  std::map<std::string, std::string> failing;
  // Called while the page is drawn into a port, so a test can act then.
  std::function<void()> onPortCall;

  // The symbol contexts still alive in the back end, and the name the last
  // context asked answered.
  int32_t liveSymbolContexts = 0;
  // Asks the context of the last port made, as the back end would while
  // drawing: the name (empty for null) and the result word.
  std::pair<std::string, int32_t> AskSymbolName(bool with_clip, int32_t mode);

  // Records a line in the call list, with the label of a container ("port#4").
  void Note(const std::string& line) { calls.push_back(line); }
  static std::string LabelOf(KLUContainer container);

  static Backend* Current();

 private:
  meetrix::engines::Registrar m_registrar;
};

}  // namespace swf_fake
