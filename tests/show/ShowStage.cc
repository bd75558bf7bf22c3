/*
 * Measures time in whole milliseconds, keeps a member's printed lines, and waits on a condition by
 * pumping the stage in 20 ms slices.
 */
#include "tests/show/ShowStage.h"

namespace show {

long MsBetween(Clock::time_point a, Clock::time_point b) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

bool CMember::Printed(const std::string& s) const {
  for (const std::string& l : printed) {
    if (l.find(s) != std::string::npos) return true;
  }
  return false;
}

void CMember::Take(const std::string& sLine, Clock::time_point tNow) {
  if (log.is_open()) log << sLine << '\n';
  printed.push_back(sLine);
  // tChanged moves only when the view changes, so a repeated line keeps the earlier time.
  if (ApplyLine(sLine, &view)) tChanged = tNow;
}

bool CStage::WaitFor(const std::function<bool()>& done, unsigned dwTimeoutMs) {
  const Clock::time_point t0 = Now();
  // done() is checked before the timeout, so a condition already true succeeds even at 0 ms.
  while (!done()) {
    if (MsBetween(t0, Now()) >= static_cast<long>(dwTimeoutMs)) return false;
    Pump(20);
  }
  return true;
}

}  // namespace show
