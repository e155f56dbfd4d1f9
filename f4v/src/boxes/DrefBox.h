#pragma once
// Data reference: an entry count of its own, then its entries as children.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class UrlBox;

class DrefBox : public FullBox {
 public:
  // One "url " entry.
  DrefBox(const Callbacks& callbacks, OrvxF4VStream* stream);
  // Versions above 1 raise 1029. The entry count is not read: the entries
  // are read as children.
  DrefBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void AddChild(BoxPtr child) override;
  void WriteBody() override;
  void RewriteBody() override { WriteBody(); }

  UrlBox* Url() const { return m_url; }

 private:
  std::uint32_t m_entry_count = 0;
  UrlBox* m_url = nullptr;
};

}  // namespace orvx::f4v::impl
