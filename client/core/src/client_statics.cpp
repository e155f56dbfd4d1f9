// The core's static objects, in the layer's order. Elements of the terminate
// list take their place in it by meetrix/client/static_order.h, which lists
// those of every family (their own files define them), so link order does
// not decide the order of the start and the stop.

#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/pos.h"
#include "meetrix/client/streams.h"

namespace KLU_T_MT {

// 1. and 2. The graphics lists, the dictionaries' lists and the
//    colour-conversion keys are the graphics client's (client/graphics).

// 3. The base tables. Before the start the release slots are no-op stubs,
//    so client objects in static storage can be copied and destroyed.
constinit KLUStringTable g_KLUStringTable{
    KLUStringProcs{nullptr, &KLUDeleteStringAtomStub, nullptr, nullptr}};
constinit KLUCacheTable g_KLUCacheTable;
constinit KLUErrorTable g_KLUErrorTable{KLUErrorProcs{
    nullptr, nullptr, &KLUErrorAddRefStub, &KLUErrorRefStub, nullptr, nullptr, nullptr, nullptr}};
CKLUError KLUCoreErrors[2];
constinit KLUMemoryTable g_KLUMemoryTable{
    KLUMemoryProcs{nullptr, nullptr, static_cast<void (*)(void*)>(&KLUFreeStub), nullptr}};
constinit KLUContainerTable g_KLUContainerTable{[] {
  KLUContainerProcs procs{};
  procs.Release = &KLUContainerReleaseStub;
  return procs;
}()};
constinit KLUSharedBuffTable g_KLUSharedBuffTable{
    KLUSharedBuffProcs{nullptr, nullptr, nullptr,
                       static_cast<void (*)(KLUSharedBuff)>(&KLUFreeStub), nullptr, nullptr}};
constinit KLUStreamFactoryTable g_KLUStreamFactoryTable;
constinit KLUFilterTable g_KLUFilterTable;
constinit KLUProgressTable g_KLUProgressTable;
constinit KLUUtilsDirTable g_KLUUtilsDirTable;

// 4. Data stores.
TDelVTabList<KLUDataStoreTraits::proctable_type> g_KLUDataStoreList{KLUStaticOrder::kKLUDataStore};
TDelVTabList<KLUSizedDataStoreTraits::proctable_type> g_KLUSizedDataStoreList{
    KLUStaticOrder::kKLUSizedDataStore};
TDelVTabList<KLUDataBlockStreamTraits::proctable_type> g_KLUDataBlockStreamList{
    KLUStaticOrder::kKLUDataBlockStream};

// 5. Streams and the object store; the SWF-port callback objects follow
//    them.
constinit KLUVTabListGeneric g_KLUSimpleStreamList{klu_names::kSimpleStream.count};
class CKLUSimpleStreamTerminate : public KLUVTabListTerminate {
 public:
  CKLUSimpleStreamTerminate()
      : KLUVTabListTerminate(g_KLUSimpleStreamList, true, KLUStaticOrder::kKLUSimpleStream) {}
} g_CKLUSimpleStreamTerminate;

constinit KLUVTabListGeneric g_KLURewindableStreamList{klu_names::kRewindableStream.count};
class CKLURewindableStreamTerminate : public KLUVTabListTerminate {
 public:
  CKLURewindableStreamTerminate()
      : KLUVTabListTerminate(g_KLURewindableStreamList, true,
                             KLUStaticOrder::kKLURewindableStream) {}
} g_CKLURewindableStreamTerminate;

constinit KLUVTabListGeneric g_KLUPositionableStreamList{klu_names::kPositionableStream.count};
class CKLUPositionableStreamTerminate : public KLUVTabListTerminate {
 public:
  CKLUPositionableStreamTerminate()
      : KLUVTabListTerminate(g_KLUPositionableStreamList, true,
                             KLUStaticOrder::kKLUPositionableStream) {}
} g_CKLUPositionableStreamTerminate;

constinit KLUVTabListGeneric g_POSObjectList{klu_names::kPOSObject.count};
// The object-store singletons keep their entries on a reset.
class CPOSObjectTerminate : public KLUVTabListTerminate {
 public:
  CPOSObjectTerminate()
      : KLUVTabListTerminate(g_POSObjectList, false, KLUStaticOrder::kPOSObject) {}
} g_CPOSObjectTerminate;

constinit KLUVTabListGeneric g_POSValidatorList{klu_names::kPOSValidator.count};
class CPOSValidatorTerminate : public KLUVTabListTerminate {
 public:
  CPOSValidatorTerminate()
      : KLUVTabListTerminate(g_POSValidatorList, false, KLUStaticOrder::kPOSValidator) {}
} g_CPOSValidatorTerminate;

// 6. The font library's lists are the font client's (client/fonts).

}  // namespace KLU_T_MT
