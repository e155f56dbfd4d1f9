// Items MuPDF keys by a direct object (a font, shading, function or colour
// space written inline in a resource dictionary) are held here, found by the
// key's identity. MuPDF's own store, shared by every thread's context, finds
// such an item by comparing contents, which resolves the indirect references
// inside both keys: against another thread's document that reads a cross-
// reference table that thread may be changing, and across documents it can
// hand one file the font of another whose dictionary reads the same.
// Items keyed by indirect objects stay in MuPDF's store: those are found by
// number and document.
//
// The engine is linked with --wrap for the three store calls below, so every
// caller inside MuPDF comes here first.

#include <cstddef>
#include <list>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal.h"

extern "C" {
void* __real_pdf_find_item(fz_context* ctx, fz_store_drop_fn* drop, pdf_obj* key);
void __real_pdf_store_item(fz_context* ctx, pdf_obj* key, void* val, size_t itemsize);
void __real_pdf_remove_item(fz_context* ctx, fz_store_drop_fn* drop, pdf_obj* key);
}

namespace meetrix::engine {
namespace {

// A page rarely has more inline resources than this; past either bound the
// oldest items go first, as in MuPDF's store.
constexpr size_t kMaxItems = 4096;
constexpr size_t kMaxBytes = size_t{16} << 20;

struct Item {
  fz_store_drop_fn* drop;
  pdf_obj* key;
  fz_storable* value;
  size_t size;
};

struct ItemKey {
  fz_store_drop_fn* drop;
  pdf_obj* key;
  bool operator==(const ItemKey&) const = default;
};

struct ItemKeyHash {
  size_t operator()(const ItemKey& k) const noexcept {
    return std::hash<const void*>()(k.key) * 31 +
           std::hash<const void*>()(reinterpret_cast<const void*>(k.drop));
  }
};

class DirectItems {
 public:
  void* Find(fz_context* ctx, fz_store_drop_fn* drop, pdf_obj* key) {
    std::lock_guard lock(m_mutex);
    auto found = m_index.find({drop, key});
    if (found == m_index.end()) return nullptr;
    return fz_keep_storable(ctx, found->second->value);
  }

  void Store(fz_context* ctx, pdf_obj* key, fz_storable* value, size_t size) {
    std::vector<Item> dropped;
    try {
      std::lock_guard lock(m_mutex);
      const ItemKey k{value->drop, key};
      if (m_index.count(k)) return;
      m_items.push_back({value->drop, key, value, size});
      try {
        m_index.emplace(k, std::prev(m_items.end()));
      } catch (...) {
        m_items.pop_back();
        throw;
      }
      pdf_keep_obj(ctx, key);
      fz_keep_storable(ctx, value);
      m_bytes += size;
      // Reserved first: an item taken out is always dropped.
      dropped.reserve(m_items.size());
      while (m_items.size() > 1 && (m_items.size() > kMaxItems || m_bytes > kMaxBytes)) {
        dropped.push_back(TakeLocked(m_items.begin()));
      }
    } catch (const std::bad_alloc&) {
      // Not kept: the caller loads the item again next time.
    }
    Drop(ctx, dropped);
  }

  void Remove(fz_context* ctx, fz_store_drop_fn* drop, pdf_obj* key) {
    Item item{};
    {
      std::lock_guard lock(m_mutex);
      auto found = m_index.find({drop, key});
      if (found == m_index.end()) return;
      item = TakeLocked(found->second);
    }
    Drop(ctx, {&item, 1});
  }

  void DropDocument(fz_context* ctx, pdf_document* doc) {
    std::vector<Item> dropped;
    {
      std::lock_guard lock(m_mutex);
      try {
        dropped.reserve(m_items.size());
      } catch (const std::bad_alloc&) {
        return;  // left to age out
      }
      for (auto it = m_items.begin(); it != m_items.end();) {
        auto next = std::next(it);
        if (pdf_get_bound_document(ctx, it->key) == doc) dropped.push_back(TakeLocked(it));
        it = next;
      }
    }
    Drop(ctx, dropped);
  }

 private:
  using Items = std::list<Item>;

  Item TakeLocked(Items::iterator it) {
    Item item = *it;
    m_index.erase({item.drop, item.key});
    m_bytes -= item.size;
    m_items.erase(it);
    return item;
  }

  // Outside the lock: a drop may free a font or image, which takes MuPDF's
  // own locks.
  static void Drop(fz_context* ctx, std::span<const Item> items) {
    for (const Item& item : items) {
      fz_drop_storable(ctx, item.value);
      pdf_drop_obj(ctx, item.key);
    }
  }

  std::mutex m_mutex;
  Items m_items;  // oldest first
  std::unordered_map<ItemKey, Items::iterator, ItemKeyHash> m_index;
  size_t m_bytes = 0;
};

DirectItems& Held() {
  static auto* items = new DirectItems;  // outlives every thread's last drop
  return *items;
}

bool Direct(fz_context* ctx, pdf_obj* key) {
  return key && !pdf_is_indirect(ctx, key);
}

}  // namespace

void DropDirectItems(fz_context* ctx, pdf_document* doc) noexcept {
  Held().DropDocument(ctx, doc);
}

}  // namespace meetrix::engine

using meetrix::engine::Direct;
using meetrix::engine::Held;

extern "C" {

void* __wrap_pdf_find_item(fz_context* ctx, fz_store_drop_fn* drop, pdf_obj* key) {
  if (!Direct(ctx, key)) return __real_pdf_find_item(ctx, drop, key);
  return Held().Find(ctx, drop, key);
}

void __wrap_pdf_store_item(fz_context* ctx, pdf_obj* key, void* val, size_t itemsize) {
  if (!Direct(ctx, key)) return __real_pdf_store_item(ctx, key, val, itemsize);
  if (val) Held().Store(ctx, key, static_cast<fz_storable*>(val), itemsize);
}

void __wrap_pdf_remove_item(fz_context* ctx, fz_store_drop_fn* drop, pdf_obj* key) {
  if (!Direct(ctx, key)) return __real_pdf_remove_item(ctx, drop, key);
  Held().Remove(ctx, drop, key);
}

}  // extern "C"
