/*
 * Owns a heap copy of one packet: the constructor copies into a nothrow array, left null if the
 * allocation fails, and a broken precondition also zeroes the length. The destructor frees the
 * array.
 */
#include "orvalo/PacketAndInfo.h"

#include <cstring>
#include <new>

#include "platform/DebugOutput.h"

CPacketAndInfo::CPacketAndInfo(const void* pPacket, DWORD dwLen, DWORD dwSeq, DWORD dwLowWater,
                               BOOL fReliable)
    : m_dwLen(dwLen), m_dwLowWater(dwLowWater), m_dwSeq(dwSeq), m_fReliable(fReliable) {
  if (!ORV_ASSERT(pPacket != nullptr) || !ORV_ASSERT(dwLen > 0)) {
    m_dwLen = 0;
    return;
  }
  m_pPacket = new (std::nothrow) BYTE[dwLen];
  if (m_pPacket) std::memcpy(m_pPacket, pPacket, dwLen);
}

CPacketAndInfo::~CPacketAndInfo() { delete[] m_pPacket; }
