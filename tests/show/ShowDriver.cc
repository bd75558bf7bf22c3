/*
 * Plays a scripted show on a CStage and judges whether each viewer follows the presenter within
 * time limits. PlayScript walks the steps. Each Play sends the step's command lines to the
 * presenter one by one, waiting for each to change its view, then waits for every following viewer
 * to match and prints a table row and keeps pictures. A viewer joins m_following through
 * FirstSlide or, when it starts late, through StartLate and then CatchUp; m_listening carries the
 * moment it began to listen between those two calls. Every wait is cut to what remains of the
 * whole show's budget. The first failure is kept, and WritePage turns the kept pictures into an
 * HTML page.
 */
#include "tests/show/ShowDriver.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace show {
namespace {

#ifdef ORVALO_SHOW_SLOW_BUILD
// Multiplies every limit in LimitsFor, the whole-show budget included.
constexpr unsigned kBuildFactor = 3;  // sanitizers: several times slower
#else
constexpr unsigned kBuildFactor = 1;
#endif

std::string Seconds(long nMs) {
  char sz[32];
  // e.g. 12345 ms gives "12.3 s".
  std::snprintf(sz, sizeof sz, "%.1f s", static_cast<double>(nMs) / 1000.0);
  return sz;
}

// Escapes the characters that matter in HTML text and double-quoted attributes; single quotes are
// left as they are.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

// Without loss a state reaches a viewer in a few milliseconds and a slide in
// well under a second (the first one took over 20 s while the viewer joined
// the live stream only after the master had opened). Under loss a slide or a
// stroke waits for repair: a first NACK within 4.5 s, no repair of a
// datagram sent less than 4.4 s before, each later NACK up to twice, four and
// eight times as late: 40 s covers three rounds; so does the repair of an
// erase. States ride on every packet and on a heartbeat every 500 ms, so
// loss hardly delays them. A late viewer gets what it missed by repair too:
// also without loss a NACK that came too soon may be repeated only after
// 9 s or more.
CLimits LimitsFor(int nLossPercent, long nShowMs) {
  CLimits l = nLossPercent > 0 ? CLimits{5000, 40000, 45000, 30000, 45000, 78000}
                               : CLimits{5000, 10000, 30000, 30000, 30000, 60000};
  // A caller's budget replaces the default before scaling, so 100000 under the slow build becomes
  // 300000.
  if (nShowMs > 0) l.nShowMs = nShowMs;
  l.dwStateMs *= kBuildFactor;
  l.dwDataMs *= kBuildFactor;
  l.dwFirstSlideMs *= kBuildFactor;
  l.dwJoinMs *= kBuildFactor;
  l.dwCatchUpMs *= kBuildFactor;
  l.nShowMs *= kBuildFactor;
  return l;
}

// Splits on ';', trims spaces (not tabs) and drops empty pieces: "pen 1; ;goto 3 " gives {"pen 1",
// "goto 3"}.
std::vector<std::string> CommandLines(const std::string& sCommand) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < sCommand.size()) {
    size_t next = sCommand.find(';', at);
    if (next == std::string::npos) next = sCommand.size();
    std::string s = sCommand.substr(at, next - at);
    s.erase(0, s.find_first_not_of(' '));
    // For an all-space piece the first erase already emptied it; find_last_not_of then gives npos,
    // and npos + 1 is 0, so nothing more is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    if (!s.empty()) lines.push_back(s);
    // Moving past the ';' ends the loop on a trailing ';' without adding an empty line.
    at = next + 1;
  }
  return lines;
}

namespace {

bool Starts(const std::string& sCommand, const char* szVerb) {
  for (const std::string& l : CommandLines(sCommand)) {
    // The verb is the text before the first space, compared whole, so "penx" does not count as
    // "pen".
    const std::string sVerb = l.substr(0, l.find(' '));
    if (sVerb == szVerb) return true;
  }
  return false;
}

}  // namespace

bool StepNeedsData(const std::string& sCommand, const CView& before, const CView& after) {
  // Any line with one of these verbs counts as data whatever the views show.
  for (const char* szVerb : {"pen", "erase", "goto", "start"}) {
    if (Starts(sCommand, szVerb)) return true;
  }
  // Otherwise data only when a show is up afterwards and it is new, or its slide number or title
  // changed; ending the show is a state.
  if (after.fNoShow) return false;
  return before.fNoShow || after.nSlide != before.nSlide || after.sTitle != before.sTitle;
}

CShowDriver::CShowDriver(CStage* pStage, const CLimits& limits, bool fQuiet,
                         Clock::time_point tStart)
    : m_pStage(pStage), m_limits(limits), m_fQuiet(fQuiet), m_tStart(tStart) {}

void CShowDriver::Say(const std::string& s) const {
  // The comma operator prints and flushes only when not quiet.
  if (!m_fQuiet) std::printf("%s\n", s.c_str()), std::fflush(stdout);
}

void CShowDriver::Fail(const std::string& s) {
  // Only the first failure is kept; every failure is still printed, even when quiet.
  if (m_sFailure.empty()) m_sFailure = s;
  std::printf("%s\n", s.c_str());
  std::fflush(stdout);
}

bool CShowDriver::WaitWithin(const std::function<bool()>& done, unsigned dwMs, bool* pfOverall) {
  const long nLeft = m_limits.nShowMs - Elapsed();
  *pfOverall = nLeft < static_cast<long>(dwMs);
  // Waits the shorter of dwMs and what is left of the show, never below 0; pfOverall tells the
  // caller the show's budget was the cap. e.g. budget 60000, 55000 elapsed, dwMs 10000: waits 5000
  // with *pfOverall true.
  return m_pStage->WaitFor(done, static_cast<unsigned>(std::max(0L, std::min<long>(dwMs, nLeft))));
}

std::string CShowDriver::Within(unsigned dwMs, bool fOverall) const {
  return fOverall ? "within " + Seconds(m_limits.nShowMs) + " of the whole show"
                  : "within " + Seconds(static_cast<long>(dwMs));
}

void CShowDriver::Begin() {
  char sz[256];
  // Widths match the rows Play prints: 3, 20 and 38 columns, then 30 per viewer.
  std::snprintf(sz, sizeof sz, "%3s  %-20s %-38s", "#", "presenter does", "presenter shows");
  std::string s = sz;
  for (int i = 0; i < m_pStage->ViewerCount(); ++i) {
    std::snprintf(sz, sizeof sz, " %-30s", m_pStage->Viewer(i).sName.c_str());
    s += sz;
  }
  Say("");
  Say(s);
}

bool CShowDriver::FirstSlide(CMember& v, long* pnMs) {
  CMember& pres = m_pStage->Presenter();
  bool fOverall = false;
  if (!WaitWithin([&] { return v.view.SameAs(pres.view); }, m_limits.dwFirstSlideMs, &fOverall)) {
    Fail(v.sName + " did not show the presenter's first slide " +
         Within(m_limits.dwFirstSlideMs, fOverall) + "; it shows " + v.view.Describe() +
         ", the presenter " + pres.view.Describe() + " (see " + m_pStage->OutDir() + "/" + v.sFile +
         ".log)");
    return false;
  }
  *pnMs = std::max(0L, MsBetween(pres.tChanged, v.tChanged));
  // From here the viewer is checked at every step.
  m_following.push_back(&v);
  return true;
}

bool CShowDriver::StartLate(CMember& v) {
  if (!m_pStage->LaunchViewer(v)) {
    Fail("cannot start " + v.sName);
    return false;
  }
  bool fOverall = false;
  // The join counts as begun when the viewer prints "Receiving slide data"; m_listening stamps
  // that moment for CatchUp.
  if (!WaitWithin([&] { return v.Printed("Receiving slide data"); }, m_limits.dwJoinMs,
                  &fOverall)) {
    Fail(v.sName + " did not begin to listen to the live stream " +
         Within(m_limits.dwJoinMs, fOverall) + " (see " + m_pStage->OutDir() + "/" + v.sFile +
         ".log)");
    return false;
  }
  m_listening[&v] = m_pStage->Now();
  return true;
}

bool CShowDriver::CatchUp(CMember& v, long* pnMs) {
  CMember& pres = m_pStage->Presenter();
  const auto it = m_listening.find(&v);
  const Clock::time_point tListens = it != m_listening.end() ? it->second : m_pStage->Now();
  bool fOverall = false;
  // The limit runs from when the viewer began listening, so time spent on the step already counts:
  // with dwCatchUpMs 30000 and listening 12000 ms ago it waits 18000 more. Without a StartLate
  // stamp it counts from now.
  const long nLeft = static_cast<long>(m_limits.dwCatchUpMs) - MsBetween(tListens, m_pStage->Now());
  if (!WaitWithin([&] { return v.view.SameAs(pres.view); },
                  static_cast<unsigned>(std::max(0L, nLeft)), &fOverall)) {
    Fail(v.sName + " listens but did not show what the presenter shows " +
         Within(m_limits.dwCatchUpMs, fOverall) + " after step " + std::to_string(m_iStep) +
         ": it shows " + v.view.Describe() + ", the presenter " + pres.view.Describe());
    return false;
  }
  *pnMs = std::max(0L, MsBetween(tListens, v.tChanged));
  m_following.push_back(&v);
  m_joins.push_back({&v, m_iStep, *pnMs});
  return true;
}

bool CShowDriver::PlayScript(const std::vector<CShowStep>& script) {
  for (const CShowStep& step : script) {
    CMember* pJoins = step.iJoins >= 0 ? &m_pStage->Viewer(step.iJoins) : nullptr;
    // fJoinsBefore starts the viewer before the step plays, otherwise after it. Either way the
    // viewer is not yet following during the step, so Play shows it as "joining".
    if (pJoins != nullptr && step.fJoinsBefore && !StartLate(*pJoins)) return false;
    if (!Play(step)) return false;
    if (pJoins == nullptr) continue;
    long nMs = -1;
    if ((!step.fJoinsBefore && !StartLate(*pJoins)) || !CatchUp(*pJoins, &nMs)) return false;
    Say("    " + pJoins->sName + " joined: it shows " + pJoins->view.Describe() + " " +
        std::to_string(nMs) + " ms after it began to listen to the live stream");
    char szName[16];
    // A join after step 3 is kept as "03j", next to step 3's "03" pictures.
    std::snprintf(szName, sizeof szName, "%02dj", m_iStep);
    KeepPictures(szName, pJoins->sName + " joined");
  }
  return true;
}

bool CShowDriver::Command(const CShowStep& step, const std::string& sStep) {
  CMember& pres = m_pStage->Presenter();
  for (const std::string& sLine : CommandLines(step.sCommand)) {
    const CView before = pres.view;
    m_pStage->SendToPresenter(sLine);
    bool fOverall = false;
    // A line that leaves the presenter's view unchanged counts as not acted on.
    if (!WaitWithin([&] { return !pres.view.SameAs(before); }, m_limits.dwStateMs, &fOverall)) {
      Fail("the presenter did not act on \"" + sLine + "\" of " + sStep + " " +
           Within(m_limits.dwStateMs, fOverall) + "; it shows " + pres.view.Describe());
      return false;
    }
  }
  return true;
}

bool CShowDriver::Play(const CShowStep& step) {
  CMember& pres = m_pStage->Presenter();
  const int iStep = ++m_iStep;
  const std::string sStep = "step " + std::to_string(iStep) + " (" + step.sDoes + ")";
  const auto tSend = m_pStage->Now();
  const CView before = pres.view;
  std::string sFailed;
  const CMember* pStrayed = nullptr;  // a viewer that showed something else meanwhile
  CView strayed;
  // With no command, viewers are watched for the whole dwWaitMs, and the wait stops at the first
  // one that differs.
  if (CommandLines(step.sCommand).empty()) {
    // The presenter does nothing: every viewer keeps showing what it shows,
    // all the time.
    m_pStage->WaitFor(
        [&] {
          for (const CMember* v : m_following) {
            if (v->view.SameAs(pres.view)) continue;
            pStrayed = v;
            strayed = v->view;
            return true;
          }
          return false;
        },
        step.dwWaitMs);
    if (pStrayed != nullptr) {
      sFailed = pStrayed->sName + " showed " + strayed.Describe() + " at " + sStep +
                ", while the presenter showed " + pres.view.Describe();
    }
  } else if (!Command(step, sStep)) {
    return false;
  }
  m_pStage->Pump(50);  // the rest of the presenter's change
  // A new slide or a stroke has data to travel; the rest is a state. A new
  // show reaches a viewer as a late viewer catches up.
  const bool fData = StepNeedsData(step.sCommand, before, pres.view);
  // A view that had no show and now has one; its limit is the larger of the data and catch-up
  // limits.
  const bool fNewShow = fData && before.fNoShow && !pres.view.fNoShow;
  // e.g. with the no-loss limits and dwExtraMs 2000: a new show 32000, data 12000, a state 7000.
  const unsigned dwLimit = (fNewShow ? std::max(m_limits.dwDataMs, m_limits.dwCatchUpMs)
                            : fData  ? m_limits.dwDataMs
                                     : m_limits.dwStateMs) +
                           step.dwExtraMs;
  const char* szKind = fNewShow ? " (a new show)" : fData ? " (a step with data)" : " (a state)";

  std::vector<std::string> cells;
  for (int i = 0; i < m_pStage->ViewerCount(); ++i) {
    CMember& v = m_pStage->Viewer(i);
    // Viewers not yet following are listed, not checked: "joining" once started, otherwise "not
    // started yet".
    if (std::find(m_following.begin(), m_following.end(), &v) == m_following.end()) {
      cells.push_back(v.fStarted ? "joining" : "not started yet");
      continue;
    }
    if (&v == pStrayed) {
      cells.push_back("SHOWED: " + strayed.Describe());
      continue;
    }
    // After a failure viewers are only compared, not waited for.
    if (!sFailed.empty()) {
      cells.push_back(v.view.SameAs(pres.view) ? "same" : "DIFFERS: " + v.view.Describe());
      continue;
    }
    bool fOverall = false;
    // Each viewer's wait starts afresh at dwLimit, while the delay reported below counts from
    // tSend.
    if (WaitWithin([&] { return v.view.SameAs(pres.view); }, dwLimit, &fOverall)) {
      const long nMs = std::max(0L, MsBetween(tSend, v.tChanged));
      cells.push_back("same after " + std::to_string(nMs) + " ms");
      if (nMs > m_nSlowestMs) m_nSlowestMs = nMs, m_sSlowest = v.sName + " at " + sStep;
    } else {
      cells.push_back("DIFFERS: " + v.view.Describe());
      sFailed = v.sName + " did not follow " + sStep + " " + Within(dwLimit, fOverall) +
                (fOverall ? "" : szKind) + ": it shows " + v.view.Describe() + ", the presenter " +
                pres.view.Describe();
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
  // Pictures are kept for a failed step too, so the page shows what went wrong.
  KeepPictures(szName, std::to_string(iStep) + ". " + step.sDoes);
  if (!sFailed.empty()) {
    Fail(sFailed);
    return false;
  }
  m_pStage->Pump(300);  // a person's pause between two actions
  return true;
}

long CShowDriver::Slowest(std::string* psWhere) const {
  *psWhere = m_sSlowest;
  return m_nSlowestMs;
}

void CShowDriver::KeepPictures(const std::string& sName, const std::string& sCaption) {
  // Waits up to 1000 ms for each member's picture to match its view.
  m_rows.push_back({sCaption, m_pStage->KeepPictures(sName, 1000)});
}

void CShowDriver::WritePage() {
  // Image links are bare file names, since KeepPictures writes the pictures to the same folder as
  // the page.
  std::ofstream page(m_pStage->OutDir() + "/show.html");
  page << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>The show, step by step"
          "</title>\n<style>body{font-family:sans-serif} td{vertical-align:top;padding:4px}"
          " img{width:320px;border:1px solid #999}</style></head><body>\n"
          "<h1>The show, step by step</h1>\n<table>\n<tr><th>step</th><th>presenter</th>";
  for (int i = 0; i < m_pStage->ViewerCount(); ++i) {
    page << "<th>" << Escaped(m_pStage->Viewer(i).sName) << "</th>";
  }
  page << "</tr>\n";
  for (const CRow& row : m_rows) {
    page << "<tr><td>" << Escaped(row.sCaption) << "</td>";
    for (const std::string& f : row.files) {
      page << "<td>";
      // An empty name marks a member not started at that row.
      if (f.empty())
        page << "not started";
      else
        page << "<img src=\"" << Escaped(f) << "\" alt=\"" << Escaped(f) << "\">";
      page << "</td>";
    }
    page << "</tr>\n";
  }
  page << "</table>\n</body></html>\n";
}

}  // namespace show
