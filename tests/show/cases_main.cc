// orvalo_show_cases: what a presenter may do, mirrored to viewers that join
// at each kind of moment, on lab hosts; see --help. Exit code 0 when every
// viewer showed what the presenter showed after every step, 1 when not, 77
// (skipped) where lab hosts cannot be made.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/lab/Lab.h"
#include "tests/show/ShowCases.h"
#include "tests/show/ShowCast.h"

namespace {

void Usage() {
  std::printf(
      "usage: orvalo_show_cases [--loss PERCENT] [--quiet] [--out DIR]\n"
      "  Plays on lab hosts what a presenter may do: the slide shown entered again,\n"
      "  a blank screen while a viewer joins, strokes right after a jump or going\n"
      "  back, the end with viewers joining just before and after it, and the show\n"
      "  started again; with loss, erases followed at once by another key. After\n"
      "  each step every viewer must show the presenter's slide, step, screen and\n"
      "  pen lines.\n"
      "  --loss PERCENT  real packet loss on each viewer's host (its own script)\n"
      "  --quiet         only the summary\n"
      "  --out DIR       where the pictures (SVG) and logs are left\n");
}

}  // namespace

int main(int argc, char** argv) {
  show::CShowOptions o;
  o.sBinDir = show::OwnFolder();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quiet") {
      o.fQuiet = true;
    } else if (a == "--out" && i + 1 < argc) {
      o.sOutDir = argv[++i];
    } else if (a == "--loss" && i + 1 < argc) {
      if (!show::ParseLoss("orvalo_show_cases", argv[++i], &o.nLossPercent)) return 2;
    } else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "orvalo_show_cases: unknown argument '%s'\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (!show::ShowBuilt("orvalo_show_cases", o.sBinDir)) return 77;  // skipped
  // The viewers joining at given moments and the loss need hosts of their own.
  std::string sWhyNot;
  if (!lab::Lab::Available(&sWhyNot)) {
    std::printf("%s\n", sWhyNot.c_str());
    return 77;  // skipped
  }
  char szDir[] = "/tmp/orvalo-show-cases-XXXXXX";
  if (mkdtemp(szDir) == nullptr) {
    std::printf("cannot make a folder in /tmp\n");
    return 2;
  }
  show::CShowPlan plan;
  int nCode = 2;
  if (show::CasesPlan(o.nLossPercent, szDir, &plan)) {
    nCode = show::RunPlan(o, plan);
  } else {
    std::printf("cannot write the presentation in %s\n", szDir);
  }
  std::error_code ec;
  std::filesystem::remove_all(szDir, ec);
  return nCode;
}
