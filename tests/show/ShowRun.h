// A whole mirrored slide show: a presenter and viewers started through the
// launcher, on lab hosts (network namespaces) or as processes of this
// machine, a scripted show fed to the presenter's standard input, and for
// every step what each viewer shows beside what the presenter shows.
#pragma once

#include <string>
#include <vector>

#include "tests/show/ShowDriver.h"

namespace show {

struct CShowOptions {
  std::string sBinDir;         // the launcher, Powerpnt, the libraries and Sample.ppt
  std::string sOutDir;         // where the views' pictures are left ("" = a new folder)
  bool fLab = true;            // lab hosts when possible, else this machine
  int nLossPercent = 0;        // real loss on each viewer host's receive (lab only)
  bool fShort = false;         // a shorter script
  bool fQuiet = false;         // only the summary
};

// What one run shows: the presentation, the viewers (the first waits for
// the show, the others join where the script says) and the script.
struct CShowPlan {
  std::string sPresentation;  // a path; "" for the sample presentation
  int nViewers = 2;
  std::vector<CShowStep> script;
  long nShowMs = 0;  // the whole run's limit in a normal build (0: the usual)
};

std::vector<CShowStep> DefaultScript(bool fShort);

// Runs the main job's show (the sample presentation, two viewers, the
// default script); prints as it goes and ends with one summary line. Returns
// the process exit code: 0 when every viewer followed the whole show.
int RunShow(const CShowOptions& options);
// The same for any plan.
int RunPlan(const CShowOptions& options, const CShowPlan& plan);

}  // namespace show
