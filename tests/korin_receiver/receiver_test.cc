#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korin/EpochSender.h"
#include "korin/KORINreceiver.h"
#include "mcast/Multicast.h"
#include "platform/Tick.h"
#include "tests/korin_receiver/Packets.h"
#include "tests/korin_sender/RawPeer.h"
#include "tests/mcast/TestGroup.h"

namespace {

class KORINreceiverTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CMulticast::SetInterfaceForTesting("127.0.0.1")); }
  void TearDown() override {
    CKORINsender::SetLoopbackForTesting(FALSE);
    CMulticast::SetInterfaceForTesting(nullptr);
  }
};

TEST_F(KORINreceiverTest, OpenTakesGroupSizesOneToSixteen) {
  mcast_test::TestGroup group = mcast_test::NextTestGroup();
  for (int nK : {0, 17, -1}) {
    CKORINreceiver receiver(100, 4500, 3);
    EXPECT_FALSE(receiver.Open(nK, group.sAddr.c_str(), group.wPort, 1)) << nK;
    EXPECT_EQ(receiver.GetPort(), nullptr);
  }
  for (int nK : {1, 16}) {
    CKORINreceiver receiver(100, 4500, 3);
    ASSERT_TRUE(receiver.Open(nK, group.sAddr.c_str(), group.wPort, 1)) << nK;
    EXPECT_GE(receiver.GetMaxPacketSize(), 1460);
    receiver.Close();
    EXPECT_EQ(receiver.GetPort(), nullptr);
  }
  CKORINreceiver bad(100, 4500, 3);
  EXPECT_FALSE(bad.Open(4, "10.1.2.3", group.wPort, 1));  // not a group
}

TEST_F(KORINreceiverTest, WaitTimesOutWithNothingQueued) {
  mcast_test::TestGroup group = mcast_test::NextTestGroup();
  auto* pReceiver = new CKORINreceiver(100, 4500, 3);
  ASSERT_TRUE(pReceiver->Open(4, group.sAddr.c_str(), group.wPort, 1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pReceiver->Wait(0, 250000), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));
  IReliableReceiver* pInterface = pReceiver;
  delete pInterface;  // through the interface, stopping the I/O thread
}

// A sender on another loopback address, which the receiver does not take
// for its own.
class ForeignSender {
 public:
  ForeignSender(const mcast_test::TestGroup& group) {
    m_s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self = {};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = inet_addr("127.0.0.2");
    in_addr iface = {};
    iface.s_addr = inet_addr("127.0.0.1");
    m_fOk = m_s >= 0 && bind(m_s, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0 &&
            setsockopt(m_s, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) == 0;
    m_to.sin_family = AF_INET;
    m_to.sin_port = htons(group.wPort);
    m_to.sin_addr.s_addr = inet_addr(group.sAddr.c_str());
  }
  ~ForeignSender() {
    if (m_s >= 0) close(m_s);
  }
  bool Ok() const { return m_fOk; }
  void Send(const korin_test::Datagram& d) { Send(korin_test::Wire(d)); }
  void Send(const std::vector<BYTE>& bytes) {
    sendto(m_s, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
           sizeof m_to);
  }

 private:
  int m_s = -1;
  bool m_fOk = false;
  sockaddr_in m_to = {};
};

// Other receivers' NACKs that cover none of ours, each of which makes the
// receiver walk its many NACKs: it cannot keep up, so its socket never runs
// dry while the flood lasts.
TEST_F(KORINreceiverTest, DueNACKGoesOutUnderSustainedInboundLoad) {
  constexpr int kFloodSeconds = 6;
  mcast_test::TestGroup group = mcast_test::NextTestGroup();
  ForeignSender sender(group);
  ASSERT_TRUE(sender.Ok());
  CMulticast listener;  // hears what the receiver sends
  ASSERT_EQ(listener.Open(group.sAddr.c_str(), group.wPort, 1, TRUE), 0);
  CKORINreceiver receiver(100, 200, 3);
  ASSERT_TRUE(receiver.Open(4, group.sAddr.c_str(), group.wPort, 1));
  for (DWORD seq = 4; seq < 4 + 8 * 1000; seq += 8) {  // a thousand gaps, paced to be read
    sender.Send(korin_test::Source(seq, 4));
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }

  tNACKPacket other;
  other.bNumRanges = NACK_MAX_RANGES;
  for (DWORD i = 0; i < NACK_MAX_RANGES; ++i)
    other.Ranges[i] = {{0xF0000000u + 4 * i, 1}, {0xF0000000u + 4 * i, 0}};
  std::vector<BYTE> otherBytes(NACK_PACKET_MAX_LEN);
  otherBytes.resize(EncodeNACKPacket(other, otherBytes.data(), otherBytes.size()));

  std::atomic<bool> fHeard{false};
  std::vector<std::thread> flood;
  for (int i = 0; i < 3; ++i) {
    flood.emplace_back([&] {
      ForeignSender own(group);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFloodSeconds);
      while (!fHeard && std::chrono::steady_clock::now() < deadline) own.Send(otherBytes);
    });
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<BYTE> buf(2048);
  while (!fHeard &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(kFloodSeconds)) {
    BOOL fRead = FALSE, fWrite = FALSE;
    if (listener.Select(0, 100000, &fRead, &fWrite, TRUE, FALSE) <= 0 || !fRead) continue;
    sockaddr_in from = {};
    const int nBytes = listener.RecvFrom(buf.data(), static_cast<long>(buf.size()), &from);
    tNACKPacket packet;
    if (nBytes > 0 && from.sin_addr.s_addr == inet_addr("127.0.0.1") &&
        ParseNACKPacket(buf.data(), nBytes, &packet) == KorinCheck::Ok) {
      fHeard = true;
      EXPECT_EQ(packet.Ranges[0].FirstItem.Key % 4, 0u);
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  fHeard = true;
  for (std::thread& t : flood) t.join();
  EXPECT_LT(elapsed, std::chrono::seconds(kFloodSeconds)) << "no NACK while datagrams kept coming";
}

// What a receiver asks for first when the first datagrams it hears carry
// the sender's low water: never a sequence below it.
TEST_F(KORINreceiverTest, FirstNACKStartsAtTheLowWaterOfTheFirstDatagrams) {
  struct Case {
    const char* szName;
    std::vector<DWORD> seqs;
    DWORD dwLowWater;
    tNACKRange want;
  } cases[] = {
      {"one after a lost first", {5}, 4, {{4, 1}, {4, 0}}},
      {"three after a lost first", {5, 6, 7}, 4, {{4, 1}, {4, 0}}},
      {"a late joiner", {13, 14}, 8, {{8, 4}, {12, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    mcast_test::TestGroup group = mcast_test::NextTestGroup();
    ForeignSender sender(group);
    ASSERT_TRUE(sender.Ok());
    CMulticast listener;  // hears what the receiver sends
    ASSERT_EQ(listener.Open(group.sAddr.c_str(), group.wPort, 1, TRUE), 0);
    CKORINreceiver receiver(10, 40, 3);
    ASSERT_TRUE(receiver.Open(4, group.sAddr.c_str(), group.wPort, 1));
    for (DWORD dwSeq : c.seqs) sender.Send(korin_test::Source(dwSeq, 4, c.dwLowWater));

    bool fHeard = false;
    const auto start = std::chrono::steady_clock::now();
    std::vector<BYTE> buf(2048);
    while (!fHeard && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      BOOL fRead = FALSE, fWrite = FALSE;
      if (listener.Select(0, 100000, &fRead, &fWrite, TRUE, FALSE) <= 0 || !fRead) continue;
      sockaddr_in from = {};
      const int nBytes = listener.RecvFrom(buf.data(), static_cast<long>(buf.size()), &from);
      tNACKPacket packet;
      if (nBytes <= 0 || from.sin_addr.s_addr != inet_addr("127.0.0.1") ||
          ParseNACKPacket(buf.data(), nBytes, &packet) != KorinCheck::Ok) {
        continue;
      }
      fHeard = true;
      ASSERT_EQ(packet.bNumRanges, 1);
      const tNACKRange& r = packet.Ranges[0];
      EXPECT_EQ(r.FirstItem.Key, c.want.FirstItem.Key);
      EXPECT_EQ(r.FirstItem.Count, c.want.FirstItem.Count);
      EXPECT_EQ(r.LastItem.Key, c.want.LastItem.Key);
      EXPECT_EQ(r.LastItem.Count, c.want.LastItem.Count);
    }
    EXPECT_TRUE(fHeard) << "no NACK within 10 s";
  }
}

// One packet as Receive hands it out.
struct Delivered {
  DWORD dwSeq;
  DWORD dwLowWater;
  BOOL fReliable;
  std::string sData;
};

// What the receiver hands out until nCount packets came or the time is up.
std::vector<Delivered> ReceiveUpTo(CKORINreceiver* pReceiver, size_t nCount,
                                   std::chrono::milliseconds limit) {
  std::vector<Delivered> got;
  std::vector<BYTE> buf(static_cast<size_t>(pReceiver->GetMaxPacketSize()));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (got.size() < nCount && std::chrono::steady_clock::now() < deadline) {
    if (pReceiver->Wait(0, 50000) != 1) continue;
    Delivered d = {};
    DWORD dwBytes = 0;
    if (pReceiver->Receive(buf.data(), static_cast<DWORD>(buf.size()), &dwBytes, &d.dwSeq,
                           &d.dwLowWater, &d.fReliable) != 0) {
      break;
    }
    d.sData.assign(reinterpret_cast<const char*>(buf.data()), dwBytes);
    got.push_back(d);
  }
  return got;
}

// Presenters' datagrams heard on their live group and relayed unchanged to
// a receiver from another loopback source (the receiver takes 127.0.0.1 for
// its own); the receiver's NACKs reach no sender.
class RelayedShow {
 public:
  RelayedShow() : m_relay(m_relayed) {
    CKORINsender::SetLoopbackForTesting(TRUE);
    m_fOk = m_wire.Open(m_live.sAddr.c_str(), m_live.wPort, TRUE) && m_relay.Ok() &&
            m_receiver.Open(4, m_relayed.sAddr.c_str(), m_relayed.wPort, 1);
  }
  bool Ok() const { return m_fOk; }
  CKORINreceiver* Receiver() { return &m_receiver; }
  // Opens an epoch sender on the live group, as the presenter does.
  bool OpenSender(CEpochSender* pSender) {
    return pSender->Open(4, m_live.sAddr.c_str(), m_live.wPort, 1, 4400);
  }
  // Sends one reliable packet in the epoch as the presenter does and relays
  // it; the low water its datagram carried.
  DWORD Send(CEpochSender* pSender, DWORD dwEpoch, const std::string& sData) {
    EXPECT_TRUE(pSender->SetEpoch(dwEpoch, 3));
    DWORD dwSeq = 0;
    EXPECT_EQ(pSender->Send(reinterpret_cast<const BYTE*>(sData.data()),
                            static_cast<DWORD>(sData.size()), &dwSeq, TRUE),
              static_cast<int>(SRM_HEADER_LEN + sData.size()));
    std::optional<korin_test::DataPacket> packet = m_wire.NextData(5);
    if (!packet) {
      ADD_FAILURE() << "the sender's datagram was not heard";
      return 0;
    }
    m_relay.Send(packet->bytes);
    return packet->header.LowWater;
  }

 private:
  const mcast_test::TestGroup m_live = mcast_test::NextTestGroup();
  const mcast_test::TestGroup m_relayed = mcast_test::NextTestGroup();
  korin_test::RawPeer m_wire;
  ForeignSender m_relay;
  CKORINreceiver m_receiver{100, 4500, 3};
  bool m_fOk = false;
};

// The new sender's 50 packets arrive whole, in order, with its low water.
void ExpectTheNewShow(const std::vector<Delivered>& got, DWORD dwLowWater) {
  ASSERT_EQ(got.size(), 50u) << "of the new sender's packets";
  for (DWORD i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].dwSeq, 4 + i);
    EXPECT_EQ(got[i].sData, "B" + std::to_string(i));
    EXPECT_EQ(got[i].dwLowWater, dwLowWater);
    EXPECT_TRUE(got[i].fReliable);
  }
}

// A presenter that starts over: a new epoch sender on the same group numbers
// its packets from K again while the receiver stays joined.
TEST_F(KORINreceiverTest, ASenderThatStartsOverIsFollowedAtOnce) {
  RelayedShow show;
  ASSERT_TRUE(show.Ok());
  // The first show: 60 packets over six slides' epochs.
  DWORD dwLowWaterA = 0;
  {
    CEpochSender a;
    ASSERT_TRUE(show.OpenSender(&a));
    for (DWORD i = 0; i < 60; ++i) {
      dwLowWaterA = show.Send(&a, 63 + i / 10, "A" + std::to_string(i));
    }
  }
  ASSERT_GE(dwLowWaterA, 20u);
  const std::vector<Delivered> gotA = ReceiveUpTo(show.Receiver(), 60, std::chrono::seconds(10));
  ASSERT_EQ(gotA.size(), 60u);
  EXPECT_EQ(gotA.back().dwSeq, 63u);
  EXPECT_EQ(gotA.back().dwLowWater, dwLowWaterA);

  // The show starts over on a new sender; far less than the silence after
  // which the receiver learns a stream anew passes before all of it is out.
  CEpochSender b;
  ASSERT_TRUE(show.OpenSender(&b));
  DWORD dwLowWaterB = 0;
  for (DWORD i = 0; i < 50; ++i) dwLowWaterB = show.Send(&b, 63, "B" + std::to_string(i));
  ASSERT_EQ(dwLowWaterB, 4u);
  const std::vector<Delivered> gotB = ReceiveUpTo(show.Receiver(), 50, std::chrono::seconds(5));
  ExpectTheNewShow(gotB, dwLowWaterB);
  // What tells the application that the stream started over: its first
  // packet lies below the low water it was given last, and comes with a
  // lower one.
  ASSERT_FALSE(gotB.empty());
  EXPECT_LT(gotB[0].dwSeq, gotA.back().dwLowWater);
  EXPECT_LT(gotB[0].dwLowWater, gotA.back().dwLowWater);
}

// A presenter that starts over before its low water ever rose above K: by
// their headers the new sender's first packets are the old one's repairs.
// The silence between the two (the old sender sends at least every 500 ms)
// passes on an injected clock.
TEST_F(KORINreceiverTest, ASenderThatStartsOverBeforeItsLowWaterRoseIsFollowedAfterTheSilence) {
  platform::FakeTickClock::Install(50000);
  struct Uninstall {
    ~Uninstall() { platform::FakeTickClock::Uninstall(); }
  } uninstall;
  RelayedShow show;
  ASSERT_TRUE(show.Ok());
  {
    CEpochSender a;
    ASSERT_TRUE(show.OpenSender(&a));
    for (DWORD i = 0; i < 20; ++i) ASSERT_EQ(show.Send(&a, 63, "A" + std::to_string(i)), 4u);
  }
  const std::vector<Delivered> gotA = ReceiveUpTo(show.Receiver(), 20, std::chrono::seconds(10));
  ASSERT_EQ(gotA.size(), 20u);
  EXPECT_EQ(gotA.back().dwSeq, 23u);

  platform::FakeTickClock::Advance(CNACKlist::kRestartSilenceMs);
  CEpochSender b;
  ASSERT_TRUE(show.OpenSender(&b));
  for (DWORD i = 0; i < 50; ++i) ASSERT_EQ(show.Send(&b, 63, "B" + std::to_string(i)), 4u);
  ExpectTheNewShow(ReceiveUpTo(show.Receiver(), 50, std::chrono::seconds(10)), 4u);
}

}  // namespace
