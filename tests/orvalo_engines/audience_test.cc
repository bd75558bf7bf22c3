// The audience engine's live side on this host: joining, following the
// presenter's state, and the reassembly of received items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcast/Multicast.h"
#include "orvalo/AudienceMember.h"
#include "orvalo/SlideInserter.h"
#include "platform/DebugOutput.h"
#include "tests/mcast/TestGroup.h"
#include "tests/orvalo_engines/FakeCOA.h"
#include "tests/orvalo_engines/SlidePackets.h"
#include "tests/orvalo_slides/ScopedTmpDir.h"

namespace {

using engines_test::Bytes;
using engines_test::FilePacket;
using engines_test::PointsPacket;
using engines_test::StatePacket;
using engines_test::tShow;
using Calls = std::vector<std::string>;

class AudienceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CMulticast::SetInterfaceForTesting("127.0.0.1"));
    fake_coa::Reset();
  }
  void TearDown() override {
    m_audience.Disconnect();
    orvalo::SetSlideInserter(nullptr);
    CMulticast::SetInterfaceForTesting(nullptr);
  }

  void Connect() {
    const mcast_test::TestGroup group = mcast_test::NextTestGroup();
    ASSERT_TRUE(m_audience.Init(group.sAddr.c_str(), group.wPort, 1, 0, "t", "d", "sd", "st"));
    fake_coa::Reset();
  }

  BOOL Deliver(const Bytes& packet, DWORD dwSeq, DWORD dwLowWater = 0, BOOL fReliable = TRUE) {
    CPacketAndInfo pai(packet.data(), static_cast<DWORD>(packet.size()), dwSeq, dwLowWater,
                       fReliable);
    return m_audience.HandlePacket(&pai);
  }

  // A slide cabinet cut into n file packets.
  std::vector<Bytes> SlideItem(DWORD dwSlide, const std::string& contents, size_t n,
                               DWORD dwTime = 1) {
    std::vector<std::string> slices =
        engines_test::Slices(engines_test::MakeSlideCabinet(dwSlide, contents, false), n);
    std::vector<Bytes> packets;
    for (size_t i = 0; i < n; ++i) {
      packets.push_back(
          FilePacket({.dwSlide = 1, .dwTime = dwTime}, dwSlide, i == 0, i + 1 < n, slices[i]));
    }
    return packets;
  }

  ScopedTmpDir m_tmp;
  DWORD m_dwNow = 0;  // the engine's clock where a test sets it
  CAudienceMember m_audience;
};

TEST_F(AudienceTest, InitRefusesAnythingButAGroupAndStartsNothing) {
  const WORD wPort = mcast_test::NextTestGroup().wPort;
  for (const char* szAddr : {"10.1.2.3", "240.0.0.1", "223.255.255.255", "239.1.2", "239.1.2.3.4",
                             "239.1.2.256", " 239.1.2.3", "", "group"}) {
    EXPECT_FALSE(m_audience.Init(szAddr, wPort, 1, 0, "", "", "", "")) << szAddr;
    EXPECT_FALSE(m_audience.IsConnected()) << szAddr;
  }
  EXPECT_FALSE(m_audience.Init(nullptr, wPort, 1, 0, "", "", "", ""));
  EXPECT_EQ(fake_coa::Calls(), Calls{});
}

TEST_F(AudienceTest, InitJoinsAndDisconnectTidiesUpRepeatedly) {
  const mcast_test::TestGroup group = mcast_test::NextTestGroup();
  ASSERT_TRUE(m_audience.Init(group.sAddr.c_str(), group.wPort, 1, 0, "", "", "", ""));
  EXPECT_TRUE(m_audience.IsConnected());
  EXPECT_EQ(fake_coa::Calls(), (Calls{"ShowWaitDialog", "GoTo 1 0"}));
  EXPECT_EQ(m_audience.GetState().dwSlide, 1u);
  EXPECT_EQ(m_audience.GetState().dwScreenState, 0u);
  // A second Init while connected would leak the first receiver and thread.
  EXPECT_FALSE(m_audience.Init(group.sAddr.c_str(), group.wPort, 1, 0, "", "", "", ""));
  m_audience.Disconnect();
  m_audience.Disconnect();
  EXPECT_FALSE(m_audience.IsConnected());
  EXPECT_EQ(fake_coa::CallsStartingWith("Cleanup").size(), 2u);
  // Packets still queued in the bridge after Disconnect are ignored.
  EXPECT_TRUE(Deliver(StatePacket({.dwSlide = 4, .dwTime = 9}), 1));
  EXPECT_EQ(fake_coa::CallsStartingWith("GoTo").size(), 1u);
}

TEST_F(AudienceTest, FollowsOnlyNewerStates) {
  Connect();
  struct {
    tShow show;
    Calls expected;
  } const cases[] = {
      // The first state is shown whole, the black screen too.
      {{.dwSlide = 2, .dwTime = 10, .wStep = 0, .dwScreen = 3}, {"GoTo 2 0", "SetScreen 3"}},
      {{.dwSlide = 3, .dwTime = 10, .wStep = 1, .dwScreen = 0}, {}},  // same time: not newer
      {{.dwSlide = 2, .dwTime = 20, .wStep = 1, .dwScreen = 0}, {"GoTo 2 1", "SetScreen 0"}},
      {{.dwSlide = 5, .dwTime = 15, .wStep = 0, .dwScreen = 2}, {}},  // older
      {{.dwSlide = 2, .dwTime = 21, .wStep = 1, .dwScreen = 2}, {"SetScreen 2"}},
      {{.dwSlide = 2, .dwTime = 22, .wStep = 1, .dwScreen = 2}, {}},  // nothing changed
  };
  DWORD dwSeq = 1;
  for (const auto& c : cases) {
    fake_coa::Reset();
    EXPECT_TRUE(Deliver(StatePacket(c.show), dwSeq++));
    EXPECT_EQ(fake_coa::Calls(), c.expected) << "time " << c.show.dwTime;
  }
  EXPECT_EQ(m_audience.GetState().dwTime, 22u);
}

// Times are compared modulo 2^32 (newer: (int32)(t - current) > 0), and the
// first state after Init is taken whatever its time.
TEST_F(AudienceTest, StateTimesCompareAcrossTheWrap) {
  struct {
    tShow show;
    Calls expected;
  } const cases[] = {
      {{.dwSlide = 2, .dwTime = 0}, {"GoTo 2 0"}},  // the first state, at time 0
      {{.dwSlide = 3, .dwTime = 0xFFFFFF00u}, {}},  // before 0
      {{.dwSlide = 3, .dwTime = 0x7FFFFFFFu}, {"GoTo 3 0"}},
      {{.dwSlide = 4, .dwTime = 0xFFFFFFF0u}, {"GoTo 4 0"}},
      {{.dwSlide = 5, .dwTime = 0x10}, {"GoTo 5 0"}},  // across the wrap
      {{.dwSlide = 6, .dwTime = 0xFFFFFFFFu}, {}},     // just before the last one
      {{.dwSlide = 6, .dwTime = 0x90000000u}, {}},     // more than half the clock ahead
  };
  Connect();
  DWORD dwSeq = 1;
  for (const auto& c : cases) {
    fake_coa::Reset();
    EXPECT_TRUE(Deliver(StatePacket(c.show), dwSeq++));
    EXPECT_EQ(fake_coa::Calls(), c.expected) << "time " << c.show.dwTime;
  }
  // The first state after Init is taken even when it is the one Init set.
  m_audience.Disconnect();
  Connect();
  EXPECT_TRUE(Deliver(StatePacket({.dwSlide = 1, .dwTime = 0xFFFFFFFFu}), 1));
  EXPECT_TRUE(Deliver(StatePacket({.dwSlide = 2, .dwTime = 5}), 2));
  EXPECT_EQ(fake_coa::Calls(), Calls{"GoTo 2 0"});
}

// A forged state far ahead in time holds the viewer only as long as packets
// keep repeating it; the genuine presenter's heartbeats carry its own state.
TEST_F(AudienceTest, AForgedTimeHoldsTheShowForAtMostTenSeconds) {
  m_audience.SetClockForTesting([this] { return m_dwNow; });
  m_dwNow = 0xFFFFF000u;  // the viewer's clock wraps on the way
  Connect();
  const tShow genuine{.dwSlide = 2, .dwTime = 1000, .dwScreen = 0};
  DWORD dwSeq = 1;
  ASSERT_TRUE(Deliver(StatePacket(genuine), dwSeq++));
  // Forged: newer, another slide, and an erase.
  ASSERT_TRUE(
      Deliver(StatePacket({.dwSlide = 9, .dwTime = 1000 + 0x7FFFFFFFu, .dwScreen = 1}), dwSeq++));
  fake_coa::Reset();
  const std::vector<tPtsPoint> points = {{1, 2}, {3, 4}};
  const DWORD dwForgedAt = m_dwNow;
  for (m_dwNow += 500; m_dwNow - dwForgedAt < CAudienceMember::kStateStaleMs; m_dwNow += 500) {
    EXPECT_TRUE(Deliver(PointsPacket(genuine, 0xFF, points), dwSeq++));
    EXPECT_TRUE(Deliver(StatePacket(genuine), dwSeq++));
  }
  // Only a state packet takes it: a late repair is not the presenter's state.
  EXPECT_TRUE(Deliver(PointsPacket(genuine, 0xFF, points), dwSeq++));
  EXPECT_EQ(fake_coa::Calls(), Calls{}) << "followed before 10 s";
  EXPECT_TRUE(Deliver(StatePacket(genuine), dwSeq++));
  // (The forged erase left the screen running: nothing to set.)
  EXPECT_EQ(fake_coa::Calls(), (Calls{"GoTo 2 0"}));
  EXPECT_EQ(m_audience.GetState().dwTime, 1000u);
  // The forged erase does not hide the genuine strokes, and the genuine show
  // goes on.
  fake_coa::Reset();
  EXPECT_TRUE(Deliver(PointsPacket(genuine, 0xFF, points), dwSeq++));
  EXPECT_TRUE(Deliver(StatePacket({.dwSlide = 3, .dwTime = 1500, .dwScreen = 0}), dwSeq++));
  EXPECT_EQ(fake_coa::Calls(), (Calls{"DrawPoints 255 1,2 3,4", "GoTo 3 0"}));
  // A state repeated keeps its hold: an older one is not taken.
  m_dwNow += 3 * CAudienceMember::kStateStaleMs;
  EXPECT_TRUE(Deliver(StatePacket({.dwSlide = 3, .dwTime = 1500}), dwSeq++));
  fake_coa::Reset();
  EXPECT_TRUE(Deliver(StatePacket({.dwSlide = 7, .dwTime = 1400}), dwSeq++));
  EXPECT_EQ(fake_coa::Calls(), Calls{});
}

// Each state with screen 1 is one erase, also right after another; strokes
// from before the last erase (late repairs, or sent before this viewer
// joined) are not drawn.
TEST_F(AudienceTest, EveryEraseIsMirrored) {
  Connect();
  const std::vector<tPtsPoint> points = {{1, 2}};
  struct {
    Bytes packet;
    Calls expected;
  } const steps[] = {
      {StatePacket({.dwTime = 10, .dwScreen = 0}), {}},  // running already,
      {PointsPacket({.dwTime = 10, .dwScreen = 0}, 1, points), {"DrawPoints 1 1,2"}},
      {StatePacket({.dwTime = 20, .dwScreen = 1}), {"SetScreen 1"}},
      {PointsPacket({.dwTime = 20, .dwScreen = 1}, 2, points), {"DrawPoints 2 1,2"}},
      {StatePacket({.dwTime = 30, .dwScreen = 1}), {"SetScreen 1"}},  // erase again
      {StatePacket({.dwTime = 30, .dwScreen = 1}), {}},               // its heartbeat
      {PointsPacket({.dwTime = 20, .dwScreen = 1}, 3, points), {}},   // repaired late
      {PointsPacket({.dwTime = 30, .dwScreen = 1}, 4, points), {"DrawPoints 4 1,2"}},
      {StatePacket({.dwTime = 40, .wStep = 1, .dwScreen = 0}), {"GoTo 1 1"}},
      {PointsPacket({.dwTime = 25, .dwScreen = 1}, 5, points), {}},
      {PointsPacket({.dwTime = 30, .dwScreen = 1}, 6, points), {"DrawPoints 6 1,2"}},
  };
  DWORD dwSeq = 1;
  for (const auto& step : steps) {
    fake_coa::Reset();
    EXPECT_TRUE(Deliver(step.packet, dwSeq++));
    EXPECT_EQ(fake_coa::Calls(), step.expected) << "step " << dwSeq - 1;
  }
  // A viewer that joins while the erase is the presenter's state.
  m_audience.Disconnect();
  Connect();
  EXPECT_TRUE(Deliver(StatePacket({.dwTime = 30, .dwScreen = 1}), 1));
  EXPECT_TRUE(Deliver(PointsPacket({.dwTime = 20, .dwScreen = 1}, 3, points), 2));
  EXPECT_EQ(fake_coa::Calls(), Calls{"SetScreen 1"});
}

// A packet of a type this side does not know still moves the show; its item
// is ignored and nothing of it is kept.
TEST_F(AudienceTest, APacketOfAnotherTypeMovesTheShowButIsNotHandled) {
  Connect();
  DWORD dwTime = 10, dwSeq = 1;
  for (DWORD dwType : {0u, 4u, 15u}) {
    for (DWORD dwExtra : {0u, 100u}) {
      for (BOOL fMore : {FALSE, TRUE}) {
        fake_coa::Reset();
        Bytes packet = StatePacket({.dwSlide = dwTime, .dwTime = dwTime});
        packet.resize(packet.size() + dwExtra, 0xAB);
        tPacketHeader::Of(packet.data())->SetType(dwType);
        tPacketHeader::Of(packet.data())->SetMore(fMore);
        EXPECT_TRUE(Deliver(packet, dwSeq++));
        EXPECT_EQ(fake_coa::Calls(), Calls{"GoTo " + std::to_string(dwTime) + " 0"})
            << "type " << dwType << " more " << fMore;
        EXPECT_EQ(m_audience.GetPendingCount(), 0u);
        ++dwTime;
      }
    }
  }
  // Too short to hold a header: refused.
  Bytes shortPacket = StatePacket({.dwSlide = 50, .dwTime = 50});
  tPacketHeader::Of(shortPacket.data())->SetType(5);
  shortPacket.resize(35);
  fake_coa::Reset();
  EXPECT_FALSE(Deliver(shortPacket, dwSeq++));
  EXPECT_EQ(fake_coa::Calls(), Calls{});
}

// A presenter that starts over numbers its packets again from the start
// while the viewer stays joined; Korin, having learned the new stream,
// reports its low water afresh.
TEST_F(AudienceTest, AStreamThatStartsOverIsFollowed) {
  Connect();
  const std::vector<tPtsPoint> points = {{1, 2}, {3, 4}};
  // The earlier show: 50 strokes on slide 1 under sequences 4 to 53, then
  // slide 5 (low water 200) with an erase and a slide file in flight.
  ASSERT_TRUE(Deliver(StatePacket({.dwSlide = 1, .dwTime = 1000}), 3, 4));
  for (DWORD i = 0; i < 50; ++i) {
    ASSERT_TRUE(Deliver(PointsPacket({.dwSlide = 1, .dwTime = 1000}, i, points), 4 + i, 4));
  }
  ASSERT_TRUE(Deliver(StatePacket({.dwSlide = 5, .dwTime = 60000}), 250, 200));
  ASSERT_TRUE(Deliver(SlideItem(6, "old six", 2, 60000)[0], 251, 200));
  ASSERT_TRUE(Deliver(StatePacket({.dwSlide = 5, .dwTime = 60001, .dwScreen = 1}), 251, 200));
  // The new show: 50 strokes on slide 1 from time 100, under sequences 4 to
  // 53 again; Korin's low water starts again at 0, then follows the new
  // sender's.
  fake_coa::Reset();
  for (DWORD i = 0; i < 50; ++i) {
    EXPECT_TRUE(Deliver(PointsPacket({.dwSlide = 1, .dwTime = 100}, i, points), 4 + i, i ? 4 : 0));
  }
  EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints").size(), 50u);
  EXPECT_EQ(fake_coa::CallsStartingWith("GoTo"), Calls{"GoTo 1 0"});
  EXPECT_EQ(m_audience.GetLowWater(), 4u);
  EXPECT_EQ(m_audience.GetPendingCount(), 0u);  // the earlier show's
  std::vector<Bytes> six = SlideItem(6, "new six", 2, 100);
  EXPECT_TRUE(Deliver(six[1], 55, 4));
  EXPECT_TRUE(Deliver(six[0], 54, 4));
  ASSERT_EQ(fake_coa::Inserted().size(), 1u);
  EXPECT_EQ(fake_coa::Inserted()[0].sBytes, "new six");
  // Korin's redelivery of the new stream's decoded groups is still dropped.
  fake_coa::Reset();
  EXPECT_TRUE(Deliver(PointsPacket({.dwSlide = 1, .dwTime = 100}, 9, points), 13, 4));
  EXPECT_TRUE(Deliver(six[0], 54, 4));
  EXPECT_TRUE(Deliver(six[1], 55, 4));
  EXPECT_EQ(fake_coa::Calls(), Calls{});
}

// A stream that starts over before its low water ever rose keeps Korin's low
// water: its first packet under a sequence already handled, with other bytes,
// tells the engine, which follows the new show from there.
TEST_F(AudienceTest, AStreamWhoseLowWaterNeverRoseIsFollowedWhenItStartsOver) {
  Connect();
  const std::vector<tPtsPoint> points = {{1, 2}, {3, 4}};
  ASSERT_TRUE(Deliver(StatePacket({.dwSlide = 2, .dwTime = 60000}), 3, 4));
  for (DWORD i = 0; i < 20; ++i) {
    ASSERT_TRUE(Deliver(PointsPacket({.dwSlide = 2, .dwTime = 60000}, i, points), 4 + i, 4));
  }
  fake_coa::Reset();
  // The new presenter's heartbeat is older than the earlier show's state.
  EXPECT_TRUE(Deliver(StatePacket({.dwSlide = 1, .dwTime = 100}), 3, 4));
  EXPECT_EQ(fake_coa::Calls(), Calls{});
  for (DWORD i = 0; i < 50; ++i) {
    EXPECT_TRUE(Deliver(PointsPacket({.dwSlide = 1, .dwTime = 100}, 100 + i, points), 4 + i, 4));
  }
  EXPECT_EQ(fake_coa::CallsStartingWith("GoTo"), Calls{"GoTo 1 0"});
  EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints").size(), 50u);
  // Korin's redelivery of the new stream's packets is still dropped.
  fake_coa::Reset();
  EXPECT_TRUE(Deliver(PointsPacket({.dwSlide = 1, .dwTime = 100}, 100, points), 4, 4));
  EXPECT_EQ(fake_coa::Calls(), Calls{});
}

// Korin's repeat of a packet is the very same bytes under the same sequence;
// other bytes under a handled sequence are another packet, whatever made the
// stream number them again.
TEST_F(AudienceTest, OtherBytesUnderAHandledSequenceAreNoRepeat) {
  Connect();
  const std::vector<tPtsPoint> points = {{1, 2}};
  EXPECT_TRUE(Deliver(PointsPacket({.dwTime = 5}, 1, points), 10, 4));
  EXPECT_TRUE(Deliver(PointsPacket({.dwTime = 5}, 1, points), 10, 4));
  EXPECT_TRUE(Deliver(PointsPacket({.dwTime = 5}, 2, points), 10, 4));
  EXPECT_TRUE(Deliver(PointsPacket({.dwTime = 5}, 2, points), 10, 4));
  EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints"),
            (Calls{"DrawPoints 1 1,2", "DrawPoints 2 1,2"}));
  // A pending packet is replaced by another one under its sequence.
  std::vector<Bytes> first = SlideItem(3, "first three", 2);
  std::vector<Bytes> second = SlideItem(3, "second three", 2);
  EXPECT_TRUE(Deliver(first[0], 20, 4));
  EXPECT_TRUE(Deliver(second[0], 20, 4));
  EXPECT_EQ(m_audience.GetPendingCount(), 1u);
  EXPECT_TRUE(Deliver(second[1], 21, 4));
  ASSERT_EQ(fake_coa::Inserted().size(), 1u);
  EXPECT_EQ(fake_coa::Inserted()[0].sBytes, "second three");
  EXPECT_EQ(m_audience.GetPendingBytes(), 0u);
}

// An unreliable datagram carries whatever numbers its sender wrote: under a
// handled sequence, or below the low water with a lower one, it is no sign
// that the stream started over, and the slide in flight stays; as an item it
// is not the presenter's (which sends them reliably) and is not drawn.
// Heartbeats carry the last reliable sequence; a stroke delivered again
// stays one.
TEST_F(AudienceTest, OneUnreliableDatagramCostsNoSlideAndDrawsNoStrokeTwice) {
  Connect();
  const std::vector<tPtsPoint> points = {{1, 2}, {3, 4}};
  const Bytes stroke = PointsPacket({.dwTime = 5}, 1, points);
  ASSERT_TRUE(Deliver(stroke, 10, 8));
  std::vector<Bytes> slide = SlideItem(2, "slide two", 3, 5);
  ASSERT_TRUE(Deliver(slide[0], 11, 8));
  const Bytes forged = PointsPacket({.dwTime = 5}, 7, {{9, 9}});
  for (const auto& [dwSeq, dwLowWater] : {std::pair{10u, 8u}, std::pair{3u, 2u}}) {
    EXPECT_TRUE(Deliver(forged, dwSeq, dwLowWater, FALSE));
    EXPECT_EQ(m_audience.GetPendingCount(), 1u) << "seq " << dwSeq;
  }
  EXPECT_TRUE(Deliver(StatePacket({.dwTime = 5}), 11, 8, FALSE));  // a heartbeat
  EXPECT_TRUE(Deliver(stroke, 10, 8));                             // Korin's repeat
  ASSERT_TRUE(Deliver(slide[1], 12, 8));
  ASSERT_TRUE(Deliver(slide[2], 13, 8));
  ASSERT_EQ(fake_coa::Inserted().size(), 1u);
  EXPECT_EQ(fake_coa::Inserted()[0].sBytes, "slide two");
  EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints"),
            (Calls{"DrawPoints 1 1,2 3,4"}));
}

// A viewer that joins after strokes and an erase on the slide shown: the
// strokes sent before it joined show only once all that was sent before has
// arrived, so that an erase repaired after them is not too late; without
// one they show then, or after the time limit when something never comes.
TEST_F(AudienceTest, StrokesFromBeforeJoiningWaitUntilTheCatchUpIsDone) {
  m_audience.SetClockForTesting([this] { return m_dwNow; });
  const std::vector<tPtsPoint> points = {{1, 2}, {3, 4}};
  struct {
    const char* szWhat;
    bool fErase;      // seq 14 is an erase made after the strokes
    bool fAllArrive;  // else seq 13 never comes
    Calls drawnAtTheEnd;
  } const cases[] = {
      {"erased", true, true, {}},
      {"not erased", false, true, {"DrawPoints 1 1,2 3,4", "DrawPoints 2 1,2 3,4"}},
      {"something never comes", false, false, {"DrawPoints 1 1,2 3,4", "DrawPoints 2 1,2 3,4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szWhat);
    m_audience.Disconnect();
    Connect();
    // Joins on the presenter's heartbeat: the last reliable sequence is 16.
    ASSERT_TRUE(Deliver(StatePacket({.dwTime = 30, .dwScreen = 3}), 16, 8, FALSE));
    ASSERT_TRUE(Deliver(PointsPacket({.dwTime = 10, .dwScreen = 3}, 1, points), 11, 8));
    ASSERT_TRUE(Deliver(PointsPacket({.dwTime = 10, .dwScreen = 3}, 2, points), 12, 8));
    EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints"), Calls{}) << "before the catch-up";
    for (DWORD dwSeq : {8u, 9u, 10u, 13u, 14u, 15u, 16u}) {
      if (dwSeq == 13 && !c.fAllArrive) continue;
      const bool fErase = c.fErase && dwSeq == 14;
      const tShow state{.dwTime = dwSeq == 14 ? 20u : 5u, .dwScreen = fErase ? 1u : 3u};
      ASSERT_TRUE(Deliver(StatePacket(state), dwSeq, 8));
    }
    if (!c.fAllArrive) {
      EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints"), Calls{});
      m_dwNow += 30000;
      ASSERT_TRUE(Deliver(StatePacket({.dwTime = 30, .dwScreen = 3}), 16, 8, FALSE));
    }
    EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints"), c.drawnAtTheEnd);
    // From here on strokes show at once.
    fake_coa::Reset();
    ASSERT_TRUE(Deliver(PointsPacket({.dwTime = 30, .dwScreen = 3}, 3, points), 17, 8));
    EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints"), Calls{"DrawPoints 3 1,2 3,4"});
  }
}

// The record of handled packets, once full, forgets the one handled longest
// ago, whatever its sequence: a repeat of a recent packet is still dropped
// after a long show.
TEST_F(AudienceTest, TheFullRecordForgetsTheOldestFirst) {
  Connect();
  auto stroke = [](DWORD i) { return PointsPacket({.dwTime = 9}, i, {{1, 2}}); };
  auto drawn = [] { return fake_coa::CallsStartingWith("DrawPoints").size(); };
  const DWORD dwCount = CAudienceMember::kMaxHandled + 10;
  // Handled in this order: 10000.. first, then 4.. (a stream numbered anew
  // from the start); the newest thus have the lowest sequences.
  for (DWORD i = 0; i < dwCount; ++i) {
    const DWORD dwSeq = i < 100 ? 10000 + i : 4 + i;
    ASSERT_TRUE(Deliver(stroke(i), dwSeq, 4));
  }
  EXPECT_EQ(m_audience.GetHandledCount(), CAudienceMember::kMaxHandled);
  fake_coa::Reset();
  struct {
    DWORD i;
    bool fDrawnAgain;
  } const cases[] = {
      {dwCount - 1, false},  // the newest
      {100, false},          // the oldest kept
      {55, false},
      {9, true},  // among the ten oldest: forgotten
      {0, true},
  };
  for (const auto& c : cases) {
    const size_t nBefore = drawn();
    const DWORD dwSeq = c.i < 100 ? 10000 + c.i : 4 + c.i;
    EXPECT_TRUE(Deliver(stroke(c.i), dwSeq, 4));
    EXPECT_EQ(drawn() - nBefore, c.fDrawnAgain ? 1u : 0u) << "packet " << c.i;
  }
}

TEST_F(AudienceTest, DoneQuitsAndLeavesTheItemAlone) {
  Connect();
  const std::vector<tPtsPoint> points = {{1, 2}, {3, 4}};
  EXPECT_TRUE(Deliver(PointsPacket({.dwSlide = 1, .dwTime = 5, .fDone = TRUE}, 0xFF, points), 1));
  EXPECT_EQ(fake_coa::Calls(), Calls{"Quit"});
  // An older packet is only an item, and after the end no stroke shows.
  fake_coa::Reset();
  EXPECT_TRUE(Deliver(PointsPacket({.dwSlide = 1, .dwTime = 4, .fDone = TRUE}, 0xFF, points), 2));
  EXPECT_EQ(fake_coa::Calls(), Calls{});
}

TEST_F(AudienceTest, StrokesFromAnEarlierSlideAreNotDrawnOnTheCurrentOne) {
  Connect();
  ASSERT_TRUE(Deliver(StatePacket({.dwSlide = 3, .dwTime = 20}), 1));
  const std::vector<tPtsPoint> points = {{1, 2}, {3, 4}};
  struct {
    tShow stamp;
    bool fDrawn;
  } const cases[] = {
      {{.dwSlide = 2, .dwTime = 10}, false},  // repaired after slide 3 was shown
      {{.dwSlide = 3, .dwTime = 10}, true},   // older state, same slide
      {{.dwSlide = 3, .dwTime = 20}, true},
  };
  DWORD dwSeq = 2;
  for (const auto& c : cases) {
    fake_coa::Reset();
    EXPECT_TRUE(Deliver(PointsPacket(c.stamp, 0xFF, points), dwSeq++));
    EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints").size(), c.fDrawn ? 1u : 0u)
        << "slide " << c.stamp.dwSlide << " time " << c.stamp.dwTime;
  }
  // A newer state on another slide moves there first, then draws.
  fake_coa::Reset();
  EXPECT_TRUE(Deliver(PointsPacket({.dwSlide = 4, .dwTime = 30}, 0xFF, points), dwSeq++));
  EXPECT_EQ(fake_coa::Calls(), (Calls{"GoTo 4 0", "DrawPoints 255 1,2 3,4"}));
}

TEST_F(AudienceTest, OnePacketItemsAreHandledAtOnce) {
  Connect();
  EXPECT_TRUE(Deliver(PointsPacket({.dwTime = 0}, 0x00FF00, {{0.5f, 1.5f}, {2, 3}, {4, 5}}), 1));
  std::vector<Bytes> item = SlideItem(6, "slide six", 1);
  EXPECT_TRUE(Deliver(item[0], 2));
  EXPECT_EQ(fake_coa::Calls(), (Calls{"DrawPoints 65280 0.5,1.5 2,3 4,5", "AddSlideFromFile 6"}));
  ASSERT_EQ(fake_coa::Inserted().size(), 1u);
  EXPECT_EQ(fake_coa::Inserted()[0].sBytes, "slide six");
  EXPECT_EQ(m_audience.GetPendingCount(), 0u);
}

TEST_F(AudienceTest, ReassemblesARunInSequenceOrderOnceComplete) {
  Connect();
  const std::string contents(3000, 'x');
  std::vector<Bytes> item = SlideItem(7, contents + "end", 3);
  platform::ScopedDebugCapture trace;
  EXPECT_TRUE(Deliver(item[2], 12));
  EXPECT_TRUE(Deliver(item[0], 10));
  EXPECT_TRUE(Deliver(item[0], 10));  // Korin may deliver a number twice
  EXPECT_EQ(m_audience.GetPendingCount(), 2u);
  EXPECT_NE(trace.Text().find("Duplicate\n"), std::string::npos);
  EXPECT_TRUE(fake_coa::Inserted().empty());
  EXPECT_TRUE(Deliver(item[1], 11));
  ASSERT_EQ(fake_coa::Inserted().size(), 1u);
  EXPECT_EQ(fake_coa::Inserted()[0].dwSlide, 7u);
  EXPECT_EQ(fake_coa::Inserted()[0].sBytes, contents + "end");
  EXPECT_EQ(m_audience.GetPendingCount(), 0u);
  EXPECT_EQ(m_audience.GetPendingBytes(), 0u);
}

// Korin delivers a packet on arrival and again within its decoded group:
// the repeat draws no second stroke and inserts no second slide, also once
// the first copy has left the pending list.
TEST_F(AudienceTest, DataDeliveredAgainIsHandledOnce) {
  Connect();
  const Bytes points = PointsPacket({.dwTime = 1}, 0xFF, {{1, 2}});
  std::vector<Bytes> single = SlideItem(5, "five", 1);
  std::vector<Bytes> run = SlideItem(6, "six", 3);
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(Deliver(points, 40));
    EXPECT_TRUE(Deliver(single[0], 41));
    for (DWORD i = 0; i < 3; ++i) EXPECT_TRUE(Deliver(run[i], 42 + i));
  }
  EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints").size(), 1u);
  ASSERT_EQ(fake_coa::Inserted().size(), 2u);
  EXPECT_EQ(fake_coa::Inserted()[1].sBytes, "six");
  EXPECT_EQ(m_audience.GetPendingCount(), 0u);
  // A state packet goes unreliably under the last reliable sequence: it
  // still moves the show.
  fake_coa::Reset();
  EXPECT_TRUE(Deliver(StatePacket({.dwSlide = 6, .dwTime = 9}), 44));
  EXPECT_EQ(fake_coa::Calls(), Calls{"GoTo 6 0"});
  // What is remembered stays bounded.
  for (DWORD i = 0; i < CAudienceMember::kMaxHandled + 10; ++i)
    Deliver(PointsPacket({.dwTime = 9}, 0xFF, {{1, 2}}), 100 + i);
  EXPECT_EQ(m_audience.GetHandledCount(), CAudienceMember::kMaxHandled);
}

TEST_F(AudienceTest, ARunWithAGapWaitsForTheMissingPacket) {
  Connect();
  std::vector<Bytes> item = SlideItem(3, "three", 3);
  std::vector<Bytes> other = SlideItem(4, "four", 2);
  EXPECT_TRUE(Deliver(item[0], 20));
  EXPECT_TRUE(Deliver(item[2], 22));
  // A complete run behind the gap is taken; the entries before it stay.
  EXPECT_TRUE(Deliver(other[0], 30));
  EXPECT_TRUE(Deliver(other[1], 31));
  ASSERT_EQ(fake_coa::Inserted().size(), 1u);
  EXPECT_EQ(fake_coa::Inserted()[0].dwSlide, 4u);
  EXPECT_EQ(m_audience.GetPendingCount(), 2u);
  EXPECT_TRUE(Deliver(item[1], 21));
  ASSERT_EQ(fake_coa::Inserted().size(), 2u);
  EXPECT_EQ(fake_coa::Inserted()[1].sBytes, "three");
  EXPECT_EQ(m_audience.GetPendingCount(), 0u);
}

TEST_F(AudienceTest, ARunOfAnotherTypeStaysUntilTheLowWaterPassesIt) {
  Connect();
  Bytes first = PointsPacket({}, 1, {{1, 1}, {2, 2}});
  Bytes last = first;
  tPacketHeader::Of(first.data())->SetMore(TRUE);
  tPacketHeader::Of(last.data())->SetFirst(FALSE);
  EXPECT_TRUE(Deliver(first, 5, 2));
  EXPECT_TRUE(Deliver(last, 6, 2));
  EXPECT_EQ(m_audience.GetPendingCount(), 2u);
  EXPECT_EQ(fake_coa::CallsStartingWith("DrawPoints").size(), 0u);
  // It does not hide a slide file behind it.
  std::vector<Bytes> behind = SlideItem(3, "three", 2);
  EXPECT_TRUE(Deliver(behind[0], 40, 2));
  EXPECT_TRUE(Deliver(behind[1], 41, 2));
  ASSERT_EQ(fake_coa::Inserted().size(), 1u);
  EXPECT_EQ(m_audience.GetPendingCount(), 2u);

  // When the low water rises, entries below it go; those at or above it stay,
  // whatever low water they came with (a run's first packet is often sent
  // before the sender raised it).
  std::vector<Bytes> item = SlideItem(2, "two", 3);
  EXPECT_TRUE(Deliver(item[0], 7, 2));
  EXPECT_TRUE(Deliver(StatePacket({.dwTime = 1}), 20, 2));
  EXPECT_EQ(m_audience.GetPendingCount(), 3u);  // same low water: nothing goes
  EXPECT_TRUE(Deliver(StatePacket({.dwTime = 1}), 21, 7));
  EXPECT_EQ(m_audience.GetPendingCount(), 1u);
  EXPECT_TRUE(Deliver(item[1], 8, 7));
  EXPECT_TRUE(Deliver(StatePacket({.dwTime = 1}), 22, 1));  // a lower one is not taken
  EXPECT_EQ(m_audience.GetLowWater(), 7u);
  EXPECT_EQ(m_audience.GetPendingCount(), 2u);
  EXPECT_TRUE(Deliver(item[2], 9, 7));
  ASSERT_EQ(fake_coa::Inserted().size(), 2u);
  EXPECT_EQ(fake_coa::Inserted()[1].sBytes, "two");
}

TEST_F(AudienceTest, PendingListKeepsItsOwnBound) {
  Connect();
  const size_t cbEntry = 40 + 1000 + CAudienceMember::kPendingEntryOverhead;
  m_audience.SetMaxPendingBytes(10 * cbEntry);
  // A sender that starts items and never ends one.
  const std::string data(1000, 'd');
  for (DWORD dwSeq = 1; dwSeq <= 100; ++dwSeq) {
    EXPECT_TRUE(Deliver(FilePacket({}, 5, TRUE, TRUE, data), dwSeq * 2));
    EXPECT_LE(m_audience.GetPendingBytes(), 10 * cbEntry);
  }
  EXPECT_EQ(m_audience.GetPendingCount(), 10u);
  // The newest are kept, so that a run still arriving can complete.
  std::vector<Bytes> item = SlideItem(8, "eight", 2);
  EXPECT_TRUE(Deliver(item[0], 1000));
  EXPECT_TRUE(Deliver(item[1], 1001));
  ASSERT_EQ(fake_coa::Inserted().size(), 1u);
  EXPECT_EQ(fake_coa::Inserted()[0].sBytes, "eight");
}

TEST_F(AudienceTest, AFailedSliceDropsItsWholeRun) {
  Connect();
  std::vector<Bytes> item = SlideItem(9, "nine", 3);
  tSlidePacketHeader::Of(item[1].data())->SetFileSlide(10);  // not the item's slide
  EXPECT_TRUE(Deliver(item[0], 1));
  EXPECT_TRUE(Deliver(item[2], 3));
  EXPECT_FALSE(Deliver(item[1], 2));
  EXPECT_EQ(m_audience.GetPendingCount(), 0u);
  EXPECT_TRUE(fake_coa::Inserted().empty());
}

TEST_F(AudienceTest, PacketsThatDoNotHoldTheirFieldsAreDropped) {
  Connect();
  Bytes shortState = StatePacket({.dwSlide = 9, .dwTime = 50});
  shortState.resize(35);
  Bytes overCount = PointsPacket({.dwTime = 51}, 1, {{1, 1}, {2, 2}});
  overCount.resize(overCount.size() - 1);
  Bytes emptyFile = FilePacket({.dwTime = 52}, 3, TRUE, FALSE, "");
  for (const Bytes& p : {shortState, overCount, emptyFile}) EXPECT_FALSE(Deliver(p, 1));
  EXPECT_EQ(fake_coa::Calls(), Calls{});
  EXPECT_EQ(m_audience.GetState().dwTime, 0u);
}

}  // namespace
