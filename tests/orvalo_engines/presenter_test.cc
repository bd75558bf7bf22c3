// The presenter engine on this host: its channels' real epoch senders are
// heard on loopback by a raw Korin peer, their master carousels are
// recording stand-ins.
#include "orvalo/Presenter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "korin/KORINsender.h"
#include "mcast/Multicast.h"
#include "orvalo/AudienceMember.h"
#include "orvalo/PendingBound.h"
#include "orvalo/PresenterChannel.h"
#include "orvalo/ProgressDialog.h"
#include "orvalo/Request.h"
#include "orvalo/SlideInserter.h"
#include "orvalo/TempFiles.h"
#include "platform/DebugOutput.h"
#include "platform/Thread.h"
#include "platform/Tick.h"
#include "tests/korin_sender/RawPeer.h"
#include "tests/mcast/TestGroup.h"
#include "tests/orvalo_controls/BoxObserver.h"
#include "tests/orvalo_engines/FakeCOA.h"
#include "tests/orvalo_engines/FakePelago.h"
#include "tests/orvalo_engines/SlidePackets.h"
#include "tests/orvalo_slides/ScopedTmpDir.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

using engines_test::CFakePelagoSnd;
using korin_test::DataPacket;
using Calls = std::vector<std::string>;

// One slide-protocol packet as heard on the wire.
struct tHeard {
  // Copied from the Korin header of the heard packet rather than from the payload, so state
  // packets (sent unreliably) can be told from erases, strokes and slide data.
  BOOL fReliable;
  DWORD dwType;
  // Unpacked from the slide header of any payload at least tPacketHeader::kSize long, so every
  // packet type shows the slide, step, screen and time it was stamped with.
  tSlideInfo state;
  BOOL fFirst, fMore;
  DWORD dwSize;       // the payload's bytes
  DWORD dwFileSlide;  // type 3
  DWORD dwDataLen;    // type 3
  DWORD dwPoints;     // type 1
  float fX0;          // type 1: the first point's x
};

// Turns one heard packet into a tHeard; fields that do not apply to the packet's type stay zero
// from the value-initialisation below.
tHeard Decode(const DataPacket& packet) {
  tHeard h{};
  h.fReliable = packet.header.fReliable;
  h.dwSize = static_cast<DWORD>(packet.payload.size());
  // A payload too short for a slide header keeps only fReliable and dwSize, and with dwType 0 it
  // matches none of the type checks in the tests.
  if (packet.payload.size() < tPacketHeader::kSize) return h;
  const tPacketHeader* pHeader = tPacketHeader::Of(packet.payload.data());
  h.dwType = pHeader->GetType();
  UnpackSlideInfo(*pHeader, &h.state);
  h.fFirst = pHeader->IsFirst();
  h.fMore = pHeader->IsMore();
  // File data starts 40 bytes in: a 1040-byte type-3 payload gives dwDataLen 1000. Exactly 40
  // bytes, with no data, leaves dwFileSlide at 0.
  if (h.dwType == orvalo::kPacketTypeFileData && packet.payload.size() > 40) {
    h.dwFileSlide = tSlidePacketHeader::Of(packet.payload.data())->GetFileSlide();
    h.dwDataLen = static_cast<DWORD>(packet.payload.size() - 40);
  }
  if (h.dwType == orvalo::kPacketTypePoints && packet.payload.size() >= 44) {
    // Points start 44 bytes in at 8 bytes each: an 84-byte payload holds (84 - 44) / 8 = 5 points,
    // and a partial trailing point is dropped by the division.
    h.dwPoints = (static_cast<DWORD>(packet.payload.size()) - 44) / 8;
    // memcpy reads the float from an unaligned offset in the byte buffer without a cast through a
    // float pointer.
    if (h.dwPoints > 0) std::memcpy(&h.fX0, packet.payload.data() + 44, sizeof h.fX0);
  }
  return h;
}

// Each test gets its own temporary folder, test multicast group, raw peer, recording carousel
// factory and a presenter built from that factory.
class PresenterTest : public ::testing::Test {
 protected:
  // Loopback on the Korin sender lets the raw peer on this host hear the channels' epoch senders.
  void SetUp() override {
    ASSERT_TRUE(CMulticast::SetInterfaceForTesting("127.0.0.1"));
    CKORINsender::SetLoopbackForTesting(TRUE);
    fake_coa::Reset();
    m_group = mcast_test::NextTestGroup();
  }
  void TearDown() override {
    // The presenter and its channels go first, while loopback and the test interface are still in
    // force.
    m_pPresenter.reset();
    CKORINsender::SetLoopbackForTesting(FALSE);
    CMulticast::SetInterfaceForTesting(nullptr);
    MSG msg;  // the progress dialogs' posts to this thread
    // Drains the posts the progress dialogs left on this thread so they do not reach the next test
    // run on it.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  BOOL AddStream(const char* szLiveAddr) {
    return m_pPresenter->AddStream("239.8.8.8", 5001, szLiveAddr, m_group.wPort, 1, 125000, 4);
  }
  void Connect() {
    // The peer joins before the stream is added so it hears the channel from its first packet. A
    // failed ASSERT returns only from Connect, not from the test.
    ASSERT_TRUE(m_peer.Open(m_group.sAddr.c_str(), m_group.wPort, TRUE));
    ASSERT_TRUE(AddStream(m_group.sAddr.c_str()));
  }
  CPresenterChannel* Channel() { return m_pPresenter->GetChannel(0); }

  // Reads packets until `done` says the one just heard was the last wanted;
  // returns all heard. Fails the test if the wire stays silent too long, or
  // the wanted packet does not come within a minute.
  std::vector<tHeard> HearUntil(const std::function<bool(const tHeard&)>& done) {
    // Uses the fixture's peer; the static overload below serves tests that open their own peer and
    // presenter.
    return HearUntil(m_peer, done);
  }
  static std::vector<tHeard> HearUntil(korin_test::RawPeer& peer,
                                       const std::function<bool(const tHeard&)>& done) {
    std::vector<tHeard> heard;
    const DWORD dwStart = GetTickCount();
    for (;;) {
      // Unsigned subtraction keeps the elapsed time right across the tick wrap: started at
      // 0xFFFFFF00 and read at 0x100, it gives 0x200.
      if (GetTickCount() - dwStart > 60000) {
        ADD_FAILURE() << "the packet awaited did not come";
        return heard;
      }
      std::optional<DataPacket> packet = peer.NextData(20);
      // One empty wait already counts as silence, so the awaited packets, or the channels'
      // heartbeats, must keep arriving within that wait.
      if (!packet) {
        ADD_FAILURE() << "the wire went silent";
        return heard;
      }
      heard.push_back(Decode(*packet));
      // The packet that satisfied `done` is kept as the last element, which callers read as
      // heard.back().
      if (done(heard.back())) return heard;
    }
  }
  // The slide files heard, in order, one entry per packet.
  static std::vector<DWORD> FileSlides(const std::vector<tHeard>& heard) {
    // A file cut into several packets appears once per packet, so consecutive repeats are normal
    // here.
    std::vector<DWORD> slides;
    for (const tHeard& h : heard) {
      if (h.dwType == orvalo::kPacketTypeFileData) slides.push_back(h.dwFileSlide);
    }
    return slides;
  }
  static std::function<bool(const tHeard&)> LastPacketOf(DWORD dwSlide) {
    return [dwSlide](const tHeard& h) {
      // fMore clear marks the last packet of a slide's file, so this waits for the whole file of
      // dwSlide to have been heard.
      return h.dwType == orvalo::kPacketTypeFileData && h.dwFileSlide == dwSlide && !h.fMore;
    };
  }

  // Declared first so it is built before, and destroyed after, the presenter that writes the
  // master cabinet and slide files into it.
  ScopedTmpDir m_tmp;
  mcast_test::TestGroup m_group;
  korin_test::RawPeer m_peer;
  CFakePelagoSnd m_pelago;
  // The initializer calls m_pelago.Factory(), which works only because m_pelago is declared, and
  // so constructed, before this member.
  std::unique_ptr<CPresenter> m_pPresenter = std::make_unique<CPresenter>(m_pelago.Factory());
};

TEST_F(PresenterTest, LiveAddressMustBeAGroupBeforeAnythingIsMade) {
  struct {
    const char* szAddr;
    BOOL fOk;
  } const cases[] = {
      {"239.255.255.255", TRUE},
      {"224.0.0.0", TRUE},
      {"240.0.0.1", FALSE},
      {"223.255.255.255", FALSE},
      {"10.1.1.1", FALSE},
      {"239.1.1", FALSE},
      {"", FALSE},
  };
  int nChannels = 0;
  for (const auto& c : cases) {
    // The carousel count before the call, so a refused address is shown to create no carousel, not
    // merely to add no channel.
    const int nCreated = m_pelago.m_nCreated.load();
    EXPECT_EQ(AddStream(c.szAddr), c.fOk != FALSE) << c.szAddr;
    EXPECT_EQ(m_pelago.m_nCreated.load(), nCreated + (c.fOk ? 1 : 0)) << c.szAddr;
    if (c.fOk) ++nChannels;
    EXPECT_EQ(m_pPresenter->GetChannelCount(), nChannels);
  }
  const std::string sCab = m_tmp.path() + "_OV_Mast.ppt.cab";
  // Only the two accepted addresses reached the carousel, each with one Init and one Start on the
  // same master cabinet in the temporary folder.
  EXPECT_EQ(m_pelago.Calls(), (Calls{"Init 239.8.8.8 5001 1 125000", "Start " + sCab,
                                     "Init 239.8.8.8 5001 1 125000", "Start " + sCab}));
}

TEST_F(PresenterTest, ACarouselThatFailsLeavesNoChannel) {
  platform::ScopedDebugCapture trace;
  // The first stream fails at the carousel's Init, the second at its Start; Refs() of 0 shows
  // neither failed carousel was kept.
  m_pelago.m_hrInit = E_FAIL;
  EXPECT_FALSE(AddStream(m_group.sAddr.c_str()));
  m_pelago.m_hrInit = S_OK;
  m_pelago.m_hrStart = E_FAIL;
  EXPECT_FALSE(AddStream(m_group.sAddr.c_str()));
  EXPECT_EQ(m_pPresenter->GetChannelCount(), 0);
  EXPECT_EQ(m_pelago.Refs(), 0);
  EXPECT_NE(trace.Text().find("***pelago init failed\n"), std::string::npos);
  EXPECT_NE(trace.Text().find("***StartPelagoSend failed\n"), std::string::npos);

  // A factory that fails at once tests the step before Init; this presenter shares the same debug
  // capture.
  CPresenter noCarousel([](com::CComPtr<IPelagoSnd>*) { return E_FAIL; });
  EXPECT_FALSE(
      noCarousel.AddStream("239.8.8.8", 5001, m_group.sAddr.c_str(), m_group.wPort, 1, 125000, 4));
  EXPECT_NE(trace.Text().find("Can't CoCreate PelagoSnd\n"), std::string::npos);
}

TEST_F(PresenterTest, SixtyFifthStreamIsRefused) {
  for (int i = 0; i < kMaxPresenterChannels; ++i)
    ASSERT_TRUE(AddStream(m_group.sAddr.c_str())) << i;
  EXPECT_FALSE(AddStream(m_group.sAddr.c_str()));
  EXPECT_EQ(m_pPresenter->GetChannelCount(), kMaxPresenterChannels);
  // Disconnect drops every channel and releases every carousel, as the two checks below show.
  m_pPresenter->Disconnect();
  EXPECT_EQ(m_pPresenter->GetChannelCount(), 0);
  EXPECT_EQ(m_pelago.Refs(), 0);
}

TEST_F(PresenterTest, SlideChangesQueueTheSlideAndTheNextOneAhead) {
  for (DWORD n : {3u, 4u, 5u, 7u}) {
    // Cabinets exist only for slides 3, 4, 5 and 7, each a different size and filled with a
    // different letter; slides 6 and 8 have none.
    engines_test::MakeSlideCabinet(n, std::string(3000 + n, static_cast<char>('a' + n)));
  }
  Connect();
  // The epoch a freshly connected channel starts at; later checks count from it.
  EXPECT_EQ(Channel()->GetEpoch(), 63u);

  ASSERT_TRUE(m_pPresenter->Goto(3));
  std::vector<tHeard> heard = HearUntil(LastPacketOf(4));
  std::vector<DWORD> files = FileSlides(heard);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.front(), 3u);
  EXPECT_EQ(files.back(), 4u);
  // Sorted slide numbers mean all of slide 3's packets went out before any of slide 4's.
  EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
  for (const tHeard& h : heard) {
    if (h.dwType == orvalo::kPacketTypeFileData) {
      EXPECT_TRUE(h.fReliable);
      // Slide 4's data goes out ahead while the state still names slide 3, the one shown.
      EXPECT_EQ(h.state.dwSlide, 3u);
    }
  }
  EXPECT_EQ(m_pPresenter->GetNextSlide(), 4u);
  // A jump (+2), then the next slide's data opened an epoch with 3 valid.
  EXPECT_EQ(Channel()->GetEpoch(), 66u);
  EXPECT_EQ(Channel()->GetValidEpochs(), 3u);

  // Slide 4 went ahead: only the queues switch, and slide 5 goes ahead.
  ASSERT_TRUE(m_pPresenter->Goto(4));
  heard = HearUntil(LastPacketOf(5));
  files = FileSlides(heard);
  // Slide 4's file was already sent ahead, so none of it is sent again.
  EXPECT_EQ(std::count(files.begin(), files.end(), 4u), 0);
  EXPECT_EQ(files.front(), 5u);
  // The last packet is slide 5's last one, stamped with the state of slide 4, now shown.
  EXPECT_EQ(heard.back().state.dwSlide, 4u);
  // Going to the slide already sent ahead moves the epoch by 2 here, from 66 to 68, with 3 valid
  // as before.
  EXPECT_EQ(Channel()->GetEpoch(), 68u);
  EXPECT_EQ(Channel()->GetValidEpochs(), 3u);

  // The current slide again starts over: no file, the epoch stays.
  EXPECT_TRUE(m_pPresenter->Goto(4));
  EXPECT_EQ(Channel()->GetDataCount(), 0u);
  EXPECT_EQ(Channel()->GetEpoch(), 68u);

  // Any other slide: +2 with 2 valid; a next slide without a file queues nothing.
  ASSERT_TRUE(m_pPresenter->Goto(7));
  heard = HearUntil(LastPacketOf(7));
  EXPECT_EQ(FileSlides(heard).back(), 7u);
  EXPECT_EQ(Channel()->GetEpoch(), 70u);
  EXPECT_EQ(Channel()->GetValidEpochs(), 2u);
  EXPECT_EQ(Channel()->GetDataCount(), 0u);
  // The next slide is 8, which has no cabinet, so nothing stays queued after slide 7's file.
  EXPECT_EQ(m_pPresenter->GetNextSlide(), 8u);
}

TEST_F(PresenterTest, StepsAndScreenStatesMoveTheState) {
  struct tCase {
    const char* szWhat;
    std::function<BOOL(CPresenter*)> act;
    DWORD dwSlide;
    WORD wStep;
    DWORD dwScreen;
    Calls coa;
  };
  // The rows run in order on one presenter with no channel, so only the state and the recorded
  // calls change. A step back from step 0 drops to the slide before (4 to 3), a step naming
  // another slide goes there at step 0, and screen 19 is accepted but leaves the screen at 3.
  const tCase cases[] = {
      {"goto 1", [](CPresenter* p) { return p->Goto(1); }, 1, 0, 3, {}},
      {"back at the first step",
       [](CPresenter* p) { return p->Step(0, 1); },
       1,
       0,
       3,
       {"GotoSlide 1"}},
      {"forward", [](CPresenter* p) { return p->Step(1, 1); }, 1, 1, 3, {}},
      {"forward", [](CPresenter* p) { return p->Step(1, 1); }, 1, 2, 3, {}},
      {"back", [](CPresenter* p) { return p->Step(-1, 1); }, 1, 1, 3, {}},
      {"another slide", [](CPresenter* p) { return p->Step(1, 4); }, 4, 0, 3, {"GotoSlide 4"}},
      {"back from step 0", [](CPresenter* p) { return p->Step(-1, 4); }, 3, 0, 3, {"GotoSlide 3"}},
      {"screen 19", [](CPresenter* p) { return p->SetScreen(19); }, 3, 0, 3, {}},
      {"screen 2", [](CPresenter* p) { return p->SetScreen(2); }, 3, 0, 2, {}},
  };
  DWORD dwLastTime = 0;
  for (const tCase& c : cases) {
    // Reset per row so each expected call list holds only that row's calls.
    fake_coa::Reset();
    EXPECT_TRUE(c.act(m_pPresenter.get())) << c.szWhat;
    const tSlideInfo& state = m_pPresenter->GetState();
    EXPECT_EQ(state.dwSlide, c.dwSlide) << c.szWhat;
    EXPECT_EQ(state.wStep, c.wStep) << c.szWhat;
    EXPECT_EQ(state.dwScreenState, c.dwScreen) << c.szWhat;
    EXPECT_EQ(fake_coa::Calls(), c.coa) << c.szWhat;
    // Every state is newer than the one before, however quickly they come.
    EXPECT_GT(state.dwTime, dwLastTime) << c.szWhat;
    dwLastTime = state.dwTime;
  }
}

TEST_F(PresenterTest, StatesAndStrokesCarryTheCurrentSlide) {
  Connect();
  ASSERT_TRUE(m_pPresenter->Goto(2));
  ASSERT_TRUE(m_pPresenter->Step(1, 2));
  // The Step's state arrives as a plain state packet, sent unreliably, unlike the stroke below.
  std::vector<tHeard> heard = HearUntil([](const tHeard& h) { return h.state.wStep == 1; });
  EXPECT_EQ(heard.back().dwType, orvalo::kPacketTypeState);
  EXPECT_FALSE(heard.back().fReliable);

  CPtsRequest stroke;
  for (int i = 0; i < 5; ++i) stroke.AddPoint(static_cast<float>(i), 1.0f);
  stroke.SetColor(0xFF);
  ASSERT_TRUE(m_pPresenter->SendPoints(&stroke));
  heard = HearUntil([](const tHeard& h) { return h.dwType == orvalo::kPacketTypePoints; });
  EXPECT_EQ(heard.back().dwPoints, 5u);
  EXPECT_EQ(heard.back().state.dwSlide, 2u);
  EXPECT_TRUE(heard.back().fReliable);
  EXPECT_EQ(stroke.GetNumPoints(), 5u);  // each channel queued a copy
}

TEST_F(PresenterTest, EndSendsTheDoneStateAgainAndAgain) {
  // A 200000-byte file for slide 2 is still queued when End runs, and End leaves no data queued.
  engines_test::MakeSlideCabinet(2, std::string(200000, 'z'));
  Connect();
  ASSERT_TRUE(m_pPresenter->Goto(1));
  ASSERT_TRUE(m_pPresenter->Goto(2));  // a large file still queued
  ASSERT_TRUE(m_pPresenter->End());
  EXPECT_TRUE(m_pPresenter->GetState().fDone);
  EXPECT_EQ(Channel()->GetDataCount(), 0u);
  EXPECT_EQ(Channel()->GetHeartbeatMs(), 75u);
  // The done state goes on as heartbeats until the channel stops.
  int nDone = 0;
  // Only done state packets are counted; any data packets still in flight are passed over.
  HearUntil([&](const tHeard& h) {
    if (h.state.fDone && h.dwType == orvalo::kPacketTypeState) ++nDone;
    return nDone == 5;
  });
}

TEST_F(PresenterTest, DisconnectReturnsWithTheWindowQueueFull) {
  Connect();
  ASSERT_TRUE(m_pPresenter->Goto(1));
  // The progress dialogs post to this thread, which does not read its queue.
  HWND hDlg = Channel()->GetProgressDialog()->GetHwnd();
  ASSERT_NE(hDlg, nullptr);
  // Posts until PostMessage fails, which happens only once the dialog's thread queue is full.
  while (PostMessage(hDlg, WM_NULL, 0, 0)) {
  }
  m_pPresenter->Disconnect();
  EXPECT_EQ(m_pPresenter->GetChannelCount(), 0);
  // Disconnect still runs the cleanup exactly once and resets the state to slide 0 and screen 3.
  EXPECT_EQ(fake_coa::CallsStartingWith("Cleanup").size(), 1u);
  EXPECT_EQ(m_pPresenter->GetState().dwSlide, 0u);
  EXPECT_EQ(m_pPresenter->GetState().dwScreenState, 3u);
}

TEST_F(PresenterTest, ChannelsAreFoundByMachineName) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(AddStream(m_group.sAddr.c_str()));
  // The C literal is two backslashes before alpha; the next check shows they are stripped from the
  // stored name.
  m_pPresenter->GetChannel(0)->SetMachineName("\\\\alpha");
  m_pPresenter->GetChannel(1)->SetMachineName("Beta");
  m_pPresenter->GetChannel(2)->SetMachineName("10.0.0.7");
  m_pPresenter->GetChannel(3)->SetMachineName("fifteen-letters");  // the longest name kept
  EXPECT_STREQ(m_pPresenter->GetChannel(0)->GetMachineName(), "alpha");
  struct {
    const char* szName;
    int nIndex;
  } const cases[] = {
      {"ALPHA", 0},   {"beta.example.org", 1}, {"10.0.0.7", 2},
      {"10.0.0", -1}, {"gamma", -1},           {"", -1},
      {"alph", -1},   {"Fifteen-Letters", 3}, {"fifteen-letters.example.org", 3},
      {"fifteen-letter", -1}, {"fifteen-letterss", -1},
  };
  // Matching ignores case and accepts a dotted name whose first label matches; as the cases show,
  // a prefix, a shorter address, an empty name and a name one letter too long or short all give
  // -1.
  for (const auto& c : cases) EXPECT_EQ(m_pPresenter->FindChannel(c.szName), c.nIndex) << c.szName;
}

TEST_F(PresenterTest, TheFirstChannelsDialogMoves) {
  // With no channel this does nothing and must not fail.
  m_pPresenter->MoveProgressDialog(10, 10);  // no channel: nothing
  ASSERT_TRUE(AddStream(m_group.sAddr.c_str()));
  m_pPresenter->MoveProgressDialog(120, 40);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(Channel()->GetProgressDialog()->GetHwnd(), &r));
  // The first channel's dialog window now has its top-left corner at the coordinates given.
  EXPECT_EQ(r.left, 120);
  EXPECT_EQ(r.top, 40);
}

// Slide n's cabinet of cb bytes (holes: nothing is written).
void MakeLargeCabinet(DWORD dwSlide, std::uintmax_t cb) {
  char sz[MAX_PATH + 1];
  ASSERT_TRUE(SlideCabName(dwSlide, sz));
  // An empty file, then extended to cb bytes by resize_file, which fills the new part with zeros.
  // A failed ASSERT returns only from this helper.
  ASSERT_EQ(platform::WriteWholeFile(sz, "", 0), static_cast<DWORD>(ERROR_SUCCESS));
  std::filesystem::resize_file(sz, cb);
}

// A stroke along y = 1 whose points all have x = fX.
CPtsRequest Stroke(float fX) {
  CPtsRequest stroke;
  // Five points with rising y, so the fX0 of a heard points packet tells which stroke it came
  // from.
  for (int i = 0; i < 5; ++i) stroke.AddPoint(fX, 1.0f + static_cast<float>(i));
  return stroke;
}

TEST_F(PresenterTest, EveryEraseIsANewStateAndNoStrokeDrawnBeforeItFollowsIt) {
  // A slide file still going out keeps the strokes below queued.
  MakeLargeCabinet(1, 60000);
  Connect();
  ASSERT_TRUE(m_pPresenter->Goto(1));
  ASSERT_TRUE(m_pPresenter->SetScreen(0));
  CPtsRequest first = Stroke(100.0f), second = Stroke(200.0f), third = Stroke(300.0f);
  ASSERT_TRUE(m_pPresenter->SendPoints(&first));
  // These state times bracket each erase: before1 < erase 1 < after1 < erase 2 < after2.
  const DWORD dwBefore1 = m_pPresenter->GetState().dwTime;
  ASSERT_TRUE(m_pPresenter->SetScreen(1));
  const DWORD dwAfter1 = m_pPresenter->GetState().dwTime;
  ASSERT_TRUE(m_pPresenter->SendPoints(&second));
  ASSERT_TRUE(m_pPresenter->SetScreen(1));
  const DWORD dwAfter2 = m_pPresenter->GetState().dwTime;
  // Later states carry the screen set before the erases.
  EXPECT_EQ(m_pPresenter->GetState().dwScreenState, 0u);
  ASSERT_TRUE(m_pPresenter->Step(1, 1));
  EXPECT_EQ(m_pPresenter->GetState().dwScreenState, 0u);
  ASSERT_TRUE(m_pPresenter->SendPoints(&third));

  const std::vector<tHeard> heard = HearUntil([](const tHeard& h) {
    return h.dwType == orvalo::kPacketTypePoints && h.fX0 == 300.0f;
  });
  // Each erase went once, reliably, between the states before and after it.
  std::vector<DWORD> eraseTimes;
  for (const tHeard& h : heard) {
    if (h.state.dwScreenState == 1) {
      EXPECT_TRUE(h.fReliable && h.dwType == orvalo::kPacketTypeState);
      eraseTimes.push_back(h.state.dwTime);
    }
  }
  // Two erases give exactly two packets: each went once, never repeated by heartbeats.
  ASSERT_EQ(eraseTimes.size(), 2u);
  EXPECT_GT(eraseTimes[0], dwBefore1);
  EXPECT_LT(eraseTimes[0], dwAfter1);
  EXPECT_GT(eraseTimes[1], dwAfter1);
  EXPECT_LT(eraseTimes[1], dwAfter2);
  for (const tHeard& h : heard) {
    if (h.dwType != orvalo::kPacketTypePoints) continue;
    // A stroke goes out only stamped with a state older than the erase after it.
    if (h.fX0 == 100.0f) {
      // The first stroke was sent before the first erase, so its stamp must be older than that
      // erase.
      EXPECT_LT(h.state.dwTime, eraseTimes[0]);
    }
    if (h.fX0 == 200.0f) {
      EXPECT_LT(h.state.dwTime, eraseTimes[1]);
    }
    if (h.fX0 == 300.0f) {
      EXPECT_EQ(h.state.wStep, 1u);
      EXPECT_EQ(h.state.dwScreenState, 0u);
    }
  }
}

// Command sequences as the wire shows them. After `before` has settled (its
// last state heard twice), `after` runs: each erase goes out once, reliably,
// in a state packet of its own, and every other packet carries the screen
// under it; entering the slide shown again is step 0 and an erase without its
// file; a show begun after the end sends its slide files again with states
// that are not done, their times rising on.
TEST_F(PresenterTest, ErasesRestartsAndNewShowsOnTheWire) {
  for (DWORD n : {1u, 2u, 3u, 4u}) {
    engines_test::MakeSlideCabinet(n, std::string(3000 + n, static_cast<char>('a' + n)));
  }
  using Act = std::function<BOOL(CPresenter*)>;
  struct tErase {
    DWORD dwSlide;
    WORD wStep;
    // The defaulted == lets EXPECT_EQ compare whole vectors of erases.
    bool operator==(const tErase&) const = default;
  };
  struct tWant {
    std::vector<tErase> erases;  // heard after `before`
    std::vector<DWORD> files;    // slide files heard after `before`
    DWORD dwSlide;               // the state at the end
    WORD wStep;
    DWORD dwScreen;
    // How far channel 0's epoch moves between the settling of `before` and the end of `after`.
    DWORD dwEpochMove;
  };
  struct {
    const char* szWhat;
    Act before, after;
    tWant want;
  } const cases[] = {
      {"black, then erase",
       [](CPresenter* p) { return p->Goto(1) && p->SetScreen(3); },
       [](CPresenter* p) { return p->SetScreen(1); },
       {{{1, 0}}, {}, 1, 0, 3, 0}},
      {"white after a step, then erase and a step",
       [](CPresenter* p) { return p->Goto(1) && p->Step(1, 1) && p->SetScreen(2); },
       [](CPresenter* p) { return p->SetScreen(1) && p->Step(1, 1); },
       {{{1, 1}}, {}, 1, 2, 2, 0}},
      {"two erases at once",
       [](CPresenter* p) { return p->Goto(1) && p->SetScreen(0); },
       [](CPresenter* p) { return p->SetScreen(1) && p->SetScreen(1); },
       {{{1, 0}, {1, 0}}, {}, 1, 0, 0, 0}},
      {"the slide shown entered again at step 2, then next",
       [](CPresenter* p) {
         // Leaves slide 2 at step 2, so the `after` Goto(2) is a restart to step 0 with an erase
         // for (2, 0) and no file.
         return p->Goto(2) && p->SetScreen(0) && p->Step(1, 2) && p->Step(1, 2);
       },
       [](CPresenter* p) { return p->Goto(2) && p->Step(1, 2); },
       {{{2, 0}}, {}, 2, 1, 0, 0}},
      {"the end, then the show again on its slide",
       [](CPresenter* p) { return p->Goto(1) && p->SetScreen(0) && p->End(); },
       [](CPresenter* p) { return p->Goto(1) && p->SetScreen(0); },
       {{}, {1, 2}, 1, 0, 0, 3}},
      {"the end, then a step begins the show on another slide",
       [](CPresenter* p) { return p->Goto(1) && p->SetScreen(2) && p->End(); },
       [](CPresenter* p) { return p->Step(1, 3); },
       {{}, {3, 4}, 3, 0, 3, 3}},
  };
  // Each case builds its own group, peer and presenter, so no case hears packets left from
  // another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szWhat);
    const mcast_test::TestGroup group = mcast_test::NextTestGroup();
    korin_test::RawPeer peer;
    ASSERT_TRUE(peer.Open(group.sAddr.c_str(), group.wPort, TRUE));
    CPresenter presenter(m_pelago.Factory());
    // End's waits are skipped so the end cases do not slow the test.
    presenter.SetSleepForTesting([](DWORD) {});
    ASSERT_TRUE(
        presenter.AddStream("239.8.8.8", 5001, group.sAddr.c_str(), group.wPort, 1, 125000, 4));
    // Until the presenter's last state comes twice in plain state packets.
    auto settle = [&] {
      int nSeen = 0;
      // Only unreliable state packets equal to the presenter's current state count; reliable
      // erases and data packets never end the wait.
      return HearUntil(peer, [&](const tHeard& h) {
        if (!h.fReliable && h.dwType == orvalo::kPacketTypeState &&
            h.state == presenter.GetState()) {
          ++nSeen;
        }
        return nSeen == 2;
      });
    };
    ASSERT_TRUE(c.before(&presenter));
    const std::vector<tHeard> before = settle();
    // Read after `before` has settled, so dwEpochMove counts only what `after` did.
    const DWORD dwEpoch = presenter.GetChannel(0)->GetEpoch();
    ASSERT_TRUE(c.after(&presenter));
    const std::vector<tHeard> heard = settle();

    std::vector<tErase> erases;
    std::vector<DWORD> files;
    bool fShowAgain = false;
    // State times must not go back from the last one heard while settling.
    DWORD dwLastTime = before.empty() ? 0 : before.back().state.dwTime;
    for (const tHeard& h : heard) {
      if (h.state.dwScreenState == 1) {
        // An erase travels as a lone packet: first and not more, with a 36-byte payload.
        EXPECT_TRUE(h.fReliable && h.dwType == orvalo::kPacketTypeState && h.dwSize == 36 &&
                    h.fFirst && !h.fMore);
        erases.push_back({h.state.dwSlide, h.state.wStep});
      }
      if (h.dwType == orvalo::kPacketTypeFileData &&
          (files.empty() || files.back() != h.dwFileSlide)) {
        files.push_back(h.dwFileSlide);
      }
      EXPECT_GE(h.state.dwTime, dwLastTime);
      dwLastTime = h.state.dwTime;
      if (!h.state.fDone) fShowAgain = true;
      // Once a not-done state is heard, no done state may follow it.
      EXPECT_FALSE(fShowAgain && h.state.fDone);
    }
    EXPECT_EQ(erases, c.want.erases);
    EXPECT_EQ(files, c.want.files);
    const tSlideInfo& state = presenter.GetState();
    EXPECT_EQ(state.dwSlide, c.want.dwSlide);
    EXPECT_EQ(state.wStep, c.want.wStep);
    EXPECT_EQ(state.dwScreenState, c.want.dwScreen);
    EXPECT_FALSE(state.fDone);
    // Unsigned difference from the epoch read after `before`.
    EXPECT_EQ(presenter.GetChannel(0)->GetEpoch() - dwEpoch, c.want.dwEpochMove);
    // After the new show the heartbeat is back at the normal rate, not the done one.
    EXPECT_EQ(presenter.GetChannel(0)->GetHeartbeatMs(), CSlideQueue::kHeartbeatMs);
  }
}

// Ticks of a stand-in clock while it lives; no channel may run meanwhile.
struct ScopedFakeTicks {
  // Installs a fake tick clock starting at dwNow; the destructor removes it.
  explicit ScopedFakeTicks(DWORD dwNow) { platform::FakeTickClock::Install(dwNow); }
  ~ScopedFakeTicks() { platform::FakeTickClock::Uninstall(); }
};

TEST_F(PresenterTest, StateTimesCountFromThePresentersStart) {
  struct tLater {
    DWORD dwAdvance;  // ms after the state before (or the start)
    DWORD dwTime;     // the next state's time
  };
  struct {
    const char* szWhat;
    DWORD dwBoot;  // the tick count when the presenter starts
    std::vector<tLater> states;
  } const cases[] = {
      {"long after boot", 0x7FFF0000u, {{40, 40}, {1000, 1040}}},
      {"across the tick's wrap", 0xFFFFFF00u, {{0x200, 0x200}, {5, 0x205}}},
      // After 49.7 days of show the times wrap; they stay newer, as compared.
      {"across the time's wrap",
       0x1000u,
       {{0x7FFFFFF0u, 0x7FFFFFF0u}, {0x7FFFFFF0u, 0xFFFFFFE0u}, {0x30, 0x10}}},
  };
  for (const auto& c : cases) {
    ScopedFakeTicks ticks(c.dwBoot);
    CPresenter presenter(m_pelago.Factory());
    DWORD dwScreen = 0;
    for (const tLater& later : c.states) {
      platform::FakeTickClock::Advance(later.dwAdvance);
      // (dwScreen++ % 2) * 2 alternates 0, 2, 0, so each call changes the screen and never sends
      // the erase screen 1.
      ASSERT_TRUE(presenter.SetScreen(dwScreen++ % 2 * 2));
      EXPECT_EQ(presenter.GetState().dwTime, later.dwTime) << c.szWhat;
    }
  }
}

// Observes message boxes while it lives.
struct ScopedBoxes {
  // Puts the box observer in place and keeps the previous observer, which the destructor restores.
  ScopedBoxes() : prev(ui::SetUiObserver(boxes)) {}
  ~ScopedBoxes() { ui::SetUiObserver(prev); }
  std::shared_ptr<controlstest::CBoxObserver> boxes =
      std::make_shared<controlstest::CBoxObserver>();
  std::shared_ptr<ui::CUiObserver> prev;
};

TEST_F(PresenterTest, ASlideNoViewerCanTakeIsRefusedOnceWithABoxAndTheShowGoesOn) {
  ScopedBoxes ui;
  Connect();
  const DWORD dwPacket = Channel()->GetMaxPacket();
  ASSERT_GT(dwPacket, 40u);
  // The largest file whose run fits the audience's bound, and one byte more.
  const std::uint64_t cbSlice = dwPacket - 40;
  const std::uint64_t cbLargest =
      (orvalo::kMaxPendingBytes / (dwPacket + orvalo::kPendingEntryOverhead) + 1) * cbSlice;
  // These two checks pin cbLargest as the exact edge: at it the peak fits the bound, one byte more
  // does not.
  ASSERT_LE(orvalo::SlidePendingPeak(cbLargest, dwPacket), orvalo::kMaxPendingBytes);
  ASSERT_GT(orvalo::SlidePendingPeak(cbLargest + 1, dwPacket), orvalo::kMaxPendingBytes);
  // Slide 2 is one byte too large, slide 3 small, slide 5 exactly at the edge; slide 4 and 6 have
  // no cabinet.
  MakeLargeCabinet(2, cbLargest + 1);
  engines_test::MakeSlideCabinet(3, "three");
  MakeLargeCabinet(5, cbLargest);

  // Slide 2 goes ahead of slide 1: refused, told once.
  ASSERT_TRUE(m_pPresenter->Goto(1));
  ASSERT_EQ(ui.boxes->Boxes().size(), 1u);
  const std::string sBox = ui.boxes->Boxes()[0];
  EXPECT_NE(sBox.find("Slide 2 "), std::string::npos) << sBox;
  EXPECT_NE(sBox.find("32 MiB"), std::string::npos) << sBox;
  EXPECT_EQ(Channel()->GetDataCount(), 0u);
  // Showing it: its state goes out, slide 3 goes ahead, and no second box.
  ASSERT_TRUE(m_pPresenter->Goto(2));
  const std::vector<tHeard> heard = HearUntil(LastPacketOf(3));
  EXPECT_EQ(FileSlides(heard), std::vector<DWORD>{3});
  HearUntil([](const tHeard& h) { return h.state.dwSlide == 2; });
  ASSERT_TRUE(m_pPresenter->Goto(1));
  // Going to slide 2 a second time refuses it again without a second box.
  ASSERT_TRUE(m_pPresenter->Goto(2));
  EXPECT_EQ(ui.boxes->Boxes().size(), 1u);
  // A file just within the bound goes.
  ASSERT_TRUE(m_pPresenter->Goto(5));
  EXPECT_EQ(ui.boxes->Boxes().size(), 1u);
  // Slide 5 at the edge is queued; slide 6 has no cabinet, so it is the only entry.
  EXPECT_EQ(Channel()->GetDataCount(), 1u);
}

TEST_F(PresenterTest, TheRefusalsBoundIsWhatAViewerHolds) {
  // A slide file cut as the presenter cuts it, handed in order to an
  // audience whose bound is the peak computed for it, or a byte less.
  const DWORD dwPacket = 1000;
  // A fixed seed makes the contents, and so the cabinet and its packets, the same on every run.
  std::mt19937 random(26);
  std::string contents;
  for (int i = 0; i < 20000; ++i) contents.push_back(static_cast<char>(random()));
  engines_test::MakeSlideCabinet(6, contents);
  CFileRequest request;
  ASSERT_TRUE(request.SetSlide(6));
  std::vector<std::vector<BYTE>> packets;
  for (BOOL fMore = TRUE; fMore;) {
    std::vector<BYTE> packet(dwPacket);
    DWORD dwLen = 0;
    ASSERT_TRUE(request.GetNextPacket(packet.data(), dwPacket, &dwLen, &fMore));
    packet.resize(dwLen);
    // Every packet gets the same state, slide 6 at time 5, as if cut during one show of it.
    PackSlideInfo(tSlideInfo{.dwScreenState = 0, .dwSlide = 6, .dwTime = 5, .wStep = 0, .fDone = 0},
                  tPacketHeader::Of(packet.data()));
    packets.push_back(std::move(packet));
  }
  ASSERT_GT(packets.size(), 2u);
  std::uint64_t cbFile = 0;
  ASSERT_EQ(platform::GetFileSize(request.GetFileName(), &cbFile),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The peak is computed from the cabinet's size on disk, the file actually cut into packets.
  const std::uint64_t cbPeak = orvalo::SlidePendingPeak(cbFile, dwPacket);
  for (const std::uint64_t cbBound : {cbPeak, cbPeak - 1}) {
    fake_coa::Reset();
    CAudienceMember audience;
    const mcast_test::TestGroup group = mcast_test::NextTestGroup();
    ASSERT_TRUE(audience.Init(group.sAddr.c_str(), group.wPort, 1, 0, "", "", "", ""));
    audience.SetMaxPendingBytes(cbBound);
    DWORD dwSeq = 1;
    for (const std::vector<BYTE>& packet : packets) {
      // Consecutive sequence numbers from 1 with low water 0 hand the packets over in order and
      // without gaps.
      CPacketAndInfo pai(packet.data(), static_cast<DWORD>(packet.size()), dwSeq++, 0);
      audience.HandlePacket(&pai);
    }
    // At the computed peak the slide is inserted once; one byte less and it never is.
    EXPECT_EQ(fake_coa::Inserted().size(), cbBound == cbPeak ? 1u : 0u) << cbBound;
    audience.Disconnect();
  }
  // Clears the process-wide slide inserter the audiences used, so later tests start without it.
  orvalo::SetSlideInserter(nullptr);
}

TEST_F(PresenterTest, ACommandReportsAChannelThatCannotQueueItsState) {
  Connect();
  ASSERT_TRUE(AddStream(m_group.sAddr.c_str()));
  // Channel 0's send thread has ended: it queues nothing more. Channel 1 is
  // still called after it fails.
  Channel()->Request();
  ASSERT_TRUE(Channel()->WaitForReply(5000));
  CPresenterChannel* pLive = m_pPresenter->GetChannel(1);
  m_pPresenter->SetSleepForTesting([](DWORD) {});
  // Every command must return FALSE because channel 0 fails, yet channel 1 must still hold the new
  // state. The "step back on slide 1" case uses & so the Step runs even though the failing Goto
  // returns FALSE.
  struct {
    const char* szWhat;
    std::function<BOOL(CPresenter*)> act;
  } const cases[] = {
      {"goto a slide without a file", [](CPresenter* p) { return p->Goto(2); }},
      {"step forward", [](CPresenter* p) { return p->Step(1, 2); }},
      {"step back", [](CPresenter* p) { return p->Step(-1, 2); }},
      {"step onto another slide", [](CPresenter* p) { return p->Step(1, 5); }},
      {"step back from step 0", [](CPresenter* p) { return p->Step(-1, 5); }},
      {"step back on slide 1", [](CPresenter* p) { return p->Goto(1) & p->Step(-1, 1); }},
      {"screen", [](CPresenter* p) { return p->SetScreen(2); }},
      {"erase", [](CPresenter* p) { return p->SetScreen(1); }},
      {"end", [](CPresenter* p) { return p->End(); }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.act(m_pPresenter.get())) << c.szWhat;
    const DWORD dwTime = m_pPresenter->GetState().dwTime;
    // Polls up to 1000 times 5 ms for channel 1's state to take the new time.
    for (int i = 0; i < 1000 && pLive->GetCurrentState().dwTime != dwTime; ++i) Sleep(5);
    ASSERT_EQ(pLive->GetCurrentState(), m_pPresenter->GetState()) << c.szWhat;
  }
}

TEST_F(PresenterTest, EndWaitsTwoSecondsOnceTheDoneStateIsQueued) {
  Connect();
  ASSERT_TRUE(m_pPresenter->Goto(1));
  struct tWait {
    DWORD dwMs;
    bool fDoneQueued;
    bool operator==(const tWait&) const = default;
  };
  std::vector<tWait> waits;
  m_pPresenter->SetSleepForTesting([&](DWORD dwMs) {
    // Records each wait with whether the done heartbeat was already in force when it began.
    waits.push_back({dwMs, Channel()->GetHeartbeatMs() == CSlideQueue::kDoneHeartbeatMs});
  });
  ASSERT_TRUE(m_pPresenter->End());
  // End waits 500 ms before the done state is queued, then 2000 ms once it is.
  EXPECT_EQ(waits, (std::vector<tWait>{{500, false}, {2000, true}}));
}

}  // namespace
