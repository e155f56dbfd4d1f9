// MuPDF behind the engine's PDF calls. MuPDF raises with longjmp: every
// MuPDF call runs inside Guarded, whose body holds no C++ object that needs
// destroying, and a caught MuPDF error leaves as an EngineError.

#include "meetrix/engine/pdf.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "canvas_internal.h"
#include "internal.h"

namespace meetrix::engine {

namespace {

// MuPDF takes its allocation lock around every allocation, free and
// reference count change of every thread: held for a few dozen instructions
// and wanted very often. A mutex that spins a little before sleeping keeps
// the drawing threads out of the kernel when they meet there.
struct SpinningMutex {
  pthread_mutex_t mutex = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};
SpinningMutex g_locks[FZ_LOCK_MAX];

void LockMuPdf(void*, int lock) {
  pthread_mutex_lock(&g_locks[lock].mutex);
}
void UnlockMuPdf(void*, int lock) {
  pthread_mutex_unlock(&g_locks[lock].mutex);
}

fz_locks_context g_locks_context{nullptr, LockMuPdf, UnlockMuPdf};
// MuPDF's cache of decoded images, fonts and page objects, shared by every
// thread. Its default (256 MB) is most of a page run's peak memory, and
// pages rarely share more than their fonts, which fit well within this.
constexpr size_t kStoreLimit = size_t{24} << 20;
std::mutex g_base_mutex;
fz_context* g_base = nullptr;
std::atomic<int> g_live_contexts{0};

thread_local fz_context* t_context = nullptr;

constexpr int kMaxTreeDepth = 32;
constexpr int kMaxTreeNodes = 100000;

// Walks a number tree for the greatest key not above `index`.
struct NumberTreeSearch {
  fz_context* ctx;
  int64_t index;
  int64_t best_key = -1;
  pdf_obj* best_value = nullptr;
  int nodes = 0;
};

void SearchNumberTree(NumberTreeSearch& search, pdf_obj* node, pdf_cycle_list* up, int depth) {
  fz_context* ctx = search.ctx;
  pdf_cycle_list here;
  if (depth > kMaxTreeDepth || ++search.nodes > kMaxTreeNodes || !pdf_is_dict(ctx, node) ||
      pdf_cycle(ctx, &here, up, node)) {
    return;
  }
  pdf_obj* nums = pdf_dict_get(ctx, node, PDF_NAME(Nums));
  const int count = pdf_array_len(ctx, nums);
  for (int i = 0; i + 1 < count; i += 2) {
    pdf_obj* key = pdf_array_get(ctx, nums, i);
    if (!pdf_is_int(ctx, key)) continue;
    const int64_t k = pdf_to_int64(ctx, key);
    if (k <= search.index && k > search.best_key) {
      search.best_key = k;
      search.best_value = pdf_array_get(ctx, nums, i + 1);
    }
  }
  pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
  const int kid_count = pdf_array_len(ctx, kids);
  for (int i = 0; i < kid_count; ++i) {
    SearchNumberTree(search, pdf_array_get(ctx, kids, i), &here, depth + 1);
  }
}

std::string Roman(int64_t n, bool upper) {
  static const struct {
    int value;
    const char* text;
  } kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                 {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                 {5, "v"},    {4, "iv"},   {1, "i"}};
  std::string out;
  for (const auto& digit : kDigits) {
    for (; n >= digit.value; n -= digit.value) out += digit.text;
  }
  if (upper) {
    for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Letters(int64_t n, bool upper) {
  // 1 = A, 26 = Z, 27 = AA, 53 = AAA: the letter repeated.
  const char letter = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
  return std::string(static_cast<size_t>((n - 1) / 26 + 1), letter);
}

// Numbers beyond this print as far as it: a hostile start value must not make
// a label of millions of characters.
constexpr int64_t kMaxLabelNumber = 100000;

}  // namespace

fz_context* Ctx() {
  if (!t_context) {
    throw EngineError(kNoThreadContext, "the PDF library is not started on this thread");
  }
  return t_context;
}

fz_context* NewClonedContext() {
  std::lock_guard lock(g_base_mutex);
  if (!g_base) {
    g_base = fz_new_context(nullptr, &g_locks_context, kStoreLimit);
    if (!g_base) return nullptr;
  }
  fz_context* ctx = fz_clone_context(g_base);
  // MuPDF's own messages stay inside: every failure reaches the caller as
  // an error with its text, and the programs print what they must.
  if (ctx) {
    fz_set_error_callback(ctx, nullptr, nullptr);
    fz_set_warning_callback(ctx, nullptr, nullptr);
  }
  return ctx;
}

bool StartThread() {
  if (t_context) return true;
  t_context = NewClonedContext();
  if (!t_context) return false;
  ++g_live_contexts;
  return true;
}

void EndThread() {
  if (!t_context) return;
  fz_drop_context(t_context);
  t_context = nullptr;
  --g_live_contexts;
}

bool ThreadStarted() {
  return t_context != nullptr;
}
int LiveThreadContexts() {
  return g_live_contexts.load();
}

Document* OpenDocument(const std::string& path) {
  fz_context* ctx = Ctx();
  pdf_document* pdf = nullptr;
  int needs_password = 0;
  Guarded(ctx, kFileOpen, "Unable to open pdf", [&] {
    pdf = pdf_open_document(ctx, path.c_str());
    fz_try(ctx) {
      needs_password = pdf_needs_password(ctx, pdf);
    }
    fz_catch(ctx) {
      pdf_drop_document(ctx, pdf);
      pdf = nullptr;
      fz_rethrow(ctx);
    }
  });
  if (!pdf) throw EngineError(kFileOpen, "Unable to open pdf: no document");
  auto* doc = new (std::nothrow) Document;
  if (!doc) {
    pdf_drop_document(ctx, pdf);
    throw std::bad_alloc();
  }
  doc->pdf = pdf;
  doc->authenticated = needs_password == 0;
  return doc;
}

void CloseDocument(Document* doc) noexcept {
  if (!doc) return;
  if (t_context) DropMadeObjects(t_context, doc);
  if (doc->pdf && t_context) {
    RetirePageMap(t_context, doc);
    // Items keyed by the document's objects go with it: a later document
    // at the same address must not find them.
    DropDirectItems(t_context, doc->pdf);
    pdf_empty_store(t_context, doc->pdf);
    pdf_drop_document(t_context, doc->pdf);
  }
  delete doc;
}

bool NeedsPassword(Document* doc) {
  return !Checked(doc)->authenticated;
}

bool Authenticate(Document* doc, const char* password) {
  fz_context* ctx = Ctx();
  Checked(doc);
  if (doc->authenticated) return true;
  int ok = 0;
  Guarded(ctx, kGeneral, "password check failed",
          [&] { ok = pdf_authenticate_password(ctx, doc->pdf, password ? password : ""); });
  doc->authenticated = ok != 0;
  return doc->authenticated;
}

bool Authenticated(Document* doc) noexcept {
  return doc && doc->pdf && doc->authenticated;
}

namespace {

struct PageTree {
  int64_t leaves = 0;
  // Every node is typed /Pages and met once, every leaf is a numbered
  // object typed /Page: MuPDF's own walk then finds the same pages in the
  // same order, whose object numbers `pages` holds.
  bool clean = true;
  std::vector<int> pages;
};

// Counts the leaves the page tree reaches from the catalog: what the file
// holds, not the /Count it declares, which a damaged or hostile file sets to
// anything. A node is walked once, so a loop or a node shared by two parents
// costs no more than the file's size. Each node's /Count is set to the
// leaves found under it, so that MuPDF's lookup by number finds the pages
// this walk counted and none other.
PageTree WalkPageTree(fz_context* ctx, pdf_document* pdf) {
  struct Frame {
    pdf_obj* node;
    pdf_obj* kids;
    int next;
    int64_t leaves;
  };
  std::vector<Frame> frames;
  std::unordered_set<int> walked;
  PageTree tree;
  bool out_of_memory = false;
  auto unclean = [&] {
    tree.clean = false;
    tree.pages = {};
  };
  auto enter = [&](pdf_obj* node, pdf_obj* kids) {
    try {
      const int number = pdf_is_indirect(ctx, node) ? pdf_to_num(ctx, node) : 0;
      if (number != 0 && !walked.insert(number).second) {
        unclean();
        return;
      }
      if (!pdf_name_eq(ctx, pdf_dict_get(ctx, node, PDF_NAME(Type)), PDF_NAME(Pages))) unclean();
      frames.push_back(Frame{node, kids, 0, 0});
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  };
  auto leaf = [&](pdf_obj* kid, pdf_obj* type) {
    if (!tree.clean) return;
    if (!pdf_is_indirect(ctx, kid) || !pdf_name_eq(ctx, type, PDF_NAME(Page))) {
      unclean();
      return;
    }
    try {
      tree.pages.push_back(pdf_to_num(ctx, kid));
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  };
  Guarded(ctx, kDamaged, "cannot read the page tree", [&] {
    pdf_obj* root = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root)),
                                 PDF_NAME(Pages));
    pdf_obj* root_kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
    if (!pdf_is_dict(ctx, root) || !pdf_is_array(ctx, root_kids)) return;
    enter(root, root_kids);
    while (!frames.empty() && !out_of_memory) {
      Frame& frame = frames.back();
      if (frame.next < pdf_array_len(ctx, frame.kids)) {
        pdf_obj* kid = pdf_array_get(ctx, frame.kids, frame.next++);
        if (!pdf_is_dict(ctx, kid)) {
          unclean();
          continue;
        }
        pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
        pdf_obj* kids = pdf_dict_get(ctx, kid, PDF_NAME(Kids));
        if (pdf_is_array(ctx, kids) && !pdf_name_eq(ctx, type, PDF_NAME(Page))) {
          enter(kid, kids);
        } else {
          leaf(kid, type);
          if (++frame.leaves > INT32_MAX) return;
        }
        continue;
      }
      const int64_t leaves = frame.leaves;
      if (pdf_to_int64(ctx, pdf_dict_get(ctx, frame.node, PDF_NAME(Count))) != leaves) {
        pdf_dict_put_int(ctx, frame.node, PDF_NAME(Count), leaves);
      }
      frames.pop_back();
      if (frames.empty()) {
        tree.leaves = leaves;
      } else {
        frames.back().leaves += leaves;
      }
    }
  });
  if (out_of_memory) throw std::bad_alloc();
  if (!frames.empty()) throw EngineError(kDamaged, "the page tree holds too many pages");
  return tree;
}

void DropPageMap(fz_context* ctx, Document* doc) noexcept {
  if (!doc->page_map) return;
  doc->page_map = false;
  fz_try(ctx) {
    pdf_drop_page_tree(ctx, doc->pdf);
  }
  fz_catch(ctx) {
    // Dropping frees memory only.
  }
}

// Loads MuPDF's map from page numbers to page objects: without it each
// lookup by number walks the kids before the page, so reading every page of
// a flat tree of n pages costs n². Kept only where it names the very pages
// the walk found; any other tree is walked at each lookup.
void LoadPageMap(fz_context* ctx, Document* doc, const PageTree& tree) {
  if (!tree.clean || tree.pages.empty() || doc->page_map_retired) return;
  pdf_document* pdf = doc->pdf;
  volatile bool loaded = false;
  fz_try(ctx) {
    pdf_load_page_tree(ctx, pdf);
    loaded = true;
  }
  fz_catch(ctx) {
    // Unmapped: pages are found by walking the tree.
  }
  if (!loaded) return;
  doc->page_map = true;
  const bool same = pdf->map_page_count >= 0 &&
                    static_cast<size_t>(pdf->map_page_count) == tree.pages.size() &&
                    std::equal(tree.pages.begin(), tree.pages.end(), pdf->fwd_page_map);
  if (!same) DropPageMap(ctx, doc);
}

// Counts the pages and maps them. A repair during the walk (MuPDF repairs a
// document at most once) puts objects read again from the file in place of
// the walked ones: those are walked too, so that their counts are set and
// the map names them.
int64_t WalkAndMapPages(fz_context* ctx, Document* doc) {
  DropPageMap(ctx, doc);
  PageTree tree;
  for (int pass = 0; pass < 2; ++pass) {
    doc->walked_repair = doc->pdf->repair_attempted;
    tree = WalkPageTree(ctx, doc->pdf);
    if (doc->pdf->repair_attempted == doc->walked_repair) break;
  }
  if (doc->pdf->repair_attempted == doc->walked_repair) LoadPageMap(ctx, doc, tree);
  return tree.leaves;
}

// A load of a page through MuPDF's map. MuPDF 1.21's lookup hands out a new
// reference to the page object, which the page it loads keeps one of its
// own on and never gives back; a lookup that lends it needs nothing. Which
// one happened is told at each load, from the object's references counted
// around it while the engine holds one of its own, so the object the page
// holds is the one given back, whatever a repair during the load replaced,
// and never its last reference.
class MappedLookup {
 public:
  MappedLookup(fz_context* ctx, Document* doc, int32_t index) : m_ctx(ctx) {
    if (!doc->page_map) return;
    Guarded(ctx, kDamaged, "cannot load the page", [&] {
      m_object = pdf_load_object(ctx, doc->pdf, doc->pdf->fwd_page_map[index]);
      m_before = pdf_obj_refs(ctx, m_object);
    });
  }
  MappedLookup(const MappedLookup&) = delete;
  MappedLookup& operator=(const MappedLookup&) = delete;
  // A load that failed dropped the page it made: what remains above the
  // count before is the lookup's.
  ~MappedLookup() { Settle(0); }

  // `page` came back from the load: a new page holds one reference to its
  // object, an already open one came without a lookup.
  void Loaded(pdf_page* page) { Settle(page->super.refs == 1 && page->obj == m_object ? 1 : 0); }

 private:
  void Settle(int held) noexcept {
    if (!m_object) return;
    if (pdf_obj_refs(m_ctx, m_object) == m_before + held + 1) pdf_drop_obj(m_ctx, m_object);
    pdf_drop_obj(m_ctx, m_object);
    m_object = nullptr;
  }

  fz_context* m_ctx;
  pdf_obj* m_object = nullptr;
  int m_before = 0;
};

}  // namespace

void RetirePageMap(fz_context* ctx, Document* doc) noexcept {
  if (!doc) return;
  doc->page_map_retired = true;
  DropPageMap(ctx, doc);
}

int32_t PageCount(Document* doc) {
  fz_context* ctx = Ctx();
  Checked(doc);
  if (!doc->authenticated) throw EngineError(kNeedsPassword, "the document needs a password");
  if (doc->page_count >= 0) return doc->page_count;
  const auto count = static_cast<int32_t>(WalkAndMapPages(ctx, doc));
  doc->page_count = count;
  return count;
}

Page* LoadPage(Document* doc, int32_t index) {
  const int32_t count = PageCount(doc);
  if (index < 0 || index >= count) throw EngineError(kOutOfRange, "page index out of range");
  fz_context* ctx = Ctx();
  // A repair since the walk put objects read again from the file in place of
  // the tree's: the counts the walk set are gone and the map names the old
  // objects. The page count a caller was given stays.
  if (doc->pdf->repair_attempted != doc->walked_repair && WalkAndMapPages(ctx, doc) != count) {
    DropPageMap(ctx, doc);
  }
  pdf_page* page = nullptr;
  {
    MappedLookup lookup(ctx, doc, index);
    Guarded(ctx, kDamaged, "cannot load the page",
            [&] { page = pdf_load_page(ctx, doc->pdf, index); });
    lookup.Loaded(page);
  }
  auto* result = new (std::nothrow) Page{doc, page};
  if (!result) {
    fz_drop_page(ctx, &page->super);
    throw std::bad_alloc();
  }
  return result;
}

void DropPage(Page* page) noexcept {
  if (!page) return;
  if (page->page && t_context) fz_drop_page(t_context, &page->page->super);
  delete page;
}

Document* PageDocument(Page* page) {
  return Checked(page)->doc;
}

Box PageBox(Page* page, const char* name) {
  fz_context* ctx = Ctx();
  Checked(page);
  if (!name) throw EngineError(kBadParameter, "no box name");
  fz_rect rect = fz_empty_rect;
  Guarded(ctx, kDamaged, "cannot read the page box", [&] {
    pdf_obj* key = pdf_new_name(ctx, name);
    pdf_obj* value = pdf_dict_get_inheritable(ctx, page->page->obj, key);
    pdf_drop_obj(ctx, key);
    if (!pdf_is_array(ctx, value) && std::strcmp(name, "MediaBox") != 0) {
      value = pdf_dict_get_inheritable(ctx, page->page->obj, PDF_NAME(MediaBox));
    }
    if (pdf_is_array(ctx, value)) {
      rect = pdf_to_rect(ctx, value);
    } else {
      rect = fz_make_rect(0, 0, 612, 792);
    }
  });
  return Box{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
             std::max(rect.y0, rect.y1)};
}

int32_t PageRotation(Page* page) {
  fz_context* ctx = Ctx();
  Checked(page);
  int64_t rotate = 0;
  Guarded(ctx, kDamaged, "cannot read the page rotation", [&] {
    rotate = pdf_to_int64(ctx, pdf_dict_get_inheritable(ctx, page->page->obj, PDF_NAME(Rotate)));
  });
  rotate %= 360;
  if (rotate < 0) rotate += 360;
  return static_cast<int32_t>(((rotate + 45) / 90 * 90) % 360);
}

std::optional<std::string> PageLabel(Document* doc, int32_t index) {
  fz_context* ctx = Ctx();
  Checked(doc);
  if (index < 0) throw EngineError(kOutOfRange, "page index out of range");
  NumberTreeSearch search{ctx, index};
  int64_t start = 1;
  char style = 0;
  const char* prefix = nullptr;
  size_t prefix_length = 0;
  Guarded(ctx, kDamaged, "cannot read the page labels", [&] {
    pdf_obj* labels = pdf_dict_gets(
        ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc->pdf), PDF_NAME(Root)), "PageLabels");
    SearchNumberTree(search, labels, nullptr, 0);
    if (!pdf_is_dict(ctx, search.best_value)) return;
    pdf_obj* st = pdf_dict_gets(ctx, search.best_value, "St");
    if (pdf_is_int(ctx, st)) start = pdf_to_int64(ctx, st);
    const char* s = pdf_to_name(ctx, pdf_dict_get(ctx, search.best_value, PDF_NAME(S)));
    style = s[0] && !s[1] ? s[0] : 0;
    pdf_obj* p = pdf_dict_get(ctx, search.best_value, PDF_NAME(P));
    if (pdf_is_string(ctx, p)) prefix = pdf_to_string(ctx, p, &prefix_length);
  });
  if (!pdf_is_dict(ctx, search.best_value)) return std::nullopt;
  std::string label = prefix ? PdfTextToUtf8(std::string(prefix, prefix_length)) : std::string();
  if (start < 1) start = 1;
  const int64_t number = std::min(start + (index - search.best_key), kMaxLabelNumber);
  switch (style) {
    case 'D':
      label += std::to_string(number);
      break;
    case 'R':
    case 'r':
      label += Roman(number, style == 'R');
      break;
    case 'A':
    case 'a':
      label += Letters(number, style == 'A');
      break;
    default:
      break;
  }
  return label;
}

bool PageHasTransparency(Page* page) {
  Checked(page);
  return page->page->transparency != 0;
}

namespace {

struct PageRun {
  fz_page* page;
  fz_matrix ctm;
  fz_cookie* cookie;
};

void RunPageBody(fz_context* ctx, fz_device* device, void* data) {
  const auto* run = static_cast<const PageRun*>(data);
  fz_try(ctx) {
    fz_run_page(ctx, run->page, device, run->ctm, run->cookie);
  }
  fz_catch(ctx) {
    // An abort may surface as an error; it is reported as not finished.
    if (!std::atomic_ref<int>(run->cookie->abort).load(std::memory_order_relaxed)) {
      fz_rethrow(ctx);
    }
  }
}

// Asks a draw's cancel procedure every few milliseconds and raises the
// cookie's abort once it answers non-zero. One per drawing thread, kept from
// page to page: a thread started and joined for each page made every page
// wait at its end until that thread was scheduled again, which on a busy
// machine cost more than drawing a simple page.
class CancelWatcher {
 public:
  CancelWatcher() = default;
  CancelWatcher(const CancelWatcher&) = delete;
  CancelWatcher& operator=(const CancelWatcher&) = delete;
  ~CancelWatcher() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  struct Watch {
    CancelProc cancel = nullptr;
    void* data = nullptr;
    int* abort = nullptr;
  };

  // Watches `watch` instead of what it watched, which it returns.
  Watch Arm(const Watch& watch) {
    Watch previous;
    {
      std::lock_guard lock(m_mutex);
      if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
      previous = m_watch;
      m_watch = watch;
    }
    m_changed.notify_all();
    return previous;
  }

  // Once it returns, the watcher no longer touches the cookie it watched.
  void Restore(const Watch& previous) noexcept {
    std::lock_guard lock(m_mutex);
    m_watch = previous;
  }

 private:
  void Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
      if (!m_watch.cancel) {
        m_changed.wait(lock);
        continue;
      }
      if (m_watch.cancel(m_watch.data) != 0) {
        std::atomic_ref<int>(*m_watch.abort).store(1, std::memory_order_relaxed);
        m_watch = Watch{};
        continue;
      }
      m_changed.wait_for(lock, std::chrono::milliseconds(2));
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_stop = false;
  Watch m_watch;
  std::thread m_thread;
};

thread_local CancelWatcher t_watcher;

}  // namespace

bool DrawPage(Page* page, void* port, CancelProc cancel, void* cancel_data) {
  fz_context* ctx = Ctx();
  Checked(page);
  std::optional<PortTarget> target;
  if (port) target = FindPortTarget(port);
  // MuPDF's page transform (crop box origin, y downwards, /Rotate) is undone:
  // the port's matrix maps PDF user space.
  fz_matrix page_ctm = fz_identity;
  Guarded(ctx, kDamaged, "cannot draw the page", [&] {
    fz_rect mediabox;
    pdf_page_transform(ctx, page->page, &mediabox, &page_ctm);
  });
  fz_cookie cookie{};
  // MuPDF polls the cookie between content operators; the cancel procedure
  // is asked from a watcher thread, as MuPDF takes no callback.
  CancelWatcher::Watch previous;
  if (cancel) previous = t_watcher.Arm({cancel, cancel_data, &cookie.abort});
  auto stop_watcher = [&] {
    if (cancel) t_watcher.Restore(previous);
  };
  fz_page* fzpage = &page->page->super;
  try {
    if (target) {
      PageRun run{fzpage, fz_concat(fz_invert_matrix(page_ctm), ToFz(target->ctm)), &cookie};
      RunOnCanvas(ctx, target->canvas, target->clips, kDamaged, "cannot draw the page",
                  &RunPageBody, &run);
    } else {
      fz_pixmap* scratch = nullptr;
      fz_device* device = nullptr;
      PageRun run{fzpage, fz_identity, &cookie};
      Guarded(ctx, kDamaged, "cannot draw the page", [&] {
        const fz_irect area = fz_round_rect(fz_bound_page(ctx, fzpage));
        scratch = fz_new_pixmap_with_bbox(ctx, fz_device_rgb(ctx), area, nullptr, 0);
        fz_try(ctx) {
          fz_clear_pixmap_with_value(ctx, scratch, 0xFF);
          device = fz_new_draw_device(ctx, fz_identity, scratch);
          RunPageBody(ctx, device, &run);
          fz_close_device(ctx, device);
        }
        fz_always(ctx) {
          fz_drop_device(ctx, device);
          fz_drop_pixmap(ctx, scratch);
        }
        fz_catch(ctx) {
          fz_rethrow(ctx);
        }
      });
    }
  } catch (...) {
    stop_watcher();
    throw;
  }
  stop_watcher();
  return std::atomic_ref<int>(cookie.abort).load(std::memory_order_relaxed) == 0;
}

CosObj DocumentRoot(Document* doc) {
  fz_context* ctx = Ctx();
  Checked(doc);
  pdf_obj* root = nullptr;
  Guarded(ctx, kDamaged, "cannot read the catalog",
          [&] { root = pdf_dict_get(ctx, pdf_trailer(ctx, doc->pdf), PDF_NAME(Root)); });
  return Wrap(root, doc);
}

CosObj PageObject(Page* page) {
  return Wrap(Checked(page)->page->obj, page->doc);
}

CosObj PageResources(Page* page) {
  fz_context* ctx = Ctx();
  Checked(page);
  pdf_obj* resources = nullptr;
  Guarded(ctx, kDamaged, "cannot read the page resources",
          [&] { resources = pdf_page_resources(ctx, page->page); });
  return Wrap(resources, page->doc);
}

CosType CosGetType(CosObj obj) {
  fz_context* ctx = Ctx();
  CosType type = CosType::kNull;
  Guarded(ctx, kDamaged, "cannot read the object", [&] {
    pdf_obj* o = Obj(obj);
    if (pdf_is_int(ctx, o))
      type = CosType::kInteger;
    else if (pdf_is_real(ctx, o))
      type = CosType::kReal;
    else if (pdf_is_bool(ctx, o))
      type = CosType::kBoolean;
    else if (pdf_is_name(ctx, o))
      type = CosType::kName;
    else if (pdf_is_string(ctx, o))
      type = CosType::kString;
    else if (pdf_is_stream(ctx, o))
      type = CosType::kStream;
    else if (pdf_is_dict(ctx, o))
      type = CosType::kDict;
    else if (pdf_is_array(ctx, o))
      type = CosType::kArray;
  });
  return type;
}

int32_t CosIntegerValue(CosObj obj) {
  fz_context* ctx = Ctx();
  int value = 0;
  Guarded(ctx, kDamaged, "cannot read the object", [&] { value = pdf_to_int(ctx, Obj(obj)); });
  return value;
}

bool CosBooleanValue(CosObj obj) {
  fz_context* ctx = Ctx();
  int value = 0;
  Guarded(ctx, kDamaged, "cannot read the object", [&] { value = pdf_to_bool(ctx, Obj(obj)); });
  return value != 0;
}

std::string CosNameValue(CosObj obj) {
  fz_context* ctx = Ctx();
  const char* name = "";
  Guarded(ctx, kDamaged, "cannot read the object", [&] { name = pdf_to_name(ctx, Obj(obj)); });
  return name;
}

std::string CosStringBytes(CosObj obj) {
  fz_context* ctx = Ctx();
  const char* bytes = nullptr;
  size_t length = 0;
  Guarded(ctx, kDamaged, "cannot read the object",
          [&] { bytes = pdf_to_string(ctx, Obj(obj), &length); });
  return bytes ? std::string(bytes, length) : std::string();
}

CosObj CosDictGet(CosObj dict, const char* key) {
  fz_context* ctx = Ctx();
  if (!key) throw EngineError(kBadParameter, "no key");
  pdf_obj* value = nullptr;
  Guarded(ctx, kDamaged, "cannot read the dictionary",
          [&] { value = pdf_dict_gets(ctx, Obj(dict), key); });
  return Wrap(value, dict.doc);
}

bool CosDictKnown(CosObj dict, const char* key) {
  fz_context* ctx = Ctx();
  const CosObj value = CosDictGet(dict, key);
  bool known = false;
  // A reference to an object the file lacks counts as absent.
  Guarded(ctx, kDamaged, "cannot read the dictionary",
          [&] { known = pdf_resolve_indirect(ctx, Obj(value)) != nullptr; });
  return known;
}

int32_t CosArrayLength(CosObj array) {
  fz_context* ctx = Ctx();
  int length = 0;
  Guarded(ctx, kDamaged, "cannot read the array", [&] { length = pdf_array_len(ctx, Obj(array)); });
  return length;
}

CosObj CosArrayGet(CosObj array, int32_t index) {
  fz_context* ctx = Ctx();
  pdf_obj* value = nullptr;
  Guarded(ctx, kDamaged, "cannot read the array",
          [&] { value = pdf_array_get(ctx, Obj(array), index); });
  return Wrap(value, array.doc);
}

bool CosEnum(CosObj obj, CosVisitor visit, void* data) {
  fz_context* ctx = Ctx();
  const CosType type = CosGetType(obj);
  if (type == CosType::kArray) {
    const int32_t length = CosArrayLength(obj);
    for (int32_t i = 0; i < length; ++i) {
      if (!visit(std::string(), CosArrayGet(obj, i), data)) return false;
    }
    return true;
  }
  if (type != CosType::kDict && type != CosType::kStream) return true;
  int length = 0;
  Guarded(ctx, kDamaged, "cannot read the dictionary",
          [&] { length = pdf_dict_len(ctx, Obj(obj)); });
  for (int i = 0; i < length; ++i) {
    const char* key = "";
    pdf_obj* value = nullptr;
    Guarded(ctx, kDamaged, "cannot read the dictionary", [&] {
      key = pdf_to_name(ctx, pdf_dict_get_key(ctx, Obj(obj), i));
      value = pdf_dict_get_val(ctx, Obj(obj), i);
    });
    if (!visit(std::string(key), Wrap(value, obj.doc), data)) return false;
  }
  return true;
}

}  // namespace meetrix::engine
