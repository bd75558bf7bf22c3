// What a viewer shows, as a table of what the presenter sends (states,
// erases, strokes, the end) and what arrives when (slide files), against a
// model of the slide-show screen.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "orvalo/PtsPacket.h"
#include "orvalo/ViewerShow.h"

namespace {

// The screen as the automation object keeps it: slides held, the show
// running or not, where the presenter last asked it to be; GoTo to a slide
// not held keeps the position, and the slide's arrival moves there.
class CModelScreen final : public IViewerScreen {
 public:
  void GoTo(int nSlide, int nStep) override {
    m_nTargetSlide = nSlide;
    m_nTargetStep = nStep;
    if (m_fEnded) {
      m_fEnded = false;
      if (m_fPrepared) Start();
    }
    if (!m_fRunning || m_held.count(nSlide) == 0) return;
    if (nSlide != m_nSlide) m_nLines = 0;
    m_nSlide = nSlide;
    m_nStep = nStep;
  }
  void SetScreen(int nState) override {
    m_nLastScreen = nState;
    if (m_fRunning) m_nScreen = nState;
  }
  void Erase() override { m_nLines = 0; }
  void Draw(const CPtsPacket& stroke) override {
    if (m_fRunning && stroke.GetNumPoints() > 1)
      m_nLines += static_cast<int>(stroke.GetNumPoints()) - 1;
  }
  void Quit() override {
    m_fEnded = true;
    m_fRunning = false;
    m_nSlide = 0;
    m_nLines = 0;
  }
  BOOL Shows(int nSlide) override { return m_fRunning && m_nSlide == nSlide; }

  // A slide file arrives.
  void Arrive(int nSlide) {
    if (m_held.count(nSlide) != 0) return;
    m_held.insert(nSlide);
    if (!m_fPrepared) {
      m_fPrepared = true;
      if (!m_fEnded) Start();
    }
    if (nSlide == m_nTargetSlide && !m_fEnded) GoTo(m_nTargetSlide, m_nTargetStep);
  }
  void Hold(int nSlide) { Arrive(nSlide); }

  std::string Describe() const {
    if (!m_fRunning) return "no show";
    if (m_nSlide == 0) return "placeholder";
    static const char* const kScreens[] = {"running", "?", "white", "black"};
    return "slide " + std::to_string(m_nSlide) + " step " + std::to_string(m_nStep) + " " +
           kScreens[m_nScreen & 3] + " lines " + std::to_string(m_nLines);
  }

 private:
  void Start() {
    m_fRunning = true;
    m_nSlide = 0;  // the placeholder
    m_nScreen = m_nLastScreen;
    m_nLines = 0;
  }

  std::set<int> m_held;
  bool m_fPrepared = false, m_fRunning = false, m_fEnded = false;
  int m_nSlide = 0, m_nStep = 0, m_nScreen = 0, m_nLastScreen = 0, m_nLines = 0;
  int m_nTargetSlide = 1, m_nTargetStep = 0;
};

// One thing that reaches the viewer: a state (or erase, or the end) with its
// header, a stroke of two lines with its header, or a slide file.
struct tEvent {
  enum Kind { kState, kStroke, kSlide } kind;
  DWORD dwSlide = 1;
  DWORD dwTime = 0;
  WORD wStep = 0;
  DWORD dwScreen = 0;
  bool fDone = false;
};
tEvent State(DWORD dwSlide, DWORD dwTime, WORD wStep = 0, DWORD dwScreen = 0) {
  return {tEvent::kState, dwSlide, dwTime, wStep, dwScreen};
}
tEvent Erase(DWORD dwSlide, DWORD dwTime, WORD wStep = 0) {
  return {tEvent::kState, dwSlide, dwTime, wStep, 1};
}
tEvent End(DWORD dwSlide, DWORD dwTime) { return {tEvent::kState, dwSlide, dwTime, 0, 0, true}; }
tEvent Stroke(DWORD dwSlide, DWORD dwTime, WORD wStep = 0, DWORD dwScreen = 0) {
  return {tEvent::kStroke, dwSlide, dwTime, wStep, dwScreen};
}
tEvent Slide(DWORD dwSlide) { return {tEvent::kSlide, dwSlide}; }

class ViewerShowTest : public ::testing::Test {
 protected:
  void Play(CViewerShow& show, const tEvent& e) {
    const tSlideInfo info{.dwScreenState = e.dwScreen,
                          .dwSlide = e.dwSlide,
                          .dwTime = e.dwTime,
                          .wStep = e.wStep,
                          .fDone = e.fDone ? 1u : 0u};
    switch (e.kind) {
      case tEvent::kSlide:
        m_screen.Arrive(static_cast<int>(e.dwSlide));
        break;
      case tEvent::kState:
        show.OnHeader(info, 2);
        break;
      case tEvent::kStroke: {
        CPtsPacket stroke(200);
        stroke.AddPoint(1, 1);
        stroke.AddPoint(2, 2);
        stroke.AddPoint(3, 3);
        if (show.OnHeader(info, 1)) {
          show.OnStroke(info, static_cast<const BYTE*>(stroke.GetPacket()), stroke.GetSize());
        }
        break;
      }
    }
    show.Refresh();
  }

  DWORD m_dwNow = 0;
  CModelScreen m_screen;
};

TEST_F(ViewerShowTest, TheViewerShowsWhatThePresenterShows) {
  const struct {
    const char* szWhat;
    std::vector<int> held;  // slides held before the events
    std::vector<tEvent> events;
    const char* szShows;
  } cases[] = {
      {"a state, a step, a stroke",
       {1, 2},
       {State(2, 10), State(2, 20, 1), Stroke(2, 20, 1)},
       "slide 2 step 1 running lines 2"},
      // Joining while the presenter shows black: black from the first slide on.
      {"black before the slide",
       {},
       {State(2, 10, 1, 3), Slide(2)},
       "slide 2 step 1 black lines 0"},
      {"white before the show runs, strokes after",
       {},
       {State(3, 10, 0, 2), Stroke(3, 10, 0, 2), Slide(1), Slide(3)},
       "slide 3 step 0 white lines 2"},
      {"black, erase: the heartbeats stay black",
       {1},
       {State(1, 10, 0, 3), Erase(1, 20), State(1, 21, 0, 3)},
       "slide 1 step 0 black lines 0"},
      {"joining after black and an erase",
       {},
       {State(1, 21, 0, 3), Slide(1)},
       "slide 1 step 0 black lines 0"},
      // Strokes before their slide wait for it, and not on the slide shown.
      {"strokes before their slide",
       {1, 2},
       {State(2, 10), State(3, 20), Stroke(3, 20), Stroke(3, 21)},
       "slide 2 step 0 running lines 0"},
      {"...which shows them when it arrives",
       {1, 2},
       {State(2, 10), State(3, 20), Stroke(3, 20), Stroke(3, 21), Slide(3)},
       "slide 3 step 0 running lines 4"},
      {"a late joiner: strokes repaired before the slide",
       {},
       {Stroke(2, 30, 1), State(2, 31, 1), Stroke(2, 25, 1), Slide(2)},
       "slide 2 step 1 running lines 4"},
      // Erases: each one, late ones too, and only what came before them.
      {"an erase",
       {1},
       {State(1, 10), Stroke(1, 10), Erase(1, 20), State(1, 21), Stroke(1, 21)},
       "slide 1 step 0 running lines 2"},
      {"an erase that arrives after a later stroke",
       {1},
       {State(1, 10), Stroke(1, 10), State(1, 21), Stroke(1, 21), Erase(1, 20)},
       "slide 1 step 0 running lines 2"},
      {"an erase that arrives after a later key",
       {1},
       {State(1, 10), Stroke(1, 10), State(1, 21, 1), Erase(1, 20), Stroke(1, 15)},
       "slide 1 step 1 running lines 0"},
      {"an erase repeated",
       {1},
       {State(1, 10), Erase(1, 20), Stroke(1, 21), Erase(1, 20)},
       "slide 1 step 0 running lines 2"},
      {"an erase of the slide left",
       {1, 2},
       {State(1, 10), State(2, 30), Stroke(2, 30), Erase(1, 20)},
       "slide 2 step 0 running lines 2"},
      // Entering the slide shown again: step 0 and an erase.
      {"the slide entered again",
       {2},
       {State(2, 10, 2), Stroke(2, 10, 2), Erase(2, 20), State(2, 21), State(2, 30, 1)},
       "slide 2 step 1 running lines 0"},
      // Strokes of an earlier visit of the slide.
      {"a stroke of an earlier visit",
       {1, 2},
       {State(2, 10), State(1, 20), State(2, 30), Stroke(2, 15), Stroke(1, 25)},
       "slide 2 step 0 running lines 0"},
      // The end, and a new show.
      {"the end", {1}, {State(1, 10), Stroke(1, 10), End(1, 20), Stroke(1, 15)}, "no show"},
      {"joining in the last second", {}, {State(2, 10), End(2, 20), Slide(2), Slide(3)}, "no show"},
      {"joining after the end", {}, {End(2, 20), Slide(2)}, "no show"},
      {"a new show",
       {1, 2},
       {State(2, 10, 1), Stroke(2, 10, 1), End(2, 20), State(1, 30)},
       "slide 1 step 0 running lines 0"},
      {"a new show on the slide shown at the end",
       {1, 2},
       {State(2, 10, 1, 3), End(2, 20), State(2, 30, 1, 3), Stroke(2, 30, 1, 3),
        Stroke(2, 15, 1, 3)},
       "slide 2 step 1 black lines 2"},
      {"a new show after joining after the end",
       {},
       {End(2, 20), Slide(2), State(2, 30), Slide(3)},
       "slide 2 step 0 running lines 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szWhat);
    m_screen = CModelScreen{};
    CViewerShow show(&m_screen, [this] { return m_dwNow; });
    for (int n : c.held) m_screen.Hold(n);
    m_screen.GoTo(1, 0);  // as the viewer starts
    for (const tEvent& e : c.events) Play(show, e);
    EXPECT_EQ(m_screen.Describe(), c.szShows);
  }
}

// Strokes waiting for a slide that does not come take bounded memory; the
// newest stay.
TEST_F(ViewerShowTest, StrokesWaitingForTheirSlideTakeBoundedMemory) {
  CViewerShow show(&m_screen, [this] { return m_dwNow; });
  show.SetMaxStrokeBytes(4096);
  m_screen.Hold(1);
  Play(show, State(2, 10));
  for (DWORD i = 0; i < 1000; ++i) Play(show, Stroke(2, 10 + i));
  EXPECT_LE(show.GetStrokeBytes(), 4096u);
  const std::size_t nKept = show.GetStrokeCount();
  EXPECT_GT(nKept, 0u);
  Play(show, Slide(2));
  EXPECT_EQ(m_screen.Describe(), "slide 2 step 0 running lines " + std::to_string(2 * nKept));
}

}  // namespace
