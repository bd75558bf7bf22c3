#include "tests/show/ShowView.h"

#include <cstdlib>
#include <regex>

namespace show {

std::string CView::Describe() const {
  if (fNoShow) return "no show";
  if (sTitle.empty()) return "nothing yet";
  std::string s = "\"" + sTitle + "\" step " + std::to_string(nStep);
  if (sScreen != "running" && !sScreen.empty()) s += ", " + sScreen;
  if (nLines > 0) s += ", " + std::to_string(nLines) + " pen lines";
  return s;
}

// Powerpnt prints what its slide-show window shows as
//   show Talk.ppt slide 2/5 step 1/3 running lines 2 title "Agenda"
// or "no show" (also before any show); the presentation's name differs
// between presenter and viewers and is not kept.
bool ApplyLine(const std::string& sLine, CView* pView) {
  static const std::regex kShow(
      R"re((?:^|\s)show .* slide (\d+)/\d+ step (\d+)/\d+ (\w+) lines (\d+) title "(.*)"\s*$)re");
  static const std::regex kNoShow(R"((?:^|\s)no show\s*$)");
  CView v = *pView;
  std::smatch m;
  if (std::regex_search(sLine, m, kShow)) {
    v.fNoShow = false;
    v.nSlide = static_cast<int>(std::strtol(m[1].str().c_str(), nullptr, 10));
    v.nStep = static_cast<int>(std::strtol(m[2].str().c_str(), nullptr, 10));
    v.sScreen = m[3].str();
    v.nLines = static_cast<int>(std::strtol(m[4].str().c_str(), nullptr, 10));
    v.sTitle = m[5].str();
  } else if (std::regex_search(sLine, kNoShow)) {
    v = CView{};
    v.fNoShow = true;
  } else {
    return false;
  }
  const bool fChanged = !v.SameAs(*pView) || v.nSlide != pView->nSlide;
  *pView = v;
  return fChanged;
}

namespace {

size_t Count(const std::string& s, const std::string& sWhat) {
  size_t n = 0;
  for (size_t at = s.find(sWhat); at != std::string::npos; at = s.find(sWhat, at + 1)) ++n;
  return n;
}

}  // namespace

// The picture is the show window drawn: a title line in bold, the slide's
// position and step at the foot, one <line> per pen line; a black or paused
// screen hides the slide; without a show the words "no show".
bool PictureShows(const std::string& sSvg, const CView& v) {
  if (!v.Said()) return true;  // nothing to show yet
  if (v.fNoShow) return sSvg.find(">no show<") != std::string::npos;
  if (sSvg.find(">no show<") != std::string::npos) return false;
  if (Count(sSvg, "<line ") != static_cast<size_t>(v.nLines)) return false;
  const bool fBlack = sSvg.find("fill=\"#000000\"") != std::string::npos;
  const bool fFoot = sSvg.find(", step " + std::to_string(v.nStep) + "/") != std::string::npos;
  if (v.sScreen == "black") return fBlack && !fFoot;
  if (v.sScreen == "white") return !fBlack && !fFoot;
  const bool fPlain = v.sTitle.find_first_of("&<>\"") == std::string::npos;
  return fFoot && (!fPlain || sSvg.find(">" + v.sTitle + "<") != std::string::npos);
}

}  // namespace show
