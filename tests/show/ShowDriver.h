// Plays a show's steps on a stage: sends each command to the presenter,
// waits for each viewer to show what the presenter shows (title, step,
// screen and pen lines), and stops at the first step a viewer does not
// follow within that step's limit, saying which. Starts late viewers where
// the script says. Keeps a picture of every screen at every step and a page
// that shows them side by side. Not thread-safe: one thread drives it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/show/ShowStage.h"

namespace show {

// How long a viewer may take, by what it must receive to follow.
struct CLimits {
  unsigned dwStateMs;       // a new state only (step, screen, end)
  unsigned dwDataMs;        // a reliable item as well: a slide file, pen points, an erase
  unsigned dwFirstSlideMs;  // a viewer that waited for the show, from the presenter's first slide
  unsigned dwJoinMs;        // a late viewer, from its start to listening (it needs the master)
  unsigned dwCatchUpMs;     // a late viewer, from listening to showing what the presenter shows
  long nShowMs;             // the whole run, set-up included
};

// The limits for a show with nLossPercent % loss on the viewers' hosts, in
// this build (sanitizer builds run several times slower and get more time);
// nShowMs, when not 0, is the whole run's in a normal build.
CLimits LimitsFor(int nLossPercent, long nShowMs = 0);

// One presenter step.
struct CShowStep {
  std::string sCommand;       // a line for Powerpnt's standard input; several
                              // separated by "; " go at once; "" waits dwWaitMs
  std::string sDoes;          // what it does, for people
  int iJoins = -1;            // a viewer (its index) that joins after this step
  bool fJoinsBefore = false;  // it starts to listen just before the command instead
  unsigned dwExtraMs = 0;     // added to the step's limit (a forged state to outlive)
  unsigned dwWaitMs = 0;      // how long a step without a command waits
};

// Whether a viewer needs a reliable item to follow the step (a slide file,
// points, an erase), not only a state: the command draws, erases, starts a
// show or goes to a slide, or the presenter shows another slide after it.
bool StepNeedsData(const std::string& sCommand, const CView& before, const CView& after);

// The lines of a step's command.
std::vector<std::string> CommandLines(const std::string& sCommand);

class CShowDriver {
 public:
  // tStart: when the run began (the whole show's limit counts from there).
  CShowDriver(CStage* pStage, const CLimits& limits, bool fQuiet, Clock::time_point tStart);

  // Prints the table's head; call once the presenter shows its first slide.
  void Begin();
  // Plays one step; false when the show must stop (Failure() says why).
  bool Play(const CShowStep& step);
  // Plays the steps in order with their late viewers; false at the first
  // step or join that fails.
  bool PlayScript(const std::vector<CShowStep>& script);
  // A viewer waiting for the show shows the presenter's first slide: true,
  // and *pnMs is the time from the presenter's first slide to the viewer's.
  bool FirstSlide(CMember& viewer, long* pnMs);
  // A late viewer: starts it and waits until it listens to the live stream.
  bool StartLate(CMember& viewer);
  // A viewer started late shows what the presenter shows within the
  // catch-up limit; *pnMs is the time from listening to showing it. It must
  // follow every step from the next one on.
  bool CatchUp(CMember& viewer, long* pnMs);
  bool JoinLate(CMember& viewer, long* pnMs) { return StartLate(viewer) && CatchUp(viewer, pnMs); }

  // Each late viewer that caught up: after which step, and how long it took.
  struct CJoin {
    const CMember* pViewer;
    int iAfterStep;
    long nMs;
  };
  const std::vector<CJoin>& Joins() const { return m_joins; }

  // Keeps every screen's picture under the name (e.g. "03") with a caption.
  void KeepPictures(const std::string& sName, const std::string& sCaption);
  // Writes show.html: the kept pictures side by side, step by step.
  void WritePage();

  const std::string& Failure() const { return m_sFailure; }
  bool Failed() const { return !m_sFailure.empty(); }
  long Elapsed() const { return MsBetween(m_tStart, m_pStage->Now()); }
  // The slowest step a viewer followed, described; -1 when none.
  long Slowest(std::string* psWhere) const;

  void Say(const std::string& s) const;
  void Fail(const std::string& s);

 private:
  // Waits for done() up to dwMs, or until the whole show's limit.
  bool WaitWithin(const std::function<bool()>& done, unsigned dwMs, bool* pfOverall);
  // "within 5.0 s" or "within 60.0 s of the whole show".
  std::string Within(unsigned dwMs, bool fOverall) const;
  // Sends the step's command lines, each once the presenter acted on the last.
  bool Command(const CShowStep& step, const std::string& sStep);

  CStage* m_pStage;
  CLimits m_limits;
  bool m_fQuiet;
  Clock::time_point m_tStart;
  int m_iStep = 0;
  std::string m_sFailure;
  long m_nSlowestMs = -1;
  std::string m_sSlowest;
  struct CRow {
    std::string sCaption;
    std::vector<std::string> files;
  };
  std::vector<CRow> m_rows;
  std::vector<const CMember*> m_following;                  // viewers that showed the show once
  std::map<const CMember*, Clock::time_point> m_listening;  // late viewers: since when
  std::vector<CJoin> m_joins;
};

}  // namespace show
