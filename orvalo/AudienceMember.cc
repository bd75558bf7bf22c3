// The audience engine's live side: joining the stream, the listen thread and
// the handling of received packets. The master receive is in
// AudienceMaster.cc.
#include "orvalo/AudienceMember.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "ErrStuff/DebugTrace.h"
#include "Pelago/PelagoCom.h"
#include "korin/KORINreceiver.h"
#include "orvalo/COA.h"
#include "orvalo/Cabinet.h"
#include "orvalo/Defragger.h"
#include "orvalo/McastAddress.h"
#include "orvalo/PPTMsgComm.h"
#include "orvalo/PtsPacket.h"
#include "orvalo/TempFiles.h"
#include "platform/File.h"
#include "platform/Handle.h"
#include "platform/Thread.h"
#include "platform/Tick.h"

namespace {

constexpr char kMasterFileName[] = "_OV_Mast.ppt";

bool IsKnownType(DWORD dwType) {
  return dwType == orvalo::kPacketTypePoints || dwType == orvalo::kPacketTypeState ||
         dwType == orvalo::kPacketTypeFileData;
}

// Points and slide-file data go reliably, each under a sequence of its own.
bool IsDataType(DWORD dwType) {
  return dwType == orvalo::kPacketTypePoints || dwType == orvalo::kPacketTypeFileData;
}

std::size_t PendingCost(const CPacketAndInfo& entry) {
  return entry.GetLen() + CAudienceMember::kPendingEntryOverhead;
}

}  // namespace

CAudienceMember::CAudienceMember(PelagoRcvFactory pelagoFactory, LiveReceiverFactory liveFactory)
    : m_pelagoFactory(std::move(pelagoFactory)), m_liveFactory(std::move(liveFactory)) {}

CAudienceMember::~CAudienceMember() {
  Disconnect();
  g_PPTMsgComm.ForgetStopper(this);
}

BOOL CAudienceMember::Init(const char* szAddr, WORD nPort, int nTTL, int /*nMaxRate*/,
                           const char* szTitle, const char* szDescription, const char* szStartDate,
                           const char* szStartTime) {
  if (m_pEpochReceiver || m_hListenThread != nullptr) {
    DebugTrace("CAudienceMember::Init - already connected\n");
    return FALSE;
  }
  if (!m_ListenStop.Init()) return FALSE;
  if (!orvalo::IsMulticastAddress(szAddr)) return FALSE;
  std::unique_ptr<IReliableReceiver> pReceiver =
      m_liveFactory ? m_liveFactory(szAddr, nPort, nTTL) : OpenKorinReceiver(szAddr, nPort, nTTL);
  if (!pReceiver) return FALSE;
  m_pEpochReceiver = std::move(pReceiver);

  g_COA.ShowWaitDialog(szTitle, szDescription, szStartDate, szStartTime);
  g_COA.GoTo(1, 0);
  ResetLiveState();

  if (!m_fHaveMaster) {
    // Handled before the master is open, the first slide would become the
    // presentation: what arrives waits in the receiver's queue (bounded,
    // oldest dropped first) while a master receive runs. Whether one follows
    // at once, the note tells when it reaches this thread.
    static constexpr BYTE kNote = 0;
    m_fAwaitMaster = TRUE;
    if (m_fInMasterReceive || g_PPTMsgComm.PostPacket(&m_MasterWaitNote, &kNote, 1, 0, 0)) {
      DebugTrace("CAudienceMember::Init - the live stream waits for the slide master\n");
      return TRUE;
    }
    m_fAwaitMaster = FALSE;
  }
  if (!StartListening()) {
    Disconnect();
    return FALSE;
  }
  return TRUE;
}

std::unique_ptr<IReliableReceiver> CAudienceMember::OpenKorinReceiver(const char* szAddr,
                                                                      WORD nPort, int nTTL) {
  std::unique_ptr<CKORINreceiver> pReceiver(
      new (std::nothrow) CKORINreceiver(kNackMinMs, kNackMaxMs, kNackBackoffMax));
  if (!pReceiver || !pReceiver->Open(kFecK, szAddr, nPort, nTTL)) return nullptr;
  return pReceiver;
}

BOOL CAudienceMember::StartListening() {
  m_hListenThread = CreateThread(ThreadListen, this, nullptr);
  if (m_hListenThread == nullptr) return FALSE;
  SetThreadPriority(m_hListenThread, THREAD_PRIORITY_ABOVE_NORMAL);  // a failure is ignored
  return TRUE;
}

int CAudienceMember::EndMasterWait(int nResult) {
  if (!m_fAwaitMaster) return nResult;
  m_fAwaitMaster = FALSE;
  if (StartListening()) return nResult;
  DebugTrace("CAudienceMember: the listen thread cannot start\n");
  Disconnect();
  return -1;
}

void CAudienceMember::OnMasterWaitNote() {
  if (m_fInMasterReceive) return;  // its end lets the stream go
  EndMasterWait(0);
}

void CAudienceMember::ResetLiveState() {
  m_Show.Reset();
  m_fJoinSeen = FALSE;
  m_fCatchingUp = FALSE;
  m_CatchUpGot.clear();
  m_dwLowWater = 0;
  m_Pending.clear();
  m_cbPending = 0;
  m_Handled.clear();
}

BOOL CAudienceMember::OpenMaster() {
  char szCab[MAX_PATH + 1];
  char szMaster[MAX_PATH + 1];
  if (!MasterCabName(szCab)) return FALSE;
  // The cabinet came from the network: it must hold the master's own name.
  if (!orvalo::Extract(szCab, nullptr, szMaster, kMasterFileName)) return FALSE;
  const DWORD dwResult = g_COA.OpenMaster(szMaster);
  platform::DeleteFile(szMaster);  // a failed delete is ignored
  return dwResult == COA_E_SUCCESS;
}

void CAudienceMember::Disconnect() {
  m_fAwaitMaster = FALSE;
  g_PPTMsgComm.Clear();  // Init's note too
  m_IPelagoRcvPtr.Release();
  StopListenThread();
  // Packets the listen thread posted before it stopped must not reach this
  // object once it is gone.
  g_PPTMsgComm.Clear();
  m_pEpochReceiver.reset();
  m_Pending.clear();
  m_cbPending = 0;
  m_Handled.clear();
  g_COA.Cleanup();
  if (m_fHaveMaster) {
    char szCab[MAX_PATH + 1];
    if (MasterCabName(szCab)) platform::DeleteFile(szCab);  // a failed delete is ignored
    m_fHaveMaster = FALSE;
  }
}

void CAudienceMember::StopListenThread() {
  if (m_hListenThread == nullptr) return;
  if (!m_ListenStop.Replied()) {
    m_ListenStop.Request();
    m_ListenStop.WaitForReplyInfinite();
  }
  WaitForSingleObject(m_hListenThread, INFINITE);
  CloseHandle(m_hListenThread);
  m_hListenThread = nullptr;
  m_ListenStop.Reset();
}

DWORD CAudienceMember::ThreadListen(LPVOID pParam) {
  return static_cast<CAudienceMember*>(pParam)->RunListen();
}

DWORD CAudienceMember::RunListen() {
  DebugTrace("CAudienceMember::ThreadListen - thread started\n");
  IReliableReceiver* pReceiver = m_pEpochReceiver.get();
  const int nSize = pReceiver->GetMaxPacketSize();
  std::unique_ptr<BYTE[]> pBuffer(nSize > 0 ? new (std::nothrow) BYTE[nSize] : nullptr);
  if (!pBuffer) {
    g_PPTMsgComm.PostStop();
  } else {
    const DWORD dwSize = static_cast<DWORD>(nSize);
    for (;;) {
      if (m_ListenStop.Requested()) {
        DebugTrace("Listen thread received request to die.\n");
        break;
      }
      if (pReceiver->Wait(0, kListenWaitUs) < 1) continue;
      DWORD dwLen = 0, dwSequence = 0, dwLowWater = 0;
      BOOL fReliable = FALSE;
      // Never a blocking receive: the receiver's I/O thread may purge what
      // Wait saw (a rise of the low water) before it is taken, and a blocked
      // receive would not see the stop request until the next datagram.
      const int nGot = pReceiver->TryReceive(pBuffer.get(), dwSize, &dwLen, &dwSequence,
                                             &dwLowWater, &fReliable);
      if (nGot == SOCKET_ERROR) {
        DebugTrace("Listen thread: SOCKET_ERROR\n");
        break;
      }
      if (nGot == 0) continue;
      // Bytes beyond the buffer were dropped; dwLen is the whole length.
      dwLen = std::min(dwLen, dwSize);
      if (dwLen > 0) {
        g_PPTMsgComm.PostPacket(this, pBuffer.get(), dwLen, dwLowWater, dwSequence,
                                m_ListenStop.GetReqHandle(), fReliable);
      }
    }
  }
  pBuffer.reset();
  DebugTrace("CAudienceMember::ThreadListen - thread exiting\n");
  m_ListenStop.Reply();
  return 1;
}

BOOL CAudienceMember::HandlePacket(CPacketAndInfo* pPAI) {
  if (!m_pEpochReceiver) return TRUE;
  if (pPAI == nullptr || !pPAI->IsValid()) return FALSE;
  const BYTE* pPacket = pPAI->GetPacket();
  const DWORD dwLen = pPAI->GetLen();
  DWORD dwType = 0;
  if (!orvalo::CheckSlidePacket(pPacket, dwLen, &dwType)) {
    // A whole header of a type this side does not know still carries the
    // presenter's state; only its item is ignored.
    if (dwLen < tPacketHeader::kSize || IsKnownType(tPacketHeader::Of(pPacket)->GetType())) {
      DebugTrace("Packet %lu bytes Seq:%lu refused\n", static_cast<unsigned long>(dwLen),
                 static_cast<unsigned long>(pPAI->GetSeq()));
      return FALSE;
    }
    dwType = tPacketHeader::Of(pPacket)->GetType();
  }
  const tPacketHeader& header = *tPacketHeader::Of(pPacket);
  DebugTrace("Packet %lu bytes LowWater %lu Seq:%lu Type:%lu", static_cast<unsigned long>(dwLen),
             static_cast<unsigned long>(pPAI->GetLowWater()),
             static_cast<unsigned long>(pPAI->GetSeq()), static_cast<unsigned long>(dwType));
  DebugTrace(" (%s)", header.GetTag().c_str());
  DebugTrace(" 1st:%d More:%d Time %lu Slide %lu Step %u\n", header.IsFirst() ? -1 : 0,
             header.IsMore() ? -1 : 0, static_cast<unsigned long>(header.GetTime()),
             static_cast<unsigned long>(header.GetSlide()),
             static_cast<unsigned>(header.GetStep()));

  // While Korin follows one stream the low water it reports only rises, and
  // what it hands out lies at or above it (bar a packet that waited while it
  // rose, which comes with the risen one). A packet below ours that comes
  // with a lower one is from a stream Korin learned anew.
  // A stream whose low water never rose shows it by other bytes under a
  // sequence already handled (Korin numbers each stream's packets once).
  // Only what Korin delivered as reliable counts: an unreliable datagram
  // carries whatever numbers its sender wrote, and one must not cost the
  // stream what it holds.
  const BOOL fReliable = pPAI->IsReliable();
  if (fReliable && pPAI->GetLowWater() < m_dwLowWater && pPAI->GetSeq() < m_dwLowWater) {
    StartOver(pPAI->GetLowWater());
  } else if (fReliable && IsDataType(dwType) &&
             m_Handled.HoldsOther(pPAI->GetSeq(), CHandledRecord::Fingerprint(pPacket, dwLen))) {
    StartOver(pPAI->GetLowWater());
  } else if (pPAI->GetLowWater() > m_dwLowWater) {
    m_dwLowWater = pPAI->GetLowWater();
    PurgeBelow(m_dwLowWater);
  }

  NoteCatchUp(*pPAI);

  tSlideInfo info{};
  UnpackSlideInfo(header, &info);
  if (!m_Show.OnHeader(info, dwType)) return TRUE;
  if (!IsKnownType(dwType)) return TRUE;
  if (!fReliable && IsDataType(dwType)) {
    // The presenter sends its items reliably: this one is not its.
    DebugTrace("Unreliable item Seq:%lu ignored\n", static_cast<unsigned long>(pPAI->GetSeq()));
    return TRUE;
  }
  const BOOL fResult = HandleItem(*pPAI, dwType);
  // A slide that arrived may show now, with what waited for it.
  m_Show.Refresh();
  return fResult;
}

void CAudienceMember::StartOver(DWORD dwLowWater) {
  DebugTrace("The stream started over (low water %lu, was %lu)\n",
             static_cast<unsigned long>(dwLowWater), static_cast<unsigned long>(m_dwLowWater));
  m_dwLowWater = dwLowWater;
  m_Pending.clear();
  m_cbPending = 0;
  m_Handled.clear();
  // The new stream's times start again: its first state is taken.
  m_Show.StartOver();
  m_fJoinSeen = FALSE;
  m_fCatchingUp = FALSE;
  m_CatchUpGot.clear();
}

void CAudienceMember::NoteCatchUp(const CPacketAndInfo& packet) {
  if (!m_fJoinSeen) {
    m_fJoinSeen = TRUE;
    m_fCatchingUp = TRUE;
    // A heartbeat carries the last reliable sequence sent; a data packet its own.
    m_dwCatchUpLast = packet.GetSeq();
    m_dwCatchUpTick = m_Show.Now();
    m_CatchUpGot.clear();
  }
  if (!m_fCatchingUp) return;
  const DWORD dwSeq = packet.GetSeq();
  if (packet.IsReliable() && dwSeq >= m_dwLowWater && dwSeq <= m_dwCatchUpLast) {
    try {
      m_CatchUpGot.insert(dwSeq);
    } catch (const std::bad_alloc&) {
      // counted as not arrived: the time limit ends the catch-up
    }
  }
  while (!m_CatchUpGot.empty() && *m_CatchUpGot.begin() < m_dwLowWater) {
    m_CatchUpGot.erase(m_CatchUpGot.begin());
  }
  // Nothing below the low water is needed (nor repaired).
  const std::uint64_t ullNeeded =
      m_dwCatchUpLast < m_dwLowWater ? 0 : std::uint64_t{m_dwCatchUpLast} - m_dwLowWater + 1;
  if (m_CatchUpGot.size() < ullNeeded && m_Show.Now() - m_dwCatchUpTick < kCatchUpMaxMs) return;
  DebugTrace("Caught up to Seq:%lu\n", static_cast<unsigned long>(m_dwCatchUpLast));
  m_fCatchingUp = FALSE;
  m_CatchUpGot.clear();
  m_Show.ReleaseHeld();
}

void CAudienceMember::PurgeBelow(DWORD dwLowWater) {
  for (auto it = m_Pending.begin(); it != m_Pending.end();) {
    auto next = std::next(it);
    // By sequence: a run's first packet may have come with a lower low
    // water than the rest, and is still wanted.
    if ((*it)->GetSeq() < dwLowWater) ErasePending(it);
    it = next;
  }
}

bool CAudienceMember::WasHandled(const CPacketAndInfo& packet) const {
  return m_Handled.Contains(packet.GetSeq(),
                            CHandledRecord::Fingerprint(packet.GetPacket(), packet.GetLen()));
}

void CAudienceMember::RecordHandled(const CPacketAndInfo& packet) {
  try {
    m_Handled.Record(packet.GetSeq(),
                     CHandledRecord::Fingerprint(packet.GetPacket(), packet.GetLen()));
  } catch (const std::bad_alloc&) {
    // a repeat of it may be handled again, nothing worse
  }
}

void CAudienceMember::ErasePending(PendingList::iterator it) {
  m_cbPending -= PendingCost(**it);
  m_Pending.erase(it);
}

// Drops the oldest entries (lowest sequences: runs the sender abandoned long
// ago) until the list fits its bound again.
void CAudienceMember::TrimPending() {
  while (m_cbPending > m_cbMaxPending && !m_Pending.empty()) {
    DebugTrace("CAudienceMember: pending list full - dropping Seq:%lu\n",
               static_cast<unsigned long>(m_Pending.front()->GetSeq()));
    ErasePending(m_Pending.begin());
  }
}

BOOL CAudienceMember::HandleItem(const CPacketAndInfo& packet, DWORD dwType) {
  const tPacketHeader& header = *tPacketHeader::Of(packet.GetPacket());
  // Data packets go reliably, each under a sequence of its own; one seen
  // again is a repeat and must not draw a stroke or insert a slide twice.
  // (State packets go unreliably under the last reliable sequence.)
  const bool fData = IsDataType(dwType);
  if (fData && WasHandled(packet)) {
    DebugTrace("Duplicate\n");
    return TRUE;
  }
  if (header.IsFirst() && !header.IsMore()) {
    if (fData) RecordHandled(packet);
    return HandleSingle(packet.GetPacket(), packet.GetLen(), dwType, packet.GetSeq());
  }

  std::unique_ptr<CPacketAndInfo> pCopy(new (std::nothrow) CPacketAndInfo(
      packet.GetPacket(), packet.GetLen(), packet.GetSeq(), packet.GetLowWater()));
  if (!pCopy || !pCopy->IsValid()) return FALSE;
  auto itInsert = m_Pending.begin();
  for (; itInsert != m_Pending.end(); ++itInsert) {
    if ((*itInsert)->GetSeq() > pCopy->GetSeq()) break;
    if ((*itInsert)->GetSeq() == pCopy->GetSeq()) {
      const CPacketAndInfo& held = **itInsert;
      if (held.GetLen() == pCopy->GetLen() &&
          std::equal(held.GetPacket(), held.GetPacket() + held.GetLen(), pCopy->GetPacket())) {
        DebugTrace("Duplicate\n");
        return TRUE;
      }
      // Other bytes under the same number: the newer packet counts.
      auto itNext = std::next(itInsert);
      ErasePending(itInsert);
      itInsert = itNext;
      break;
    }
  }
  const std::size_t cbCost = PendingCost(*pCopy);
  try {
    m_Pending.insert(itInsert, std::move(pCopy));
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  m_cbPending += cbCost;

  BOOL fInRun = FALSE;
  DWORD dwPrevious = 0;
  PendingList::iterator itStart = m_Pending.end();
  for (auto it = m_Pending.begin(); it != m_Pending.end(); ++it) {
    const CPacketAndInfo& entry = **it;
    const tPacketHeader& h = *tPacketHeader::Of(entry.GetPacket());
    if (entry.GetSeq() != dwPrevious + 1) fInRun = FALSE;
    if (h.IsFirst()) {
      fInRun = TRUE;
      itStart = it;
    } else if (fInRun && !h.IsMore()) {
      // A complete run of another type stays until the low water passes
      // it; it must not hide the slide files behind it.
      if (tPacketHeader::Of((*itStart)->GetPacket())->GetType() == orvalo::kPacketTypeFileData) {
        return Reassemble(itStart);
      }
      fInRun = FALSE;
    }
    dwPrevious = entry.GetSeq();
  }
  TrimPending();
  return TRUE;
}

BOOL CAudienceMember::HandleSingle(const BYTE* pPacket, DWORD dwLen, DWORD dwType,
                                   DWORD dwSeq) {
  switch (dwType) {
    case orvalo::kPacketTypePoints: {
      CPtsPacket view(static_cast<const void*>(pPacket), dwLen);
      if (!view.HasBuffer()) return FALSE;
      tSlideInfo info{};
      UnpackSlideInfo(*tPacketHeader::Of(pPacket), &info);
      m_Show.OnStroke(info, pPacket, dwLen, m_fCatchingUp && dwSeq < m_dwCatchUpLast);
      return TRUE;
    }
    case orvalo::kPacketTypeFileData: {
      CFileDefragger defragger;
      if (!defragger.AddPacket(pPacket, dwLen)) return FALSE;
      return defragger.Complete();
    }
    default:  // state: taken already
      return TRUE;
  }
}

// The run from itStart (a slide file's first packet) to the first packet
// without fMore is complete and consecutive.
BOOL CAudienceMember::Reassemble(PendingList::iterator itStart) {
  std::unique_ptr<CFileDefragger> pDefragger(new (std::nothrow) CFileDefragger);
  if (!pDefragger) return FALSE;
  BOOL fMore = TRUE;
  BOOL fAdded = TRUE;
  auto it = itStart;
  while (it != m_Pending.end() && fMore) {
    const CPacketAndInfo& entry = **it;
    fMore = tPacketHeader::Of(entry.GetPacket())->IsMore();
    // Once a slice fails the item is lost: the rest of its run goes too, so
    // that no orphan of it waits in the list.
    if (fAdded) fAdded = pDefragger->AddPacket(entry.GetPacket(), entry.GetLen());
    RecordHandled(entry);
    auto next = std::next(it);
    ErasePending(it);
    it = next;
  }
  if (!fAdded) return FALSE;
  return pDefragger->Complete();
}
