/*
 * Holds constant tables of strings that tie procedure slots to the names they are looked up by. A
 * row's position is its slot number: a binder looks up row i and stores the address in pointer i
 * of the table, so rows must follow the member order of the matching procedure structure. The
 * macros count the rows with std::size, so adding one changes the count, and the structure has to
 * grow with it. Interface lists carry an interface name for the global lookup, while method sets
 * have none because they are asked of an object.
 */
#pragma once
// The one copy of the base library's names: the interfaces of KLU, its object
// store POS and KLUUtils, and the per-object method sets of its streams, data
// stores and POS objects. The client binds from these lists and the engines
// register from them, so a name can only be wrong in one place.

#include "meetrix/klu/name_list.h"

namespace klu_names {

// Looked up with interface "KLU" and the procedure's name as method name.
inline constexpr const char* kBootstrapInterface = "KLU";
// This and the four names after it are single strings and not rows of a table, so no comparison of
// sizes guards them; each is looked up on its own.
inline constexpr const char* kRegisterProcAddress = "KLURegisterProcAddress";
inline constexpr const char* kReportError = "KLUReportError";
inline constexpr const char* kUnregisterInterface = "KLUUnregisterInterface";
inline constexpr const char* kGetUnregisterCountAddr = "KLUGetUnregisterCountAddr";
inline constexpr const char* kIsMultiThreaded = "KLUIsMultiThreaded";

// Both strings of a row go into the lookup, so each must match the registered spelling exactly.
// Here the procedure names end in StringAtomProc, apart from the one for GetCString.
inline constexpr KLUNamePair kStringPairs[] = {
    {"NewStringAtom", "KLUNewStringAtomProc"},
    {"DeleteStringAtom", "KLUDeleteStringAtomProc"},
    {"GetCString", "KLUGetCStringProc"},
    {"AddRef", "KLUAddRefStringAtomProc"},
};
// The count comes out as 4, so the table bound from this list must hold exactly four addresses.
inline constexpr KLUInterfaceNames kString =
    KLU_INTERFACE_NAMES("KLUStringInterface", kStringPairs);

// The version suffix belongs to the name: AddRef is found only as KLUErrorAddRefProcV2, while
// Release has no suffix. GetErrorMessage also drops a word in its procedure name, so these names
// cannot be derived from the method names by a rule.
inline constexpr KLUNamePair kErrorPairs[] = {
    {"NewError", "KLUNewErrorProc"},
    {"GetCoreError", "KLUGetCoreErrorProc"},
    {"AddRef", "KLUErrorAddRefProcV2"},
    {"Release", "KLUErrorReleaseProc"},
    {"GetErrorMessage", "KLUErrorGetMessageProc"},
    {"GetComponent", "KLUErrorGetComponentProc"},
    {"GetID", "KLUErrorGetIDProc"},
    {"GetErrorInfo", "KLUGetErrorInfoProc"},
};
// Eight slots. The VRX start fails if any of them cannot be found.
inline constexpr KLUInterfaceNames kError = KLU_INTERFACE_NAMES("KLUErrorInterface", kErrorPairs);

// The procedure names shorten Memory to Mem, unlike the interface name below.
inline constexpr KLUNamePair kMemoryPairs[] = {
    {"Alloc", "KLUMemAllocProc"},
    {"Realloc", "KLUMemReallocProc"},
    {"Free", "KLUMemFreeProc"},
    {"GetBlockSize", "KLUMemGetBlockSizeProc"},
};
inline constexpr KLUInterfaceNames kMemory =
    KLU_INTERFACE_NAMES("KLUMemoryInterface", kMemoryPairs);

// The suffixes differ from row to row: V5 for NewFullContainer, V2 for NewContainer, V3 for
// GetMethod and none for Release. Changing one asks the lookup for a different procedure.
inline constexpr KLUNamePair kContainerPairs[] = {
    {"NewFullContainer", "KLUNewFullContainerV5Proc"},
    {"NewContainer", "KLUNewContainerV2Proc"},
    {"CloneContainer", "KLUCloneContainerProc"},
    {"AddRef", "KLUAddRefContainerV2Proc"},
    {"Release", "KLUReleaseContainerProc"},
    {"DecrementWithoutDelete", "KLUDecrementWithoutDeleteProc"},
    {"DeleteUnownedContainer", "KLUDeleteUnownedContainerProc"},
    {"RegisterInterface", "KLURegisterInterfaceV2Proc"},
    {"RegisterInstance", "KLURegisterInstanceV2Proc"},
    {"GetMethod", "KLUGetMethodV3Proc"},
    {"GetParentMethod", "KLUGetParentMethodV2Proc"},
    {"GetInstance", "KLUGetInstanceProc"},
    {"NGetInstance", "KLUNGetInstanceProc"},
    {"GetSignature", "KLUGetSignatureProc"},
    {"DebugGetRefCountAddr", "KLUGetRefCountAddrProc"},
    {"GetOffsetToPrimaryInstance", "KLUGetOffsetToPrimaryInstProc"},
};
// Sixteen slots, required by the VRX start before it registers its own container classes.
inline constexpr KLUInterfaceNames kContainer =
    KLU_INTERFACE_NAMES("KLUContainerInterface", kContainerPairs);

// Two rows share each line, so slots run left to right and then down: NewBuffer is 0,
// DeleteUnowned 1, AddRef 2 and GetSize 5.
inline constexpr KLUNamePair kSharedBuffPairs[] = {
    {"NewBuffer", "KLUSharedBuffNewBufferV3Proc"}, {"DeleteUnowned", "KLUSharedBuffDelUnownedProc"},
    {"AddRef", "KLUSharedBuffAddRefProc"},         {"Release", "KLUSharedBuffReleaseProc"},
    {"GetBuffer", "KLUSharedBuffGetBufferProc"},   {"GetSize", "KLUSharedBuffGetSizeProc"},
};
inline constexpr KLUInterfaceNames kSharedBuff =
    KLU_INTERFACE_NAMES("KLUSharedBuffInterface", kSharedBuffPairs);

// AddClientPurge and RemoveClientPurge name one procedure.
inline constexpr KLUNamePair kCachePairs[] = {
    {"NewCacheID", "KLUCacheNewCacheIDProc"},
    {"AddRef", "KLUCacheAddRefProc"},
    {"Release", "KLUCacheReleaseProc"},
    {"Attach", "KLUCacheAttachProcV2"},
    {"Add", "KLUCacheAddProc"},
    {"UpdateCost", "KLUCacheUpdateCostProc"},
    {"ReturnCost", "KLUCacheReturnCostProc"},
    {"MarkNoPurge", "KLUCacheMarkNoPurgeProcV2"},
    {"MarkPurge", "KLUCacheMarkPurgeProc"},
    {"GetCacheTime", "KLUCacheGetCacheTimeProc"},
    {"CurrentCacheSize", "KLUCurrentCacheSizeProc"},
    {"NewCachePurge", "KLUCacheNewCachePurgeProc"},
    {"PurgeNextBlock", "KLUCachePurgeNextBlockProc"},
    {"DeleteCachePurge", "KLUCacheDeleteCachePurgeProc"},
    {"PurgeAll", "KLUCachePurgeAllProc"},
    {"PurgeAllStaticCaches", "KLUCachePurgeAllStaticCachesProc"},
    {"AddClientPurge", "KLUCacheAddRemoveClientPurgeProcV2"},
    {"RemoveClientPurge", "KLUCacheAddRemoveClientPurgeProcV2"},
    {"NewCacheSet", "KLUCacheNewCacheSetProc"},
    {"AddRefCacheSet", "KLUCacheAddRefCacheSetProc"},
    {"DeleteCacheSet", "KLUCacheDeleteCacheSetProc"},
    {"SearchForID", "KLUCacheSearchForIDProc"},
    {"RemoveID", "KLUCacheRemoveIDProc"},
    {"RemoveIDs", "KLUCacheRemoveIDsProc"},
};
// Twenty-four slots. AddClientPurge and RemoveClientPurge take slots 16 and 17 and both must stay,
// though they share a procedure: dropping one would move NewCacheSet and all after it down by one.
inline constexpr KLUInterfaceNames kCache = KLU_INTERFACE_NAMES("KLUCacheInterface", kCachePairs);

// Three makers for positionable streams over different sources come first, then three for streams
// supplied by the client, from simple to positionable. The procedure names do not mention the
// factory.
inline constexpr KLUNamePair kStreamFactoryPairs[] = {
    {"NewPositionableMemoryStream", "KLUNewPositionableMemoryStreamProc"},
    {"NewPositionableBufferStream", "KLUNewPositionableBufferStreamProc"},
    {"NewPositionableFileStream", "KLUNewPositionableFileStreamProc"},
    {"NewClientSimpleStream", "KLUNewClientSimpleStreamProc"},
    {"NewClientRewindableStream", "KLUNewClientRewindableStreamProc"},
    {"NewClientPositionableStream", "KLUNewClientPositionableStreamProc"},
};
inline constexpr KLUInterfaceNames kStreamFactory =
    KLU_INTERFACE_NAMES("KLUStreamFactoryInterface", kStreamFactoryPairs);

// The two JPEG setters carry JPEG in the procedure name only, so the method name alone does not
// show that they belong to that filter. The V2 suffix again appears on some rows and not on
// others.
inline constexpr KLUNamePair kFilterPairs[] = {
    {"NewNullDataSink", "KLUFilterNewNullDataSinkV2Proc"},
    {"NewClientDataSink", "KLUFilterNewClientDataSinkV2Proc"},
    {"NewIdentityFilter", "KLUFilterNewIdentityFilterV2Proc"},
    {"NewClientFilter", "KLUFilterNewClientFilterV2Proc"},
    {"NewFilterJPEG", "KLUFilterNewFilterJPEGV2Proc"},
    {"AddRef", "KLUFilterAddRefV2Proc"},
    {"Release", "KLUFilterReleaseProc"},
    {"Write", "KLUFilterWriteV2Proc"},
    {"IsFilter", "KLUFilterIsFilterProc"},
    {"Close", "KLUFilterCloseProc"},
    {"GetPostScriptFilter", "KLUFilterGetPostScriptFilterProc"},
    {"SetDataSink", "KLUFilterSetDataSinkV2Proc"},
    {"PeekTarget", "KLUFilterPeekTargetProc"},
    {"SetImageParameters", "KLUFilterJPEGSetImageParametersProc"},
    {"SetCompressionParameters", "KLUFilterJPEGSetCompressionParametersProc"},
    {"GetChainState", "KLUFilterGetChainStateV2Proc"},
    {"ResetChainState", "KLUFilterResetChainStateProc"},
};
// Seventeen slots, counted from the rows above.
inline constexpr KLUInterfaceNames kFilter =
    KLU_INTERFACE_NAMES("KLUFilterInterface", kFilterPairs);

// AddRef and Release occur in several interfaces. The interface name and the procedure name keep
// them apart, here through the KLUProgress prefix.
inline constexpr KLUNamePair kProgressPairs[] = {
    {"NewNullProgress", "KLUProgressNewNullProgressProc"},
    {"NewClientProgress", "KLUProgressNewClientProgressProc"},
    {"AddRef", "KLUProgressAddRefProc"},
    {"Release", "KLUProgressReleaseProc"},
    {"Update", "KLUProgressUpdateProc"},
};
inline constexpr KLUInterfaceNames kProgress =
    KLU_INTERFACE_NAMES("KLUProgressInterface", kProgressPairs);

// Per-object method sets of streams and data stores.
inline constexpr KLUNamePair kSimpleStreamPairs[] = {
    {"Read", "KLUSimpleStreamReadProc"},
    {"Write", "KLUSimpleStreamWriteProc"},
};
// From here to kDataBlockStream the lists are method sets, so there is no interface name to give.
inline constexpr KLUMethodSetNames kSimpleStream = KLU_METHOD_SET_NAMES(kSimpleStreamPairs);

// The longer procedure name is the class prefix followed by the whole method name and Proc.
inline constexpr KLUNamePair kRewindableStreamPairs[] = {
    {"CreateIndependentlyRewindableStream",
     "KLURewindableStreamCreateIndependentlyRewindableStreamProc"},
    {"Rewind", "KLURewindableStreamRewindProc"},
};
inline constexpr KLUMethodSetNames kRewindableStream = KLU_METHOD_SET_NAMES(kRewindableStreamPairs);

// Has Mark and Seek where the rewindable set has only Rewind, so the two sets are not
// interchangeable, although their first methods play the same part in the naming.
inline constexpr KLUNamePair kPositionableStreamPairs[] = {
    {"CreateIndependentlyPositionableStream",
     "KLUPositionableStreamCreateIndependentlyPositionableStreamProc"},
    {"Mark", "KLUPositionableStreamMarkProc"},
    {"Seek", "KLUPositionableStreamSeekProc"},
};
inline constexpr KLUMethodSetNames kPositionableStream =
    KLU_METHOD_SET_NAMES(kPositionableStreamPairs);

// A single row is still an array, so that std::size can count it and the binding code needs no
// special case.
inline constexpr KLUNamePair kDataStorePairs[] = {{"GetBlock", "KLUDataStoreGetBlockProcV2"}};
inline constexpr KLUMethodSetNames kDataStore = KLU_METHOD_SET_NAMES(kDataStorePairs);

// Kept apart from kDataStore, so an object can be asked for blocks without having to answer
// GetSize.
inline constexpr KLUNamePair kSizedDataStorePairs[] = {{"GetSize", "KLUSizedDataStoreGetSizeProc"}};
inline constexpr KLUMethodSetNames kSizedDataStore = KLU_METHOD_SET_NAMES(kSizedDataStorePairs);

// Its Rewind names a different procedure from the one in kRewindableStreamPairs, so the two must
// not be swapped.
inline constexpr KLUNamePair kDataBlockStreamPairs[] = {
    {"GetNextBlock", "KLUDataBlockStreamGetNextBlockProc"},
    {"Rewind", "KLUDataBlockStreamRewindProc"},
};
inline constexpr KLUMethodSetNames kDataBlockStream = KLU_METHOD_SET_NAMES(kDataBlockStreamPairs);

// The object store POS.
inline constexpr KLUNamePair kPOSObjectPairs[] = {
    {"Clone", "POSObjectCloneProc"},
    {"IsEqual", "POSObjectIsEqualProc"},
};
// A method set, asked of one object, whereas kPOSObjectStatics is an interface that needs no
// object to be looked up.
inline constexpr KLUMethodSetNames kPOSObject = KLU_METHOD_SET_NAMES(kPOSObjectPairs);

// The validator asked of an object. kPOSStructValidator further down is a separate, global
// interface.
inline constexpr KLUNamePair kPOSValidatorPairs[] = {{"Validate", "POSValidatorValidateProc"}};
inline constexpr KLUMethodSetNames kPOSValidator = KLU_METHOD_SET_NAMES(kPOSValidatorPairs);

// The method names repeat in the procedure names after the POSObject prefix, without the word
// Statics that the interface name has.
inline constexpr KLUNamePair kPOSObjectStaticsPairs[] = {
    {"DebugDump", "POSObjectDebugDumpProc"},
    {"DebugDumpWithHeader", "POSObjectDebugDumpWithHeaderProc"},
    {"DebugDumpRewind", "POSObjectDebugDumpRewindProc"},
    {"CreateFromText", "POSObjectCreateFromTextProc"},
};
inline constexpr KLUInterfaceNames kPOSObjectStatics =
    KLU_INTERFACE_NAMES("POSObjectStatics", kPOSObjectStaticsPairs);

// Numbers, strings and Unicode strings share this three-row shape of maker, type test and Get. Get
// is the same method name in all three, so a row copied from one to another must have its
// procedure name changed as well.
inline constexpr KLUNamePair kPOSNumberPairs[] = {
    {"NewPOSNumber", "POSNumberNewPOSNumberProc"},
    {"IsPOSNumber", "POSNumberIsPOSNumberProc"},
    {"Get", "POSNumberGetProc"},
};
inline constexpr KLUInterfaceNames kPOSNumber =
    KLU_INTERFACE_NAMES("POSNumberInterface", kPOSNumberPairs);

inline constexpr KLUNamePair kPOSStringPairs[] = {
    {"NewPOSString", "POSStringNewPOSStringProc"},
    {"IsPOSString", "POSStringIsPOSStringProc"},
    {"Get", "POSStringGetProc"},
};
inline constexpr KLUInterfaceNames kPOSString =
    KLU_INTERFACE_NAMES("POSStringInterface", kPOSStringPairs);

// Separate from kPOSStringPairs throughout, including the type test, so a caller has to choose the
// matching interface before it calls Get.
inline constexpr KLUNamePair kPOSUnicodeStringPairs[] = {
    {"NewPOSUnicodeString", "POSUnicodeStringNewPOSUnicodeStringProc"},
    {"IsPOSUnicodeString", "POSUnicodeStringIsPOSUnicodeStringProc"},
    {"Get", "POSUnicodeStringGetProc"},
};
inline constexpr KLUInterfaceNames kPOSUnicodeString =
    KLU_INTERFACE_NAMES("POSUnicodeStringInterface", kPOSUnicodeStringPairs);

// Has no plain Get: the type name, the data and the size are fetched by separate slots.
inline constexpr KLUNamePair kPOSBinDataPairs[] = {
    {"NewPOSBinData", "POSBinDataNewPOSBinDataProc"},
    {"IsPOSBinData", "POSBinDataIsPOSBinDataProc"},
    {"GetTypeName", "POSBinDataGetTypeNameProc"},
    {"GetBinData", "POSBinDataGetBinDataProc"},
    {"GetSize", "POSBinDataGetSizeProc"},
};
inline constexpr KLUInterfaceNames kPOSBinData =
    KLU_INTERFACE_NAMES("POSBinDataInterface", kPOSBinDataPairs);

// The doubled ProcProc in the last row is right: the method name itself ends in Proc, and the
// usual ending is added to it.
inline constexpr KLUNamePair kPOSRawPointerPairs[] = {
    {"NewPOSRawPointer", "POSRawPointerNewPOSRawPointerProc"},
    {"IsPOSRawPointer", "POSRawPointerIsPOSRawPointerProc"},
    {"GetRawPointer", "POSRawPointerGetRawPointerProc"},
    {"GetReleaseProc", "POSRawPointerGetReleaseProcProc"},
};
inline constexpr KLUInterfaceNames kPOSRawPointer =
    KLU_INTERFACE_NAMES("POSRawPointerInterface", kPOSRawPointerPairs);

// Count stands between GetAt and SetAt, so the slots are not grouped into readers and writers;
// GetAt is 2, Count 3 and SetAt 4.
inline constexpr KLUNamePair kPOSArrayPairs[] = {
    {"NewPOSArray", "POSArrayNewPOSArrayProc"},
    {"IsPOSArray", "POSArrayIsPOSArrayProc"},
    {"GetAt", "POSArrayGetAtProc"},
    {"Count", "POSArrayCountProc"},
    {"SetAt", "POSArraySetAtProc"},
    {"Append", "POSArrayAppendProc"},
    {"Remove", "POSArrayRemoveProc"},
};
inline constexpr KLUInterfaceNames kPOSArray =
    KLU_INTERFACE_NAMES("POSArrayInterface", kPOSArrayPairs);

// Get and DeepGet are separate slots, 2 and 3, before the two that change the dictionary.
inline constexpr KLUNamePair kPOSDictPairs[] = {
    {"NewPOSDict", "POSDictNewPOSDictProc"},
    {"IsPOSDict", "POSDictIsPOSDictProc"},
    {"Get", "POSDictGetProc"},
    {"DeepGet", "POSDictDeepGetProc"},
    {"Put", "POSDictPutProc"},
    {"Remove", "POSDictRemoveProc"},
};
inline constexpr KLUInterfaceNames kPOSDict =
    KLU_INTERFACE_NAMES("POSDictInterface", kPOSDictPairs);

// The iterator is an interface of its own, so code that walks a dictionary binds this list as well
// as kPOSDict.
inline constexpr KLUNamePair kPOSDictIteratorPairs[] = {
    {"NewPOSDictIterator", "POSDictIteratorNewPOSDictIteratorProc"},
    {"Begin", "POSDictIteratorBeginProc"},
    {"Next", "POSDictIteratorNextProc"},
    {"IsDone", "POSDictIteratorIsDoneProc"},
    {"CurKey", "POSDictIteratorCurKeyProc"},
};
inline constexpr KLUInterfaceNames kPOSDictIterator =
    KLU_INTERFACE_NAMES("POSDictIteratorInterface", kPOSDictIteratorPairs);

// The maker comes first, then one slot for each direction.
inline constexpr KLUNamePair kPOSStreamerPairs[] = {
    {"NewPOSStreamer", "POSStreamerNewPOSStreamerProc"},
    {"Serialize", "POSStreamerSerializeProc"},
    {"Deserialize", "POSStreamerDeserializeProc"},
};
inline constexpr KLUInterfaceNames kPOSStreamer =
    KLU_INTERFACE_NAMES("POSStreamerInterface", kPOSStreamerPairs);

// The maker's procedure name leaves out the second POS that its method name has, and
// RegisterCallbackProc gets the doubled ending. Neither may be tidied, since the lookup compares
// the strings as they stand.
inline constexpr KLUNamePair kPOSStructValidatorPairs[] = {
    {"NewPOSStructValidator", "POSStructValidatorNewStructValidatorProc"},
    {"RegisterCallbackProc", "POSStructValidatorRegisterCallbackProcProc"},
    {"ValidateSchema", "POSStructValidatorValidateSchemaProc"},
};
inline constexpr KLUInterfaceNames kPOSStructValidator =
    KLU_INTERFACE_NAMES("POSStructValidatorInterface", kPOSStructValidatorPairs);

// The base utilities library KLUUtils.
inline constexpr KLUNamePair kUtilsDirPairs[] = {
    {"GetTempDir", "KLUUtilsDirGetTempDir"},
    {"GetCurrent", "KLUUtilsDirGetCurrent"},
    {"NewKLUUtilsDir", "KLUUtilsDirNewKLUUtilsDir"},
    {"FileExists", "KLUUtilsDirFileExists"},
    {"Delete", "KLUUtilsDirDelete"},
    {"Rename", "KLUUtilsDirRename"},
    {"GetFilePathSpec", "KLUUtilsDirGetFilePathSpec"},
    {"CreateUniqueFilename", "KLUUtilsDirCreateUniqueFilename"},
};
// Eight slots. Unlike the lists above, these procedure names have no Proc ending; they are the
// prefix KLUUtilsDir followed by the method name.
inline constexpr KLUInterfaceNames kUtilsDir =
    KLU_INTERFACE_NAMES("KLUUtilsDirInterface", kUtilsDirPairs);

}  // namespace klu_names
