/*
 * Tests CSlideQueue, which takes slide file requests, stroke requests and control states and hands
 * them out one packet at a time through GetNextPacket, each with an epoch, a count of valid epochs
 * and a reliability flag. Each test runs in a scratch directory (ScopedTmpDir), writes the slide
 * files it queues, and reads back what GetNextPacket fills in through the Out record. Progress and
 * repair counts are captured through an ISlideProgress that records every call, and
 * RecordingEpochSender checks that the epochs the queue hands out are ones a sender would accept
 * in that order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "korin/IEpochSender.h"
#include "orvalo/Request.h"
#include "orvalo/SlideQueue.h"
#include "orvalo/TempFiles.h"
#include "platform/Handle.h"
#include "tests/orvalo_slides/ScopedTmpDir.h"

namespace {

// Every progress call in the order made, so a test can check both the values and how many calls
// there were.
struct Progress {
  std::vector<int> thisSlide, nextSlide;
  std::vector<DWORD> repairs;
};

class RecordingProgress : public ISlideProgress {
 public:
  // Appends to a Progress it does not own, which must outlive the queue that holds this object.
  explicit RecordingProgress(Progress* p) : m_p(p) {}
  void SetThisSlide(int n) override { m_p->thisSlide.push_back(n); }
  void SetNextSlide(int n) override { m_p->nextSlide.push_back(n); }
  void SetRepairs(DWORD dw) override { m_p->repairs.push_back(dw); }

 private:
  Progress* m_p;
};

// Holds the sender's side of the epoch contract: epochs never decrease and
// the valid count stays within 1..63.
class RecordingEpochSender : public IEpochSender {
 public:
  // Records every call, rejected ones too, and then rejects an epoch below the last accepted one
  // or a valid count outside 1..63. Since m_dwLast starts at 63, the first epoch must be at least
  // 63.
  BOOL SetEpoch(DWORD dwEpoch, DWORD dwValidEpochs) override {
    calls.push_back({dwEpoch, dwValidEpochs});
    if (dwEpoch < m_dwLast || dwValidEpochs == 0 || dwValidEpochs > 63) return FALSE;
    m_dwLast = dwEpoch;
    return TRUE;
  }
  // A sequence number is assigned only to reliable sends, so pdwSequence may be null when
  // fReliable is FALSE, as SendUnreliable passes it.
  int Send(const BYTE*, DWORD dwLen, DWORD* pdwSequence, BOOL fReliable) override {
    if (fReliable) *pdwSequence = ++m_dwSeq;
    sends.push_back({dwLen, fReliable});
    return static_cast<int>(dwLen + 19);
  }
  int SendUnreliable(const BYTE* p, DWORD dwLen) override { return Send(p, dwLen, nullptr, FALSE); }
  DWORD SetDataRate(DWORD) override { return 0; }
  DWORD GetMaxPayload() override { return 1000; }
  BOOL WaitForSendReady(long, long) override { return TRUE; }
  DWORD GetRepairsQueued() override { return 7; }
  BOOL SetLowWater(DWORD) override { return FALSE; }

  struct Epoch { DWORD dwEpoch, dwValid; };
  struct Sent { DWORD dwLen; BOOL fReliable; };
  std::vector<Epoch> calls;
  std::vector<Sent> sends;

 private:
  DWORD m_dwLast = 63;
  DWORD m_dwSeq = 0;
};

// What one GetNextPacket call produced: its return code, length, epoch and valid count, its
// reliability, its first 36 bytes as a header, and the slide number read through the slide packet
// header.
struct Out {
  DWORD dwRet, dwLen, dwEpoch, dwValid;
  BOOL fReliable;
  tPacketHeader header;
  DWORD dwFileSlide;
};

class SlideQueueTest : public ::testing::Test {
 protected:
  // m_progress is declared before m_queue, so it is already constructed when its address is handed
  // to the queue here.
  SlideQueueTest() : m_queue(std::make_unique<RecordingProgress>(&m_progress)) {}

  // The file holds cb copies of the digit for the slide, so slide 1's contents are all '1'.
  void WriteSlideCab(DWORD dwSlide, std::size_t cb) {
    char sz[MAX_PATH + 1];
    ASSERT_TRUE(SlideCabName(dwSlide, sz));
    const std::string contents(cb, char('0' + dwSlide));
    ASSERT_EQ(ERROR_SUCCESS, platform::WriteWholeFile(sz, contents.data(), contents.size()));
  }
  BOOL QueueFile(DWORD dwSlide, std::size_t cb, BOOL fNext) {
    return QueueFileOn(m_queue, dwSlide, cb, fNext);
  }
  // The file is written before the request, so it exists by the time the queue sees the request.
  // FALSE comes back when the request rejects the slide number or the queue refuses the request.
  BOOL QueueFileOn(CSlideQueue& queue, DWORD dwSlide, std::size_t cb, BOOL fNext) {
    WriteSlideCab(dwSlide, cb);
    CFileRequest req;
    if (!req.SetSlide(dwSlide)) return FALSE;
    return queue.AddRequest(&req, fNext);
  }
  Out Next(DWORD dwRepairs = 0) { return NextOf(m_queue, dwRepairs); }
  // The buffer is prefilled with 0xAA so bytes the queue did not write stand out. dwFileSlide is
  // read for every packet but means something only for file data packets.
  static Out NextOf(CSlideQueue& queue, DWORD dwRepairs = 0) {
    Out o{};
    std::vector<BYTE> buf(1000, 0xAA);
    o.dwRet = queue.GetNextPacket(buf.data(), 1000, &o.dwLen, &o.dwEpoch, &o.dwValid,
                                  &o.fReliable, dwRepairs);
    std::memcpy(o.header.abRaw, buf.data(), 36);
    o.dwFileSlide = tSlidePacketHeader::Of(buf.data())->GetFileSlide();
    return o;
  }
  // Polls with a zero timeout, so this is true only if the event is already signaled and never
  // waits.
  bool DataEventSet() { return WaitForSingleObject(m_queue.GetDataEvent(), 0) == WAIT_OBJECT_0; }
  static tSlideInfo State(DWORD dwSlide, DWORD dwTime, BOOL fDone = FALSE) {
    return tSlideInfo{.dwScreenState = 1, .dwSlide = dwSlide, .dwTime = dwTime, .wStep = 0,
                      .fDone = static_cast<DWORD>(fDone)};
  }
  // A heartbeat is an unreliable state packet of exactly 36 bytes tagged Heartbeat, both first and
  // last of its message. The done state passes this check as well.
  static bool IsHeartbeat(const Out& o) {
    return o.dwRet == 0 && o.dwLen == 36 && !o.fReliable &&
           o.header.GetType() == orvalo::kPacketTypeState && o.header.GetTag() == "Heartbeat" &&
           o.header.IsFirst() && !o.header.IsMore();
  }

  ScopedTmpDir m_tmp;
  Progress m_progress;
  CSlideQueue m_queue;
};

TEST_F(SlideQueueTest, IdleQueueSendsHeartbeatsWithItsState) {
  // Left idle, the queue reports its starting state every 500 ms, at epoch 63 with one valid
  // epoch. That state is screen 3 on slide 1 at time 0, and the repairs argument is passed on to
  // SetRepairs.
  EXPECT_EQ(500u, m_queue.GetHeartbeatMs());
  const Out o = Next(4);
  EXPECT_TRUE(IsHeartbeat(o));
  EXPECT_EQ(63u, o.dwEpoch);
  EXPECT_EQ(1u, o.dwValid);
  tSlideInfo info{};
  UnpackSlideInfo(o.header, &info);
  EXPECT_EQ((tSlideInfo{.dwScreenState = 3, .dwSlide = 1, .dwTime = 0, .wStep = 0, .fDone = 0}),
            info);
  EXPECT_EQ((std::vector<DWORD>{4}), m_progress.repairs);
}

TEST_F(SlideQueueTest, FileGoesOutReliablyWithProgress) {
  ASSERT_TRUE(QueueFile(1, 4000, FALSE));
  // Each file packet carries at most 960 file bytes plus 40 more. 4000 bytes go as 960 × 4 + 160,
  // so the packets are 1000 × 4 + 200 long, and progress after each packet is 960/4000 = 24%, then
  // 48, 72, 96 and 100.
  const DWORD expected[] = {1000, 1000, 1000, 1000, 200};
  for (DWORD dwLen : expected) {
    const Out o = Next();
    EXPECT_EQ(dwLen, o.dwLen);
    EXPECT_TRUE(o.fReliable);
    EXPECT_EQ(orvalo::kPacketTypeFileData, o.header.GetType());
  }
  EXPECT_EQ((std::vector<int>{24, 48, 72, 96, 100}), m_progress.thisSlide);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), m_progress.nextSlide);
  // With slide 1's file sent in full, the queue has nothing left and the data event is reset.
  EXPECT_FALSE(DataEventSet());
}

TEST_F(SlideQueueTest, ControlBacklogIsWorkedOffWithStatePackets) {
  ASSERT_TRUE(QueueFile(1, 4000, FALSE));
  for (DWORD t = 1; t <= 12; ++t) {
    const tSlideInfo s = State(1, t);
    ASSERT_TRUE(m_queue.AddCtrl(&s));
  }
  std::vector<std::pair<DWORD, BOOL>> got;  // time, reliable
  for (int i = 0; i < 12; ++i) {
    const Out o = Next();
    got.push_back({o.header.GetTime(), o.fReliable});
  }
  // The first state goes out alone. Each of the five file packets then carries the next queued
  // state (t2 to t6) reliably, and the six states left go as plain unreliable state packets.
  const std::vector<std::pair<DWORD, BOOL>> want = {
      {1, FALSE}, {2, TRUE},   {3, TRUE},   {4, TRUE},   {5, TRUE},   {6, TRUE},
      {7, FALSE}, {8, FALSE}, {9, FALSE}, {10, FALSE}, {11, FALSE}, {12, FALSE}};
  EXPECT_EQ(want, got);
  EXPECT_FALSE(DataEventSet());
  EXPECT_EQ(12u, m_queue.GetCurrentState().dwTime);
}

TEST_F(SlideQueueTest, DoneDropsEverythingAndSpeedsUpHeartbeats) {
  ASSERT_TRUE(QueueFile(1, 4000, FALSE));
  const tSlideInfo s = State(1, 5);
  ASSERT_TRUE(m_queue.AddCtrl(&s));
  const tSlideInfo done = State(1, 6, TRUE);
  ASSERT_TRUE(m_queue.AddCtrl(&done));
  // The done state drops the queued file and the earlier state, leaving only itself, and shortens
  // the heartbeat interval to 75 ms.
  EXPECT_EQ(0u, m_queue.GetDataCount());
  EXPECT_EQ(1u, m_queue.GetCtrlCount());
  EXPECT_EQ(75u, m_queue.GetHeartbeatMs());
  // Both calls return the done state at time 6 in heartbeat form, the first as the queued state
  // and the second as a heartbeat repeating it.
  for (int i = 0; i < 2; ++i) {  // the done state, then a heartbeat
    const Out o = Next();
    EXPECT_TRUE(IsHeartbeat(o));
    EXPECT_TRUE(o.header.IsDone());
    EXPECT_EQ(6u, o.header.GetTime());
  }
  const tSlideInfo again = State(1, 7);
  ASSERT_TRUE(m_queue.AddCtrl(&again));
  // Any later state that is not done brings the interval back to 500 ms.
  EXPECT_EQ(500u, m_queue.GetHeartbeatMs());
}

TEST_F(SlideQueueTest, StrokesAndEmptyRequestsBecomeStatePackets) {
  ASSERT_TRUE(QueueFile(1, 0, FALSE));
  CPtsRequest lone;
  lone.SetSlide(1);
  lone.AddPoint(1, 1);
  ASSERT_TRUE(m_queue.AddRequest(&lone, FALSE));
  CPtsRequest stroke;
  stroke.SetSlide(1);
  for (int i = 0; i < 300; ++i) stroke.AddPoint(float(i), 0);
  ASSERT_TRUE(m_queue.AddRequest(&stroke, FALSE));
  std::vector<DWORD> lens;
  for (int i = 0; i < 5; ++i) lens.push_back(Next().dwLen);
  // The empty file and the one-point stroke each give a 36-byte state packet, while the 300-point
  // stroke splits into three points packets.
  EXPECT_EQ((std::vector<DWORD>{36, 36, 996, 996, 556}), lens);
}

TEST_F(SlideQueueTest, GoingToTheNextSlideBeforeItsDataBegan) {
  ASSERT_TRUE(QueueFile(1, 4000, FALSE));  // a jump from nothing
  // The first slide file moves the epoch from 63 to 65 with two valid.
  EXPECT_EQ(65u, m_queue.GetEpoch());
  EXPECT_EQ(2u, m_queue.GetValidEpochs());
  ASSERT_TRUE(QueueFile(2, 2000, TRUE));
  EXPECT_EQ(2u, m_queue.GetNextSlide());
  EXPECT_EQ(65u, Next().dwEpoch);  // slide 1's data
  // Taking the announced next slide moves the epoch by two more and discards what is left of slide
  // 1's data. Slide 2's data is kept and starts, still first, in the new epoch.
  ASSERT_TRUE(m_queue.SetSlide(2));
  EXPECT_EQ(67u, m_queue.GetEpoch());
  EXPECT_EQ(2u, m_queue.GetValidEpochs());
  EXPECT_EQ(1u, m_queue.GetDataCount());  // slide 1's data went, slide 2's stays
  const Out o = Next();
  EXPECT_EQ(2u, o.dwFileSlide);
  EXPECT_TRUE(o.header.IsFirst());
  EXPECT_EQ(67u, o.dwEpoch);
  EXPECT_EQ(2u, o.dwValid);
}

TEST_F(SlideQueueTest, GoingToTheNextSlideAfterItsDataBegan) {
  RecordingEpochSender sender;
  auto send = [&](const Out& o) {
    ASSERT_EQ(0u, o.dwRet);
    EXPECT_TRUE(sender.SetEpoch(o.dwEpoch, o.dwValid));
    DWORD dwSeq = 0;
    sender.Send(nullptr, o.dwLen, &dwSeq, o.fReliable);
  };
  ASSERT_TRUE(QueueFile(1, 960, FALSE));
  ASSERT_TRUE(QueueFile(2, 2000, TRUE));
  // 960 bytes fit one packet exactly, so this call sends all of slide 1.
  send(Next());  // all of slide 1
  const Out first = Next();
  // Opening epoch 66 with three valid, then 67 with two after SetSlide, keeps the epochs
  // nondecreasing, so the sender accepts all three SetEpoch calls.
  send(first);
  EXPECT_EQ(2u, first.dwFileSlide);
  EXPECT_EQ(66u, first.dwEpoch);  // the next slide's data opens an epoch
  EXPECT_EQ(3u, first.dwValid);
  EXPECT_EQ(48, m_progress.nextSlide.back());
  ASSERT_TRUE(m_queue.SetSlide(2));
  EXPECT_EQ(67u, m_queue.GetEpoch());
  EXPECT_EQ(2u, m_queue.GetValidEpochs());
  const Out rest = Next();
  send(rest);
  EXPECT_EQ(67u, rest.dwEpoch);
  EXPECT_FALSE(rest.header.IsFirst());
  // Two packets of 960 have sent 1920 of 2000 bytes, which is 96%. The next-slide progress falls
  // to 0 once slide 2 is the current slide.
  EXPECT_EQ(96, m_progress.thisSlide.back());  // 80 of 2000 bytes to go
  EXPECT_EQ(0, m_progress.nextSlide.back());
  ASSERT_EQ(3u, sender.sends.size());
  EXPECT_TRUE(sender.sends[0].fReliable && sender.sends[1].fReliable && sender.sends[2].fReliable);
}

TEST_F(SlideQueueTest, JumpDropsQueuedData) {
  ASSERT_TRUE(QueueFile(1, 4000, FALSE));
  ASSERT_TRUE(QueueFile(2, 4000, TRUE));
  Next();
  // A jump to a slide with nothing queued clears all queued data and the next slide. A second
  // SetSlide to the same slide changes neither the slide nor the epoch.
  ASSERT_TRUE(m_queue.SetSlide(7));
  EXPECT_EQ(67u, m_queue.GetEpoch());
  EXPECT_EQ(2u, m_queue.GetValidEpochs());
  EXPECT_EQ(0u, m_queue.GetDataCount());
  EXPECT_EQ(0u, m_queue.GetNextSlide());
  EXPECT_EQ(7u, m_queue.GetSlide());
  EXPECT_TRUE(m_queue.SetSlide(7));  // no change
  EXPECT_EQ(67u, m_queue.GetEpoch());
}

TEST_F(SlideQueueTest, AnnouncingAnotherNextSlideReplacesTheFirst) {
  ASSERT_TRUE(QueueFile(1, 100, FALSE));
  const tSlideInfo s2 = State(2, 1);
  ASSERT_TRUE(QueueFile(2, 100, TRUE));
  ASSERT_TRUE(m_queue.AddCtrl(&s2));
  // Announcing slide 3 as the next slide removes slide 2's data together with the state queued for
  // slide 2.
  ASSERT_TRUE(QueueFile(3, 100, TRUE));
  EXPECT_EQ(2u, m_queue.GetDataCount());  // slides 1 and 3
  EXPECT_EQ(0u, m_queue.GetCtrlCount());  // slide 2's state went with its data
  EXPECT_EQ(3u, m_queue.GetNextSlide());
}

TEST_F(SlideQueueTest, StopRequestEndsTheThreadAndClosesTheQueue) {
  // With a stop requested, GetNextPacket returns 1 instead of a packet. After Reply, every AddCtrl
  // and AddRequest is refused.
  m_queue.Request();
  EXPECT_EQ(1u, Next().dwRet);
  m_queue.Reply();
  const tSlideInfo s = State(1, 1);
  EXPECT_FALSE(m_queue.AddCtrl(&s));
  EXPECT_FALSE(QueueFile(1, 10, FALSE));
}

TEST_F(SlideQueueTest, AStrokeGoesOutOnlyAfterTheStatesQueuedBeforeIt) {
  const tSlideInfo step = State(1, 1), erase = State(1, 2);
  ASSERT_TRUE(m_queue.AddCtrl(&step));
  ASSERT_TRUE(m_queue.AddCtrl(&erase));
  CPtsRequest stroke;
  stroke.SetSlide(1);
  for (int i = 0; i < 5; ++i) stroke.AddPoint(float(i), 0);
  ASSERT_TRUE(m_queue.AddRequest(&stroke, FALSE));
  std::vector<std::pair<DWORD, DWORD>> got;  // type, time
  for (int i = 0; i < 2; ++i) {
    const Out o = Next();
    got.push_back({o.header.GetType(), o.header.GetTime()});
  }
  // The first state goes out alone, and the stroke then carries the second state's time 2, so it
  // never goes out ahead of that state.
  EXPECT_EQ((std::vector<std::pair<DWORD, DWORD>>{{orvalo::kPacketTypeState, 1},
                                                  {orvalo::kPacketTypePoints, 2}}),
            got);
  EXPECT_FALSE(DataEventSet());
}

TEST_F(SlideQueueTest, DroppingStrokesTakesTheirRestAndLeavesSlideFiles) {
  CPtsRequest begun, waiting;
  begun.SetSlide(1);
  waiting.SetSlide(1);
  for (int i = 0; i < 300; ++i) begun.AddPoint(float(i), 0);
  waiting.AddPoint(1, 1);
  waiting.AddPoint(2, 2);
  ASSERT_TRUE(m_queue.AddRequest(&begun, FALSE));
  ASSERT_TRUE(QueueFile(1, 100, FALSE));
  ASSERT_TRUE(m_queue.AddRequest(&waiting, FALSE));
  // Only the first of the begun stroke's three packets has gone out.
  EXPECT_EQ(orvalo::kPacketTypePoints, Next().header.GetType());  // the first of three
  // DropStrokes removes the rest of the begun stroke and the waiting stroke but keeps the slide
  // file. That file's 100 bytes go as one 140-byte packet, 40 bytes over its share as in the other
  // file tests.
  m_queue.DropStrokes();
  EXPECT_EQ(1u, m_queue.GetDataCount());
  const Out o = Next();
  EXPECT_EQ(orvalo::kPacketTypeFileData, o.header.GetType());
  EXPECT_EQ(140u, o.dwLen);
  EXPECT_FALSE(DataEventSet());
  m_queue.DropStrokes();  // nothing queued: the event stays reset
  EXPECT_FALSE(DataEventSet());
}

// One packet in short: "state", "file" or "points", the screen state and time
// it carries, "done" and "reliable" when so.
std::string Describe(const Out& o) {
  // Condenses a packet into the strings the case table below compares.
  const DWORD dwType = o.header.GetType();
  std::string s = dwType == orvalo::kPacketTypeState      ? "state"
                  : dwType == orvalo::kPacketTypeFileData ? "file"
                  : dwType == orvalo::kPacketTypePoints   ? "points"
                                                          : "?";
  s += " " + std::to_string(o.header.GetScreenState()) + " t" +
       std::to_string(o.header.GetTime());
  if (o.header.IsDone()) s += " done";
  if (o.fReliable) s += " reliable";
  return s;
}

// An erase (screen 1) is queued reliably, the state after it (the screen
// under it) plainly: the erase goes out once, alone, and neither a heartbeat
// nor a data packet ever carries it.
TEST_F(SlideQueueTest, AReliableEraseGoesOutOnceAloneAndTheScreenUnderItStays) {
  // Builds a state on slide 1 at step 0 with the given screen and time.
  auto state = [](DWORD dwScreen, DWORD dwTime, BOOL fDone = FALSE) {
    return tSlideInfo{.dwScreenState = dwScreen, .dwSlide = 1, .dwTime = dwTime, .wStep = 0,
                      .fDone = static_cast<DWORD>(fDone)};
  };
  // Each helper returns a step to apply later, so the same case description can run against a
  // fresh queue.
  auto ctrl = [&](DWORD dwScreen, DWORD dwTime, BOOL fReliable = FALSE, BOOL fDone = FALSE) {
    return [=](CSlideQueue& q) {
      const tSlideInfo s = state(dwScreen, dwTime, fDone);
      ASSERT_TRUE(q.AddCtrl(&s, fReliable));
    };
  };
  auto file = [&](std::size_t cb) {
    // Captures this so the step can reach the fixture's file writer.
    return [=, this](CSlideQueue& q) { ASSERT_TRUE(QueueFileOn(q, 1, cb, FALSE)); };
  };
  auto stroke = [](CSlideQueue& q) {
    CPtsRequest req;
    req.SetSlide(1);
    for (int i = 0; i < 5; ++i) req.AddPoint(float(i), 0);
    ASSERT_TRUE(q.AddRequest(&req, FALSE));
  };
  using Step = std::function<void(CSlideQueue&)>;
  struct {
    const char* szWhat;
    std::vector<Step> input;
    std::vector<std::string> sent;  // the last one a heartbeat
  } const cases[] = {
      {"black, erase",
       {ctrl(3, 1), ctrl(1, 2, TRUE), ctrl(3, 3)},
       {"state 3 t1", "state 1 t2 reliable", "state 3 t3", "state 3 t3"}},
      {"an erase while a slide file goes out",
       {file(2000), ctrl(1, 2, TRUE), ctrl(0, 3)},
       {"state 1 t2 reliable", "file 0 t3 reliable", "file 0 t3 reliable", "file 0 t3 reliable",
        "state 0 t3"}},
      {"a stroke drawn after the erase",
       {ctrl(1, 2, TRUE), ctrl(2, 3), stroke},
       {"state 1 t2 reliable", "points 2 t3 reliable", "state 2 t3"}},
      {"an erase within a backlog of states",
       {file(4000), ctrl(3, 1), ctrl(3, 2), ctrl(3, 3), ctrl(3, 4), ctrl(3, 5), ctrl(1, 6, TRUE),
        ctrl(3, 7), ctrl(3, 8), ctrl(3, 9), ctrl(3, 10), ctrl(3, 11), ctrl(3, 12)},
       {"state 3 t1", "file 3 t2 reliable", "file 3 t3 reliable", "file 3 t4 reliable",
        "file 3 t5 reliable", "state 1 t6 reliable", "file 3 t7 reliable", "state 3 t8",
        "state 3 t9", "state 3 t10", "state 3 t11", "state 3 t12", "state 3 t12"}},
      {"the end before the erase went",
       {ctrl(1, 2, TRUE), ctrl(3, 3), ctrl(3, 4, FALSE, TRUE)},
       {"state 3 t4 done", "state 3 t4 done"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szWhat);
    // A fresh queue for each case, built without a progress sink.
    CSlideQueue queue;
    for (const Step& step : c.input) step(queue);
    std::vector<std::string> sent;
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      const Out o = NextOf(queue);
      ASSERT_EQ(0u, o.dwRet);
      // A state packet is always 36 bytes, whatever it carries. The final check is that the
      // current state never ends as screen 1, the erase.
      if (o.header.GetType() == orvalo::kPacketTypeState) {
        EXPECT_EQ(36u, o.dwLen);
      }
      sent.push_back(Describe(o));
    }
    EXPECT_EQ(c.sent, sent);
    EXPECT_NE(1u, queue.GetCurrentState().dwScreenState);
  }
}

// After the done state a new show's slides move the epochs as a jump does,
// and its next slide's data opens an epoch of its own: repairs of either
// slide stay above the low water.
TEST_F(SlideQueueTest, ANewShowAfterTheDoneStateStartsItsSlidesAfresh) {
  ASSERT_TRUE(QueueFile(1, 960, FALSE));
  ASSERT_TRUE(QueueFile(2, 2000, TRUE));
  // Sends all of slide 1, and the next call opens epoch 66 for slide 2's data.
  Next();
  EXPECT_EQ(66u, Next().dwEpoch);  // slide 2's data began
  const tSlideInfo done = State(1, 5, TRUE);
  ASSERT_TRUE(m_queue.AddCtrl(&done));
  // Sends the done state, which dropped slide 2's remaining data.
  Next();

  const tSlideInfo again = State(1, 6);
  ASSERT_TRUE(m_queue.AddCtrl(&again));
  ASSERT_TRUE(QueueFile(1, 960, FALSE));
  ASSERT_TRUE(QueueFile(2, 2000, TRUE));
  // The new show's first file moves the epoch from 66 by two, to 68, as a jump does.
  EXPECT_EQ(68u, m_queue.GetEpoch());
  EXPECT_EQ(2u, m_queue.GetValidEpochs());
  const Out one = Next();
  EXPECT_EQ(1u, one.dwFileSlide);
  EXPECT_FALSE(one.header.IsDone());
  EXPECT_EQ(68u, one.dwEpoch);
  const Out two = Next();
  EXPECT_EQ(2u, two.dwFileSlide);
  // The new next slide's data opens epoch 69 with three valid, one above the current slide's
  // epoch, as at the start of a show.
  EXPECT_EQ(69u, two.dwEpoch);
  EXPECT_EQ(3u, two.dwValid);
  EXPECT_EQ(500u, m_queue.GetHeartbeatMs());
}

}  // namespace
