// The audience engine's master receive under its dialog, against a scripted
// carousel object: completion, the user's cancel, errors that end it and ones
// that the carousel mends, the progress of large masters, opening the master
// as it arrives, and dropping arrivals that are no master that opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcast/Multicast.h"
#include "orvalo/AudienceMember.h"
#include "orvalo/COA.h"
#include "orvalo/DialogResources.h"
#include "orvalo/PPTMsgComm.h"
#include "orvalo/TempFiles.h"
#include "platform/DebugOutput.h"
#include "platform/File.h"
#include "tests/mcast/TestGroup.h"
#include "tests/orvalo_bridge/PptThread.h"
#include "tests/orvalo_engines/FakeCOA.h"
#include "tests/orvalo_engines/FakePelago.h"
#include "tests/orvalo_engines/SlidePackets.h"
#include "tests/orvalo_slides/ScopedTmpDir.h"
#include "ui/Dialog.h"
#include "ui/Message.h"
#include "ui/UiObserver.h"

namespace {

using engines_test::CFakePelagoRcv;
using engines_test::tPelagoEvent;

// Records message boxes and the master dialog's progress; presses Cancel on
// the dialog when asked to.
class Observer : public ui::CUiObserver {
 public:
  int OnMessageBox(HWND, const std::string& text, const std::string& caption, UINT) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boxes.push_back(caption + "|" + text);
    return IDOK;
  }
  void OnDialogShown(HWND hDlg) override {
    if (m_fCancel) ui::ClickDlgButton(hDlg, IDCANCEL);
  }
  void OnDialogChanged(HWND hDlg) override {
    HWND hBar = GetDlgItem(hDlg, IDC_MASTERPROGRESS);
    if (hBar == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_positions.push_back(static_cast<int>(SendMessage(hBar, PBM_GETPOS, 0, 0)));
  }
  std::vector<std::string> Boxes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_boxes;
  }
  int LastPosition() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_positions.empty() ? -1 : m_positions.back();
  }
  bool m_fCancel = false;  // set before the dialog shows

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_boxes;  // guarded by m_mutex
  std::vector<int> m_positions;      // guarded by m_mutex
};

class AudienceMasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CMulticast::SetInterfaceForTesting("127.0.0.1"));
    fake_coa::Reset();
    m_pObserver = std::make_shared<Observer>();
    ui::SetUiObserver(m_pObserver);
  }
  void TearDown() override {
    m_audience.Disconnect();
    ui::SetUiObserver(nullptr);
    CMulticast::SetInterfaceForTesting(nullptr);
    // Nothing of the receive may stay behind on this thread.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  int Receive(long* pfAbort) { return m_audience.DoPelagoRcv("239.9.9.9", 5000, 0, pfAbort); }
  static std::string TempFile(const char* szName) {
    return platform::JoinPath(platform::GetTempPath(), szName);
  }
  static std::string MasterCab() { return TempFile("_OV_Mast.ppt.cab"); }
  static constexpr const char* kMasterCab = "_OV_Mast.ppt.cab";

  ScopedTmpDir m_tmp;
  CFakePelagoRcv m_rcv;
  CAudienceMember m_audience{m_rcv.Factory()};
  std::shared_ptr<Observer> m_pObserver;
};

TEST_F(AudienceMasterTest, ReceivesTheMasterIntoTheTemporaryFolderAndOpensIt) {
  engines_test::MakeMasterCabinet("the master");
  m_rcv.Script(
      {{.nType = PELAGORE_FILE_START, .nFileLen = 4096},
       {.nType = PELAGORE_CONTINUE},
       {.nType = PELAGORE_FILE_COMPLETE, .nFileLen = 4096, .sFileName = "_OV_Mast.ppt.cab"}});
  m_rcv.SetStats(4, 1024);
  long fAbort = -1;
  EXPECT_EQ(Receive(&fAbort), 0);
  EXPECT_EQ(fAbort, 0);
  EXPECT_TRUE(m_audience.HaveMaster());
  EXPECT_EQ(m_rcv.m_sAddr, "239.9.9.9");
  EXPECT_EQ(m_rcv.m_nPort, 5000);
  EXPECT_EQ(m_rcv.m_sSaveDir, m_tmp.path());
  EXPECT_EQ(m_rcv.m_nStarts, 1);
  EXPECT_EQ(m_rcv.m_nStops, 1);
  EXPECT_EQ(m_pObserver->LastPosition(), 100);
  EXPECT_TRUE(m_pObserver->Boxes().empty());
  EXPECT_EQ(fake_coa::CallsStartingWith("OpenMaster"),
            std::vector<std::string>{"OpenMaster the master"});
}

TEST_F(AudienceMasterTest, CancelReturnsZeroWithTheAbortFlag) {
  m_pObserver->m_fCancel = true;
  long fAbort = -1;
  EXPECT_EQ(Receive(&fAbort), 0);
  EXPECT_EQ(fAbort, 1);
  EXPECT_FALSE(m_audience.HaveMaster());
  EXPECT_EQ(m_rcv.m_nStops, 1);
}

// An error marked fatal ends the receive whatever its code; a plain one
// only when the carousel cannot mend it (a file that failed its check comes
// again in a later round).
TEST_F(AudienceMasterTest, FatalErrorsAndPlainOnesTheCarouselCannotMendEndTheReceive) {
  engines_test::MakeMasterCabinet("the master");
  for (const LONG nCode : {23, 1392, 112, 1068}) {
    for (const LONG nType : {PELAGORE_ERROR, PELAGORE_FATAL_ERROR}) {
      SCOPED_TRACE("code " + std::to_string(nCode) + (nType == PELAGORE_ERROR ? " plain" : " fatal"));
      const bool fGoesOn = nType == PELAGORE_ERROR && (nCode == 23 || nCode == 1392);
      m_pObserver = std::make_shared<Observer>();
      ui::SetUiObserver(m_pObserver);
      m_rcv.Script({{.nType = PELAGORE_FILE_START, .nFileLen = 100},
                    {.nType = nType, .nError = nCode},
                    {.nType = PELAGORE_FILE_START, .nFileLen = 100},
                    {.nType = PELAGORE_FILE_COMPLETE, .sFileName = kMasterCab}});
      long fAbort = -1;
      EXPECT_EQ(Receive(&fAbort), fGoesOn ? 0 : -1);
      EXPECT_EQ(fAbort, 0);
      EXPECT_EQ(m_audience.HaveMaster(), fGoesOn);
      EXPECT_EQ(m_pObserver->Boxes(),
                fGoesOn ? std::vector<std::string>{}
                        : std::vector<std::string>{"orvalo|Pelago error: " + std::to_string(nCode) +
                                                   "\n"});
    }
  }
}

TEST_F(AudienceMasterTest, OtherEventsGoOnAndAnUnknownOneFails) {
  engines_test::MakeMasterCabinet("the master");
  m_rcv.Script({{.nType = PELAGORE_SESSION},
                {.nType = PELAGORE_TERMINATION},
                {.nType = PELAGORE_COMPLETE}});
  long fAbort = -1;
  EXPECT_EQ(Receive(&fAbort), 0);
  EXPECT_TRUE(m_audience.HaveMaster());
  m_rcv.Script({{.nType = 99}});
  EXPECT_EQ(Receive(&fAbort), -1);
  EXPECT_FALSE(m_audience.HaveMaster());
  EXPECT_TRUE(m_pObserver->Boxes().empty());
}

TEST_F(AudienceMasterTest, ProgressOfLargeMastersStaysRightAndWithinRange) {
  engines_test::MakeMasterCabinet("the master");
  constexpr LONG kMiB = 1 << 20;
  struct {
    LONG nFileLen, nRecvd;
    int nPercent;
  } const cases[] = {
      {30 * kMiB, 25 * 1024, 83},    // 25 MiB of 30: the product passes 2^31
      {200 * kMiB, 100 * 1024, 50},  // passes 2^32 too
      {30 * kMiB, 40 * 1024, 100},   // more packets than the file (redundant ones)
  };
  for (const auto& c : cases) {
    m_rcv.Script(
        {{.nType = PELAGORE_FILE_START, .nFileLen = c.nFileLen}, {.nType = PELAGORE_COMPLETE}});
    m_rcv.SetStats(c.nRecvd, 1024);
    long fAbort = -1;
    ASSERT_EQ(Receive(&fAbort), 0);
    EXPECT_EQ(m_pObserver->LastPosition(), c.nPercent) << c.nFileLen << " " << c.nRecvd;
  }
}

TEST_F(AudienceMasterTest, ACarouselObjectThatCannotStartFails) {
  m_rcv.m_hrInit = E_FAIL;
  long fAbort = -1;
  EXPECT_EQ(Receive(&fAbort), -1);
  EXPECT_EQ(m_rcv.m_nStarts, 0);
  EXPECT_EQ(m_rcv.Refs(), 0);  // released at once

  CAudienceMember noCarousel([](com::CComPtr<IPelagoRcv>*) { return E_FAIL; });
  platform::ScopedDebugCapture trace;
  EXPECT_EQ(noCarousel.DoPelagoRcv("239.9.9.9", 5000, 0, &fAbort), -1);
  EXPECT_NE(trace.Text().find("Can't CoCreate PelagoRcv\n"), std::string::npos);
}

// A stop message taken by the receive's own loop disconnects the engine,
// which lets the carousel object go under the loop's feet.
TEST_F(AudienceMasterTest, AStopDuringTheReceiveEndsIt) {
  HWND hFrame = bridgetest::CreateFrame("Master");
  ASSERT_TRUE(g_PPTMsgComm.Init(hFrame, &m_audience));
  ASSERT_TRUE(g_PPTMsgComm.PostStop());
  long fAbort = -1;
  EXPECT_EQ(Receive(&fAbort), -1);
  EXPECT_EQ(fake_coa::CallsStartingWith("Cleanup").size(), 1u);
  {
    // The bridge forgets an engine that is gone.
    CAudienceMember gone;
    ASSERT_TRUE(g_PPTMsgComm.Init(hFrame, &gone));
  }
  EXPECT_EQ(g_PPTMsgComm.OnMessage(CPPTMsgComm::kStop, 0), 1);
  EXPECT_EQ(fake_coa::CallsStartingWith("Cleanup").size(), 2u);  // gone's own, no more
  DestroyWindow(hFrame);
}

TEST_F(AudienceMasterTest, AMasterOpenedBeforeInitIsFollowedAtOnceAndDisconnectDeletesIt) {
  engines_test::MakeMasterCabinet("the master");
  m_rcv.Script({{.nType = PELAGORE_COMPLETE}});
  long fAbort = -1;
  ASSERT_EQ(Receive(&fAbort), 0);
  EXPECT_EQ(fake_coa::CallsStartingWith("OpenMaster"),
            std::vector<std::string>{"OpenMaster the master"});
  char szMaster[MAX_PATH + 1];
  MasterFileName(szMaster);
  EXPECT_FALSE(platform::FileExists(szMaster));  // the extracted copy goes at once
  EXPECT_TRUE(platform::FileExists(MasterCab()));
  const mcast_test::TestGroup group = mcast_test::NextTestGroup();
  ASSERT_TRUE(m_audience.Init(group.sAddr.c_str(), group.wPort, 1, 0, "", "", "", ""));
  EXPECT_TRUE(m_audience.IsListening());  // nothing to wait for
  EXPECT_EQ(fake_coa::CallsStartingWith("OpenMaster").size(), 1u);
  m_audience.Disconnect();
  EXPECT_FALSE(platform::FileExists(MasterCab()));
  EXPECT_FALSE(m_audience.HaveMaster());
}

// Whatever arrives first and is no master that opens is dropped with a trace,
// and the receive goes on until the presenter's own master arrives.
TEST_F(AudienceMasterTest, AnArrivalThatIsNoMasterThatOpensIsDroppedAndTheReceiveGoesOn) {
  // A cabinet of the master's name whose one file is named sName (12
  // characters, patched into a good cabinet).
  auto cabHolding = [](const std::string& sName) {
    engines_test::MakeMasterCabinet("bad master");
    std::string sCab;
    EXPECT_EQ(platform::ReadWholeFile(MasterCab(), &sCab), 0u);
    const std::size_t at = sCab.find("_OV_Mast.ppt");
    EXPECT_NE(at, std::string::npos);
    sCab.replace(at, sName.size(), sName);
    EXPECT_EQ(platform::WriteWholeFile(MasterCab(), sCab.data(), sCab.size()), 0u);
  };
  struct Case {
    const char* szName;
    std::function<void()> arrive;  // puts the bad arrival in place
    std::string sFileName;         // the carousel's name for it
    DWORD dwOpenResult;            // the application's answer to opening it
    std::string sLeftOver;         // a file the drop must take away
  };
  const Case cases[] = {
      {"corrupt cabinet",
       [] { ASSERT_EQ(platform::WriteWholeFile(MasterCab(), "MSCF garbage", 12), 0u); },
       kMasterCab, COA_E_SUCCESS, MasterCab()},
      {"a folder in the cabinet's name", [&] { cabHolding("sub/Mast.ppt"); }, kMasterCab,
       COA_E_SUCCESS, MasterCab()},
      {"another name in the cabinet", [&] { cabHolding("_OV_Evil.ppt"); }, kMasterCab,
       COA_E_SUCCESS, MasterCab()},
      {"another file of the carousel",
       [] { ASSERT_EQ(platform::WriteWholeFile(TempFile("talk.ppt.cab"), "x", 1), 0u); },
       "talk.ppt.cab", COA_E_SUCCESS, TempFile("talk.ppt.cab")},
      {"not a presentation", [] { engines_test::MakeMasterCabinet("not a presentation"); },
       kMasterCab, COA_E_PPTCALL, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    fake_coa::Reset(c.dwOpenResult);
    c.arrive();
    const int nStarts = m_rcv.m_nStarts;
    m_rcv.Script({{.nType = PELAGORE_FILE_START, .nFileLen = 100},
                  {.nType = PELAGORE_FILE_COMPLETE, .sFileName = c.sFileName},
                  {.nType = PELAGORE_FILE_START,
                   .nFileLen = 100,
                   .before =
                       [&] {
                         // The drop has happened by now.
                         if (!c.sLeftOver.empty()) {
                           EXPECT_FALSE(platform::FileExists(c.sLeftOver));
                         }
                         fake_coa::Reset(COA_E_SUCCESS);
                         engines_test::MakeMasterCabinet("the master");
                       }},
                  {.nType = PELAGORE_FILE_COMPLETE, .sFileName = kMasterCab}});
    platform::ScopedDebugCapture trace;
    long fAbort = -1;
    EXPECT_EQ(Receive(&fAbort), 0);
    EXPECT_EQ(fAbort, 0);
    EXPECT_TRUE(m_audience.HaveMaster());
    EXPECT_EQ(m_rcv.m_nStarts, nStarts + 2);  // a new receive after the drop
    EXPECT_EQ(fake_coa::CallsStartingWith("OpenMaster"),
              std::vector<std::string>{"OpenMaster the master"});
    EXPECT_NE(trace.Text().find(" - dropped\n"), std::string::npos);
    EXPECT_TRUE(m_pObserver->Boxes().empty());
    m_audience.Disconnect();
  }
}

}  // namespace
