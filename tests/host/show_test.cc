/*
 * Tests the host's slide-show object model through its public calls: how a view moves through
 * steps and slides and ends, how it reacts to slide deletion and closing, how screen state,
 * pointer colour, drawn lines and erasing work, and how parsed user command lines reach add-ins
 * and installed trackers. The tests check state in two ways: the snapshot from host::GetShowView
 * and the one-line text DescribeShowView makes of it. CRecordingAddin turns each host notification
 * into a string, so a test can compare the whole sequence at once. CDrawingTracker shows how a
 * tracker that draws its own strokes gets its points.
 */
#include <gtest/gtest.h>

#include <vector>

#include "HostFixture.h"
#include "com/ServerModule.h"

namespace hosttest {
namespace {

// Records what the host tells its add-ins.
class CRecordingAddin final : public IHostAddin {
 public:
  // One entry per notification, in the order the host made them; tests compare this vector as a
  // whole.
  std::vector<std::string> events;
  void OnStartup(_Application*) override { events.push_back("startup"); }
  void OnSlideShowBegin(SlideShowWindow*) override { events.push_back("begin"); }
  // Records the view's show position after the move; if get_View fails, the recorded position
  // stays 0.
  void OnSlideShowNextSlide(SlideShowWindow* w) override {
    com::CComPtr<SlideShowView> view;
    LONG pos = 0;
    if (SUCCEEDED(w->get_View(view.Out()))) view->get_CurrentShowPosition(&pos);
    events.push_back("slide " + std::to_string(pos));
  }
  void OnSlideShowStep(SlideShowWindow*, LONG dir) override {
    events.push_back("step " + std::to_string(dir));
  }
  // The state is recorded as its enum number; the user-action test expects black, white and resume
  // to give 3, 2 and 1.
  void OnSlideShowScreen(SlideShowWindow*, PpSlideShowState s) override {
    events.push_back("screen " + std::to_string(s));
  }
  void OnSlideShowErase(SlideShowWindow*) override { events.push_back("erase"); }
  void OnSlideShowEnd(_Presentation*) override { events.push_back("end"); }
  void OnShutdown() override { events.push_back("shutdown"); }
};

// A tracker that draws each stroke as the automation object's does.
class CDrawingTracker final : public com::CComObjectBase<MouseTracker> {
 public:
  explicit CDrawingTracker(SlideShowView* view) : m_view(view) {}
  // Draws from the previous point of the same stroke to this one, so a stroke of n points gives
  // n-1 lines: "pen 0,0 5,5 9,9" tracks three points and draws two lines.
  HRESULT OnTrack(float x, float y) override {
    if (m_fHave) m_view->DrawLine(m_x, m_y, x, y);
    m_fHave = true, m_x = x, m_y = y;
    ++tracks;
    return S_OK;
  }
  // Forgets the last point, so the next stroke's first point is not joined to this stroke's end.
  HRESULT EndTrack(float, float) override {
    m_fHave = false;
    ++ends;
    return S_OK;
  }
  int tracks = 0, ends = 0;

 private:
  com::CComPtr<SlideShowView> m_view;
  bool m_fHave = false;
  float m_x = 0, m_y = 0;
};

// On a parse failure the test fails with the line and the reason, but a default UserCommand is
// still returned.
host::UserCommand Cmd(const std::string& line) {
  host::UserCommand cmd;
  std::string why;
  EXPECT_TRUE(host::ParseUserCommand(line, &cmd, &why)) << line << ": " << why;
  return cmd;
}

std::string Shown() { return host::DescribeShowView(host::GetShowView()); }

// Slides 1..4 of MakeFile have 1, 2, 0, 1 steps.
TEST_F(HostTest, ViewMovesThroughStepsThenSlidesAndEnds) {
  auto p = Open(MakeFile("Talk.ppt", 4));
  auto view = Run(p.get());
  ASSERT_TRUE(view);
  EXPECT_EQ(Shown(), "show Talk.ppt slide 1/4 step 0/1 running lines 0 title \"Slide 1\"");
  struct Step {
    HRESULT (SlideShowView::*move)();
    LONG slide, step;
  } steps[] = {
      {&SlideShowView::Next, 1, 1},     {&SlideShowView::Next, 2, 0},
      {&SlideShowView::Next, 2, 1},     {&SlideShowView::Previous, 2, 0},
      {&SlideShowView::Previous, 1, 0},  // previous at step 0: the previous slide at step 0
      {&SlideShowView::Previous, 1, 0},  // at the very start: stays
  };
  for (const Step& s : steps) {
    ASSERT_EQ((view.get()->*s.move)(), S_OK);
    host::ShowView v = host::GetShowView();
    EXPECT_EQ(v.nSlide, s.slide);
    EXPECT_EQ(v.nStep, s.step);
    LONG index = -1, count = -1;  // what the view tells its client
    ASSERT_EQ(view->GetClickIndex(&index), S_OK);
    ASSERT_EQ(view->GetClickCount(&count), S_OK);
    EXPECT_EQ(index, s.step);
    // The click count follows the step counts 1, 2, 0, 1; slide % 3 gives 1 for slide 1 and 2 for
    // slide 2, the only slides reached here.
    EXPECT_EQ(count, s.slide % 3);
  }
  ASSERT_EQ(view->GotoSlide(4, msoTrue), S_OK);
  // Slides are numbered from 1 to the count; a refused GotoSlide leaves the view on slide 4, as
  // the next check shows.
  EXPECT_EQ(view->GotoSlide(5, msoTrue), DISP_E_BADINDEX);
  EXPECT_EQ(view->GotoSlide(0, msoTrue), DISP_E_BADINDEX);
  LONG pos = 0;
  view->get_CurrentShowPosition(&pos);
  EXPECT_EQ(pos, 4);
  // Slide 4 has one step: the first Next reaches step 1, the second goes past the end.
  ASSERT_EQ(view->Next(), S_OK);
  ASSERT_EQ(view->Next(), S_OK);  // past the last slide: the show ends
  EXPECT_EQ(Shown(), "no show");
  EXPECT_EQ(view->Next(), E_FAIL);
  EXPECT_EQ(view->GotoSlide(1, msoTrue), E_FAIL);
  // After the show ends, GetClickIndex fails but still sets its output to 0.
  LONG index = -1;
  EXPECT_EQ(view->GetClickIndex(&index), E_FAIL);
  EXPECT_EQ(index, 0);
  com::CComPtr<_Slide> slide;
  EXPECT_EQ(view->get_Slide(slide.Out()), E_FAIL);
  EXPECT_FALSE(slide);
}

TEST_F(HostTest, DeletingTheShownSlideShowsTheNextOrEndsTheShow) {
  auto p = Open(MakeFile("Talk.ppt", 3));
  auto view = Run(p.get());
  ASSERT_EQ(view->GotoSlide(2, msoTrue), S_OK);
  com::CComPtr<Slides> slides;
  ASSERT_EQ(p->get_Slides(slides.Out()), S_OK);
  // Slide 2 is shown and deleted, so Slide 3 is shown; then Slide 3, now the last of two, is
  // deleted and Slide 1 is shown.
  for (const char* expect : {"Slide 3", "Slide 1"}) {
    com::CComPtr<_Slide> shown;
    ASSERT_EQ(view->get_Slide(shown.Out()), S_OK);
    ASSERT_EQ(shown->Delete(), S_OK);
    EXPECT_EQ(host::GetShowView().title, expect);
  }
  com::CComPtr<_Slide> last;
  // Item(1) is the only slide left, and deleting it ends the show.
  ASSERT_EQ(slides->Item(com::CComVariant(1L), last.Out()), S_OK);
  ASSERT_EQ(last->Delete(), S_OK);
  EXPECT_EQ(Shown(), "no show");
  EXPECT_EQ(view->Next(), E_FAIL);
}

TEST_F(HostTest, RunRefusesEmptyAndRunningPresentations) {
  auto empty = Open(MakeFile("Empty.ppt", 0));
  com::CComPtr<SlideShowSettings> settings;
  ASSERT_EQ(empty->get_SlideShowSettings(settings.Out()), S_OK);
  com::CComPtr<SlideShowWindow> wnd;
  // A presentation with no slides cannot start a show.
  EXPECT_EQ(settings->Run(wnd.Out()), E_FAIL);
  auto p = Open(MakeFile("Talk.ppt", 2));
  auto view = Run(p.get());
  ASSERT_EQ(p->get_SlideShowSettings(settings.Out()), S_OK);
  // A second Run on a presentation whose show is running is refused, and the window count stays 1.
  EXPECT_EQ(settings->Run(wnd.Out()), E_FAIL);
  com::CComPtr<SlideShowWindows> windows;
  ASSERT_EQ(m_app->get_SlideShowWindows(windows.Out()), S_OK);
  LONG n = 0;
  windows->get_Count(&n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(windows->Item(2, wnd.Out()), DISP_E_BADINDEX);
  ASSERT_EQ(p->Close(), S_OK);  // closing ends its show
  windows->get_Count(&n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(view->Exit(), E_FAIL);
}

TEST_F(HostTest, ScreenStatePenAndErase) {
  auto p = Open(MakeFile("Talk.ppt", 2));
  auto view = Run(p.get());
  ASSERT_EQ(view->put_State(ppSlideShowBlackScreen), S_OK);
  EXPECT_EQ(host::GetShowView().state, ppSlideShowBlackScreen);
  ASSERT_EQ(view->put_State(ppSlideShowPaused), S_OK);
  // The paused state is printed as " white ".
  EXPECT_NE(Shown().find(" white "), std::string::npos);
  EXPECT_EQ(view->put_State(static_cast<PpSlideShowState>(9)), E_INVALIDARG);

  com::CComPtr<ColorFormat> color;
  ASSERT_EQ(view->get_PointerColor(color.Out()), S_OK);
  ASSERT_EQ(color->put_RGB(0x00FF00), S_OK);
  ASSERT_EQ(view->DrawLine(1, 2, 3, 4), S_OK);
  EXPECT_EQ(view->DrawLine(0, 0, std::numeric_limits<float>::quiet_NaN(), 0), E_INVALIDARG);
  host::ShowView v = host::GetShowView();
  ASSERT_EQ(v.lines.size(), 1u);
  // The line keeps the colour the pointer had when it was drawn.
  EXPECT_EQ(v.lines[0], (host::ShownLine{1, 2, 3, 4, 0x00FF00}));
  // Slide 1 has one step, so this Next stays on slide 1 and the drawing stays; the next Next moves
  // to slide 2 and clears it.
  ASSERT_EQ(view->Next(), S_OK);  // a step keeps the drawing
  EXPECT_EQ(host::GetShowView().lines.size(), 1u);
  ASSERT_EQ(view->EraseDrawing(), S_OK);
  EXPECT_TRUE(host::GetShowView().lines.empty());
  ASSERT_EQ(view->DrawLine(1, 2, 3, 4), S_OK);
  ASSERT_EQ(view->Next(), S_OK);  // another slide: the drawing goes
  EXPECT_TRUE(host::GetShowView().lines.empty());
  ASSERT_EQ(view->Exit(), S_OK);
  // After Exit the colour object fails: a null pointer gives E_POINTER, and a real one gives
  // E_FAIL.
  EXPECT_EQ(color->get_RGB(nullptr), E_POINTER);
  LONG rgb = 0;
  EXPECT_EQ(color->get_RGB(&rgb), E_FAIL);
}

TEST_F(HostTest, UserActionsReachTheAddinsAfterTheViewChanged) {
  CRecordingAddin addin;
  host::AttachAddin(&addin);
  host::StartAddins();
  auto p = Open(MakeFile("Talk.ppt", 2));
  ASSERT_EQ(host::PerformUserAction(Cmd("start")), S_OK);
  // A second start is refused while the show runs.
  EXPECT_EQ(host::PerformUserAction(Cmd("start")), E_FAIL);
  for (const char* line : {"next", "next", "prev", "prev", "goto 2", "black", "black", "white",
                           "resume", "erase", "next", "next", "next"})
    host::PerformUserAction(Cmd(line));
  EXPECT_EQ(host::PerformUserAction(Cmd("next")), E_FAIL) << "the show has ended";
  host::ShutdownAddins();
  // Trace: the first next steps within slide 1; next goes to slide 2; prev goes back to slide 1;
  // the second prev at the very start gives no event; goto 2 gives "slide 2". The second "black"
  // repeats the current state and gives no event. Slide 2's two steps give two "step 1" events,
  // and the third next ends the show.
  EXPECT_EQ(addin.events,
            (std::vector<std::string>{"startup", "begin", "step 1", "slide 2", "slide 1", "slide 2",
                                      "screen 3", "screen 2", "screen 1", "erase", "step 1",
                                      "step 1", "end", "shutdown"}));
}

TEST_F(HostTest, RunReachesAddinsFromTheMessageLoopAndAcceleratorsBlockKeys) {
  CRecordingAddin addin;
  host::AttachAddin(&addin);
  auto p = Open(MakeFile("Talk.ppt", 2));
  auto view = Run(p.get());
  // Run does not notify add-ins itself; "begin" arrives only once the message loop runs.
  EXPECT_TRUE(addin.events.empty()) << "never from inside the call";
  PumpMessages();
  EXPECT_EQ(addin.events, std::vector<std::string>{"begin"});
  ASSERT_EQ(view->put_AcceleratorsEnabled(msoFalse), S_OK);
  for (const char* line : {"next", "prev", "goto 2", "black", "erase"})
    EXPECT_EQ(host::PerformUserAction(Cmd(line)), S_FALSE) << line;
  EXPECT_EQ(Shown(), "show Talk.ppt slide 1/2 step 0/1 running lines 0 title \"Slide 1\"");
  ASSERT_EQ(host::PerformUserAction(Cmd("end")), S_OK);
  // The add-in is a local object, so shutdown must reach it before it is destroyed at the end of
  // the test.
  host::ShutdownAddins();  // before the add-in goes
  EXPECT_EQ(addin.events, (std::vector<std::string>{"begin", "end", "shutdown"}));
}

TEST_F(HostTest, PenStrokeFeedsTheInstalledTrackerOrDrawsItself) {
  auto p = Open(MakeFile("Talk.ppt", 2));
  auto view = Run(p.get());
  ASSERT_EQ(host::PerformUserAction(Cmd("pen 0,0 10,0 10,10")), S_OK);
  EXPECT_EQ(host::GetShowView().lines.size(), 2u);
  ASSERT_EQ(view->EraseDrawing(), S_OK);

  auto* tracker = new CDrawingTracker(view.get());
  // hold owns the tracker object, so it outlives its time in the view.
  com::CComPtr<MouseTracker> hold(tracker);
  ASSERT_EQ(view->InstallTracker(tracker, msoFalse), S_OK);
  ASSERT_EQ(host::PerformUserAction(Cmd("pen 1,1")), S_OK);
  ASSERT_EQ(host::PerformUserAction(Cmd("pen 0,0 5,5 9,9")), S_OK);
  // The strokes "pen 1,1" and "pen 0,0 5,5 9,9" give 1 + 3 tracked points and one EndTrack each.
  // Only the three-point stroke draws, with 2 lines.
  EXPECT_EQ(tracker->tracks, 4);
  EXPECT_EQ(tracker->ends, 2);
  EXPECT_EQ(host::GetShowView().lines.size(), 2u) << "a one-point stroke draws nothing";
  ASSERT_EQ(view->InstallTracker(nullptr, msoFalse), S_OK);  // removed: strokes draw themselves
  ASSERT_EQ(host::PerformUserAction(Cmd("pen 0,0 5,5")), S_OK);
  EXPECT_EQ(tracker->tracks, 4);
  // Once the tracker is removed, the host draws the two-point stroke as one line itself and the
  // tracker sees nothing.
  EXPECT_EQ(host::GetShowView().lines.size(), 3u);
  ASSERT_EQ(view->Exit(), S_OK);  // the view lets the tracker go
  EXPECT_EQ(host::PerformUserAction(Cmd("pen 1,1 2,2")), E_FAIL);
}

// Parsing ignores case, surrounding spaces and a trailing carriage return. A goto needs one whole
// positive number that fits. next takes no argument. pen needs at least one x,y pair of finite
// numbers, and 1e9 is refused too. Each refusal must give a reason.
TEST(UserCommandTest, ParsesCommandsAndRefusesTheRest) {
  struct Case {
    const char* line;
    bool ok;
    host::UserAction action;
  } cases[] = {
      {"next", true, host::UserAction::kNext},
      {"  NEXT \r", true, host::UserAction::kNext},
      {"prev", true, host::UserAction::kPrevious},
      {"goto 3", true, host::UserAction::kGoto},
      {"white", true, host::UserAction::kWhite},
      {"pen 1.5,2 3,-4", true, host::UserAction::kPen},
      {"quit", true, host::UserAction::kQuit},
      {"", false, {}},
      {"goto", false, {}},
      {"goto 0", false, {}},
      {"goto 3x", false, {}},
      {"goto 99999999999", false, {}},
      {"next 2", false, {}},
      {"pen", false, {}},
      {"pen 1,", false, {}},
      {"pen 1;2", false, {}},
      {"pen nan,1", false, {}},
      {"pen 1e9,1", false, {}},
      {"jump", false, {}},
  };
  for (const Case& c : cases) {
    host::UserCommand cmd;
    std::string why;
    EXPECT_EQ(host::ParseUserCommand(c.line, &cmd, &why), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(cmd.action, c.action) << c.line;
    } else {
      EXPECT_FALSE(why.empty()) << c.line;
    }
  }
  // Points keep their order and sign.
  host::UserCommand cmd = Cmd("pen 1.5,2 3,-4");
  ASSERT_EQ(cmd.points.size(), 2u);
  EXPECT_EQ(cmd.points[1].y, -4.0f);
  EXPECT_EQ(Cmd("goto 12").nSlide, 12);
}

}  // namespace
}  // namespace hosttest
