/*
 * Declares the fragment header box, whose number is given at construction or filled in by
 * ParseBody.
 */
#pragma once
// Movie fragment header: the fragment's sequence number.

#include "boxes/FullBox.h"

namespace orvx::f4v::impl {

class MfhdBox : public FullBox {
 public:
  MfhdBox(const Callbacks& callbacks, OrvxF4VStream* stream, std::uint32_t sequence);
  MfhdBox(const Callbacks& callbacks, OrvxF4VStream& stream, BoxHeader&& header);

  void WriteBody() override;
  void ParseBody() override;
  void Describe(Inspector& inspector) const override;

  // On a read box this is 0 until ParseBody has run.
  std::uint32_t SequenceNumber() const { return m_sequence; }

 private:
  std::uint32_t m_sequence = 0;
};

}  // namespace orvx::f4v::impl
