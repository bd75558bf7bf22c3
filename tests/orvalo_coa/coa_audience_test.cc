// The audience's side of COA: building the presentation from received slide
// files, following the presenter's slide and step through the slide map.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "CoaFixture.h"
#include "orvalo/PtsPacket.h"
#include "orvalo/SlideInserter.h"
#include "orvalo/WaitDialog.h"

namespace coatest {
namespace {

class CoaAudienceTest : public CoaTest {
 protected:
  // The audience's start: the waiting dialog, the master opened.
  void StartAudience() {
    m_coa.SetApp(m_app.get());
    ASSERT_TRUE(m_coa.ShowWaitDialog("t", "d", "sd", "st"));
    ASSERT_NE(g_pWaitDialog, nullptr);
    ASSERT_EQ(m_coa.GoTo(1, 0), COA_E_NOSLIDE);  // as the audience engine starts
    ASSERT_EQ(m_coa.OpenMaster(MasterFile().c_str()), COA_E_SUCCESS);
  }
  DWORD Add(int n) { return m_coa.AddSlideFromFile(SlideFile(n).c_str(), n); }
};

TEST_F(CoaAudienceTest, SlidesTakeLocalPlacesInArrivalOrderAndGoToUsesTheMap) {
  StartAudience();
  ASSERT_EQ(Add(5), COA_E_SUCCESS);
  // The first slide started the show on the placeholder and took the dialog.
  EXPECT_EQ(g_pWaitDialog, nullptr);
  host::ShowView v = Shown();
  ASSERT_TRUE(v.fShowing);
  EXPECT_EQ(v.nSlide, 1);
  EXPECT_EQ(v.title, "Will synch on next slide...");
  EXPECT_FALSE(v.fAccelerators);
  ASSERT_EQ(Add(3), COA_E_SUCCESS);
  EXPECT_EQ(Shown().nSlides, 3);

  ASSERT_EQ(m_coa.GoTo(3, 0), COA_E_SUCCESS);
  EXPECT_EQ(Shown().nSlide, 3);
  EXPECT_EQ(Shown().title, "Slide 3");
  ASSERT_EQ(m_coa.GoTo(5, 2), COA_E_SUCCESS);
  v = Shown();
  EXPECT_EQ(v.nSlide, 2);
  EXPECT_EQ(v.title, "Slide 5");
  EXPECT_EQ(v.nStep, 2);
  // Back one step: Previous, not a new start of the slide, which would take
  // the drawing with it.
  ASSERT_EQ(m_coa.DrawPoints(std::vector<tPtsPoint>{{1, 1}, {2, 2}}.data(), 2, 0), COA_E_SUCCESS);
  ASSERT_EQ(m_coa.GoTo(5, 1), COA_E_SUCCESS);
  v = Shown();
  EXPECT_EQ(v.nSlide, 2);
  EXPECT_EQ(v.nStep, 1);
  EXPECT_EQ(v.lines.size(), 1u);
  EXPECT_EQ(m_coa.GetCurStep(), 1);
}

// Slides 1, 5 and 3 (1, 2 and 0 steps) arrive in that order: local slides
// 2, 3 and 4 after the placeholder. A step beyond a slide's own must neither
// reach the next local slide nor end the show at the last one.
TEST_F(CoaAudienceTest, StepsStayOnTheirSlide) {
  StartAudience();
  for (int n : {1, 5, 3}) ASSERT_EQ(Add(n), COA_E_SUCCESS);
  const struct {
    int nSlide, nStep;
    const char* title;
    LONG nShownStep;
  } cases[] = {
      {1, 3, "Slide 1", 1},      {1, 999, "Slide 1", 1}, {1, 0, "Slide 1", 0},
      {5, 0xFFFF, "Slide 5", 2}, {5, 1, "Slide 5", 1},   {3, 999, "Slide 3", 0},  // the last
      {3, 0xFFFF, "Slide 3", 0}, {1, 1, "Slide 1", 1},   {5, 2, "Slide 5", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.nSlide << "," << c.nStep << "]");
    EXPECT_EQ(m_coa.GoTo(c.nSlide, c.nStep), COA_E_SUCCESS);
    const host::ShowView v = Shown();
    ASSERT_TRUE(v.fShowing);
    EXPECT_EQ(v.title, c.title);
    EXPECT_EQ(v.nStep, c.nShownStep);
    EXPECT_EQ(m_coa.GetCurSlide(), c.nSlide);
    EXPECT_EQ(m_coa.GetCurStep(), c.nShownStep);
  }
}

// COA steps from where the view is, not from where it last left it.
TEST_F(CoaAudienceTest, StepsFollowTheViewsOwnStep) {
  StartAudience();
  for (int n : {2, 5}) ASSERT_EQ(Add(n), COA_E_SUCCESS);  // local 2 and 3
  ASSERT_EQ(m_coa.GoTo(2, 2), COA_E_SUCCESS);
  com::CComPtr<SlideShowWindow> wnd;
  com::CComPtr<SlideShowWindows> windows;
  com::CComPtr<SlideShowView> view;
  ASSERT_EQ(m_app->get_SlideShowWindows(windows.Out()), S_OK);
  ASSERT_EQ(windows->Item(1, wnd.Out()), S_OK);
  ASSERT_EQ(wnd->get_View(view.Out()), S_OK);
  ASSERT_EQ(view->GotoSlide(2, msoTrue), S_OK);  // back to step 0 behind COA's back
  ASSERT_EQ(m_coa.GoTo(2, 1), COA_E_SUCCESS);
  EXPECT_EQ(Shown().title, "Slide 2");
  EXPECT_EQ(Shown().nStep, 1);
  ASSERT_EQ(view->GotoSlide(3, msoTrue), S_OK);  // another slide altogether
  ASSERT_EQ(m_coa.GoTo(2, 2), COA_E_SUCCESS);
  EXPECT_EQ(Shown().title, "Slide 2");
  EXPECT_EQ(Shown().nStep, 2);
}

TEST_F(CoaAudienceTest, GoToAnAbsentSlideKeepsThePositionUntilTheSlideArrives) {
  StartAudience();
  ASSERT_EQ(Add(1), COA_E_SUCCESS);  // the target since the start: shown at once
  EXPECT_EQ(Shown().title, "Slide 1");
  ASSERT_EQ(m_coa.GoTo(1, 1), COA_E_SUCCESS);

  EXPECT_EQ(m_coa.GoTo(2, 1), COA_E_NOSLIDE);
  host::ShowView v = Shown();
  EXPECT_EQ(v.title, "Slide 1");
  EXPECT_EQ(v.nStep, 1);
  EXPECT_EQ(m_coa.GetCurSlide(), 1);
  EXPECT_EQ(m_coa.GetCurStep(), 1);
  EXPECT_EQ(m_coa.GetTargetSlide(), 2);

  ASSERT_EQ(Add(4), COA_E_SUCCESS);  // not the target: the show stays
  EXPECT_EQ(Shown().title, "Slide 1");
  ASSERT_EQ(Add(2), COA_E_SUCCESS);
  v = Shown();
  EXPECT_EQ(v.title, "Slide 2");
  EXPECT_EQ(v.nStep, 1);
  EXPECT_EQ(m_coa.GetCurSlide(), 2);
}

// What the presenter's show does to the viewer's show beyond slides and
// steps: a screen set before the show runs, a slide file sent again, the end
// (before and after the first slide arrived) and a new show.
TEST_F(CoaAudienceTest, TheShowTakesTheScreenTheEndAndANewShow) {
  StartAudience();
  // Black before any slide: the show starts black once the slide is there.
  EXPECT_EQ(m_coa.SetScreen(3), COA_E_PPTCALL);
  EXPECT_EQ(m_coa.GoTo(2, 1), COA_E_NOSLIDE);
  ASSERT_EQ(Add(2), COA_E_SUCCESS);
  host::ShowView v = Shown();
  ASSERT_TRUE(v.fShowing);
  EXPECT_EQ(v.title, "Slide 2");
  EXPECT_EQ(v.nStep, 1);
  EXPECT_EQ(v.state, ppSlideShowBlackScreen);
  ASSERT_EQ(m_coa.SetScreen(0), COA_E_SUCCESS);

  // A file for a slide held: no second copy, the view and its ink stay.
  ASSERT_EQ(m_coa.DrawPoints(std::vector<tPtsPoint>{{1, 1}, {2, 2}}.data(), 2, 0), COA_E_SUCCESS);
  ASSERT_EQ(Add(2), COA_E_SUCCESS);
  v = Shown();
  EXPECT_EQ(v.nSlides, 2);
  EXPECT_EQ(v.title, "Slide 2");
  EXPECT_EQ(v.nLines, 1u);

  // The end: no show, and a slide arriving afterwards starts none.
  ASSERT_EQ(m_coa.Quit(), COA_E_SUCCESS);
  EXPECT_FALSE(Shown().fShowing);
  EXPECT_FALSE(m_coa.IsShown(2));
  ASSERT_EQ(Add(1), COA_E_SUCCESS);
  EXPECT_FALSE(Shown().fShowing);
  EXPECT_EQ(m_coa.SetScreen(3), COA_E_PPTCALL);

  // A new show: the show runs again where the presenter is, on its screen.
  ASSERT_EQ(m_coa.GoTo(1, 0), COA_E_SUCCESS);
  v = Shown();
  ASSERT_TRUE(v.fShowing);
  EXPECT_EQ(v.title, "Slide 1");
  EXPECT_EQ(v.state, ppSlideShowBlackScreen);
  EXPECT_TRUE(m_coa.IsShown(1));
  EXPECT_EQ(v.nLines, 0u);
}

// A viewer that joins after the end: its first slide starts no show until
// the presenter begins a new one.
TEST_F(CoaAudienceTest, AfterTheEndTheFirstSlideWaitsForANewShow) {
  StartAudience();
  EXPECT_EQ(m_coa.Quit(), COA_E_PPTCALL);  // no show yet: only noted
  ASSERT_EQ(Add(1), COA_E_SUCCESS);
  EXPECT_FALSE(Shown().fShowing);
  ASSERT_EQ(m_coa.GoTo(1, 0), COA_E_SUCCESS);
  EXPECT_TRUE(Shown().fShowing);
  EXPECT_EQ(Shown().title, "Slide 1");
}

TEST_F(CoaAudienceTest, AFirstSlideBeforeAnyMasterBecomesThePresentation) {
  m_coa.SetApp(m_app.get());
  ASSERT_TRUE(m_coa.ShowWaitDialog("", "", "", ""));
  ASSERT_EQ(Add(2), COA_E_SUCCESS);
  host::ShowView v = Shown();
  ASSERT_TRUE(v.fShowing);
  // The placeholder, the file's own slide, then the same slide appended.
  EXPECT_EQ(v.nSlides, 3);
  EXPECT_EQ(v.title, "Will synch on next slide...");
  EXPECT_EQ(m_coa.GotoSlide(2), COA_E_SUCCESS);
  EXPECT_EQ(Shown().nSlide, 3);
  EXPECT_EQ(Shown().title, "Slide 2");
}

TEST_F(CoaAudienceTest, SlideNumbersFromTheNetworkNeverReachBeyondTheTables) {
  StartAudience();
  ASSERT_EQ(Add(1), COA_E_SUCCESS);
  ASSERT_EQ(m_coa.GoTo(1, 1), COA_E_SUCCESS);
  const std::string file = SlideFile(3);
  for (int n : {0, -1, MAX_SLIDES + 1, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(m_coa.AddSlideFromFile(file.c_str(), n), COA_E_NOSLIDE);
    EXPECT_EQ(m_coa.GoTo(n, 0), n == 0 ? COA_E_NOSLIDE : COA_E_PPTCALL);
    EXPECT_EQ(m_coa.GotoSlide(n), n == 0 ? COA_E_NOSLIDE : COA_E_PPTCALL);
    EXPECT_EQ(m_coa.Advance(1, n), n == 0 ? COA_E_SUCCESS : COA_E_PPTCALL);
  }
  for (int nStep : {-1, 0x10000, INT_MAX, INT_MIN}) {
    EXPECT_EQ(m_coa.GoTo(1, nStep), COA_E_PPTCALL) << nStep;
  }
  // Through the defragmenter's seam, any 32-bit number.
  for (DWORD n : {0u, 501u, 0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(orvalo::InsertSlideFromFile(file.c_str(), n), COA_E_NOSLIDE) << n;
  }
  host::ShowView v = Shown();
  EXPECT_EQ(v.nSlides, 2);  // the placeholder and slide 1
  EXPECT_EQ(v.title, "Slide 1");
  EXPECT_EQ(v.nStep, 1);
}

TEST_F(CoaAudienceTest, FailedInsertionsReportFailure) {
  StartAudience();
  const std::string missing = m_src + "missing.ppt";
  // The first file starts the show on the placeholder, yet is not inserted.
  EXPECT_EQ(m_coa.AddSlideFromFile(missing.c_str(), 1), COA_E_NOSLIDE);
  ASSERT_EQ(Add(1), COA_E_SUCCESS);
  const std::string corrupt = m_src + "corrupt.ppt";
  ASSERT_EQ(platform::WriteWholeFile(corrupt, "not a presentation", 18), 0u);
  EXPECT_EQ(m_coa.AddSlideFromFile(corrupt.c_str(), 2), COA_E_NOSLIDE);
  EXPECT_EQ(m_coa.AddSlideFromFile(missing.c_str(), 2), COA_E_NOSLIDE);
  EXPECT_EQ(m_coa.AddSlideFromFile("", 2), COA_E_NOSLIDE);
  EXPECT_EQ(m_coa.GotoSlide(2), COA_E_NOSLIDE);
  EXPECT_EQ(m_coa.OpenMaster(missing.c_str()), COA_E_PPTCALL);
}

TEST_F(CoaAudienceTest, TheDefragmentersInsertionReachesTheGlobalObject) {
  g_COA.SetApp(m_app.get());
  g_COA.ShowWaitDialog("", "", "", "");
  ASSERT_EQ(g_COA.OpenMaster(MasterFile().c_str()), COA_E_SUCCESS);
  EXPECT_EQ(orvalo::InsertSlideFromFile(SlideFile(1).c_str(), 1), COA_E_SUCCESS);
  EXPECT_EQ(Shown().title, "Slide 1");
  g_COA.Cleanup();
}

// The titles of the active presentation's slides, in order.
std::vector<std::string> Titles(_Application* pApp) {
  std::vector<std::string> titles;
  com::CComPtr<_Presentation> pres;
  com::CComPtr<Slides> slides;
  LONG n = 0;
  if (FAILED(pApp->get_ActivePresentation(pres.Out())) || FAILED(pres->get_Slides(slides.Out())) ||
      FAILED(slides->get_Count(&n)))
    return titles;
  for (LONG i = 1; i <= n; ++i) {
    com::CComPtr<_Slide> slide;
    com::CComPtr<Shapes> shapes;
    com::CComPtr<Shape> title;
    com::CComPtr<TextFrame> frame;
    com::CComPtr<TextRange> range;
    com::CComBSTR text;
    if (FAILED(slides->Item(com::CComVariant(i), slide.Out())) ||
        FAILED(slide->get_Shapes(shapes.Out())) || FAILED(shapes->get_Title(title.Out())) ||
        FAILED(title->get_TextFrame(frame.Out())) || FAILED(frame->get_TextRange(range.Out())) ||
        FAILED(range->get_Text(text.Out()))) {
      titles.push_back("<none>");
    } else {
      titles.push_back(text.ToUtf8());
    }
  }
  return titles;
}

TEST_F(CoaAudienceTest, AShowThatCannotStartLeavesNoPlaceholderBehind) {
  m_coa.SetApp(m_app.get());
  ASSERT_TRUE(m_coa.ShowWaitDialog("", "", "", ""));
  // A master with a slide whose show already runs: the audience's cannot.
  ASSERT_EQ(m_coa.OpenMaster(MakeFileOf("_OV_Mast.ppt", {9}).c_str()), COA_E_SUCCESS);
  com::CComPtr<_Presentation> master;
  ASSERT_EQ(m_app->get_ActivePresentation(master.Out()), S_OK);
  com::CComPtr<SlideShowWindow> other = Run(master.get());
  ASSERT_TRUE(other);
  for (int n : {1, 2, 3}) EXPECT_EQ(Add(n), COA_E_NOSLIDE) << n;
  EXPECT_EQ(Titles(m_app.get()), std::vector<std::string>{"Slide 9"});

  // Once the show can start, the next slide starts it on one placeholder.
  com::CComPtr<SlideShowView> view;
  ASSERT_EQ(other->get_View(view.Out()), S_OK);
  ASSERT_EQ(view->Exit(), S_OK);
  ASSERT_EQ(Add(4), COA_E_SUCCESS);
  EXPECT_EQ(Titles(m_app.get()),
            (std::vector<std::string>{"Will synch on next slide...", "Slide 9", "Slide 4"}));
  EXPECT_TRUE(Shown().fShowing);
}

TEST_F(CoaAudienceTest, AMasterOpenedBeforeTheWaitingDialogStaysThePresentationUntilCleanup) {
  m_coa.SetApp(m_app.get());
  ASSERT_EQ(m_coa.OpenMaster(MasterFile().c_str()), COA_E_SUCCESS);
  ASSERT_TRUE(m_coa.ShowWaitDialog("", "", "", ""));
  ASSERT_EQ(Add(1), COA_E_SUCCESS);
  EXPECT_EQ(Titles(m_app.get()),
            (std::vector<std::string>{"Will synch on next slide...", "Slide 1"}));
  // A new session forgets it: without a master the first slide file becomes
  // the presentation.
  m_coa.Quit();
  m_coa.Cleanup();
  m_coa.SetApp(m_app.get());
  ASSERT_TRUE(m_coa.ShowWaitDialog("", "", "", ""));
  ASSERT_EQ(Add(2), COA_E_SUCCESS);
  EXPECT_EQ(Titles(m_app.get()),
            (std::vector<std::string>{"Will synch on next slide...", "Slide 2", "Slide 2"}));
}

}  // namespace
}  // namespace coatest
