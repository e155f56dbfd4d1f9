// Data sources: the samples of sampled functions and the vertex data of
// mesh shadings, read once when the source is made (from a stream, binary
// data or an array of numbers) and handed back as they were read.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics.h"
#include "meetrix/klu/names.h"
#include "meetrix/vrx/display_list_names.h"
#include "meetrix/vrx/display_list_procs.h"

namespace vrx {
namespace {

// Reads the caller's data once into a byte vector that does not change afterwards, and later lends
// out pointers into it. Each factory settles a type tag, the bytes and up to six numbers; the
// parameter procedures go through OfType, so a source is read back just in the shape it was made
// in. An array of numbers is turned into floats first, which lets both float types share one
// reader. The original object is referenced only so that it can be handed back.
KLUClass g_source_class = nullptr;

struct DataSource {
  int32_t type = 0;
  Ref from;
  std::vector<uint8_t> bytes;
  std::vector<float> floats;
  // Places a factory does not fill stay zero, so DataSourceEqual can compare all six for every
  // type.
  int32_t values[6] = {};
};

DataSource& Checked(KLUContainer container) {
  auto* data = InstanceOf<DataSource>(container, g_source_class);
  if (!data) throw Failure("not a data source");
  return *data;
}

DataSource& OfType(KLUContainer container, int32_t type) {
  DataSource& data = Checked(container);
  if (data.type != type) throw Failure("the data source is of another type");
  return data;
}

// Binary data is taken whole; anything else must be a stream, read from
// its position to its end.
std::vector<uint8_t> BytesOf(KLUContainer from) {
  if (!from) throw Failure("a data source needs its data");
  const auto bin = Published<POSBinDataProcs>(klu_names::kPOSBinData);
  // When the binary data procedures are not published, the object is tried as a stream instead.
  if (bin.IsPOSBinData && bin.GetSize && bin.GetBinData && bin.IsPOSBinData(from)) {
    const uint32_t size = bin.GetSize(from);
    if (size > kVRXMaxDataSourceBytes) throw Failure("data source too large");
    const auto* data = static_cast<const uint8_t*>(bin.GetBinData(from));
    if (size && !data) throw Failure("binary data without its bytes");
    // With size 0 the pointer may be null; the range is then empty.
    return std::vector<uint8_t>(data, data + size);
  }
  return ReadWholeStream(from, kVRXMaxDataSourceBytes, "data source");
}

KLUContainer Make(int32_t type, KLUContainer from, std::vector<uint8_t> bytes,
                  const int32_t* values = nullptr) {
  auto data = std::make_unique<DataSource>();
  data->type = type;
  data->from = Ref(from);
  data->bytes = std::move(bytes);
  if (values) std::copy(values, values + 6, data->values);
  return NewInstance(g_source_class, std::move(data), true);
}

KLUError NewSampleFunctionDataSource(KLUContainer* out, KLUContainer from, int32_t b) {
  *OutParam(out) = nullptr;
  const int32_t values[6] = {b};
  *out = Make(kVRXSampleFunctionDataSource, from, BytesOf(from), values);
  return nullptr;
}

template <int32_t kType>
KLUError NewMeshDataSource(KLUContainer* out, KLUContainer from, int32_t b, int32_t c, int32_t d,
                           int32_t e, int32_t f, int32_t g) {
  *OutParam(out) = nullptr;
  const int32_t values[6] = {b, c, d, e, f, g};
  *out = Make(kType, from, BytesOf(from), values);
  return nullptr;
}

KLUError NewFloatStreamMeshDataSource(KLUContainer* out, KLUContainer from) {
  *OutParam(out) = nullptr;
  std::vector<uint8_t> bytes = BytesOf(from);
  // GetFloatParameters reports size / 4 as the count, so 10 bytes would lose their last two.
  if (bytes.size() % sizeof(float)) throw Failure("a float stream ends inside a float");
  *out = Make(kVRXFloatStreamMeshDataSource, from, std::move(bytes));
  return nullptr;
}

KLUError NewFloatArrayMeshDataSource(KLUContainer* out, KLUContainer array) {
  *OutParam(out) = nullptr;
  const auto arrays = Published<POSArrayProcs>(klu_names::kPOSArray);
  const auto numbers = Published<POSNumberProcs>(klu_names::kPOSNumber);
  if (!array || !arrays.IsPOSArray || !arrays.Count || !arrays.GetAt || !numbers.IsPOSNumber ||
      !numbers.Get || !arrays.IsPOSArray(array)) {
    throw Failure("not an array of numbers");
  }
  const uint32_t count = arrays.Count(array);
  // The limit is divided rather than the count multiplied: 1073741825 * 4 in 32 bits wraps to 4
  // and would pass.
  if (count > kVRXMaxDataSourceBytes / sizeof(float)) throw Failure("data source too large");
  std::vector<uint8_t> bytes(size_t{count} * sizeof(float));
  for (uint32_t i = 0; i < count; ++i) {
    const KLUContainer item = arrays.GetAt(array, i);
    // One item that is not a number fails the whole array; nothing has been made yet.
    if (!item || !numbers.IsPOSNumber(item)) throw Failure("not an array of numbers");
    const float value = static_cast<float>(numbers.Get(item));
    std::memcpy(bytes.data() + i * sizeof(float), &value, sizeof value);
  }
  *out = Make(kVRXFloatArrayMeshDataSource, array, std::move(bytes));
  return nullptr;
}

// Equality is of content, not origin: two sources read from different streams are equal when type,
// bytes and numbers agree. Floats are compared as bytes, so 0 and -0 differ, and a float stream
// never equals a float array even with the same values.
KLUError DataSourceEqual(KLUContainer a, KLUContainer b, int32_t* equal) {
  const DataSource& x = Checked(a);
  const DataSource& y = Checked(b);
  *OutParam(equal) =
      x.type == y.type && x.bytes == y.bytes && std::equal(x.values, x.values + 6, y.values);
  return nullptr;
}

KLUError GetDataSourceType(KLUContainer source, int32_t* type) {
  *OutParam(type) = Checked(source).type;
  return nullptr;
}

// Each out-pointer may be null when the caller does not want that value. The object and the bytes
// are lent: no reference is added, and the bytes live as long as the source does. Empty data comes
// out as a null pointer with size 0.
void HandOut(const DataSource& data, KLUContainer* from, const void** bytes, uint32_t* size) {
  if (from) *from = data.from.Get();
  if (bytes) *bytes = data.bytes.empty() ? nullptr : data.bytes.data();
  if (size) *size = static_cast<uint32_t>(data.bytes.size());
}

KLUError GetSampleFunctionParameters(KLUContainer source, KLUContainer* from, const void** bytes,
                                     uint32_t* size, int32_t* b) {
  const DataSource& data = OfType(source, kVRXSampleFunctionDataSource);
  HandOut(data, from, bytes, size);
  if (b) *b = data.values[0];
  return nullptr;
}

template <int32_t kType>
KLUError GetMeshParameters(KLUContainer source, KLUContainer* from, const void** bytes,
                           uint32_t* size, int32_t* values) {
  const DataSource& data = OfType(source, kType);
  HandOut(data, from, bytes, size);
  // The caller's array must have room for six numbers.
  if (values) std::copy(data.values, data.values + 6, values);
  return nullptr;
}

template <int32_t kType>
KLUError GetFloatParameters(KLUContainer source, KLUContainer* from, const float** values,
                            uint32_t* count) {
  const DataSource& data = OfType(source, kType);
  if (from) *from = data.from.Get();
  // The bytes were kept as floats of this machine's order: aligned by the
  // allocator, whole floats by construction.
  if (values) {
    *values = data.bytes.empty() ? nullptr : reinterpret_cast<const float*>(data.bytes.data());
  }
  // Counted in floats, not bytes: 12 bytes give 3.
  if (count) *count = static_cast<uint32_t>(data.bytes.size() / sizeof(float));
  return nullptr;
}

}  // namespace

bool RegisterDataSources(meetrix::engines::Registrar& registrar) {
  const KLUClassDesc desc{sizeof(KLUClassDesc), "VRX.DataSource", nullptr, 0, nullptr};
  // The class has to exist before the factories are published, since NewInstance and Checked both
  // go by it.
  if (Base().containers.RegisterInterface(&g_source_class, &desc)) return false;
  const VRXNewDataSourceProcs make{
      kSafe<NewSampleFunctionDataSource>, kSafe<NewMeshDataSource<kVRXStreamMeshDataSource>>,
      kSafe<NewFloatStreamMeshDataSource>, kSafe<NewFloatArrayMeshDataSource>,
      kSafe<NewMeshDataSource<kVRXBitArrayMeshDataSource>>};
  // The two mesh readers and the two float readers have the same signatures, so their positions
  // here alone tie a slot to its type.
  const VRXDataSourceProcs source{kSafe<DataSourceEqual>,
                                  kSafe<GetDataSourceType>,
                                  kSafe<GetSampleFunctionParameters>,
                                  kSafe<GetMeshParameters<kVRXStreamMeshDataSource>>,
                                  kSafe<GetFloatParameters<kVRXFloatStreamMeshDataSource>>,
                                  kSafe<GetFloatParameters<kVRXFloatArrayMeshDataSource>>,
                                  kSafe<GetMeshParameters<kVRXBitArrayMeshDataSource>>};
  return registrar.Register<vrx_names::kNewDataSource>(make) &&
         registrar.Register<vrx_names::kDataSource>(source);
}

}  // namespace vrx
