// The plug-in's only export.

#include "MeetrixQZTAccessAdaptor.h"

// A memory failure while the adaptor is made reaches the server as
// std::bad_alloc, as it would from any object the server creates.
extern "C" __attribute__((visibility("default"))) int IFCCreateAccessAdaptor(
    IFCAccessContext* context, IFCAccessAdaptor*& adaptor) {
  adaptor = new meetrix::access::MeetrixQZTAccessAdaptor(context);
  return 1;
}
