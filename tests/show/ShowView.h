// What one Powerpnt's slide-show window shows, as the show driver reads it
// from the program's printed lines, and how two views are compared.
#pragma once

#include <optional>
#include <string>

namespace show {

struct CView {
  bool fNoShow = false;  // Powerpnt said "no show": none has begun, or it ended
  std::string sTitle;    // the slide's title ("" without a slide)
  int nStep = 0;         // animation steps shown
  std::string sScreen;   // "running", "black", "white"
  int nLines = 0;        // pen lines on the slide
  int nSlide = 0;        // the slide's position in its presentation (not compared)

  // Whether Powerpnt has said what it shows at all.
  bool Said() const { return fNoShow || !sTitle.empty(); }

  // Presenter and viewer number slides differently, so the title stands for
  // the slide. A view that said nothing yet is the same as none.
  bool SameAs(const CView& o) const {
    if (!Said() || !o.Said()) return false;
    return fNoShow == o.fNoShow && (fNoShow || (sTitle == o.sTitle && nStep == o.nStep &&
                                                sScreen == o.sScreen && nLines == o.nLines));
  }
  std::string Describe() const;
};

// Whether an SVG picture of the show window (as Powerpnt writes it) shows
// the view: its slide, step, screen and number of pen lines.
bool PictureShows(const std::string& sSvg, const CView& v);

// Folds one printed line into *pView; true when it changed what is shown.
bool ApplyLine(const std::string& sLine, CView* pView);

}  // namespace show
