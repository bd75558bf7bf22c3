#include "tests/show/ShowCases.h"

#include <random>

#include "host/PresentationFile.h"

namespace show {
namespace {

CShowStep Joins(CShowStep step, int iViewer, bool fBefore = false) {
  step.iJoins = iViewer;
  step.fJoinsBefore = fBefore;
  return step;
}

CShowStep Wait(unsigned dwMs, const std::string& sWhy) {
  CShowStep step{"", sWhy};
  step.dwWaitMs = dwMs;
  return step;
}

// Viewer A waits for the show; B joins while the screen is black, C after
// black and then an erase, D after two strokes on a slide of real size, E
// just before the end and F after it. Slides 2 and 4 are of real size.
std::vector<CShowStep> LosslessScript() {
  return {
      // The slide shown entered again, at step 2 with two pen lines.
      {"next", "next slide"},
      {"next", "next"},
      {"next", "next"},
      {"pen 100,100 200,150 300,120", "pen stroke"},
      {"goto 2", "goto the slide shown"},
      {"next", "next"},
      // Two strokes on the current slide, then a viewer joins once their
      // repair hold-off has passed: they are repaired at once, with the slide.
      {"pen 120,400 220,450 320,420", "pen stroke"},
      {"pen 500,300 600,350 700,300 800,350", "pen stroke"},
      Joins(Wait(4500, "the presenter waits"), 3),
      // A blank screen while a viewer joins, through a step and a stroke.
      Joins({"black", "black screen"}, 1),
      {"next", "next"},
      {"pen 200,500 300,520", "pen stroke"},
      {"resume", "back to the slide"},
      // Black, then an erase: the screen stays black for a viewer joining,
      // and the strokes erased stay away while what it missed arrives.
      {"black", "black screen"},
      Joins({"erase", "erase the pen"}, 2),
      Wait(5000, "the presenter waits"),
      {"next", "next"},
      {"resume", "back to the slide"},
      // Strokes at once after a jump to a slide not sent ahead, and after
      // going back to a slide every viewer holds.
      {"goto 4; pen 100,300 300,320 500,300", "jump, draw at once"},
      {"previous; pen 150,200 250,260", "back, draw at once"},
      Wait(2000, "the presenter waits"),
      // The end: a viewer listens just before it, another after it; every
      // viewer shows no show until the presenter starts the show again.
      Joins({"end", "end the show"}, 4, true),
      Joins(Wait(1000, "the presenter waits"), 5),
      Wait(12000, "the presenter waits"),
      {"start", "start the show again"},
      {"next", "next slide"},
      {"pen 300,300 400,400", "pen stroke"},
      {"end", "end the show"},
  };
}

// Viewers A and C wait for the show; B joins while the screen is black.
// Slide 2, sent again on going back, and slide 5, reached by a jump, have
// files of a dozen packets, so that some of them are lost.
std::vector<CShowStep> LossyScript() {
  return {
      {"next", "next slide"},
      // A blank screen while a viewer joins, through a step and a stroke.
      Joins({"black", "black screen"}, 1),
      {"next", "next"},
      {"pen 100,100 200,150 300,120", "pen stroke"},
      {"resume", "back to the slide"},
      // Every erase, with another key right after it.
      {"erase; next", "erase, next at once"},
      {"pen 120,400 220,450 320,420", "pen stroke"},
      {"erase; previous", "erase, back at once"},
      {"pen 500,300 600,350 700,300", "pen stroke"},
      {"erase; white", "erase, white at once"},
      {"resume", "back to the slide"},
      {"pen 200,500 300,520 400,500", "pen stroke"},
      {"erase; next", "erase, next at once"},
      {"pen 600,100 700,150 800,120", "pen stroke"},
      {"erase; black", "erase, black at once"},
      {"resume", "back to the slide"},
      {"pen 100,600 200,650 300,620", "pen stroke"},
      {"erase; next", "erase, next at once"},
      // Strokes at once after going back to a slide every viewer holds
      // (its file is sent again), and after a jump to one not sent ahead.
      {"next", "next slide"},
      {"previous; pen 150,200 250,260 350,200", "back, draw at once"},
      Wait(10000, "the presenter waits"),
      {"goto 5; pen 100,300 300,320 500,300", "jump, draw at once"},
      {"next", "next"},
      {"end", "end the show"},
  };
}

}  // namespace

std::string Noise(size_t n, std::mt19937* pRng) {
  static const char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:-+*/=()";
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string s(n, ' ');
  for (char& c : s) c = kAlphabet[pick(*pRng)];
  return s;
}

bool WriteSizedPresentation(const std::string& sPath, const std::vector<int>& kibs) {
  struct CSlide {
    LONG nLayout;
    const char* szTitle;
    const char* szBody;
    LONG nSteps;
  };
  // The sample presentation's slides.
  static const CSlide kSlides[] = {
      {1, "A Live Mirror", "One presenter, many screens", 0},
      {2, "How It Travels",
       "The slide master goes by file carousel\nEach slide follows on the live group\nSteps and "
       "screens ride in every packet",
       3},
      {2, "Late Joiners", "The carousel never stops\nThe next slide brings them along", 2},
      {11, "Pen and Screen", "", 0},
      {2, "Questions", "Black screen: b\nWhite screen: w\nThank you", 3},
      {2, "A Large Slide", "Pictures make a slide's file large", 1},
  };
  std::mt19937 rng(31);
  host::PresentationContent c;
  c.design = "Orvalo Blue";
  for (size_t i = 0; i < kibs.size() && i < std::size(kSlides); ++i) {
    host::SlideContent s;
    s.nLayout = kSlides[i].nLayout;
    s.title = kSlides[i].szTitle;
    s.body = kSlides[i].szBody;
    if (kibs[i] > 0) s.body += "\n" + Noise(static_cast<size_t>(kibs[i]) * 1024 * 100 / 78, &rng);
    s.nSteps = kSlides[i].nSteps;
    c.slides.push_back(s);
  }
  return host::WritePresentationFile(sPath, c) == 0;
}

bool CasesPlan(int nLossPercent, const std::string& sDir, CShowPlan* pPlan) {
  CShowPlan plan;
  plan.sPresentation = sDir + "/Cases.ppt";
  if (nLossPercent == 0) {
    plan.nViewers = 6;
    plan.script = LosslessScript();
    plan.nShowMs = 150000;
    if (!WriteSizedPresentation(plan.sPresentation, {0, 100, 0, 100, 0})) return false;
  } else {
    plan.nViewers = 3;
    plan.script = LossyScript();
    plan.nShowMs = 300000;
    if (!WriteSizedPresentation(plan.sPresentation, {0, 16, 0, 0, 16})) return false;
  }
  *pPlan = std::move(plan);
  return true;
}

}  // namespace show
