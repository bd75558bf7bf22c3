// The audience's bound on packets it holds while a slide file's run is still
// incomplete, and what a slide file costs against it. The presenter uses the
// same figures to refuse a slide that could never arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "orvalo/SlidePacket.h"

namespace orvalo {

// Bytes of pending packets an audience keeps at most; each packet counts its
// length plus kPendingEntryOverhead.
inline constexpr std::size_t kMaxPendingBytes = std::size_t{32} << 20;
inline constexpr std::size_t kPendingEntryOverhead = 64;

// The most a slide file of cbFile bytes holds in the pending list when it
// travels in packets of at most cbPacket bytes and arrives in order: every
// packet of its run but the last, which completes it. A file within one
// packet holds nothing; with no room for a slice the result is the largest value.
constexpr std::uint64_t SlidePendingPeak(std::uint64_t cbFile, std::uint64_t cbPacket) {
  constexpr std::uint64_t kHeader = tSlidePacketHeader::kSize;
  if (cbPacket <= kHeader) return std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t cbSlice = cbPacket - kHeader;
  const std::uint64_t nPackets = cbFile / cbSlice + (cbFile % cbSlice != 0 ? 1 : 0);
  return nPackets <= 1 ? 0 : (nPackets - 1) * (cbPacket + kPendingEntryOverhead);
}

}  // namespace orvalo
