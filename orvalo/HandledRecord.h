// CHandledRecord: the data packets an audience has handled, by Korin
// sequence, each with a fingerprint of its bytes. Korin delivers a packet on
// arrival and again within its decoded FEC group, byte for byte the same: such
// a repeat is found here. A packet of other bytes under a handled sequence is
// no repeat (a stream that started over numbers its packets again).
//
// Holds the newest kMaxEntries records in the order they were made; the
// oldest go first, whatever their sequence.
//
// Thread safety: none; the audience engine uses it on the host's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "platform/Win32Types.h"

class CHandledRecord {
 public:
  static constexpr std::size_t kMaxEntries = 4096;

  // FNV-1a over the packet's bytes.
  static std::uint64_t Fingerprint(const BYTE* pPacket, DWORD dwLen) {
    std::uint64_t ull = 14695981039346656037ull;
    for (DWORD i = 0; i < dwLen; ++i) {
      ull ^= pPacket[i];
      ull *= 1099511628211ull;
    }
    return ull;
  }

  // Whether this very packet was handled under dwSeq.
  bool Contains(DWORD dwSeq, std::uint64_t ullFingerprint) const {
    auto it = m_Entries.find(dwSeq);
    return it != m_Entries.end() && it->second.ullFingerprint == ullFingerprint;
  }

  // Notes a packet handled under dwSeq (replacing another one under it);
  // forgets the oldest record beyond kMaxEntries. May throw std::bad_alloc,
  // leaving the record as it was or without this one.
  void Record(DWORD dwSeq, std::uint64_t ullFingerprint) {
    const std::uint64_t ullSerial = ++m_ullSerial;
    m_Order.push_back({dwSeq, ullSerial});
    try {
      m_Entries[dwSeq] = {ullFingerprint, ullSerial};
    } catch (...) {
      m_Order.pop_back();
      throw;
    }
    while (m_Order.size() > kMaxEntries) {
      const tOrder oldest = m_Order.front();
      m_Order.pop_front();
      // A sequence recorded again since keeps its newer record.
      auto it = m_Entries.find(oldest.dwSeq);
      if (it != m_Entries.end() && it->second.ullSerial == oldest.ullSerial) m_Entries.erase(it);
    }
  }

  // Whether another packet than this one was handled under dwSeq.
  bool HoldsOther(DWORD dwSeq, std::uint64_t ullFingerprint) const {
    auto it = m_Entries.find(dwSeq);
    return it != m_Entries.end() && it->second.ullFingerprint != ullFingerprint;
  }

  std::size_t size() const { return m_Entries.size(); }
  void clear() {
    m_Entries.clear();
    m_Order.clear();
  }

 private:
  struct tEntry {
    std::uint64_t ullFingerprint;
    std::uint64_t ullSerial;  // which record of m_Order made it
  };
  struct tOrder {
    DWORD dwSeq;
    std::uint64_t ullSerial;
  };

  std::unordered_map<DWORD, tEntry> m_Entries;
  std::deque<tOrder> m_Order;  // oldest first; at most kMaxEntries
  std::uint64_t m_ullSerial = 0;
};
