#include "korin/NACKlist.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "korin/RecvQueue.h"
#include "platform/Handle.h"
#include "platform/Tick.h"
#include "tests/korin_receiver/Packets.h"

namespace {

using korin_test::Datagram;
using korin_test::Parity;
using korin_test::PayloadOf;
using korin_test::Source;

constexpr int kK = 4;
constexpr DWORD kMinMs = 100, kMaxMs = 4500;
constexpr int kCap = 3;

bool SameRange(const tNACKRange& r, DWORD k1, int c1, DWORD k2, int c2) {
  return r.FirstItem.Key == k1 && r.FirstItem.Count == c1 && r.LastItem.Key == k2 &&
         r.LastItem.Count == c2;
}

// Another receiver's NACK datagram, split into header and payload as the
// I/O thread hands it over; dwCut drops trailing bytes.
std::vector<BYTE> OtherNACK(const std::vector<tNACKRange>& ranges, DWORD dwCut = 0) {
  tNACKPacket packet;
  packet.bNumRanges = static_cast<BYTE>(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) packet.Ranges[i] = ranges[i];
  std::vector<BYTE> bytes(NACK_PACKET_MAX_LEN);
  bytes.resize(EncodeNACKPacket(packet, bytes.data(), bytes.size()) - dwCut);
  return bytes;
}

// A NACK list feeding its receive queue, as in the receiver.
class Rig {
 public:
  Rig() {
    EXPECT_TRUE(m_queue.Init(korin_test::kMaxPacket));
    EXPECT_TRUE(m_list.InitList(kMinMs, kMaxMs, kCap, &m_queue));
  }

  // Intake as the I/O thread does it; TRUE when the packet went to the queue.
  bool Feed(const Datagram& d) {
    BOOL fIgnore = FALSE;
    if (!m_list.Intake(d.header, d.payload.data(), d.payload.size(), &fIgnore) || fIgnore) {
      return false;
    }
    BYTE* pCopy = new BYTE[d.payload.size() + 1];
    std::memcpy(pCopy, d.payload.data(), d.payload.size());
    m_queue.AddPacket(d.header, pCopy, d.payload.size());
    return true;
  }
  void FeedSources(DWORD dwFrom, DWORD dwTo, const std::set<DWORD>& lost = {}) {
    for (DWORD seq = dwFrom; seq <= dwTo; ++seq) {
      if (!lost.count(seq)) Feed(Source(seq, kK));
    }
  }
  void FeedNACK(const std::vector<BYTE>& bytes) {
    tSRMHeader header;
    DecodeSRMHeader(bytes.data(), &header);
    BOOL fIgnore = FALSE;
    EXPECT_TRUE(m_list.Intake(header, bytes.data() + SRM_HEADER_LEN,
                              bytes.size() - SRM_HEADER_LEN, &fIgnore));
    EXPECT_TRUE(fIgnore);
  }
  // One packet as the application gets it.
  struct Received {
    DWORD dwSeq;
    DWORD dwLowWater;
    std::vector<BYTE> data;
  };
  // Everything the queue holds, in the order it is handed out.
  std::vector<Received> DrainInOrder() {
    std::vector<Received> got;
    std::vector<BYTE> buf(korin_test::kMaxPacket);
    WSABUF wsabuf = {static_cast<ULONG>(buf.size()), reinterpret_cast<char*>(buf.data())};
    OVERLAPPED ov = {};
    ov.hEvent = CreateEvent(platform::ResetPolicy::Manual, platform::InitialState::NotSignaled);
    while (m_queue.Wait(0) == 1) {
      DWORD dwBytes = 0, dwSeq = 0, dwLow = 0;
      BOOL fRel = FALSE, fPending = TRUE;
      EXPECT_TRUE(m_queue.Recv(&wsabuf, 1, &dwBytes, nullptr, nullptr, &ov, nullptr, &dwSeq,
                               &dwLow, &fRel, &fPending));
      if (fPending) break;  // a group that did not decode
      got.push_back({dwSeq, dwLow, std::vector<BYTE>(buf.begin(), buf.begin() + dwBytes)});
    }
    CloseHandle(ov.hEvent);
    return got;
  }
  // Everything the queue holds: sequence -> payload (repeats must agree).
  std::map<DWORD, std::vector<BYTE>> Drain() {
    std::map<DWORD, std::vector<BYTE>> got;
    for (Received& r : DrainInOrder()) {
      if (got.count(r.dwSeq)) {
        EXPECT_EQ(got[r.dwSeq], r.data) << "repeat of " << r.dwSeq << " differs";
      }
      got[r.dwSeq] = std::move(r.data);
    }
    return got;
  }
  tNACKPacket Build() {
    std::vector<BYTE> bytes(NACK_PACKET_MAX_LEN);
    DWORD dwLen = 0;
    EXPECT_TRUE(m_list.BuildNACKPacket(bytes.data(), &dwLen));
    tNACKPacket packet;
    EXPECT_EQ(ParseNACKPacket(bytes.data(), dwLen, &packet), KorinCheck::Ok);
    EXPECT_EQ(dwLen, NACK_PACKET_LEN(packet.bNumRanges));
    return packet;
  }

  CRecvQueue m_queue{kK};
  CNACKlist m_list{kK};
};

class NACKlistTest : public ::testing::Test, public Rig {
 protected:
  void SetUp() override { platform::FakeTickClock::Install(50000); }
  void TearDown() override { platform::FakeTickClock::Uninstall(); }
};

TEST_F(NACKlistTest, GapGivesOneNACKSentAfterItsRandomDelay) {
  FeedSources(4, 5);
  Feed(Source(8, kK));
  ASSERT_EQ(m_list.GetNACKCount(), 1u);
  EXPECT_TRUE(SameRange(m_list.GetNACK(0)->GetRange(), 4, 2, 4, 0));
  const LONG lDelayMs = m_list.GetNACK(0)->MsUntilDue();
  EXPECT_GE(lDelayMs, 100);
  EXPECT_LT(lDelayMs, 4500);

  platform::FakeTickClock::Advance(lDelayMs);
  EXPECT_FALSE(m_list.FirstDue());
  DWORD dwLen = 0;
  BYTE bytes[NACK_PACKET_MAX_LEN];
  EXPECT_FALSE(m_list.BuildNACKPacket(bytes, &dwLen));
  platform::FakeTickClock::Advance(1);
  ASSERT_TRUE(m_list.FirstDue());

  tNACKPacket packet = Build();
  ASSERT_EQ(packet.bNumRanges, 1);
  EXPECT_TRUE(SameRange(packet.Ranges[0], 4, 2, 4, 0));
  EXPECT_EQ(packet.Header.HighRelKey, 8u);
  EXPECT_EQ(packet.Header.IndexMask, 1u);
  EXPECT_EQ(packet.Header.MinSeq, 4u);
  EXPECT_EQ(packet.Header.MaxSeq, 8u);
  EXPECT_EQ(packet.Header.MaxKey, 8u);
  EXPECT_EQ(m_list.GetNACKCount(), 0u);  // waiting for the send's outcome
  m_list.AfterSend(TRUE);
  ASSERT_EQ(m_list.GetNACKCount(), 1u);
}

TEST_F(NACKlistTest, EachSendDoublesTheDelayUpToTheCap) {
  FeedSources(4, 8, {6});
  const int shifts[] = {1, 2, 3, 3, 3};
  for (int nShift : shifts) {
    platform::FakeTickClock::Advance(kMaxMs << kCap);
    Build();
    m_list.AfterSend(TRUE);
    const LONG lDelayMs = m_list.GetNACK(0)->MsUntilDue();
    EXPECT_GE(lDelayMs, static_cast<LONG>(kMinMs << nShift));
    EXPECT_LT(lDelayMs, static_cast<LONG>(kMaxMs << nShift));
  }
  // A failed send keeps the NACK due.
  platform::FakeTickClock::Advance(kMaxMs << kCap);
  Build();
  m_list.AfterSend(FALSE);
  EXPECT_TRUE(m_list.FirstDue());
}

TEST_F(NACKlistTest, OtherReceiversNACKCoveringOursPostponesIt) {
  FeedSources(4, 8, {6, 7});
  const CNACK* pOurs = m_list.GetNACK(0);
  ASSERT_TRUE(SameRange(pOurs->GetRange(), 4, 2, 4, 0));
  ASSERT_EQ(pOurs->GetRetries(), 1);

  // Partial cover, and a covering range beyond the received bytes: nothing changes.
  platform::FakeTickClock::Advance(50);
  const LONG lBefore = pOurs->MsUntilDue();
  FeedNACK(OtherNACK({{{4, 1}, {4, 0}}}));
  FeedNACK(OtherNACK({{{4, 1}, {4, 0}}, {{4, 2}, {4, 0}}}, 1));
  FeedNACK(OtherNACK({{{8, 4}, {12, 1}}}));
  EXPECT_EQ(pOurs->GetRetries(), 1);
  EXPECT_EQ(pOurs->MsUntilDue(), lBefore);

  // A wider range covers ours: re-armed with the doubled delay.
  FeedNACK(OtherNACK({{{0, 4}, {4, 3}}}));
  ASSERT_EQ(m_list.GetNACKCount(), 1u);
  EXPECT_EQ(m_list.GetNACK(0)->GetRetries(), 2);
  EXPECT_GE(m_list.GetNACK(0)->MsUntilDue(), 200);
  EXPECT_LT(m_list.GetNACK(0)->MsUntilDue(), 9000);
}

TEST_F(NACKlistTest, OverdueNACKIsNotHiddenBehindNewerOnes) {
  // Each NACK's due time is on its own clock: ordering compares what is left.
  FeedSources(4, 6, {5});
  ASSERT_EQ(m_list.GetNACKCount(), 1u);
  platform::FakeTickClock::Advance(kMaxMs);
  ASSERT_TRUE(m_list.FirstDue());
  for (DWORD key = 8; key < 48; key += 4) {
    platform::FakeTickClock::Advance(97);  // a new seed, a new delay for each
    FeedSources(key, key + 2, {key + 1});
  }
  ASSERT_EQ(m_list.GetNACKCount(), 11u);
  EXPECT_TRUE(m_list.FirstDue());
  EXPECT_EQ(m_list.GetNACK(0)->GetRange().FirstItem.Key, 4u);
}

TEST_F(NACKlistTest, AtMostSixteenRangesPerPacketTheRestGoNext) {
  std::set<DWORD> lost;
  for (DWORD key = 4; key <= 80; key += 4) lost.insert(key + 1);  // 20 keys
  FeedSources(4, 84, lost);
  ASSERT_EQ(m_list.GetNACKCount(), 20u);
  platform::FakeTickClock::Advance(kMaxMs);
  tNACKPacket first = Build();
  EXPECT_EQ(first.bNumRanges, 16);
  EXPECT_EQ(NACK_PACKET_LEN(first.bNumRanges), 197u);
  m_list.AfterSend(TRUE);
  ASSERT_EQ(m_list.GetNACKCount(), 20u);
  std::set<DWORD> keys;
  for (int i = 0; i < first.bNumRanges; ++i) keys.insert(first.Ranges[i].FirstItem.Key);
  tNACKPacket second = Build();  // the four left out are overdue now: they lead
  ASSERT_EQ(second.bNumRanges, 16);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(keys.count(second.Ranges[i].FirstItem.Key));
    keys.insert(second.Ranges[i].FirstItem.Key);
  }
  EXPECT_EQ(keys.size(), 20u);
}

TEST_F(NACKlistTest, LowWaterDropsNACKsAndStalePackets) {
  FeedSources(4, 8, {6});
  ASSERT_EQ(m_list.GetNACKCount(), 1u);
  EXPECT_TRUE(Feed(Source(12, kK, 12)));
  EXPECT_EQ(m_queue.GetLowWater(), 4u) << "one datagram alone moves no low water";
  EXPECT_TRUE(Feed(Source(13, kK, 12)));
  EXPECT_EQ(m_list.GetNACKCount(), 0u);
  EXPECT_EQ(m_queue.GetLowWater(), 12u);
  EXPECT_FALSE(Feed(Source(6, kK)));  // below the low water
  EXPECT_EQ(m_list.GetNACKCount(), 0u);
}

TEST_F(NACKlistTest, RepairsRestoreEveryLostPacket) {
  struct Case {
    const char* szName;
    std::set<DWORD> lost;
    std::vector<std::pair<DWORD, int>> repairs;  // key, parity index
    bool fHeartbeat;                             // an unreliable packet after the end
  } cases[] = {
      {"middle", {6, 7}, {{4, 4}, {4, 5}}, false},
      {"whole group", {8, 9, 10, 11}, {{8, 4}, {8, 5}, {8, 6}, {8, 7}}, false},
      {"across keys", {7, 8}, {{4, 4}, {8, 4}}, false},
      {"tail", {14, 15}, {{12, 4}, {12, 5}}, true},
      {"tail, later parity first", {13, 15}, {{12, 6}, {12, 4}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    Rig rig;
    rig.FeedSources(4, c.fHeartbeat ? 15 : 19, c.lost);
    if (c.fHeartbeat) rig.Feed(Source(15, kK, 4, FALSE));
    EXPECT_GT(rig.m_list.GetNACKCount(), 0u);
    for (auto [dwKey, nIndex] : c.repairs) EXPECT_FALSE(rig.Feed(Parity(dwKey, kK, nIndex)));
    EXPECT_EQ(rig.m_list.GetNACKCount(), 0u);
    std::map<DWORD, std::vector<BYTE>> got = rig.Drain();
    for (DWORD seq = 4; seq <= (c.fHeartbeat ? 15u : 19u); ++seq) {
      ASSERT_TRUE(got.count(seq)) << seq;
      EXPECT_EQ(got[seq], PayloadOf(seq)) << seq;
    }
  }
}

}  // namespace

namespace {

TEST_F(NACKlistTest, ParityPastTheHighestSequenceCountsItselfInTheNACK) {
  FeedSources(4, 5);
  EXPECT_FALSE(Feed(Parity(12, kK, kK)));  // index K of key 12, sequence 15
  ASSERT_EQ(m_list.GetNACKCount(), 1u);
  // 6-7 of key 4, all of key 8, and three more of key 12 besides the parity.
  EXPECT_TRUE(SameRange(m_list.GetNACK(0)->GetRange(), 4, 2, 12, 3));
  EXPECT_EQ(m_list.GetNACK(0)->GetLastCached(), 1);
  FeedSources(6, 14);  // 15 comes only through the parity
  EXPECT_EQ(m_list.GetNACKCount(), 0u);
  std::map<DWORD, std::vector<BYTE>> got = Drain();
  for (DWORD seq = 4; seq <= 15; ++seq) EXPECT_EQ(got[seq], PayloadOf(seq)) << seq;
}

TEST_F(NACKlistTest, PurgeKeepsTheNACKAtExactlyTheLowWatersKey) {
  FeedSources(4, 16, {5, 9, 13});  // NACKs of keys 4, 8 and 12
  ASSERT_EQ(m_list.GetNACKCount(), 3u);
  auto keys = [this] {
    std::set<DWORD> s;
    for (size_t i = 0; i < m_list.GetNACKCount(); ++i)
      s.insert(m_list.GetNACK(i)->GetRange().LastItem.Key);
    return s;
  };
  m_list.PurgeBelow(8);
  EXPECT_EQ(keys(), (std::set<DWORD>{8, 12}));
  m_list.PurgeBelow(11);  // inside key 8: its key is 8
  EXPECT_EQ(keys(), (std::set<DWORD>{8, 12}));
  m_list.PurgeBelow(12);
  EXPECT_EQ(keys(), (std::set<DWORD>{12}));
}

// Datagrams a forging host sends into a genuine stream of K = 4 whose low
// water is 4: none may stop the stream or move what the application sees.
TEST_F(NACKlistTest, ForgedProgressLeavesTheGenuineStreamFlowing) {
  auto forged = [](DWORD dwSeq, DWORD dwLowWater, BOOL fReliable = TRUE) {
    return Source(dwSeq, kK, dwLowWater, fReliable);
  };
  Datagram wrongIndex = Source(9, kK);
  wrongIndex.header.Index = 2;
  struct Case {
    const char* szName;
    Datagram datagram;
    DWORD dwDropped;  // counted as forged
  } cases[] = {
      {"far ahead", forged(0xFFFFFF00u, 0xFFFFFF00u), 1},
      {"far ahead, unreliable", forged(0xFFFFFF00u, 0xFFFFFF00u, FALSE), 1},
      {"just beyond the window", forged(11 + CNACKlist::kSequenceWindow + 1, 12), 1},
      {"low water beyond its packet", forged(9, 16), 1},
      {"low water not a key", forged(9, 6), 1},
      {"index of another sequence", wrongIndex, 1},
      {"a lone plausible low water", forged(9, 8), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    Rig rig;
    rig.FeedSources(4, 8);
    rig.Feed(c.datagram);
    EXPECT_EQ(rig.m_list.GetForgedDropped(), c.dwDropped);
    rig.FeedSources(9, 19);
    EXPECT_EQ(rig.m_queue.GetLowWater(), 4u);
    EXPECT_EQ(rig.m_list.GetStats().MaxSeq, 19u);
    std::map<DWORD, std::vector<BYTE>> got = rig.Drain();
    for (DWORD seq = 4; seq <= 19; ++seq) EXPECT_EQ(got[seq], PayloadOf(seq)) << seq;
  }
}

TEST_F(NACKlistTest, AfterSilenceWithinTheWindowTheStreamIsLearnedAgain) {
  // A forged first datagram sets the position; the genuine stream is stale.
  Feed(Source(0xFFFFFF00u, kK, 0xFFFFFF00u));
  Feed(Source(0xFFFFFF01u, kK, 0xFFFFFF00u));
  Drain();
  EXPECT_FALSE(Feed(Source(4, kK)));
  platform::FakeTickClock::Advance(CNACKlist::kStartOverMs);
  FeedSources(4, 11);
  EXPECT_EQ(m_queue.GetLowWater(), 4u);
  std::map<DWORD, std::vector<BYTE>> got = Drain();
  for (DWORD seq = 4; seq <= 11; ++seq) EXPECT_EQ(got[seq], PayloadOf(seq)) << seq;
  // A genuine jump beyond the window, after a silence as long, is followed.
  const DWORD dwFar = 12 + 4 * CNACKlist::kSequenceWindow;
  EXPECT_FALSE(Feed(Source(dwFar, kK, dwFar)));
  platform::FakeTickClock::Advance(CNACKlist::kStartOverMs);
  EXPECT_TRUE(Feed(Source(dwFar, kK, dwFar)));
  EXPECT_TRUE(Feed(Source(dwFar + 1, kK, dwFar)));
  EXPECT_EQ(m_queue.GetLowWater(), dwFar);
}

}  // namespace

namespace {

// What the NACK list asks for, from the packets it builds until none is due
// any more; each build comes once every NACK could be due.
std::vector<tNACKRange> AskedFor(Rig& rig, int nBuilds) {
  std::vector<tNACKRange> ranges;
  for (int i = 0; i < nBuilds; ++i) {
    platform::FakeTickClock::Advance(kMaxMs << kCap);
    std::vector<BYTE> bytes(NACK_PACKET_MAX_LEN);
    DWORD dwLen = 0;
    if (!rig.m_list.BuildNACKPacket(bytes.data(), &dwLen)) continue;
    tNACKPacket packet;
    EXPECT_EQ(ParseNACKPacket(bytes.data(), dwLen, &packet), KorinCheck::Ok);
    ranges.insert(ranges.end(), packet.Ranges, packet.Ranges + packet.bNumRanges);
    rig.m_list.AfterSend(TRUE);
  }
  return ranges;
}

// The first datagrams a receiver hears carry the sender's low water: it never
// asks for a sequence below it, confirmed or not, nor for one it was given.
TEST_F(NACKlistTest, NoNACKBelowTheLowWaterTheFirstDatagramsCarry) {
  struct Case {
    const char* szName;
    std::vector<DWORD> seqs;
    DWORD dwLowWater;
    std::vector<tNACKRange> asked;  // the ranges of the first NACK
  } cases[] = {
      {"the first sequence alone", {4}, 4, {}},
      {"one after a lost first", {5}, 4, {{{4, 1}, {4, 0}}}},
      {"three after a lost first", {5, 6, 7}, 4, {{{4, 1}, {4, 0}}}},
      {"a late joiner", {13, 14}, 8, {{{8, 4}, {12, 1}}}},
      {"a late joiner, one datagram", {17}, 8, {{{8, 4}, {16, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    Rig rig;
    for (DWORD dwSeq : c.seqs) rig.Feed(Source(dwSeq, kK, c.dwLowWater));
    const std::vector<tNACKRange> asked = AskedFor(rig, 1);
    ASSERT_EQ(asked.size(), c.asked.size());
    for (size_t i = 0; i < asked.size(); ++i) {
      const tNACKRange& want = c.asked[i];
      EXPECT_TRUE(SameRange(asked[i], want.FirstItem.Key, want.FirstItem.Count,
                            want.LastItem.Key, want.LastItem.Count))
          << asked[i].FirstItem.Key << "." << int{asked[i].FirstItem.Count} << "-"
          << asked[i].LastItem.Key << "." << int{asked[i].LastItem.Count};
    }
    // Once the missing ones came, nothing is asked for again.
    for (DWORD dwSeq = c.dwLowWater; dwSeq < c.seqs.front(); ++dwSeq)
      rig.Feed(Source(dwSeq, kK, c.dwLowWater));
    EXPECT_TRUE(AskedFor(rig, 4).empty());
    std::map<DWORD, std::vector<BYTE>> got = rig.Drain();
    for (DWORD dwSeq = c.dwLowWater; dwSeq <= c.seqs.back(); ++dwSeq)
      EXPECT_EQ(got[dwSeq], PayloadOf(dwSeq)) << dwSeq;
  }
}

// A lone datagram with a higher low water holds back the NACKs below it only
// while it is the newest: they are kept, and go out once the sender's own
// datagrams follow.
TEST_F(NACKlistTest, ALoneForgedLowWaterOnlyHoldsNACKsBack) {
  FeedSources(4, 8, {6});
  ASSERT_EQ(m_list.GetNACKCount(), 1u);
  Feed(Source(9, kK, 8));  // forged
  EXPECT_TRUE(AskedFor(*this, 1).empty());
  EXPECT_EQ(m_list.GetNACKCount(), 1u);
  EXPECT_EQ(m_queue.GetLowWater(), 4u);
  FeedSources(9, 10);
  const std::vector<tNACKRange> asked = AskedFor(*this, 1);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(SameRange(asked[0], 4, 1, 4, 0));
  Feed(Source(6, kK));
  EXPECT_EQ(m_list.GetNACKCount(), 0u);
  std::map<DWORD, std::vector<BYTE>> got = Drain();
  for (DWORD seq = 4; seq <= 10; ++seq) EXPECT_EQ(got[seq], PayloadOf(seq)) << seq;
}

// The first show's sender: sequences 4 to 63 whose low water rose to 24 with
// its epochs. Its bytes differ from the next sender's under one sequence.
constexpr DWORD kFirstShow = 100000;
Datagram FirstShow(DWORD dwSeq, BOOL fReliable = TRUE) {
  return Source(dwSeq, kK, dwSeq < 40 ? 4 : 24, fReliable, kFirstShow);
}
void FeedFirstShow(Rig* pRig, const std::set<DWORD>& lost = {}) {
  for (DWORD seq = 4; seq <= 63; ++seq) {
    if (!lost.count(seq)) pRig->Feed(FirstShow(seq));
  }
}
std::string RangeText(const tNACKRange& r) {
  return std::to_string(r.FirstItem.Key) + "." + std::to_string(r.FirstItem.Count) + "-" +
         std::to_string(r.LastItem.Key) + "." + std::to_string(r.LastItem.Count);
}

// A new sender on the group numbers from K again, with its own low water of
// 4: the receiver follows it from its first datagram, as on joining.
TEST_F(NACKlistTest, ASenderThatStartsOverIsFollowedFromItsFirstDatagram) {
  const Datagram heartbeat = Source(3, kK, 4, FALSE);  // before its first reliable packet
  struct Case {
    const char* szName;
    std::vector<Datagram> datagrams;  // the new sender's
    std::vector<DWORD> delivered;     // in order
    std::vector<std::string> asked;   // the NACK ranges then due
  } cases[] = {
      {"reliable from K",
       {Source(4, kK), Source(5, kK), Source(6, kK), Source(7, kK), Source(8, kK)},
       {4, 5, 6, 7, 8},
       {}},
      {"a heartbeat sent thrice first",
       {heartbeat, heartbeat, heartbeat, Source(4, kK), Source(5, kK)},
       {3, 4, 5},
       {}},
      {"its first lost", {Source(5, kK), Source(6, kK), Source(7, kK)}, {5, 6, 7}, {"4.1-4.0"}},
      // Korin's repeat of a repaired group is unchanged.
      {"a group repaired",
       {Source(4, kK), Source(5, kK), Source(7, kK), Source(8, kK), Parity(4, kK, kK)},
       {4, 5, 7, 8, 4, 5, 6, 7},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    Rig rig;
    FeedFirstShow(&rig);
    ASSERT_EQ(rig.DrainInOrder().size(), 60u);
    ASSERT_EQ(rig.m_queue.GetLowWater(), 24u);
    for (const Datagram& d : c.datagrams) rig.Feed(d);
    std::vector<Rig::Received> got = rig.DrainInOrder();
    std::vector<DWORD> seqs;
    for (const Rig::Received& r : got) {
      seqs.push_back(r.dwSeq);
      EXPECT_EQ(r.data, PayloadOf(r.dwSeq)) << r.dwSeq;
      EXPECT_EQ(r.dwLowWater, 4u) << r.dwSeq;
    }
    EXPECT_EQ(seqs, c.delivered);
    EXPECT_EQ(rig.m_queue.GetLowWater(), 4u);
    std::vector<std::string> asked;
    for (const tNACKRange& r : AskedFor(rig, 1)) asked.push_back(RangeText(r));
    EXPECT_EQ(asked, c.asked);
  }
}

// A datagram below the low water in force with a lower one, sent once or
// repeated, or two of them that the sender's own datagrams separate, is
// stale; so are the sender's repeats, which carry the low water in force. The
// stream and what the receiver still asks for stay as they were.
TEST_F(NACKlistTest, ALoneSignOfAStartOverChangesNothing) {
  struct Case {
    const char* szName;
    std::vector<Datagram> datagrams;
  } cases[] = {
      {"a lone datagram", {Source(4, kK)}},
      {"one datagram thrice", {Source(4, kK), Source(4, kK), Source(4, kK)}},
      {"two, the sender's between", {Source(4, kK), FirstShow(63, FALSE), Source(5, kK)}},
      {"the sender's late repeats", {FirstShow(56), FirstShow(57), FirstShow(56)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    Rig rig;
    FeedFirstShow(&rig, {61});
    rig.DrainInOrder();
    for (const Datagram& d : c.datagrams) rig.Feed(d);
    for (DWORD seq = 64; seq <= 71; ++seq) rig.Feed(FirstShow(seq));
    EXPECT_EQ(rig.m_queue.GetLowWater(), 24u);
    EXPECT_EQ(rig.m_list.GetStats().MaxSeq, 71u);
    ASSERT_EQ(rig.m_list.GetNACKCount(), 1u);
    EXPECT_EQ(RangeText(rig.m_list.GetNACK(0)->GetRange()), "60.1-60.0");
    for (const Rig::Received& r : rig.DrainInOrder()) {
      EXPECT_EQ(r.data, PayloadOf(r.dwSeq + kFirstShow)) << r.dwSeq;
    }
  }
}

// Two forged datagrams in a row can move the receiver, but the genuine
// sender's next two datagrams bring it back, whichever way it was moved.
TEST_F(NACKlistTest, TwoForgedSignsHoldTheGenuineStreamUpForAMomentOnly) {
  struct Case {
    const char* szName;
    std::vector<Datagram> forged;
  } cases[] = {
      {"a start over below it", {Source(4, kK), Source(5, kK)}},
      {"a low water ahead of it", {Source(1000, kK, 1000), Source(1001, kK, 1000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    Rig rig;
    FeedFirstShow(&rig);
    rig.DrainInOrder();
    for (const Datagram& d : c.forged) rig.Feed(d);
    for (DWORD seq = 64; seq <= 71; ++seq) rig.Feed(FirstShow(seq));
    EXPECT_EQ(rig.m_queue.GetLowWater(), 24u);
    std::set<DWORD> genuine;
    for (const Rig::Received& r : rig.DrainInOrder()) {
      if (r.data == PayloadOf(r.dwSeq + kFirstShow)) genuine.insert(r.dwSeq);
    }
    for (DWORD seq = 64; seq <= 71; ++seq) EXPECT_TRUE(genuine.count(seq)) << seq;
    for (const tNACKRange& r : AskedFor(rig, 4)) {
      EXPECT_GE(r.FirstItem.Key, 24u) << RangeText(r);
    }
  }
}

// Groups of the stream left behind would come after the new stream's packets:
// they go with the start over, while its single packets come first.
TEST_F(NACKlistTest, AStartOverDropsTheGroupsOfTheStreamLeftBehind) {
  FeedFirstShow(this, {61});
  ASSERT_FALSE(Feed(Parity(60, kK, kK, 24, kFirstShow)));  // 60 to 63 decoded, queued
  Feed(Source(4, kK));
  Feed(Source(5, kK));
  std::vector<DWORD> seqs;
  for (const Rig::Received& r : DrainInOrder()) seqs.push_back(r.dwSeq);
  ASSERT_EQ(seqs.size(), 61u);
  EXPECT_EQ(seqs[58], 63u);
  EXPECT_EQ(seqs[59], 4u);
  EXPECT_EQ(seqs[60], 5u);
}

}  // namespace

namespace {

// A first sender whose low water never rose above K: sequences 4 to 23, and
// one of them (dwLost) lost. Under one sequence its bytes differ from the next
// sender's, and from a forger's.
constexpr DWORD kForged = 200000;
Datagram OldSender(DWORD dwSeq, BOOL fReliable = TRUE) {
  return Source(dwSeq, kK, 4, fReliable, kFirstShow);
}
void FeedOldSender(Rig* pRig, DWORD dwTo, const std::set<DWORD>& lost = {}) {
  for (DWORD seq = 4; seq <= dwTo; ++seq) {
    if (!lost.count(seq)) pRig->Feed(OldSender(seq));
  }
}

// A new sender on the group after a silence, while the low water in force is
// still K: its packets look like the first sender's repairs by their headers,
// and are followed from its first datagram all the same.
TEST_F(NACKlistTest, ASenderThatStartsOverAfterASilenceIsFollowedWhileTheLowWaterIsK) {
  const Datagram heartbeat = Source(3, kK, 4, FALSE);  // before its first reliable packet
  struct Case {
    const char* szName;
    std::vector<Datagram> first;    // the new sender's first datagrams; 6 to 53 follow
    std::vector<DWORD> delivered;   // in order, before dwFrom to 53
    DWORD dwFrom;
    std::vector<std::string> asked;
  } cases[] = {
      {"reliable from K", {Source(4, kK), Source(5, kK)}, {}, 4, {}},
      {"a heartbeat sent thrice first",
       {heartbeat, heartbeat, heartbeat, Source(4, kK), Source(5, kK)},
       {3},
       4,
       {}},
      {"its first lost", {Source(5, kK)}, {}, 5, {"4.1-4.0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    Rig rig;
    FeedOldSender(&rig, 23);
    ASSERT_EQ(rig.DrainInOrder().size(), 20u);
    ASSERT_EQ(rig.m_queue.GetLowWater(), 4u);
    platform::FakeTickClock::Advance(CNACKlist::kRestartSilenceMs);
    for (const Datagram& d : c.first) rig.Feed(d);
    for (DWORD seq = 6; seq <= 53; ++seq) rig.Feed(Source(seq, kK));
    std::vector<DWORD> want = c.delivered;
    for (DWORD seq = c.dwFrom; seq <= 53; ++seq) want.push_back(seq);
    std::vector<DWORD> seqs;
    for (const Rig::Received& r : rig.DrainInOrder()) {
      seqs.push_back(r.dwSeq);
      EXPECT_EQ(r.data, PayloadOf(r.dwSeq)) << r.dwSeq;
      EXPECT_EQ(r.dwLowWater, 4u) << r.dwSeq;
    }
    EXPECT_EQ(seqs, want);
    std::vector<std::string> asked;
    for (const tNACKRange& r : AskedFor(rig, 1)) asked.push_back(RangeText(r));
    EXPECT_EQ(asked, c.asked);
  }
}

// What may come after a silence while the first sender goes on: its
// heartbeats, its repairs for other receivers or for us, a forger's
// datagrams. A heartbeat is no sign (and ends the silence); a lone other one,
// or any after a shorter silence, changes nothing; two in a row start the
// receiver over (a false start costs the packets asked for again and handed
// out once more, never one of the sender's packets), and once only the
// sender sends, it is followed.
TEST_F(NACKlistTest, DatagramsAfterASilenceMoveTheReceiverOnlyInPairsAndLoseNothing) {
  const auto forged = [](DWORD dwSeq) { return Source(dwSeq, kK, 4, TRUE, kForged); };
  struct Case {
    const char* szName;
    DWORD dwSilenceMs;
    std::vector<Datagram> datagrams;
    std::vector<std::string> asked;  // the first NACK afterwards
  } cases[] = {
      {"the sender's heartbeats",
       CNACKlist::kRestartSilenceMs,
       {OldSender(23, FALSE), OldSender(23, FALSE), OldSender(23, FALSE)},
       {"8.1-8.0"}},
      {"a lone repair for another receiver",
       CNACKlist::kRestartSilenceMs,
       {OldSender(5)},
       {"8.1-8.0"}},
      {"a heartbeat, then a repair for another receiver",
       CNACKlist::kRestartSilenceMs,
       {OldSender(23, FALSE), OldSender(5)},
       {"8.1-8.0"}},
      {"a lone repair of the newest packet", CNACKlist::kRestartSilenceMs, {OldSender(23)},
       {"8.1-8.0"}},
      {"our repair, then another", CNACKlist::kRestartSilenceMs, {OldSender(10), OldSender(5)}, {}},
      {"two repairs after a shorter silence",
       CNACKlist::kRestartSilenceMs - 1,
       {OldSender(5), OldSender(6)},
       {"8.1-8.0"}},
      {"a lone forged datagram", CNACKlist::kRestartSilenceMs, {forged(5)}, {"8.1-8.0"}},
      {"two repairs for others: a false start",
       CNACKlist::kRestartSilenceMs,
       {OldSender(5), OldSender(6)},
       {"4.2-4.0", "8.4-20.4"}},
      {"two forged datagrams",
       CNACKlist::kRestartSilenceMs,
       {forged(5), forged(6)},
       {"4.2-4.0", "8.4-20.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    Rig rig;
    std::set<DWORD> genuine;  // handed out with the sender's bytes
    const auto drain = [&] {
      for (const Rig::Received& r : rig.DrainInOrder()) {
        if (r.data == PayloadOf(r.dwSeq + kFirstShow)) {
          genuine.insert(r.dwSeq);
        } else {
          EXPECT_EQ(r.data, PayloadOf(r.dwSeq + kForged)) << r.dwSeq;
        }
        EXPECT_EQ(r.dwLowWater, 4u) << r.dwSeq;
      }
    };
    FeedOldSender(&rig, 23, {10});
    drain();
    platform::FakeTickClock::Advance(c.dwSilenceMs);
    for (const Datagram& d : c.datagrams) rig.Feed(d);
    for (DWORD seq = 24; seq <= 31; ++seq) rig.Feed(OldSender(seq));
    drain();
    std::vector<std::string> asked;
    std::vector<tNACKRange> ranges = AskedFor(rig, 1);
    for (const tNACKRange& r : ranges) asked.push_back(RangeText(r));
    EXPECT_EQ(asked, c.asked);
    // The sender answers every NACK with the whole groups asked for.
    for (int nRound = 0; nRound < 8 && !ranges.empty(); ++nRound) {
      for (const tNACKRange& r : ranges) {
        for (DWORD seq = r.FirstItem.Key; seq < r.LastItem.Key + kK && seq <= 31; ++seq) {
          rig.Feed(OldSender(seq));
        }
      }
      drain();
      ranges = AskedFor(rig, 1);
    }
    EXPECT_TRUE(ranges.empty());
    EXPECT_EQ(rig.m_queue.GetLowWater(), 4u);
    EXPECT_EQ(rig.m_list.GetStats().MaxSeq, 31u);
    for (DWORD seq = 4; seq <= 31; ++seq) EXPECT_TRUE(genuine.count(seq)) << seq;
  }
}

}  // namespace
