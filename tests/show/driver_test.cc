// The show driver against a stage of fake members whose printed lines the
// test controls, on a clock of its own: a viewer that lags past a step's
// limit, shows another screen or another number of pen lines, or joins
// showing something else fails the show within the limit, naming the viewer
// and the step, and the next step is not played.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/show/ShowDriver.h"

namespace show {
namespace {

// Slide 1 "One" (two steps), slide 2 "Two", as the presenter prints them.
std::string Shows(int nSlide, int nStep, const char* szScreen, int nLines) {
  return "show T.ppt slide " + std::to_string(nSlide) + "/2 step " + std::to_string(nStep) + "/2 " +
         szScreen + " lines " + std::to_string(nLines) + " title \"" +
         (nSlide == 1 ? "One" : "Two") + "\"";
}

// What one viewer does unlike the presenter.
struct CFault {
  int iViewer;
  int iCommand;         // the presenter's command line it is on (0 = the first); -1 its join
  long nDelayMs;        // when it shows it; -1 never
  std::string sLine;    // what it shows then ("" = what the presenter shows)
  std::string sBack{};  // what it shows a second later, if anything
};

constexpr long kFollowMs = 30;     // a viewer's usual delay
constexpr long kListensMs = 800;   // a late viewer: from its start to listening
constexpr long kCatchUpMs = 3000;  // a late viewer: from its start to showing the show

// Members whose lines are scheduled on a fake clock: the presenter prints
// the next reply for each command line it gets; every viewer that runs
// prints what the presenter printed kFollowMs later, unless a fault says
// otherwise.
class CFakeStage final : public CStage {
 public:
  CFakeStage(std::vector<std::string> replies, std::vector<CFault> faults, int nLate)
      : m_replies(std::move(replies)), m_faults(std::move(faults)) {
    const char* names[] = {"presenter", "viewer A", "viewer B"};
    for (size_t i = 0; i < m_members.size(); ++i) m_members[i].sName = names[i];
    m_fOn.assign(2, false);
    // The presenter shows the first slide; the viewers not joining late follow.
    m_members[0].fStarted = true;
    At(0, 0, Shows(1, 0, "running", 0));
    for (int i = 0; i < 2 - nLate; ++i) {
      m_fOn[static_cast<size_t>(i)] = true;
      m_members[static_cast<size_t>(i) + 1].fStarted = true;
      At(i + 1, kFollowMs, Shows(1, 0, "running", 0));
    }
  }

  CMember& Presenter() override { return m_members[0]; }
  CMember& Viewer(int i) override { return m_members.at(static_cast<size_t>(i) + 1); }
  int ViewerCount() const override { return 2; }

  bool LaunchViewer(CMember& m) override {
    const int iViewer = static_cast<int>(&m - &m_members[1]);
    tLastAction = m_now;
    m.fStarted = true;
    m_fOn[static_cast<size_t>(iViewer)] = true;
    At(iViewer + 1, 10, "no show");
    At(iViewer + 1, kListensMs, "dialog shown \"Receiving slide data...\"");
    Mirror(iViewer, -1, kCatchUpMs, m_sPresenterShows);
    return true;
  }

  bool SendToPresenter(const std::string& sLine) override {
    sent.push_back(sLine);
    tLastAction = m_now;
    if (m_iCommand < static_cast<int>(m_replies.size())) {
      At(0, 5, m_replies[static_cast<size_t>(m_iCommand)]);
    }
    ++m_iCommand;
    return true;
  }

  void Pump(int nMs) override {
    const Clock::time_point tEnd = m_now + std::chrono::milliseconds(nMs);
    for (;;) {
      auto next = std::min_element(m_events.begin(), m_events.end(),
                                   [](const CEvent& a, const CEvent& b) { return a.t < b.t; });
      if (next == m_events.end() || next->t > tEnd) break;
      const CEvent e = *next;
      m_events.erase(next);
      m_now = std::max(m_now, e.t);
      m_members[static_cast<size_t>(e.iMember)].Take(e.sLine, e.t);
      if (e.iMember != 0) continue;
      m_sPresenterShows = e.sLine;
      if (m_iCommand == 0) continue;  // the first slide: the constructor had them follow
      for (int i = 0; i < 2; ++i) {
        if (m_fOn[static_cast<size_t>(i)]) Mirror(i, m_iCommand - 1, kFollowMs, e.sLine);
      }
    }
    m_now = tEnd;
  }

  Clock::time_point Now() const override { return m_now; }
  std::vector<std::string> KeepPictures(const std::string&, unsigned) override {
    return std::vector<std::string>(3);
  }
  const std::string& OutDir() const override { return m_sOut; }

  std::vector<std::string> sent;  // the presenter's command lines
  Clock::time_point tLastAction;  // the last command or launch

 private:
  struct CEvent {
    Clock::time_point t;
    int iMember;
    std::string sLine;
  };

  void At(int iMember, long nDelayMs, const std::string& sLine) {
    m_events.push_back({m_now + std::chrono::milliseconds(nDelayMs), iMember, sLine});
  }
  void Mirror(int iViewer, int iCommand, long nDelayMs, const std::string& sLine) {
    for (const CFault& f : m_faults) {
      if (f.iViewer != iViewer || f.iCommand != iCommand) continue;
      if (f.nDelayMs >= 0) At(iViewer + 1, f.nDelayMs, f.sLine.empty() ? sLine : f.sLine);
      if (f.nDelayMs >= 0 && !f.sBack.empty()) At(iViewer + 1, f.nDelayMs + 1000, f.sBack);
      return;
    }
    At(iViewer + 1, nDelayMs, sLine);
  }

  std::vector<std::string> m_replies;
  std::vector<CFault> m_faults;
  std::array<CMember, 3> m_members;
  std::vector<bool> m_fOn;  // which viewers run
  std::vector<CEvent> m_events;
  Clock::time_point m_now;
  int m_iCommand = 0;
  std::string m_sPresenterShows;
  std::string m_sOut = "/fake";
};

constexpr CLimits kLimits{5000, 10000, 30000, 30000, 20000, 600000};

struct CRun {
  bool fPassed;
  std::string sFailure;
  std::vector<std::string> sent;  // the presenter's command lines
  long nVerdictMs;                // from the last command or join to the driver's verdict
};

// Plays the script on a fake stage; the last nLate viewers join where the
// script says, the others wait for the show.
CRun PlayOnFakes(const std::vector<CShowStep>& script, const std::vector<std::string>& replies,
                 const std::vector<CFault>& faults, int nLate = 0) {
  CFakeStage stage(replies, faults, nLate);
  CShowDriver driver(&stage, kLimits, true, stage.Now());
  EXPECT_TRUE(stage.WaitFor([&] { return !stage.Presenter().view.sTitle.empty(); }, 1000));
  long nMs = 0;
  for (int i = 0; i < 2 - nLate; ++i) EXPECT_TRUE(driver.FirstSlide(stage.Viewer(i), &nMs));
  const bool fPassed = driver.PlayScript(script);
  return {fPassed, driver.Failure(), stage.sent, MsBetween(stage.tLastAction, stage.Now())};
}

// One presenter step and the line the presenter prints for it.
struct CScripted {
  CShowStep step;
  std::string sReply;
};

// black, resume, next, pen, goto 2, end.
const std::vector<CScripted> kShow = {
    {{"black", "black screen"}, Shows(1, 0, "black", 0)},
    {{"resume", "back to the slide"}, Shows(1, 0, "running", 0)},
    {{"next", "next"}, Shows(1, 1, "running", 0)},
    {{"pen 10,10 20,20 30,10", "pen stroke"}, Shows(1, 1, "running", 2)},
    {{"goto 2", "go to slide 2"}, Shows(2, 0, "running", 0)},
    {{"end", "end the show"}, "no show"},
};

std::vector<CShowStep> Steps(size_t n = kShow.size()) {
  std::vector<CShowStep> steps;
  for (size_t i = 0; i < n; ++i) steps.push_back(kShow[i].step);
  return steps;
}
std::vector<std::string> Replies() {
  std::vector<std::string> replies;
  for (const CScripted& s : kShow) replies.push_back(s.sReply);
  return replies;
}

TEST(ShowDriverTest, AViewerThatDoesNotShowWhatThePresenterShowsStopsTheShowWithinTheLimit) {
  struct CCase {
    const char* szWhat;
    CFault fault;
    long nLimitMs;        // the step's limit
    const char* szStep;   // the step named
    const char* szShows;  // what the viewer is said to show
  };
  const CCase cases[] = {
      {"lags on a state", {1, 0, 6000, ""}, 5000, "step 1 (black screen)", "\"One\" step 0"},
      {"never follows a state", {0, 2, -1, ""}, 5000, "step 3 (next)", "\"One\" step 0"},
      {"another screen",
       {1, 0, kFollowMs, Shows(1, 0, "white", 0)},
       5000,
       "step 1 (black screen)",
       "\"One\" step 0, white"},
      {"runs where the presenter is black",
       {0, 0, kFollowMs, Shows(1, 0, "running", 0)},
       5000,
       "step 1 (black screen)",
       "\"One\" step 0"},
      {"another line count",
       {1, 3, kFollowMs, Shows(1, 1, "running", 1)},
       10000,
       "step 4 (pen stroke)",
       "\"One\" step 1, 1 pen lines"},
      {"lags on a stroke", {1, 3, 11000, ""}, 10000, "step 4 (pen stroke)", "\"One\" step 1"},
      {"lags on a new slide",
       {0, 4, 10500, ""},
       10000,
       "step 5 (go to slide 2)",
       "\"One\" step 1, 2 pen lines"},
      {"keeps a slide after the end",
       {1, 5, kFollowMs, Shows(2, 0, "running", 0)},
       5000,
       "step 6 (end the show)",
       "\"Two\" step 0"},
  };
  const CRun all = PlayOnFakes(Steps(), Replies(), {});
  EXPECT_TRUE(all.fPassed) << all.sFailure;
  EXPECT_EQ(all.sent.size(), kShow.size());
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.szWhat);
    const CRun run = PlayOnFakes(Steps(), Replies(), {c.fault});
    ASSERT_FALSE(run.fPassed);
    const std::string sViewer = c.fault.iViewer == 0 ? "viewer A" : "viewer B";
    EXPECT_EQ(run.sFailure.rfind(sViewer + " did not follow " + c.szStep + " within " +
                                     std::to_string(c.nLimitMs / 1000) + ".0 s",
                                 0),
              0u)
        << run.sFailure;
    EXPECT_NE(run.sFailure.find("it shows " + std::string(c.szShows) + ", the presenter"),
              std::string::npos)
        << run.sFailure;
    // Stopped there, once its limit had passed: the next step is not played.
    EXPECT_EQ(run.sent.size(), static_cast<size_t>(c.fault.iCommand) + 1);
    EXPECT_GE(run.nVerdictMs, c.nLimitMs);
    EXPECT_LT(run.nVerdictMs, c.nLimitMs + 500);
  }
}

// A step with a reliable item to travel gets the longer limit: a stroke, an
// erase, a new slide, a jump (also to the slide shown) and a new show; the
// rest are states.
TEST(ShowDriverTest, StepsWithDataGetTheDataLimit) {
  struct CCase {
    std::vector<CShowStep> steps;
    std::vector<std::string> replies;
    bool fData;  // the last step
  };
  const CCase cases[] = {
      {{{"pen 10,10 20,20", "pen stroke"}}, {Shows(1, 0, "running", 1)}, true},
      {{{"next", "next slide"}}, {Shows(2, 0, "running", 0)}, true},
      {{{"next", "next step"}, {"goto 1", "the slide shown again"}},
       {Shows(1, 1, "running", 0), Shows(1, 0, "running", 0)},
       true},
      {{{"pen 10,10 20,20", "pen stroke"}, {"erase", "erase the pen"}},
       {Shows(1, 0, "running", 1), Shows(1, 0, "running", 0)},
       true},
      {{{"next", "next step"}}, {Shows(1, 1, "running", 0)}, false},
      {{{"white", "white screen"}}, {Shows(1, 0, "white", 0)}, false},
      {{{"end", "end the show"}}, {"no show"}, false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.steps.back().sCommand + " (" + c.steps.back().sDoes + ")");
    // Viewer B takes longer than a state's limit and less than data's.
    const int iLast = static_cast<int>(c.steps.size()) - 1;
    const CRun run = PlayOnFakes(c.steps, c.replies, {{1, iLast, 7000, ""}});
    EXPECT_EQ(run.fPassed, c.fData) << run.sFailure;
  }
  // A new show: every viewer follows it as a late viewer catches up.
  const std::vector<CShowStep> restart = {{"end", "end the show"},
                                          {"start", "start the show again"}};
  const std::vector<std::string> replies = {"no show", Shows(1, 0, "running", 0)};
  const CRun slow = PlayOnFakes(restart, replies, {{1, 1, 15000, ""}});
  EXPECT_TRUE(slow.fPassed) << slow.sFailure;
  const CRun lost = PlayOnFakes(restart, replies, {{1, 1, -1, ""}});
  ASSERT_FALSE(lost.fPassed);
  EXPECT_EQ(lost.sFailure.rfind("viewer B did not follow step 2 (start the show again) within "
                                "20.0 s (a new show): it shows no show",
                                0),
            0u)
      << lost.sFailure;
}

// Several lines of one step go to the presenter at once, each as soon as it
// acted on the one before; the viewers are compared after the last.
TEST(ShowDriverTest, LinesOfOneStepGoAtOnce) {
  const CRun run = PlayOnFakes({{"goto 2; pen 10,10 20,20", "go to slide 2 and draw"}},
                               {Shows(2, 0, "running", 0), Shows(2, 0, "running", 1)},
                               {{0, 0, -1, ""}, {0, 1, 100, Shows(1, 0, "running", 1)}});
  EXPECT_EQ(run.sent, (std::vector<std::string>{"goto 2", "pen 10,10 20,20"}));
  ASSERT_FALSE(run.fPassed);  // viewer A drew the stroke on the slide before
  EXPECT_NE(run.sFailure.find("viewer A did not follow step 1 (go to slide 2 and draw) within "
                              "10.0 s (a step with data): it shows \"One\" step 0, 1 pen lines"),
            std::string::npos)
      << run.sFailure;
}

// A late viewer shows everything the presenter shows from its first row on,
// the end of the show too; one that shows something else stops the show.
TEST(ShowDriverTest, ALateViewerShowsWhatThePresenterShowsFromItsFirstRow) {
  CShowStep joinWhileBlack = kShow[0].step;
  joinWhileBlack.iJoins = 1;
  const std::vector<CShowStep> blackThenResume = {joinWhileBlack, kShow[1].step};
  const std::vector<std::string> replies = Replies();

  const CRun follows = PlayOnFakes(blackThenResume, replies, {}, 1);
  EXPECT_TRUE(follows.fPassed) << follows.sFailure;

  const CRun running =
      PlayOnFakes(blackThenResume, replies, {{1, -1, kCatchUpMs, Shows(1, 0, "running", 0)}}, 1);
  ASSERT_FALSE(running.fPassed);
  EXPECT_NE(running.sFailure.find("viewer B listens but did not show what the presenter shows "
                                  "within 20.0 s after step 1: it shows \"One\" step 0, the "
                                  "presenter \"One\" step 0, black"),
            std::string::npos)
      << running.sFailure;
  EXPECT_EQ(running.sent, std::vector<std::string>{"black"});
  EXPECT_GE(running.nVerdictMs, kListensMs + 20000);  // the limit counts from listening
  EXPECT_LT(running.nVerdictMs, kListensMs + 20500);

  // It starts to listen just before the end, and after it: "no show" from
  // its start is the presenter's "no show"; a slide that comes later is not,
  // also when it shows it only for a moment while the presenter waits.
  CShowStep joinBeforeEnd = kShow[5].step;
  joinBeforeEnd.iJoins = 1;
  joinBeforeEnd.fJoinsBefore = true;
  CShowStep joinAfterEnd = kShow[5].step;
  joinAfterEnd.iJoins = 1;
  const CShowStep wait{"", "the presenter waits", -1, false, 0, 6000};
  for (const CShowStep& end : {joinBeforeEnd, joinAfterEnd}) {
    SCOPED_TRACE(end.fJoinsBefore ? "joins before the end" : "joins after the end");
    std::vector<CShowStep> steps = Steps(5);
    steps.push_back(end);
    steps.push_back(wait);
    EXPECT_TRUE(PlayOnFakes(steps, replies, {{1, -1, -1, ""}}, 1).fPassed);
    for (const std::string& sBack : {std::string(), std::string("no show")}) {
      const CRun slide =
          PlayOnFakes(steps, replies, {{1, -1, kCatchUpMs, Shows(2, 0, "running", 0), sBack}}, 1);
      ASSERT_FALSE(slide.fPassed);
      EXPECT_EQ(slide.sFailure,
                "viewer B showed \"Two\" step 0 at step 7 (the presenter waits), "
                "while the presenter showed no show");
    }
  }
}

// What a viewer shows against what the presenter shows, as printed.
TEST(ShowDriverTest, ViewsCompareEverythingShownAndNoShowOnlyWithNoShow) {
  auto view = [](const std::vector<std::string>& lines) {
    CView v;
    for (const std::string& l : lines) ApplyLine(l, &v);
    return v;
  };
  const CView nothing;
  const CView never = view({"no show"});
  const CView ended = view({"no show", Shows(1, 0, "running", 0), "no show"});
  const CView slide = view({"no show", Shows(1, 1, "black", 2)});
  EXPECT_TRUE(never.SameAs(ended));
  EXPECT_FALSE(nothing.SameAs(ended));  // its Powerpnt said nothing yet
  EXPECT_FALSE(nothing.SameAs(nothing));
  EXPECT_FALSE(never.SameAs(slide));
  EXPECT_FALSE(slide.SameAs(never));
  // Another presentation's name and position: the same slide.
  EXPECT_TRUE(
      slide.SameAs(view({"show Other.ppt slide 4/9 step 1/2 black lines 2 title \"One\""})));
  for (const std::string& other :
       {Shows(1, 2, "black", 2), Shows(1, 1, "white", 2), Shows(1, 1, "running", 2),
        Shows(1, 1, "black", 3), Shows(2, 1, "black", 2)}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(slide.SameAs(view({other})));
  }
}

}  // namespace
}  // namespace show
