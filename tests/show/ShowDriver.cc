#include "tests/show/ShowDriver.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace show {
namespace {

#ifdef ORVALO_SHOW_SLOW_BUILD
constexpr unsigned kBuildFactor = 3;  // sanitizers: several times slower
#else
constexpr unsigned kBuildFactor = 1;
#endif

std::string Seconds(long nMs) {
  char sz[32];
  std::snprintf(sz, sizeof sz, "%.1f s", static_cast<double>(nMs) / 1000.0);
  return sz;
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

// Without loss a state reaches a viewer in a few milliseconds and a slide in
// well under a second (the first one took over 20 s while the viewer joined
// the live stream only after the master had opened). Under loss a slide or a
// stroke waits for repair: a first NACK within 4.5 s, no repair of a
// datagram sent less than 4.4 s before, each later NACK up to twice, four and
// eight times as late: 40 s covers three rounds. States ride on every packet
// and on a heartbeat every 500 ms, so loss hardly delays them.
CLimits LimitsFor(int nLossPercent) {
  CLimits l = nLossPercent > 0 ? CLimits{5000, 40000, 45000, 30000, 45000, 78000}
                               : CLimits{5000, 10000, 30000, 30000, 20000, 60000};
  l.dwStateMs *= kBuildFactor;
  l.dwDataMs *= kBuildFactor;
  l.dwFirstSlideMs *= kBuildFactor;
  l.dwJoinMs *= kBuildFactor;
  l.dwCatchUpMs *= kBuildFactor;
  l.nShowMs *= kBuildFactor;
  return l;
}

CShowDriver::CShowDriver(CCast* pCast, const CLimits& limits, bool fQuiet,
                         Clock::time_point tStart)
    : m_pCast(pCast), m_limits(limits), m_fQuiet(fQuiet), m_tStart(tStart) {}

void CShowDriver::Say(const std::string& s) const {
  if (!m_fQuiet) std::printf("%s\n", s.c_str()), std::fflush(stdout);
}

void CShowDriver::Fail(const std::string& s) {
  if (m_sFailure.empty()) m_sFailure = s;
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

bool CShowDriver::WaitWithin(const std::function<bool()>& done, unsigned dwMs, bool* pfOverall) {
  const long nLeft = m_limits.nShowMs - Elapsed();
  *pfOverall = nLeft < static_cast<long>(dwMs);
  return m_pCast->WaitFor(done, static_cast<unsigned>(std::max(0L, std::min<long>(dwMs, nLeft))));
}

void CShowDriver::Begin() {
  char sz[256];
  std::snprintf(sz, sizeof sz, "%3s  %-20s %-38s", "#", "presenter does", "presenter shows");
  std::string s = sz;
  for (int i = 0; i < m_pCast->ViewerCount(); ++i) {
    std::snprintf(sz, sizeof sz, " %-30s", m_pCast->Viewer(i).sName.c_str());
    s += sz;
  }
  Say("");
  Say(s);
}

bool CShowDriver::FirstSlide(CMember& v, long* pnMs) {
  CMember& pres = m_pCast->Presenter();
  bool fOverall = false;
  if (!WaitWithin([&] { return v.view.SameAs(pres.view); }, m_limits.dwFirstSlideMs, &fOverall)) {
    Fail(v.sName + " did not show the presenter's first slide within " +
         Seconds(fOverall ? m_limits.nShowMs : m_limits.dwFirstSlideMs) +
         (fOverall ? " of the whole show" : "") + "; it shows " + v.view.Describe() + " (see " +
         m_pCast->OutDir() + "/" + v.sFile + ".log)");
    return false;
  }
  *pnMs = std::max(0L, MsBetween(pres.tChanged, v.tChanged));
  m_following.push_back(&v);
  return true;
}

bool CShowDriver::JoinLate(CMember& v, long* pnMs) {
  if (!m_pCast->LaunchViewer(v)) {
    Fail("cannot start " + v.sName);
    return false;
  }
  bool fOverall = false;
  if (!WaitWithin([&] { return v.Printed("Receiving slide data"); }, m_limits.dwJoinMs,
                  &fOverall)) {
    Fail(v.sName + " did not receive the slide master and listen to the live stream within " +
         Seconds(fOverall ? m_limits.nShowMs : m_limits.dwJoinMs) +
         (fOverall ? " of the whole show" : "") + " (see " + m_pCast->OutDir() + "/" + v.sFile +
         ".log)");
    return false;
  }
  const auto tListens = Clock::now();
  CMember& pres = m_pCast->Presenter();
  auto sameSlide = [&] {
    return !v.view.fEnded && v.view.sTitle == pres.view.sTitle && v.view.nStep == pres.view.nStep;
  };
  if (!WaitWithin(sameSlide, m_limits.dwCatchUpMs, &fOverall)) {
    Fail(v.sName + " listens but did not show the current slide within " +
         Seconds(fOverall ? m_limits.nShowMs : m_limits.dwCatchUpMs) +
         (fOverall ? " of the whole show" : "") + "; it shows " + v.view.Describe() +
         ", the presenter " + pres.view.Describe());
    return false;
  }
  *pnMs = std::max(0L, MsBetween(tListens, v.tChanged));
  // The slide is there; its screen and strokes are checked from the next
  // step on (a state taken before the slide arrived may not show).
  if (!m_pCast->WaitFor([&] { return v.view.SameAs(pres.view); }, 1000)) {
    Say("    " + v.sName + " shows " + v.view.Describe() + ", the presenter " +
        pres.view.Describe());
  }
  m_following.push_back(&v);
  return true;
}

bool CShowDriver::Play(const CShowStep& step) {
  CMember& pres = m_pCast->Presenter();
  const int iStep = ++m_iStep;
  const std::string sStep = "step " + std::to_string(iStep) + " (" + step.sDoes + ")";
  const auto tSend = Clock::now();
  const CView before = pres.view;
  pres.proc.SendLine(step.sCommand);
  bool fOverall = false;
  if (!WaitWithin([&] { return !pres.view.SameAs(before); }, m_limits.dwStateMs, &fOverall)) {
    Fail("the presenter did not act on " + sStep + " within " + Seconds(m_limits.dwStateMs) +
         "; it shows " + pres.view.Describe());
    return false;
  }
  m_pCast->Pump(50);  // the rest of the presenter's change
  // A new slide or a stroke has data to travel; the rest is a state.
  const bool fData = step.sCommand.rfind("pen", 0) == 0 || pres.view.sTitle != before.sTitle;
  const unsigned dwLimit = (fData ? m_limits.dwDataMs : m_limits.dwStateMs) + step.dwExtraMs;

  std::vector<std::string> cells;
  std::string sFailed;
  for (int i = 0; i < m_pCast->ViewerCount(); ++i) {
    CMember& v = m_pCast->Viewer(i);
    if (std::find(m_following.begin(), m_following.end(), &v) == m_following.end()) {
      cells.push_back(v.fStarted ? "not following" : "not started yet");
      continue;
    }
    if (!sFailed.empty()) {
      cells.push_back(v.view.SameAs(pres.view) ? "same" : "DIFFERS: " + v.view.Describe());
      continue;
    }
    if (WaitWithin([&] { return v.view.SameAs(pres.view); }, dwLimit, &fOverall)) {
      const long nMs = std::max(0L, MsBetween(tSend, v.tChanged));
      cells.push_back("same after " + std::to_string(nMs) + " ms");
      if (nMs > m_nSlowestMs) m_nSlowestMs = nMs, m_sSlowest = v.sName + " at " + sStep;
    } else {
      cells.push_back("DIFFERS: " + v.view.Describe());
      sFailed = v.sName + " did not follow " + sStep + " within " +
                (fOverall ? Seconds(m_limits.nShowMs) + " of the whole show"
                          : Seconds(dwLimit) + (fData ? " (a step with data)" : " (a state)")) +
                ": it shows " + v.view.Describe() + ", the presenter " + pres.view.Describe();
    }
  }
  char sz[512];
  std::snprintf(sz, sizeof sz, "%3d  %-20s %-38s", iStep, step.sDoes.c_str(),
                pres.view.Describe().c_str());
  std::string sRow = sz;
  for (const std::string& c : cells) {
    std::snprintf(sz, sizeof sz, " %-30s", c.c_str());
    sRow += sz;
  }
  Say(sRow);
  char szName[16];
  std::snprintf(szName, sizeof szName, "%02d", iStep);
  KeepPictures(szName, std::to_string(iStep) + ". " + step.sDoes);
  if (!sFailed.empty()) {
    Fail(sFailed);
    return false;
  }
  m_pCast->Pump(300);  // a person's pause between two actions
  return true;
}

long CShowDriver::Slowest(std::string* psWhere) const {
  *psWhere = m_sSlowest;
  return m_nSlowestMs;
}

void CShowDriver::KeepPictures(const std::string& sName, const std::string& sCaption) {
  m_rows.push_back({sCaption, m_pCast->KeepPictures(sName, 1000)});
}

void CShowDriver::WritePage() {
  std::ofstream page(m_pCast->OutDir() + "/show.html");
  page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>The show, step by step"
          "</title>\n<style>body{font-family:sans-serif} td{vertical-align:top;padding:4px}"
          " img{width:320px;border:1px solid #999}</style></head><body>\n"
          "<h1>The show, step by step</h1>\n<table>\n<tr><th>step</th><th>presenter</th>";
  for (int i = 0; i < m_pCast->ViewerCount(); ++i) {
    page << "<th>" << Escaped(m_pCast->Viewer(i).sName) << "</th>";
  }
  page << "</tr>\n";
  for (const CRow& row : m_rows) {
    page << "<tr><td>" << Escaped(row.sCaption) << "</td>";
    for (const std::string& f : row.files) {
      page << "<td>";
      if (f.empty()) page << "not started";
      else page << "<img src=\"" << Escaped(f) << "\" alt=\"" << Escaped(f) << "\">";
      page << "</td>";
    }
    page << "</tr>\n";
  }
  page << "</table>\n</body></html>\n";
}

}  // namespace show
