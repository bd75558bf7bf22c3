// What the show driver needs of a cast: its members and what each shows,
// the presenter's input, starting a viewer, the time, and reading what the
// members print. The lab's cast (CCast) is one; a test of the driver gives
// it members whose printed lines it controls.
//
// Not thread-safe: one thread drives a stage.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/show/ShowProcess.h"
#include "tests/show/ShowView.h"

namespace show {

using Clock = std::chrono::steady_clock;

long MsBetween(Clock::time_point a, Clock::time_point b);

// One Powerpnt of the cast.
struct CMember {
  std::string sName;  // "presenter", "viewer A"
  std::string sFile;  // "presenter", "viewer-a": its files' names
  int iHost = 0;
  CShowProcess proc;
  CView view;
  Clock::time_point tChanged;  // when view last changed
  bool fStarted = false;
  std::ofstream log;                 // everything it printed
  std::vector<std::string> printed;  // the same, line by line

  // Whether it has printed a line containing `s`.
  bool Printed(const std::string& s) const;
  // Takes one printed line: keeps it, and folds it into the view (tChanged
  // = tNow when the view changed).
  void Take(const std::string& sLine, Clock::time_point tNow);
};

class CStage {
 public:
  virtual ~CStage() = default;

  virtual CMember& Presenter() = 0;
  virtual CMember& Viewer(int i) = 0;
  virtual int ViewerCount() const = 0;

  // Starts a viewer's launcher; false after printing why.
  virtual bool LaunchViewer(CMember& m) = 0;
  // Writes one line to the presenter's standard input.
  virtual bool SendToPresenter(const std::string& sLine) = 0;
  // Reads whatever the members print for up to nMs.
  virtual void Pump(int nMs) = 0;
  virtual Clock::time_point Now() const = 0;

  // Keeps every started member's picture under the name; returns the files'
  // names, presenter first, "" for a member not started.
  virtual std::vector<std::string> KeepPictures(const std::string& sName, unsigned dwWaitMs) = 0;
  virtual const std::string& OutDir() const = 0;

  // Pumps until done() or dwTimeoutMs have passed; done()'s answer.
  bool WaitFor(const std::function<bool()>& done, unsigned dwTimeoutMs);
};

}  // namespace show
