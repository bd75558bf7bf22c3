// Plays a show's steps on a cast: sends each command to the presenter, waits
// for each viewer to show what the presenter shows, and stops at the first
// step a viewer does not follow within that step's limit, saying which. Keeps
// a picture of every screen at every step and a page that shows them side by
// side. Not thread-safe: one thread drives it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/show/ShowCast.h"

namespace show {

// How long a viewer may take, by what it must receive to follow.
struct CLimits {
  unsigned dwStateMs;       // a new state only (step, screen, erase, end)
  unsigned dwDataMs;        // data as well: a slide file or pen points
  unsigned dwFirstSlideMs;  // a viewer that waited for the show, from the presenter's first slide
  unsigned dwJoinMs;        // a late viewer, from its start to listening (it needs the master)
  unsigned dwCatchUpMs;     // a late viewer, from listening to showing the current slide
  long nShowMs;             // the whole run, set-up included
};

// The limits for a show with nLossPercent % loss on the viewers' hosts, in
// this build (sanitizer builds run several times slower and get more time).
CLimits LimitsFor(int nLossPercent);

// One presenter command.
struct CShowStep {
  std::string sCommand;       // a line for Powerpnt's standard input
  std::string sDoes;          // what it does, for people
  bool fJoinLate = false;     // start the late viewer after this step
  unsigned dwExtraMs = 0;     // added to the step's limit (a forged state to outlive)
};

class CShowDriver {
 public:
  // tStart: when the run began (the whole show's limit counts from there).
  CShowDriver(CCast* pCast, const CLimits& limits, bool fQuiet, Clock::time_point tStart);

  // Prints the table's head; call once the presenter shows its first slide.
  void Begin();
  // Plays one step; false when the show must stop (Failure() says why).
  bool Play(const CShowStep& step);
  // A viewer waiting for the show shows the presenter's first slide: true,
  // and *pnMs is the time from the presenter's first slide to the viewer's.
  bool FirstSlide(CMember& viewer, long* pnMs);
  // A late viewer: starts it, waits until it listens and until it shows the
  // presenter's slide and step; *pnMs is the time from listening to showing
  // it. It must follow every step from the next one on.
  bool JoinLate(CMember& viewer, long* pnMs);

  // Keeps every screen's picture under the name (e.g. "03") with a caption.
  void KeepPictures(const std::string& sName, const std::string& sCaption);
  // Writes show.html: the kept pictures side by side, step by step.
  void WritePage();

  const std::string& Failure() const { return m_sFailure; }
  bool Failed() const { return !m_sFailure.empty(); }
  long Elapsed() const { return MsSince(m_tStart); }
  // The slowest step a viewer followed, described; -1 when none.
  long Slowest(std::string* psWhere) const;

  void Say(const std::string& s) const;
  void Fail(const std::string& s);

 private:
  // Waits for done() up to dwMs, or until the whole show's limit.
  bool WaitWithin(const std::function<bool()>& done, unsigned dwMs, bool* pfOverall);

  CCast* m_pCast;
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
  std::vector<const CMember*> m_following;  // viewers that showed the show once
};

}  // namespace show
