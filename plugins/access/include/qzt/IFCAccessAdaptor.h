#pragma once
// The media server's access plug-in interface, as a plug-in sees it. The
// server loads the plug-in, calls IFCCreateAccessAdaptor once with its context
// and then calls onAccess for each incoming connection, possibly from several
// threads at once. The virtual slots keep the server's order; slots a plug-in
// never calls are declared only to hold their place.

class IFCAccess;

class IFCAccessContext {
 public:
  virtual ~IFCAccessContext() = default;
  virtual void reserved1() = 0;
  virtual void reserved2() = 0;
  virtual void reserved3() = 0;
};

// One access event, owned by the server; a plug-in never deletes it.
class IFCAccess {
 public:
  // Kind of the event; 0 is a client connecting.
  virtual int getEventKind() = 0;
  // A named request field ("s-uri", ...), or null when absent. The text
  // belongs to the server and lives as long as the event.
  virtual const char* getField(const char* name) = 0;
  virtual void reserved3() = 0;
  virtual void reserved4() = 0;
  virtual void reserved5() = 0;
  virtual void accept() = 0;
  virtual void reject(const char* reason) = 0;
  virtual void reserved8() = 0;

 protected:
  ~IFCAccess() = default;
};

// The plug-in's object; the server deletes it through the virtual destructor.
class IFCAccessAdaptor {
 public:
  virtual ~IFCAccessAdaptor() = default;
  virtual void getVersion(int& major, int& minor, int& micro) const = 0;
  virtual const char* getDescription() const = 0;
  // Decides one event by calling accept or reject on it, or neither.
  virtual void onAccess(IFCAccess* access) = 0;
};

// The factory a plug-in exports. Stores the new adaptor in adaptor and
// answers 1, or stores null and answers 0.
extern "C" int IFCCreateAccessAdaptor(IFCAccessContext* context, IFCAccessAdaptor*& adaptor);
using IFCCreateAccessAdaptorFn = int (*)(IFCAccessContext*, IFCAccessAdaptor*&);
