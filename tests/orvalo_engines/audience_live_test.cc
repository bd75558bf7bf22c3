// The audience engine's listen thread and the message bridge on this host:
// packets from a foreign source reach HandlePacket on the window's thread, a
// stream joined before the master waits for it, and Disconnect returns even
// while the listen thread meets a full queue or a purge takes what it waited
// for.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "korin/FECGroup.h"
#include "korin/IReliableReceiver.h"
#include "korin/KORINreceiver.h"
#include "korin/RecvQueue.h"
#include "korin/Wire.h"
#include "mcast/Multicast.h"
#include "orvalo/AudienceMember.h"
#include "orvalo/PPTMsgComm.h"
#include "platform/DebugOutput.h"
#include "tests/mcast/TestGroup.h"
#include "tests/orvalo_bridge/PptThread.h"
#include "tests/orvalo_engines/FakeCOA.h"
#include "tests/orvalo_engines/FakePelago.h"
#include "tests/orvalo_engines/ForeignSender.h"
#include "tests/orvalo_engines/SlidePackets.h"
#include "tests/orvalo_slides/ScopedTmpDir.h"
#include "platform/Handle.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using engines_test::StatePacket;

// Ends the process if the guarded call does not return in time, so that a
// hang fails the test instead of stopping the run.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : m_thread([this, limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_cv.wait_for(lock, limit, [this] { return m_fDone; })) {
            std::fprintf(stderr, "watchdog: the call did not return\n");
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_fDone = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_fDone = false;  // guarded by m_mutex
  std::thread m_thread;
};

// A receiver over a real receive queue that, once armed, lets the queue's
// low water purge a ready group right after Wait saw it, as the Korin I/O
// thread may between the listen thread's Wait and its receive. Its Receive
// blocks without limit while nothing is ready, as the Korin receiver's does.
class CPurgingReceiver {
 public:
  static constexpr int kK = 4;
  static constexpr DWORD kPacketBytes = 1500;

  CPurgingReceiver() {
    EXPECT_TRUE(m_queue.Init(kPacketBytes));
    m_hComplete = CreateEvent(platform::ResetPolicy::Manual, platform::InitialState::NotSignaled);
  }
  ~CPurgingReceiver() { CloseHandle(m_hComplete); }
  CPurgingReceiver(const CPurgingReceiver&) = delete;
  CPurgingReceiver& operator=(const CPurgingReceiver&) = delete;

  // Queues the decoded group of sequences 0..3 and arms the purge.
  void QueueGroupToPurge() {
    m_fPurgeNext = true;
    auto* pGroup = new CFECGroup(kK);
    const BYTE payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (DWORD i = 0; i < kK; ++i) {
      BOOL fNotStored = TRUE;
      EXPECT_TRUE(pGroup->AddPacket(payload, sizeof payload,
                                    MakeDataHeader(TRUE, i, kK, 0, sizeof payload), &fNotStored));
    }
    EXPECT_TRUE(m_queue.AddGroup(pGroup));
  }
  bool Purged() const { return m_fPurged; }
  // Completes a receive that blocks (a packet for it).
  void Unblock() {
    auto* pPayload = new BYTE[1]{0};
    m_queue.AddPacket(MakeDataHeader(TRUE, 9, kK, 8, 1), pPayload, 1);
  }

  int Receive(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwBytes, DWORD* pdwSeq, DWORD* pdwLowWater,
              BOOL* pfReliable) {
    WSABUF buffer = {dwBufLen, reinterpret_cast<char*>(pBuf)};
    OVERLAPPED overlapped = {};
    overlapped.hEvent = m_hComplete;
    BOOL fPending = FALSE;
    if (!m_queue.Recv(&buffer, 1, pdwBytes, nullptr, nullptr, &overlapped, nullptr, pdwSeq,
                      pdwLowWater, pfReliable, &fPending)) {
      return SOCKET_ERROR;
    }
    if (fPending) WaitForSingleObject(m_hComplete, INFINITE);
    ResetEvent(m_hComplete);
    return 0;
  }
  int TryReceive(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwBytes, DWORD* pdwSeq, DWORD* pdwLowWater,
                 BOOL* pfReliable) {
    WSABUF buffer = {dwBufLen, reinterpret_cast<char*>(pBuf)};
    BOOL fGot = FALSE;
    if (!m_queue.TryRecv(&buffer, 1, pdwBytes, pdwSeq, pdwLowWater, pfReliable, &fGot)) {
      return SOCKET_ERROR;
    }
    return fGot ? 1 : 0;
  }
  int Wait(long lUsec) {
    const int nReady = m_queue.Wait(static_cast<DWORD>(lUsec / 1000));
    if (nReady == 1 && m_fPurgeNext.exchange(false)) {
      m_queue.SetLowWater(2 * kK);
      m_fPurged = true;
    }
    return nReady;
  }

 private:
  CRecvQueue m_queue{kK};
  HANDLE m_hComplete = nullptr;
  std::atomic<bool> m_fPurgeNext{false};
  std::atomic<bool> m_fPurged{false};
};

// What the engine owns and deletes: a view of a receiver that outlives it.
class CReceiverView final : public IReliableReceiver {
 public:
  explicit CReceiverView(CPurgingReceiver* p) : m_p(p) {}
  int Receive(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwBytes, DWORD* pdwSeq, DWORD* pdwLowWater,
              BOOL* pfReliable) override {
    return m_p->Receive(pBuf, dwBufLen, pdwBytes, pdwSeq, pdwLowWater, pfReliable);
  }
  int GetMaxPacketSize() override { return CPurgingReceiver::kPacketBytes; }
  int Wait(long, long lUsec) override { return m_p->Wait(lUsec); }
  int TryReceive(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwBytes, DWORD* pdwSeq, DWORD* pdwLowWater,
                 BOOL* pfReliable) override {
    return m_p->TryReceive(pBuf, dwBufLen, pdwBytes, pdwSeq, pdwLowWater, pfReliable);
  }

 private:
  CPurgingReceiver* m_p;
};

class AudienceLiveTest : public ::testing::Test {
 protected:
  // The engine joins before any master: its stream waits until this thread
  // dispatches Init's note (then, outside a master receive, it is followed
  // at once) or a master receive ends.
  void SetUp() override {
    ASSERT_TRUE(CMulticast::SetInterfaceForTesting("127.0.0.1"));
    fake_coa::Reset();
    m_hFrame = bridgetest::CreateFrame("Audience");
    ASSERT_TRUE(g_PPTMsgComm.Init(m_hFrame, &m_audience));
    ASSERT_TRUE(m_audience.Init(m_group.sAddr.c_str(), m_group.wPort, 1, 0, "", "", "", ""));
    ASSERT_TRUE(m_sender.Ok());
    EXPECT_FALSE(m_audience.IsListening());
  }
  // Init's note, dispatched outside a master receive, starts the listen thread.
  void Follow() {
    Drain();
    ASSERT_TRUE(m_audience.IsListening());
  }
  void TearDown() override {
    m_audience.Disconnect();
    Drain();
    CMulticast::SetInterfaceForTesting(nullptr);
  }

  // Takes and dispatches this thread's messages until none is left.
  static void Drain() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  // Sends states (times from dwFirstTime) until one reaches this thread's
  // queue as a bridge message; false if none comes within about 20 s.
  bool SendUntilPosted(DWORD dwFirstTime, DWORD dwSlide) {
    for (DWORD i = 0; i < 2000; ++i) {
      m_sender.Send(StatePacket({.dwSlide = dwSlide, .dwTime = dwFirstTime + i}));
      MSG msg;
      if (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message == g_uReadSocketMsg) {
        return true;
      }
      Sleep(10);
    }
    return false;
  }

  ScopedTmpDir m_tmp;
  mcast_test::TestGroup m_group = mcast_test::NextTestGroup();
  engines_test::CForeignSender m_sender{m_group.sAddr, m_group.wPort};
  engines_test::CFakePelagoRcv m_rcv;
  CKORINreceiver* m_pReceiver = nullptr;  // the engine's, while connected
  CAudienceMember m_audience{
      m_rcv.Factory(),
      [this](const char* szAddr, WORD nPort, int nTTL) -> std::unique_ptr<IReliableReceiver> {
        auto pReceiver = std::make_unique<CKORINreceiver>(CAudienceMember::kNackMinMs,
                                                          CAudienceMember::kNackMaxMs,
                                                          CAudienceMember::kNackBackoffMax);
        if (!pReceiver->Open(CAudienceMember::kFecK, szAddr, nPort, nTTL)) return nullptr;
        m_pReceiver = pReceiver.get();
        return pReceiver;
      }};
  HWND m_hFrame = nullptr;
};

TEST_F(AudienceLiveTest, PacketsReachTheHandlerOnTheWindowsThread) {
  Follow();
  ASSERT_TRUE(SendUntilPosted(10, 4));
  Drain();
  EXPECT_EQ(m_audience.GetState().dwSlide, 4u);
  EXPECT_FALSE(fake_coa::CallsStartingWith("GoTo 4 0").empty());
}

TEST_F(AudienceLiveTest, DisconnectReturnsWhileTheQueueIsFull) {
  Follow();
  ASSERT_TRUE(SendUntilPosted(10, 2));
  // PowerPoint's queue fills; the listen thread meets it with the next packet.
  while (PostMessage(m_hFrame, WM_NULL, 0, 0)) {
  }
  std::atomic<bool> fStop{false};
  std::thread source([&] {
    for (DWORD dwTime = 5000; !fStop; ++dwTime) {
      m_sender.Send(StatePacket({.dwSlide = 3, .dwTime = dwTime}));
      Sleep(5);
    }
  });
  // Wait until the listen thread meets the full queue.
  std::mutex mutex;
  std::string sTrace;  // guarded by mutex
  platform::SetDebugOutputHook([&](std::string_view s) {
    std::lock_guard<std::mutex> lock(mutex);
    sTrace.append(s);
  });
  auto traced = [&](const char* sz) {
    std::lock_guard<std::mutex> lock(mutex);
    return sTrace.find(sz) != std::string::npos;
  };
  for (int i = 0; i < 2000 && !traced("the queue is full"); ++i) Sleep(10);
  EXPECT_TRUE(traced("the queue is full"));
  {
    Watchdog watchdog(std::chrono::seconds(60));
    m_audience.Disconnect();
  }
  fStop = true;
  source.join();
  platform::SetDebugOutputHook(nullptr);
  EXPECT_TRUE(traced("post cancelled"));
  EXPECT_FALSE(m_audience.IsConnected());
  Drain();  // the messages that did get in find nothing to hand over
  EXPECT_TRUE(fake_coa::CallsStartingWith("GoTo 3").empty());
}

// A viewer waiting for the show joins before its master arrives: what the
// presenter sends meanwhile waits in the receiver, and is handled once the
// master is open, not before.
TEST_F(AudienceLiveTest, AStreamJoinedBeforeTheMasterWaitsForItAndIsFollowedOnceItOpens) {
  // The listen thread does not run: this thread may look into the receiver.
  bool fQueued = false;
  for (DWORD i = 0; i < 2000 && !fQueued; ++i) {
    m_sender.Send(StatePacket({.dwSlide = 5, .dwTime = 10 + i}));
    fQueued = m_pReceiver->Wait(0, 10000) == 1;
  }
  ASSERT_TRUE(fQueued);
  engines_test::MakeMasterCabinet("the master");
  m_rcv.Script({{.nType = PELAGORE_FILE_COMPLETE, .sFileName = "_OV_Mast.ppt.cab"}});
  long fAbort = -1;
  // Its loop takes Init's note first: a master receive follows Init.
  ASSERT_EQ(m_audience.DoPelagoRcv("239.9.9.9", 5000, 0, &fAbort), 0);
  EXPECT_TRUE(m_audience.HaveMaster());
  EXPECT_TRUE(m_audience.IsListening());
  for (int i = 0; i < 2000 && fake_coa::CallsStartingWith("GoTo 5").empty(); ++i) {
    Drain();
    Sleep(10);
  }
  const std::vector<std::string> calls = fake_coa::Calls();
  const auto itOpen = std::find(calls.begin(), calls.end(), "OpenMaster the master");
  const auto itFirst = std::find_if(calls.begin(), calls.end(),
                                    [](const std::string& c) { return c.rfind("GoTo 5", 0) == 0; });
  ASSERT_NE(itOpen, calls.end());
  ASSERT_NE(itFirst, calls.end());
  EXPECT_LT(itOpen, itFirst);
}

// Korin's I/O thread may purge (a rise of the low water) the group that the
// listen thread's Wait saw ready before the thread takes it; the thread must
// still notice a stop request at once.
TEST(AudienceListenTest, DisconnectIsPromptWhenAPurgeTakesWhatWaitSaw) {
  fake_coa::Reset();
  CPurgingReceiver receiver;
  CAudienceMember audience(
      {}, [&](const char*, WORD, int) { return std::make_unique<CReceiverView>(&receiver); });
  HWND hFrame = bridgetest::CreateFrame("Purge");
  ASSERT_TRUE(g_PPTMsgComm.Init(hFrame, &audience));
  ASSERT_TRUE(audience.Init("239.1.1.1", 5000, 1, 0, "", "", "", ""));
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);  // Init's note
  ASSERT_TRUE(audience.IsListening());
  receiver.QueueGroupToPurge();
  for (int i = 0; i < 1000 && !receiver.Purged(); ++i) Sleep(10);
  ASSERT_TRUE(receiver.Purged());

  // Disconnect within 1 s; past that the receive the thread may be stuck in
  // gets a packet, so that the test ends either way.
  std::mutex mutex;
  std::condition_variable cv;
  bool fReturned = false;  // guarded by mutex
  std::atomic<bool> fLate{false};
  std::thread limit([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(1), [&] { return fReturned; })) {
      fLate = true;
      receiver.Unblock();
    }
  });
  audience.Disconnect();
  {
    std::lock_guard<std::mutex> lock(mutex);
    fReturned = true;
  }
  cv.notify_all();
  limit.join();
  EXPECT_FALSE(fLate) << "Disconnect took more than 1 s";
  EXPECT_FALSE(audience.IsConnected());
  DestroyWindow(hFrame);
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace
