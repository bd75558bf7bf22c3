/*
 * Implements the application's COA class for the engine tests: each method appends one text line
 * to a process-wide log and returns a fixed result. Reset clears the log and the inserted slides,
 * chooses what OpenMaster returns, and installs a slide inserter that keeps each slide's file
 * bytes. Calls, CallsStartingWith and Inserted give tests copies of that record. One mutex inside
 * a function-local static guards all of this shared state.
 */
#include "tests/orvalo_engines/FakeCOA.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "orvalo/COA.h"
#include "orvalo/PtsPacket.h"
#include "orvalo/SlideInserter.h"

COA g_COA;

namespace fake_coa {
namespace {

struct tState {
  std::mutex mutex;
  std::vector<std::string> calls;   // guarded by mutex
  std::vector<tInserted> inserted;  // guarded by mutex
  DWORD dwOpenMasterResult = 0;     // guarded by mutex
};

// A function-local static is built on first use, whichever caller comes first, and its
// construction is thread-safe.
tState& State() {
  static tState s_state;
  return s_state;
}

void Log(const std::string& sLine) {
  std::lock_guard<std::mutex> lock(State().mutex);
  State().calls.push_back(sLine);
}

// A missing or unreadable file yields an empty string, because the unopened stream buffer supplies
// no characters.
std::string ReadFile(const char* szPath) {
  std::ifstream in(szPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// Returns a copy taken under the lock, so callers can scan it while other threads keep logging.
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().calls;
}

std::vector<std::string> CallsStartingWith(const std::string& sPrefix) {
  std::vector<std::string> matching;
  for (const std::string& s : Calls()) {
    // rfind from position 0 only matches at the start, so this is a prefix test: "GoTo 3" matches
    // "GoTo 3 0" and also "GoTo 30 1".
    if (s.rfind(sPrefix, 0) == 0) matching.push_back(s);
  }
  return matching;
}

std::vector<tInserted> Inserted() {
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().inserted;
}

void Reset(DWORD dwOpenMasterResult) {
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().calls.clear();
    State().inserted.clear();
    State().dwOpenMasterResult = dwOpenMasterResult;
  }
  // Log takes the non-recursive mutex itself, so the inserter calls it before locking for the
  // push, and reads the file outside the lock.
  orvalo::SetSlideInserter([](const char* szFile, DWORD dwSlide) -> DWORD {
    std::string sBytes = ReadFile(szFile);
    Log("AddSlideFromFile " + std::to_string(dwSlide));
    std::lock_guard<std::mutex> lock(State().mutex);
    State().inserted.push_back({dwSlide, std::move(sBytes)});
    return 0;
  });
}

}  // namespace fake_coa

using fake_coa::Log;

COA::COA() = default;
COA::~COA() = default;

BOOL COA::ShowWaitDialog(const char*, const char*, const char*, const char*) {
  Log("ShowWaitDialog");
  return TRUE;
}

// The log line carries the file's contents, e.g. "OpenMaster the master", so a test can tell which
// master was opened. The result is whatever the last Reset set.
DWORD COA::OpenMaster(const char* szFileName) {
  std::string sBytes = fake_coa::ReadFile(szFileName);
  Log("OpenMaster " + sBytes);
  std::lock_guard<std::mutex> lock(fake_coa::State().mutex);
  return fake_coa::State().dwOpenMasterResult;
}

void COA::Cleanup() { Log("Cleanup"); }

DWORD COA::GoTo(int nWhich, int nStep) {
  Log("GoTo " + std::to_string(nWhich) + " " + std::to_string(nStep));
  return 0;
}

DWORD COA::GotoSlide(int nWhich) {
  Log("GotoSlide " + std::to_string(nWhich));
  return 0;
}

DWORD COA::SetScreen(int nState) {
  Log("SetScreen " + std::to_string(nState));
  return 0;
}

DWORD COA::Quit() {
  Log("Quit");
  return 0;
}

BOOL COA::IsShown(int) { return TRUE; }

// Logs the colour, then each point as " x,y" via %g; colour 255 with points (1,2) and (3,4) gives
// "DrawPoints 255 1,2 3,4".
DWORD COA::DrawPoints(const CPtsPacket& packet) {
  std::string sLine = "DrawPoints " + std::to_string(packet.GetColor());
  for (DWORD i = 0; i < packet.GetNumPoints(); ++i) {
    tPtsPoint pt{};
    packet.GetPoint(i, &pt);
    char sz[64];
    snprintf(sz, sizeof sz, " %g,%g", pt.x, pt.y);
    sLine += sz;
  }
  Log(sLine);
  return 0;
}
