// orvalo_show: the slide show mirrored from a presenter to two viewers, from
// one command. See --help.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/lab/Lab.h"
#include "tests/show/ShowCast.h"
#include "tests/show/ShowRun.h"

namespace {

void Usage() {
  std::printf(
      "usage: orvalo_show [--local] [--loss PERCENT] [--short] [--quiet] [--out DIR]\n"
      "  Starts a presenter with the sample presentation and two viewers through the\n"
      "  launcher (one viewer joins after the show began), plays a scripted show on\n"
      "  the presenter and shows step by step what each viewer shows beside it.\n"
      "  --local         processes of this machine on loopback, even as root\n"
      "  --loss PERCENT  real packet loss on each viewer's host (lab hosts only)\n"
      "  --short         a shorter show\n"
      "  --quiet         only the summary\n"
      "  --out DIR       where the pictures (SVG) and logs are left\n"
      "  --require-lab   exit with 77 (skipped) where lab hosts cannot be made\n");
}

}  // namespace

int main(int argc, char** argv) {
  show::CShowOptions o;
  o.sBinDir = show::OwnFolder();
  bool fRequireLab = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--local") {
      o.fLab = false;
    } else if (a == "--short") {
      o.fShort = true;
    } else if (a == "--quiet") {
      o.fQuiet = true;
    } else if (a == "--require-lab") {
      fRequireLab = true;
    } else if ((a == "--loss" || a == "--out") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--out") {
        o.sOutDir = v;
        continue;
      }
      if (!show::ParseLoss("orvalo_show", v, &o.nLossPercent)) return 2;
    } else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "orvalo_show: unknown argument '%s'\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (!show::ShowBuilt("orvalo_show", o.sBinDir, {"Sample.ppt"})) return 77;  // skipped
  std::string sWhyNot;
  if (fRequireLab && !lab::Lab::Available(&sWhyNot)) {
    std::printf("%s\n", sWhyNot.c_str());
    return 77;  // skipped
  }
  if (o.nLossPercent > 0 && !lab::Lab::Available(&sWhyNot)) {
    std::printf("real loss needs the lab hosts: %s\n", sWhyNot.c_str());
  }
  return show::RunShow(o);
}
