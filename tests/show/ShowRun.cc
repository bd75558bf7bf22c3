/*
 * Builds a cast from the options and the plan, launches the viewers that wait for the show, then
 * the presenter, and checks that each waiting viewer shows the first slide. It then plays the
 * script through a CShowDriver and prints one RESULT line. It returns 2 when setting up the cast
 * or a launch fails, 1 when the show did not start or a viewer did not follow, and 0 when every
 * viewer followed. From the presenter's first-slide wait on, every exit runs finish, so the
 * pictures and the page are written even when the show fails.
 */
#include "tests/show/ShowRun.h"

#include <cstdio>

#include "tests/show/ShowCast.h"

namespace show {

namespace {

// "A", "A and C", "A, C and D".
std::string Names(const std::vector<CMember*>& viewers) {
  // An empty list gives "". Only the last word of each name is kept, so "viewer A" gives "A", and
  // three viewers give "A, C and D".
  std::string s;
  for (size_t i = 0; i < viewers.size(); ++i) {
    if (i > 0) s += i + 1 == viewers.size() ? " and " : ", ";
    // When a name has no space, rfind gives npos, npos + 1 wraps to 0, and the whole name is kept.
    s += viewers[i]->sName.substr(viewers[i]->sName.rfind(' ') + 1);
  }
  return s;
}

}  // namespace

int RunShow(const CShowOptions& o) {
  CShowPlan plan;
  plan.nViewers = 2;
  plan.script = DefaultScript(o.fShort);
  return RunPlan(o, plan);
}

int RunPlan(const CShowOptions& o, const CShowPlan& plan) {
  const auto tStart = Clock::now();
  CCastOptions co;
  co.sBinDir = o.sBinDir;
  co.sOutDir = o.sOutDir;
  co.fLab = o.fLab;
  co.nViewers = plan.nViewers;
  co.nLossPercent = o.nLossPercent;
  CCast cast(co);
  if (!cast.SetUp()) return 2;
  // Loss only lengthens the limits on lab hosts. As processes of this machine no loss is applied,
  // so the limits are those for 0 %.
  const CLimits limits = LimitsFor(cast.OnLab() ? o.nLossPercent : 0, plan.nShowMs);
  CShowDriver show(&cast, limits, o.fQuiet, tStart);
  CMember& pres = cast.Presenter();
  const std::string sPresentation =
      plan.sPresentation.empty() ? o.sBinDir + "/Sample.ppt" : plan.sPresentation;
  // Viewers the script does not start later wait for the show.
  std::vector<CMember*> waiting, late;
  // A viewer is late when any step names its index in iJoins. For example, the default scripts'
  // first step has iJoins 1, so index 0 waits and index 1 joins after the black screen.
  for (int i = 0; i < cast.ViewerCount(); ++i) {
    bool fLate = false;
    for (const CShowStep& step : plan.script) fLate = fLate || step.iJoins == i;
    (fLate ? late : waiting).push_back(&cast.Viewer(i));
  }

  std::printf("A presenter and %d viewers, %s.\n", plan.nViewers,
              cast.OnLab() ? "each on a host of its own (network namespaces on one bridge)"
                           : "as processes of this machine");
  std::printf("Slide master group %s:%s, live group %s:%s, TTL %s, %s kbit/s", CCast::kMasterAddr,
              CCast::kMasterPort, CCast::kLiveAddr, CCast::kLivePort, CCast::kTTL,
              co.sRateKbps.c_str());
  if (cast.OnLab() && o.nLossPercent > 0) {
    std::printf(", %d %% of datagrams lost on the way to each viewer", o.nLossPercent);
  }
  std::printf(".\n%s %s %s before the show", waiting.size() == 1 ? "Viewer" : "Viewers",
              Names(waiting).c_str(), waiting.size() == 1 ? "joins" : "join");
  if (!late.empty()) {
    std::printf(", %s %s after it began", Names(late).c_str(), late.size() == 1 ? "joins" : "join");
  }
  std::printf(
      ".\nA viewer that does not show what the presenter shows (slide, step, screen and pen\n"
      "lines) within %.0f s (a state) or %.0f s (a stroke, an erase or a new slide) stops the "
      "show.\n\n",
      limits.dwStateMs / 1000.0, limits.dwDataMs / 1000.0);
  std::fflush(stdout);

  // After a whole show the members are asked to quit; after a failure they are stopped. Either way
  // the final pictures are kept and the page is written.
  auto finish = [&](bool fAll) {
    if (fAll) {
      cast.QuitAll(20000);
    } else {
      cast.StopAll();
    }
    show.KeepPictures("end", "after the show");
    show.WritePage();
    std::printf(
        "Each screen at each step (SVG, side by side in show.html) and what each program "
        "printed: %s\n",
        cast.OutDir().c_str());
  };

  // The waiting viewers start before the presenter starts the show.
  for (CMember* v : waiting) {
    if (!cast.LaunchViewer(*v)) return 2;
  }
  if (!cast.LaunchPresenter(sPresentation)) return 2;
  // The presenter's title is set only once one of its printed lines parses as a show line, so an
  // empty title means no slide yet.
  if (!cast.WaitFor([&] { return !pres.view.sTitle.empty(); }, limits.dwJoinMs)) {
    std::printf("The presenter showed no slide within %u s; see %s/presenter.log\n",
                limits.dwJoinMs / 1000, cast.OutDir().c_str());
    finish(false);
    std::printf("RESULT: the show did not start.\n");
    return 1;
  }
  show.Say("The presenter shows " + pres.view.Describe() + ".");
  // Waiting viewers are checked in launch order, and the first one that fails ends the run with
  // code 1.
  for (CMember* v : waiting) {
    long nFirstMs = -1;
    if (!show.FirstSlide(*v, &nFirstMs)) {
      show.KeepPictures("00", "the first slide");
      finish(false);
      std::printf("RESULT: not every viewer followed the show: %s\n", show.Failure().c_str());
      return 1;
    }
    // The "V" plus the name without its first letter turns "viewer A" into "Viewer A".
    std::printf(
        "%s, waiting before the show, showed the first slide %ld ms after the "
        "presenter.\n",
        ("V" + v->sName.substr(1)).c_str(), nFirstMs);
  }
  // These pictures are kept only after every waiting viewer showed the first slide, before Begin
  // prints the table head.
  show.KeepPictures("00", "the first slide");

  show.Begin();
  const bool fAll = show.PlayScript(plan.script);
  finish(fAll);
  std::printf("\n");
  // Joins holds only late viewers that caught up, so this part is printed only when at least one
  // did.
  if (!show.Joins().empty()) {
    std::printf(
        "A viewer that joins shows the placeholder \"Will synch on next slide...\" until "
        "what was\nsent before it joined arrives: its NACKs ask for all of it, and the "
        "presenter sends it\nagain once 4.4 s (its repair hold-off) have passed since it "
        "last sent it; a NACK that\ncomes sooner goes unanswered and is repeated later.\n");
    for (const CShowDriver::CJoin& j : show.Joins()) {
      std::printf(
          "%s joined after step %d and showed what the presenter shows %ld ms after it "
          "began to listen.\n",
          j.pViewer->sName.c_str(), j.iAfterStep, j.nMs);
    }
  }
  if (fAll) {
    std::string sWhere;
    long nSlowest = show.Slowest(&sWhere);
    std::printf(
        "RESULT: every viewer followed the whole show; the slowest step took %ld ms (%s).\n",
        nSlowest, sWhere.c_str());
    // A passing quiet run discards the programs' output; a failing one keeps it for reading.
    if (o.fQuiet) cast.DiscardOutput();
    return 0;
  }
  std::printf("RESULT: not every viewer followed the show: %s\n", show.Failure().c_str());
  return 1;
}

// For the sample presentation: slide 1 has no animation steps, slide 2 has
// three, slide 3 two, slides 4 and 5 none.
std::vector<CShowStep> DefaultScript(bool fShort) {
  // Both scripts start with a black screen that a viewer (index 1) joins after, and both end with
  // "end", so every viewer must finish on "no show".
  if (fShort) {
    return {
        {"black", "black screen", 1},
        {"resume", "back to the slide"},
        {"next", "next"},
        {"next", "next"},
        {"pen 100,100 200,150 300,120", "pen stroke"},
        {"next", "next"},
        {"next", "next"},
        {"next", "next"},
        {"white", "white screen"},
        {"resume", "back to the slide"},
        {"goto 4", "go to slide 4"},
        {"end", "end the show"},
    };
  }
  return {
      {"black", "black screen", 1},
      {"resume", "back to the slide"},
      {"next", "next"},
      {"next", "next"},
      {"next", "next"},
      {"pen 100,100 200,150 300,120 400,200", "pen stroke"},
      {"next", "next"},
      {"next", "next"},
      {"white", "white screen"},
      {"resume", "back to the slide"},
      {"next", "next"},
      {"previous", "previous"},
      {"next", "next"},
      {"next", "next"},
      {"next", "next"},
      {"pen 50,300 120,320 200,360", "pen stroke"},
      {"erase", "erase the pen"},
      {"pen 60,420 160,440 260,400", "pen stroke"},
      {"erase", "erase the pen"},
      {"goto 2", "go to slide 2"},
      {"next", "next"},
      {"goto 5", "go to slide 5"},
      {"end", "end the show"},
  };
}

}  // namespace show
