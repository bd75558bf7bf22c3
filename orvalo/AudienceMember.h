// CAudienceMember: the audience side of a live show. Before the show it
// receives the slide master over the file carousel (a "Pelago.PelagoRcv"
// object) under a progress dialog; during the show it listens on the live
// group with a Korin receiver, hands every packet through the message bridge
// to the host's main thread, and there follows the presenter through the
// automation object: slide and step, screen state, the end of the show, pen
// strokes, and slide files reassembled from several packets.
//
// Thread safety: Init, Disconnect, HandlePacket and the master receive run on
// the host's main thread, which alone touches the state, the pending list,
// the packets handled, the low water and the master's flags; the listen
// thread only waits, receives and posts to the bridge.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>

#include "com/ComPtr.h"
#include "mcast/ReqReply.h"
#include "orvalo/CoaScreen.h"
#include "orvalo/HandledRecord.h"
#include "orvalo/PacketAndInfo.h"
#include "orvalo/PacketHandler.h"
#include "orvalo/PelagoFactory.h"
#include "orvalo/PendingBound.h"
#include "orvalo/SlidePacket.h"
#include "orvalo/ViewerShow.h"
#include "platform/Win32Types.h"

struct IPelagoRcv;
class IReliableReceiver;
class CMasterRecvDialog;

class CAudienceMember : public CPacketHandler, public CStopper {
 public:
  // Korin receiver parameters.
  static constexpr DWORD kNackMinMs = 100;
  static constexpr DWORD kNackMaxMs = 4500;
  static constexpr int kNackBackoffMax = 3;
  static constexpr int kFecK = 4;
  static constexpr long kListenWaitUs = 250000;
  // The pending list's own bound, besides the low-water purge: a sender that
  // never completes a run cannot take more than this. Each entry counts its
  // length plus kPendingEntryOverhead.
  static constexpr std::size_t kMaxPendingBytes = orvalo::kMaxPendingBytes;
  static constexpr std::size_t kPendingEntryOverhead = orvalo::kPendingEntryOverhead;
  // Master receive.
  static constexpr UINT_PTR kMasterTimerId = 1;
  static constexpr UINT kMasterTimerMs = 200;

  // How the engine joins the live group: an open receiver, or null. Empty: a
  // Korin receiver (kNackMinMs, kNackMaxMs, kNackBackoffMax) opened with kFecK.
  using LiveReceiverFactory =
      std::function<std::unique_ptr<IReliableReceiver>(const char* szAddr, WORD nPort, int nTTL)>;

  // The master receive gets its carousel object from pelagoFactory (empty:
  // through the component runtime), the live stream its receiver from
  // liveFactory.
  explicit CAudienceMember(PelagoRcvFactory pelagoFactory = {},
                           LiveReceiverFactory liveFactory = {});
  ~CAudienceMember() override;  // Disconnect
  CAudienceMember(const CAudienceMember&) = delete;
  CAudienceMember& operator=(const CAudienceMember&) = delete;

  // Joins the live stream on szAddr:nPort and starts the listen thread. Before
  // a master is open, what arrives stays in the receiver while a master
  // receive runs (one that follows Init at once counts: Init leaves a note
  // through the bridge, and a master receive that finds it first keeps the
  // stream waiting until it ends), so that nothing is handled before the
  // master is open. nMaxRate and the four texts have no effect.
  BOOL Init(const char* szAddr, WORD nPort, int nTTL, int nMaxRate, const char* szTitle,
            const char* szDescription, const char* szStartDate, const char* szStartTime);
  // Leaves the live stream and tidies up; safe to call repeatedly.
  void Disconnect();
  void Stop() override { Disconnect(); }
  BOOL HandlePacket(CPacketAndInfo* pPAI) override;

  BOOL StartPelagoRcv(const char* szMasterAddr, WORD nPort);
  // Receives the master cabinet under the progress dialog and opens it: 0
  // when it is open or the user cancelled (*pfAbort 1), -1 on failure. A file
  // that is no master that opens is dropped and the receive goes on.
  int DoPelagoRcv(const char* szMasterAddr, WORD nPort, int nUnused, long* pfAbort);

  // Observers and knobs for tests.
  const tSlideInfo& GetState() const { return m_Show.GetState(); }
  DWORD GetLowWater() const { return m_dwLowWater; }
  std::size_t GetPendingCount() const { return m_Pending.size(); }
  std::size_t GetPendingBytes() const { return m_cbPending; }
  std::size_t GetHandledCount() const { return m_Handled.size(); }
  BOOL HaveMaster() const { return m_fHaveMaster; }
  BOOL IsConnected() const { return m_pEpochReceiver != nullptr; }
  BOOL IsListening() const { return m_hListenThread != nullptr; }
  void SetMaxPendingBytes(std::size_t cbMax) { m_cbMaxPending = cbMax; }
  static constexpr std::size_t kMaxHandled = CHandledRecord::kMaxEntries;
  // Forgets the pending list, the low water and the state (as Init leaves
  // them), so that a fuzzer starts each input afresh without reconnecting.
  void ResetLiveStateForTesting() { ResetLiveState(); }

  // Following the presenter's state (times compared modulo 2^32): see
  // CViewerShow.
  static constexpr DWORD kStateStaleMs = CViewerShow::kStateStaleMs;
  // The millisecond clock the state's age is measured on (empty: GetTickCount).
  void SetClockForTesting(std::function<DWORD()> clock) { m_Show.SetClock(std::move(clock)); }

 private:
  using PendingList = std::list<std::unique_ptr<CPacketAndInfo>>;

  void ResetLiveState();
  static DWORD ThreadListen(LPVOID pParam);
  DWORD RunListen();
  void StopListenThread();
  BOOL OpenMaster();
  void PurgeBelow(DWORD dwLowWater);
  void TrimPending();
  void ErasePending(PendingList::iterator it);
  // Whether this data packet was handled already (Korin delivers a decoded
  // group's packets again); RecordHandled notes one.
  bool WasHandled(const CPacketAndInfo& packet) const;
  void RecordHandled(const CPacketAndInfo& packet);
  BOOL HandleItem(const CPacketAndInfo& packet, DWORD dwType);
  BOOL HandleSingle(const BYTE* pPacket, DWORD dwLen, DWORD dwType, DWORD dwSeq);
  BOOL Reassemble(PendingList::iterator itStart);
  // Korin learned the stream anew: what was kept of the earlier one goes.
  void StartOver(DWORD dwLowWater);
  // Notes what this packet tells of the catch-up: from the first packet
  // after joining (or a start-over), what was sent before it (Korin
  // sequences from the low water up to the first packet's) is still
  // arriving, and strokes among it wait until all of it is here (an erase
  // made after them may still come), or kCatchUpMaxMs passed.
  void NoteCatchUp(const CPacketAndInfo& packet);
  // Master receive: one timer tick's events and progress. 1 = done (the
  // completed file's name in *psFileName, empty when not told), 0 = go on,
  // -1 = failure.
  int OnMasterTimer(CMasterRecvDialog* pDialog, DWORD* pdwFileLen, std::string* psFileName);
  BOOL UpdateMasterProgress(CMasterRecvDialog* pDialog, DWORD dwFileLen);

  // All below but the listen thread's use of the receiver: the host's thread
  // only. The listen thread uses m_pEpochReceiver and m_ListenStop between its
  // start in Init and its reply, while the host's thread leaves both alone.
  std::unique_ptr<IReliableReceiver> m_pEpochReceiver;
  com::CComPtr<IPelagoRcv> m_IPelagoRcvPtr;
  HANDLE m_hListenThread = nullptr;
  CReqReply m_ListenStop;
  PendingList m_Pending;  // ascending Korin sequence
  std::size_t m_cbPending = 0;
  std::size_t m_cbMaxPending = kMaxPendingBytes;
  DWORD m_dwLowWater = 0;
  // The data packets handled, the newest kMaxHandled of them: far more than
  // can still be delivered again.
  CHandledRecord m_Handled;
  BOOL m_fHaveMaster = FALSE;  // the master's cabinet arrived and the master opened
  PelagoRcvFactory m_pelagoFactory;

  // Catching up (host's thread only).
  static constexpr DWORD kCatchUpMaxMs = 30000;
  BOOL m_fJoinSeen = FALSE;      // a packet arrived since joining or the start-over
  BOOL m_fCatchingUp = FALSE;
  DWORD m_dwCatchUpLast = 0;     // the last sequence sent before joining
  DWORD m_dwCatchUpTick = 0;     // when the catch-up began
  std::set<DWORD> m_CatchUpGot;  // reliable sequences up to it that arrived

  // What the viewer shows (host's thread only).
  CCoaScreen m_Screen;
  CViewerShow m_Show{&m_Screen};

  // Joining before the master, and the master's arrival.
  static std::unique_ptr<IReliableReceiver> OpenKorinReceiver(const char* szAddr, WORD nPort,
                                                              int nTTL);
  BOOL StartListening();
  int RunMasterReceive(const char* szMasterAddr, WORD nPort, long* pfAbort);
  // A stream that waited is handled from now on: nResult, or -1 when the
  // listen thread cannot start (the engine is then disconnected).
  int EndMasterWait(int nResult);
  // Init's note reached the host's thread: outside a master receive, none
  // follows Init, and the stream waits no longer.
  void OnMasterWaitNote();
  // Opens the file the carousel completed (sFileName; empty: unnamed); one
  // that is no master that opens is deleted. TRUE when the master is open.
  BOOL OpenArrivedMaster(const std::string& sFileName);

  // Init's note, handed through the bridge like a packet.
  class CMasterWaitNote final : public CPacketHandler {
   public:
    explicit CMasterWaitNote(CAudienceMember* pOwner) : m_pOwner(pOwner) {}
    BOOL HandlePacket(CPacketAndInfo*) override {
      m_pOwner->OnMasterWaitNote();
      return TRUE;
    }

   private:
    CAudienceMember* m_pOwner;
  };

  LiveReceiverFactory m_liveFactory;
  CMasterWaitNote m_MasterWaitNote{this};
  // Host's thread only. Connected, and the listen thread not started while
  // no master is open.
  BOOL m_fAwaitMaster = FALSE;
  BOOL m_fInMasterReceive = FALSE;  // DoPelagoRcv runs
};
