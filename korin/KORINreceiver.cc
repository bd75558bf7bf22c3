/*
 * Runs the receiving side of a reliable multicast group of nK members. Open builds a manual-reset
 * event, a multicast port, a receive queue sized to the smaller of the port's receive and send
 * lengths, and an I/O thread that is given the queue, the port and the NACK timing; any failure
 * tears everything down through Close. Close releases these in reverse order, so the thread stops
 * before the queue and port go. Receive hands its buffer to the queue and, when the queue leaves
 * the request pending, blocks on the event. TryReceive, Wait and the counters go straight to the
 * queue or thread.
 */
#include "korin/KORINreceiver.h"

#include <algorithm>
#include <new>

#include "platform/DebugOutput.h"
#include "platform/Handle.h"

// Only stores the NACK parameters; nothing is opened until Open.
CKORINreceiver::CKORINreceiver(DWORD dwNackMinMs, DWORD dwNackMaxMs, int nNackBackoffMax)
    : m_nK(0), m_dwNackMinMs(dwNackMinMs), m_dwNackMaxMs(dwNackMaxMs),
      m_nNackBackoffMax(nNackBackoffMax), m_hComplete(nullptr) {}

CKORINreceiver::~CKORINreceiver() { Close(); }

BOOL CKORINreceiver::Open(int nK, const char* szDottedAddr, WORD wPort, int nTTL) {
  // Rejected before anything is created, so nothing needs closing.
  if (nK <= 0 || nK > KORIN_MAX_K) return FALSE;
  m_nK = nK;
  m_hComplete = CreateEvent(platform::ResetPolicy::Manual, platform::InitialState::NotSignaled);
  if (m_hComplete != nullptr) {
    CMulticast* pPort = m_Port.Create();
    if (pPort != nullptr && pPort->Open(szDottedAddr, wPort, nTTL, FALSE) != SOCKET_ERROR) {
      // Each queue slot is sized to the smaller of the two lengths.
      const int nPacketBytes = std::min(pPort->GetMaxRcvLen(), pPort->GetMaxSndLen());
      m_pQueue.reset(new (std::nothrow) CRecvQueue(nK));
      if (m_pQueue != nullptr && m_pQueue->Init(static_cast<DWORD>(nPacketBytes))) {
        m_pIOThread.reset(new (std::nothrow) CRcvrIOThread(nK));
        if (m_pIOThread != nullptr &&
            m_pIOThread->Start(m_dwNackMinMs, m_dwNackMaxMs, m_nNackBackoffMax, m_pQueue.get(),
                               pPort)) {
          return TRUE;
        }
      }
    }
  }
  // Close copes with any partly built state, since every member it touches is reset or checked.
  Close();
  return FALSE;
}

void CKORINreceiver::Close() {
  m_pIOThread.reset();  // stops the thread before what it uses goes
  m_pQueue.reset();
  m_Port.Release();
  if (m_hComplete != nullptr) {
    CloseHandle(m_hComplete);
    // Nulled so that a second Close, such as the destructor's after a failed Open, does nothing
    // more.
    m_hComplete = nullptr;
  }
}

int CKORINreceiver::Receive(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwBytesReceived,
                            DWORD* pdwSequence, DWORD* pdwLowWater, BOOL* pfReliable) {
  if (!ORV_ASSERT(m_pQueue != NULL)) return SOCKET_ERROR;
  WSABUF buffer = {dwBufLen, reinterpret_cast<char*>(pBuf)};
  BYTE from[16] = {};  // the sender's address: nothing fills it
  int nFromLen = sizeof from;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = m_hComplete;
  BOOL fPending = FALSE;
  // fPending tells whether the queue completes the request later by signalling m_hComplete.
  if (!m_pQueue->Recv(&buffer, 1, pdwBytesReceived, reinterpret_cast<sockaddr*>(from),
                      &nFromLen, &overlapped, nullptr, pdwSequence, pdwLowWater, pfReliable,
                      &fPending)) {
    return SOCKET_ERROR;
  }
  if (!fPending) return 0;
  // Any result other than signalled, including a failed wait, gives SOCKET_ERROR.
  if (WaitForSingleObject(m_hComplete, INFINITE) != WAIT_OBJECT_0) return SOCKET_ERROR;
  // The event is manual-reset, so without this reset the next pending Receive would return at
  // once.
  ResetEvent(m_hComplete);
  return 0;
}

int CKORINreceiver::TryReceive(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwBytesReceived,
                               DWORD* pdwSequence, DWORD* pdwLowWater, BOOL* pfReliable) {
  if (!ORV_ASSERT(m_pQueue != NULL)) return SOCKET_ERROR;
  WSABUF buffer = {dwBufLen, reinterpret_cast<char*>(pBuf)};
  BOOL fGot = FALSE;
  if (!m_pQueue->TryRecv(&buffer, 1, pdwBytesReceived, pdwSequence, pdwLowWater, pfReliable,
                         &fGot)) {
    return SOCKET_ERROR;
  }
  return fGot ? 1 : 0;
}

// Returns 0 when no port exists.
int CKORINreceiver::GetMaxPacketSize() {
  CMulticast* pPort = m_Port.Get();
  if (!ORV_ASSERT(pPort != NULL)) return 0;
  return pPort->GetMaxRcvLen();
}

int CKORINreceiver::Wait(long lSec, long lUsec) {
  if (!ORV_ASSERT(m_pQueue != NULL)) return 0;
  // For example, lSec 2 and lUsec 500000 give 2500 ms, and lSec -1 waits without limit.
  const DWORD dwMs =
      lSec == -1 ? INFINITE : static_cast<DWORD>(lSec * 1000 + lUsec / 1000);
  return m_pQueue->Wait(dwMs);
}

// These counters read 0 before Open and after Close.
DWORD CKORINreceiver::GetForgedDropped() {
  return m_pIOThread ? m_pIOThread->GetForgedDropped() : 0;
}

DWORD CKORINreceiver::GetPacketsDropped() { return m_pQueue ? m_pQueue->GetPacketsDropped() : 0; }

DWORD CKORINreceiver::GetGroupsUndecodable() {
  return m_pQueue ? m_pQueue->GetGroupsUndecodable() : 0;
}
