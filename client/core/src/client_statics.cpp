// Every static object of the client layer, in one file so that their order
// of construction (and so the order of the terminate list, whose head is the
// newest element) is the order written here, not an accident of link order.
// Later families add their lists at the places marked below.

#include "meetrix/client/base_tables.h"
#include "meetrix/client/bootstrap.h"
#include "meetrix/client/errors.h"
#include "meetrix/client/pos.h"
#include "meetrix/client/streams.h"

namespace KLU_T_MT {

// 1. Graphics lists and their cleaning singletons (GState port, graphix
//    port, virtual image producer, iterator and tile, port, EPS container,
//    print device controller, PS resource info, pipeline and conversion
//    segments) go here.
// 2. The DQE dictionary lists and the colour-conversion keys go here.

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
TDelVTabList<KLUDataStoreTraits::proctable_type> g_KLUDataStoreList;
TDelVTabList<KLUSizedDataStoreTraits::proctable_type> g_KLUSizedDataStoreList;
TDelVTabList<KLUDataBlockStreamTraits::proctable_type> g_KLUDataBlockStreamList;

// 5. Streams and the object store; the SWF-port callback objects follow
//    them.
constinit KLUVTabListGeneric g_KLUSimpleStreamList{klu_names::kSimpleStream.count};
class CKLUSimpleStreamTerminate : public KLUVTabListTerminate {
 public:
  CKLUSimpleStreamTerminate() : KLUVTabListTerminate(g_KLUSimpleStreamList, true) {}
} g_CKLUSimpleStreamTerminate;

constinit KLUVTabListGeneric g_KLURewindableStreamList{klu_names::kRewindableStream.count};
class CKLURewindableStreamTerminate : public KLUVTabListTerminate {
 public:
  CKLURewindableStreamTerminate() : KLUVTabListTerminate(g_KLURewindableStreamList, true) {}
} g_CKLURewindableStreamTerminate;

constinit KLUVTabListGeneric g_KLUPositionableStreamList{klu_names::kPositionableStream.count};
class CKLUPositionableStreamTerminate : public KLUVTabListTerminate {
 public:
  CKLUPositionableStreamTerminate() : KLUVTabListTerminate(g_KLUPositionableStreamList, true) {}
} g_CKLUPositionableStreamTerminate;

constinit KLUVTabListGeneric g_POSObjectList{klu_names::kPOSObject.count};
// The object-store singletons keep their entries on a reset.
class CPOSObjectTerminate : public KLUVTabListTerminate {
 public:
  CPOSObjectTerminate() : KLUVTabListTerminate(g_POSObjectList, false) {}
} g_CPOSObjectTerminate;

constinit KLUVTabListGeneric g_POSValidatorList{klu_names::kPOSValidator.count};
class CPOSValidatorTerminate : public KLUVTabListTerminate {
 public:
  CPOSValidatorTerminate() : KLUVTabListTerminate(g_POSValidatorList, false) {}
} g_CPOSValidatorTerminate;

// 6. The font library's lists go here.

}  // namespace KLU_T_MT
