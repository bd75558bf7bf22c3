/*
 * Feeds one channel's send thread. The host's thread queues copies of slide and stroke requests in
 * m_DataList and show states in m_CtrlList, and signals the manual-reset data event. Each
 * GetNextPacket call waits up to one heartbeat and yields one packet: a reliable state alone, the
 * next slice of the front request stamped with m_Current, or a state packet. Slide changes move
 * m_dwEpoch and m_dwValidEpochs, which every packet carries to the sender. m_lock is taken again
 * inside calls that already hold it.
 */
#include "orvalo/SlideQueue.h"

#include <new>

#include "platform/DebugOutput.h"
#include "platform/Handle.h"

CSlideQueue::CSlideQueue(std::unique_ptr<ISlideProgress> pProgress)
    : m_pProgress(std::move(pProgress)) {
  // Without the data event, CanQueue refuses all input and GetNextPacket returns 1 at once.
  if (Init()) {
    m_hDataEvent = CreateEvent(platform::ResetPolicy::Manual, platform::InitialState::NotSignaled);
  }
}

CSlideQueue::~CSlideQueue() {
  Clear();
  if (m_hDataEvent != NULL) CloseHandle(m_hDataEvent);
}

BOOL CSlideQueue::CanQueue() { return m_hDataEvent != NULL && !Replied(); }

BOOL CSlideQueue::AddRequest(const CRequest* pReq, BOOL fNext) {
  if (!ORV_ASSERT(pReq != NULL) || !CanQueue()) return FALSE;
  const DWORD dwSlide = pReq->GetSlide();
  CLockGuard guard(&m_lock);
  if (!fNext) {
    // SetSlide takes m_lock again while it is held here; for the slide already current it changes
    // nothing, otherwise it moves the epochs before the copy is queued.
    if (!SetSlide(dwSlide)) return FALSE;
  } else {
    // One next slide at a time: announcing slide 7 after slide 6 first drops what is still queued
    // of 6.
    if (m_dwNextSlide != 0) RemoveRequests(m_dwNextSlide);
    m_dwNextSlide = dwSlide;
  }
  std::unique_ptr<CRequest> pCopy = pReq->Clone();
  if (!pCopy) return FALSE;
  try {
    m_DataList.push_back(std::move(pCopy));
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  SetEvent(m_hDataEvent);
  return TRUE;
}

BOOL CSlideQueue::AddCtrl(const tSlideInfo* pCtrl, BOOL fReliable) {
  if (!ORV_ASSERT(pCtrl != NULL) || !CanQueue()) return FALSE;
  const tCtrl copy{.info = *pCtrl, .fReliable = fReliable};
  CLockGuard guard(&m_lock);
  // The done state is queued after the clear, so it is the only entry left.
  if (copy.info.fDone) {
    Clear();
    // The show is over: a new one starts from no slide.
    m_dwSlide = 0;
    m_dwNextSlide = 0;
    m_fNextStarted = FALSE;
    m_dwHeartbeatMs.store(kDoneHeartbeatMs, std::memory_order_relaxed);
  } else {
    m_dwHeartbeatMs.store(kHeartbeatMs, std::memory_order_relaxed);
  }
  try {
    m_CtrlList.push_back(copy);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  SetEvent(m_hDataEvent);
  return TRUE;
}

// Example from the start (epoch 63, 1 valid): SetSlide(5) gives 65 with 2 valid. If slide 6 is
// announced and its first packet goes out, that packet opens 66 with 3 valid; SetSlide(6) then
// gives 67 with 2 valid, keeping 66, under which 6's data went, and keeps its percentage. Had none
// of 6 gone out, 65 moves straight to 67 and progress starts at 0.
BOOL CSlideQueue::SetSlide(DWORD dwSlide) {
  CLockGuard guard(&m_lock);
  if (dwSlide == m_dwSlide) return TRUE;
  BOOL fResult = TRUE;
  if (m_dwNextSlide != 0 && dwSlide == m_dwNextSlide) {
    fResult = RemoveRequests(m_dwSlide);
    m_dwEpoch += 1;
    m_dwValidEpochs = 2;
    if (m_fNextStarted) {
      m_nPercentThis = m_nPercentNext;
    } else {
      m_dwEpoch += 1;
      m_nPercentThis = 0;
    }
  } else {
    m_dwEpoch += 2;
    m_dwValidEpochs = 2;
    ClearData();
    m_nPercentThis = 0;
  }
  m_nPercentNext = 0;
  m_fNextStarted = FALSE;
  m_dwSlide = dwSlide;
  m_dwNextSlide = 0;
  return fResult;
}

BOOL CSlideQueue::RemoveRequests(DWORD dwSlide) {
  CLockGuard guard(&m_lock);
  const std::size_t nBefore = m_DataList.size();
  std::erase_if(m_DataList, [dwSlide](const auto& p) { return p->GetSlide() == dwSlide; });
  // Control entries of the slide go only when some of its data went.
  if (m_DataList.size() != nBefore) {
    std::erase_if(m_CtrlList, [dwSlide](const tCtrl& c) { return c.info.dwSlide == dwSlide; });
  }
  if (m_DataList.empty() && m_CtrlList.empty() && m_hDataEvent != NULL) ResetEvent(m_hDataEvent);
  return TRUE;
}

bool CSlideQueue::IsStroke(const CRequest& request) {
  return dynamic_cast<const CPtsRequest*>(&request) != nullptr;
}

void CSlideQueue::DropStrokes() {
  CLockGuard guard(&m_lock);
  std::erase_if(m_DataList, [](const auto& p) { return IsStroke(*p); });
  if (m_DataList.empty() && m_CtrlList.empty() && m_hDataEvent != NULL) ResetEvent(m_hDataEvent);
}

void CSlideQueue::ClearData() {
  CLockGuard guard(&m_lock);
  m_DataList.clear();
  m_nPercentThis = 0;
  m_nPercentNext = 0;
}

void CSlideQueue::ClearCtrl() {
  CLockGuard guard(&m_lock);
  m_CtrlList.clear();
}

void CSlideQueue::Clear() {
  ClearData();
  ClearCtrl();
}

void CSlideQueue::FillStatePacket(const tSlideInfo& info, BYTE* pPacket, DWORD dwMaxLen,
                                  DWORD* pdwLenUsed) {
  // A buffer smaller than the header gives length 0, which the send thread skips without sending.
  if (!ORV_ASSERT(dwMaxLen >= tPacketHeader::kSize)) {
    *pdwLenUsed = 0;
    return;
  }
  tPacketHeader* pHeader = tPacketHeader::Of(pPacket);
  pHeader->Clear();
  pHeader->SetTag(orvalo::kTagHeartbeat);
  pHeader->SetType(orvalo::kPacketTypeState);
  pHeader->SetFirst(TRUE);
  PackSlideInfo(info, pHeader);
  *pdwLenUsed = tPacketHeader::kSize;
}

void CSlideQueue::MakeStatePacket(BYTE* pPacket, DWORD dwMaxLen, DWORD* pdwLenUsed,
                                  BOOL* pfReliable) {
  *pfReliable = FALSE;
  CLockGuard guard(&m_lock);
  FillStatePacket(m_Current, pPacket, dwMaxLen, pdwLenUsed);
}

DWORD CSlideQueue::GetNextPacket(BYTE* pPacket, DWORD dwMaxLen, DWORD* pdwLenUsed, DWORD* pEpoch,
                                 DWORD* pValidEpochs, BOOL* pfReliable, DWORD dwRepairsQueued) {
  if (m_hReq == NULL || m_hDataEvent == NULL) return 1;
  if (m_pProgress) m_pProgress->SetRepairs(dwRepairsQueued);
  const HANDLE ahWait[2] = {m_hReq, m_hDataEvent};
  // Index 0 is the stop request, index 1 the data event; the timeout is read on each call, so a
  // done state's 75 ms applies from the next wait.
  const DWORD dwWait = WaitForMultipleObjects(2, ahWait, FALSE, GetHeartbeatMs());
  if (dwWait == WAIT_TIMEOUT) {
    CLockGuard guard(&m_lock);
    *pEpoch = m_dwEpoch;
    *pValidEpochs = m_dwValidEpochs;
    MakeStatePacket(pPacket, dwMaxLen, pdwLenUsed, pfReliable);  // the heartbeat
    return 0;
  }
  if (dwWait != WAIT_OBJECT_0 + 1) return 1;  // stop requested, or the wait failed
  return NextDataPacket(pPacket, dwMaxLen, pdwLenUsed, pEpoch, pValidEpochs, pfReliable);
}

DWORD CSlideQueue::NextDataPacket(BYTE* pPacket, DWORD dwMaxLen, DWORD* pdwLenUsed,
                                  DWORD* pEpoch, DWORD* pValidEpochs, BOOL* pfReliable) {
  {
    CLockGuard guard(&m_lock);
    *pEpoch = m_dwEpoch;
    *pValidEpochs = m_dwValidEpochs;
    if (!m_CtrlList.empty()) {
      const tCtrl ctrl = m_CtrlList.front();
      m_CtrlList.pop_front();
      // A reliable state, such as an erase, is sent as it is and never copied into m_Current, so
      // the packets after it keep carrying the screen set before it.
      if (ctrl.fReliable) {
        // Sent once for Korin to repair; the states after it stamp the rest.
        FillStatePacket(ctrl.info, pPacket, dwMaxLen, pdwLenUsed);
        *pfReliable = TRUE;
        if (m_DataList.empty() && m_CtrlList.empty()) ResetEvent(m_hDataEvent);
        return 0;
      }
      m_Current = ctrl.info;
    }
    // A backlog of states is worked off with state packets alone. So are the
    // states queued before a pen stroke: stamped with an older state, the
    // stroke would reach the audience ahead of an erase made before it, and
    // be erased there.
    if (m_CtrlList.size() > kMaxCtrlBacklog ||
        (!m_CtrlList.empty() && !m_DataList.empty() && IsStroke(*m_DataList.front()))) {
      MakeStatePacket(pPacket, dwMaxLen, pdwLenUsed, pfReliable);
      return 0;
    }
    if (m_DataList.empty()) {
      MakeStatePacket(pPacket, dwMaxLen, pdwLenUsed, pfReliable);
    } else {
      CRequest* pReq = m_DataList.front().get();
      BOOL fMore = FALSE;
      // A request that gives no packet or 0 bytes is dropped and a state packet goes in its place,
      // so the call still sends something.
      if (!pReq->GetNextPacket(pPacket, dwMaxLen, pdwLenUsed, &fMore) || *pdwLenUsed == 0) {
        // Dropped; the next call finds the lists and resets the event.
        m_DataList.pop_front();
        MakeStatePacket(pPacket, dwMaxLen, pdwLenUsed, pfReliable);
        return 0;
      }
      const int nPercent = pReq->PercentSent();
      if (m_dwNextSlide != 0 && pReq->GetSlide() == m_dwNextSlide) {
        if (nPercent != -1) m_nPercentNext = nPercent;
        if (!m_fNextStarted) {
          // The next slide's first packet opens a new epoch; the current
          // slide's and the previous one stay valid.
          m_fNextStarted = TRUE;
          m_dwEpoch += 1;
          m_dwValidEpochs = 3;
          *pEpoch = m_dwEpoch;
          *pValidEpochs = m_dwValidEpochs;
        }
      } else if (nPercent != -1) {
        m_nPercentThis = nPercent;
      }
      if (!fMore) m_DataList.pop_front();
      // The request's packet begins with the header, which is overwritten with the current show
      // state, also for next-slide data.
      PackSlideInfo(m_Current, tPacketHeader::Of(pPacket));
      *pfReliable = TRUE;
    }
    if (m_DataList.empty() && m_CtrlList.empty()) ResetEvent(m_hDataEvent);
  }
  // Called after the lock is left: PostPercents copies both values under the lock and calls the
  // display without holding it.
  PostPercents();
  return 0;
}

void CSlideQueue::PostPercents() {
  if (!m_pProgress) return;
  int nThis, nNext;
  {
    CLockGuard guard(&m_lock);
    nThis = m_nPercentThis;
    nNext = m_nPercentNext;
  }
  m_pProgress->SetThisSlide(nThis);
  m_pProgress->SetNextSlide(nNext);
}

DWORD CSlideQueue::GetEpoch() {
  CLockGuard guard(&m_lock);
  return m_dwEpoch;
}
DWORD CSlideQueue::GetValidEpochs() {
  CLockGuard guard(&m_lock);
  return m_dwValidEpochs;
}
DWORD CSlideQueue::GetSlide() {
  CLockGuard guard(&m_lock);
  return m_dwSlide;
}
DWORD CSlideQueue::GetNextSlide() {
  CLockGuard guard(&m_lock);
  return m_dwNextSlide;
}
tSlideInfo CSlideQueue::GetCurrentState() {
  CLockGuard guard(&m_lock);
  return m_Current;
}
std::size_t CSlideQueue::GetDataCount() {
  CLockGuard guard(&m_lock);
  return m_DataList.size();
}
std::size_t CSlideQueue::GetCtrlCount() {
  CLockGuard guard(&m_lock);
  return m_CtrlList.size();
}
