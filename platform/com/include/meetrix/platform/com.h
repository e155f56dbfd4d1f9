#pragma once
// A minimal in-process component model: 16-byte GUIDs, HRESULT result codes,
// the IUnknown-shaped base interface with its class factory, a smart pointer
// that owns one reference, and the per-thread apartment count that the
// components' initialise/uninitialise pairs keep balanced.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace meetrix::platform::com {

using HRESULT = std::int32_t;

constexpr HRESULT MakeHresult(std::uint32_t bits) {
  return static_cast<HRESULT>(bits);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHresult(0x800401F3);

constexpr bool Succeeded(HRESULT hr) {
  return hr >= 0;
}
constexpr bool Failed(HRESULT hr) {
  return hr < 0;
}

// A system error code as a result: 0x8007 in the high word, the code below.
constexpr HRESULT HresultFromWin32(std::uint32_t code) {
  return code == 0 ? S_OK : MakeHresult((code & 0xFFFF) | 0x80070000u);
}

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};

  bool operator==(const Guid&) const = default;
};

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either case);
// anything else answers CO_E_CLASSSTRING and leaves `out` untouched.
HRESULT GuidFromString(std::string_view text, Guid& out);
// The 38-character braced form with upper-case digits.
std::string GuidToString(const Guid& guid);
// The 16 bytes as stored: the first three fields little-endian, then data4.
std::string GuidBytes(const Guid& guid);

using IID = Guid;
using CLSID = Guid;

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  // Objects end through Release, never through delete on an interface.
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Owns one reference; copying adds one, destruction releases it.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : m_ptr(other.m_ptr) {
    if (m_ptr) m_ptr->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_ptr, other.m_ptr);
    return *this;
  }
  ~ComPtr() {
    if (m_ptr) m_ptr->Release();
  }

  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  // Out-parameter slot for calls that hand over a reference.
  void** put() {
    *this = ComPtr();
    return reinterpret_cast<void**>(&m_ptr);
  }

 private:
  T* m_ptr = nullptr;
};

// The count of live objects and explicit locks of one module; the module may
// be unloaded only while it is 0.
class ModuleLock {
 public:
  void Lock() { m_count.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { m_count.fetch_sub(1, std::memory_order_acq_rel); }
  long Count() const { return m_count.load(std::memory_order_acquire); }

 private:
  std::atomic<long> m_count{0};
};

// The calling thread's apartment: initialise and uninitialise nest, and a
// component that initialised must uninitialise before it returns. Answers
// S_OK for the first initialisation of the thread, S_FALSE for a nested one.
HRESULT InitializeApartment();
void UninitializeApartment();
long ApartmentDepth();

// Initialises on construction and uninitialises on destruction.
class ApartmentScope {
 public:
  ApartmentScope() { InitializeApartment(); }
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;
  ~ApartmentScope() { UninitializeApartment(); }
};

}  // namespace meetrix::platform::com
