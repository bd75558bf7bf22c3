#include "tests/show/ShowRun.h"

#include <cstdio>

#include "tests/show/ShowCast.h"

namespace show {

int RunShow(const CShowOptions& o) {
  const auto tStart = Clock::now();
  CCastOptions co;
  co.sBinDir = o.sBinDir;
  co.sOutDir = o.sOutDir;
  co.fLab = o.fLab;
  co.nViewers = 2;
  co.nLossPercent = o.nLossPercent;
  CCast cast(co);
  if (!cast.SetUp()) return 2;
  const CLimits limits = LimitsFor(cast.OnLab() ? o.nLossPercent : 0);
  CShowDriver show(&cast, limits, o.fQuiet, tStart);
  CMember& pres = cast.Presenter();
  CMember& viewerA = cast.Viewer(0);
  CMember& viewerB = cast.Viewer(1);

  std::printf("A presenter and two viewers, %s.\n",
              cast.OnLab() ? "each on a host of its own (network namespaces on one bridge)"
                           : "as processes of this machine");
  std::printf("Slide master group %s:%s, live group %s:%s, TTL %s, %s kbit/s", CCast::kMasterAddr,
              CCast::kMasterPort, CCast::kLiveAddr, CCast::kLivePort, CCast::kTTL,
              co.sRateKbps.c_str());
  if (cast.OnLab() && o.nLossPercent > 0) {
    std::printf(", %d %% of datagrams lost on the way to each viewer", o.nLossPercent);
  }
  std::printf(".\nViewer A joins before the show, viewer B after it began. A viewer that does not "
              "follow a step\nwithin %.0f s (a state) or %.0f s (a new slide or a stroke) stops "
              "the show.\n\n",
              limits.dwStateMs / 1000.0, limits.dwDataMs / 1000.0);
  std::fflush(stdout);

  auto finish = [&](bool fAll) {
    if (fAll) {
      cast.QuitAll(20000);
    } else {
      cast.StopAll();
    }
    show.KeepPictures("end", "after the show");
    show.WritePage();
    std::printf("Each screen at each step (SVG, side by side in show.html) and what each program "
                "printed: %s\n",
                cast.OutDir().c_str());
  };

  // Viewer A waits for the master; then the presenter starts the show.
  if (!cast.LaunchViewer(viewerA) || !cast.LaunchPresenter(o.sBinDir + "/Sample.ppt")) return 2;
  if (!cast.WaitFor([&] { return !pres.view.sTitle.empty(); }, limits.dwJoinMs)) {
    std::printf("The presenter showed no slide within %u s; see %s/presenter.log\n",
                limits.dwJoinMs / 1000, cast.OutDir().c_str());
    finish(false);
    std::printf("RESULT: the show did not start.\n");
    return 1;
  }
  show.Say("The presenter shows " + pres.view.Describe() + ".");
  long nFirstMs = -1;
  if (!show.FirstSlide(viewerA, &nFirstMs)) {
    show.KeepPictures("00", "the first slide");
    finish(false);
    std::printf("RESULT: not every viewer followed the show: %s\n", show.Failure().c_str());
    return 1;
  }
  std::printf("Viewer A, waiting before the show, showed the first slide %ld ms after the "
              "presenter.\n",
              nFirstMs);
  show.KeepPictures("00", "the first slide");

  long nCatchUpMs = -1;
  int iJoinedAfter = 0;
  show.Begin();
  std::vector<CShowStep> script = DefaultScript(o.fShort);
  for (size_t i = 0; i < script.size() && !show.Failed(); ++i) {
    if (!show.Play(script[i])) break;
    if (script[i].fJoinLate) {
      iJoinedAfter = static_cast<int>(i) + 1;
      if (!show.JoinLate(viewerB, &nCatchUpMs)) break;
      show.Say("    viewer B got the slide master, listens to the live stream and shows the "
               "current slide " + std::to_string(nCatchUpMs) + " ms later");
      show.KeepPictures(std::to_string(iJoinedAfter) + "b", "viewer B joined");
    }
  }
  const bool fAll = !show.Failed();
  finish(fAll);
  std::printf("\n");
  if (nCatchUpMs >= 0) {
    std::printf("Viewer B joined after step %d and showed the placeholder \"Will synch on next "
                "slide...\"\nuntil what was sent before it joined arrived: its NACKs ask for all "
                "of it, and the presenter\nsends it again once 4.4 s (its repair hold-off) have "
                "passed since it last sent it; a NACK\nthat comes sooner goes unanswered and is "
                "repeated later. It showed the current slide\n%ld ms after it began to listen.\n",
                iJoinedAfter, nCatchUpMs);
  }
  if (fAll) {
    std::string sWhere;
    long nSlowest = show.Slowest(&sWhere);
    std::printf("RESULT: every viewer followed the whole show; the slowest step took %ld ms (%s).\n",
                nSlowest, sWhere.c_str());
    if (o.fQuiet) cast.DiscardOutput();
    return 0;
  }
  std::printf("RESULT: not every viewer followed the show: %s\n", show.Failure().c_str());
  return 1;
}

// For the sample presentation: slide 1 has no animation steps, slide 2 has
// three, slide 3 two, slides 4 and 5 none.
std::vector<CShowStep> DefaultScript(bool fShort) {
  if (fShort) {
    return {
        {"black", "black screen", true},
        {"resume", "back to the slide", false},
        {"next", "next", false},
        {"next", "next", false},
        {"pen 100,100 200,150 300,120", "pen stroke", false},
        {"next", "next", false},
        {"next", "next", false},
        {"next", "next", false},
        {"white", "white screen", false},
        {"resume", "back to the slide", false},
        {"goto 4", "go to slide 4", false},
        {"end", "end the show", false},
    };
  }
  return {
      {"black", "black screen", true},
      {"resume", "back to the slide", false},
      {"next", "next", false},
      {"next", "next", false},
      {"next", "next", false},
      {"pen 100,100 200,150 300,120 400,200", "pen stroke", false},
      {"next", "next", false},
      {"next", "next", false},
      {"white", "white screen", false},
      {"resume", "back to the slide", false},
      {"next", "next", false},
      {"previous", "previous", false},
      {"next", "next", false},
      {"next", "next", false},
      {"next", "next", false},
      {"pen 50,300 120,320 200,360", "pen stroke", false},
      {"erase", "erase the pen", false},
      {"pen 60,420 160,440 260,400", "pen stroke", false},
      {"erase", "erase the pen", false},
      {"goto 2", "go to slide 2", false},
      {"next", "next", false},
      {"goto 5", "go to slide 5", false},
      {"end", "end the show", false},
  };
}

}  // namespace show
