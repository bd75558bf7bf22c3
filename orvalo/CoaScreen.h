// CCoaScreen: the viewer's slide-show screen as the automation object shows
// it, for the rules of what a viewer shows.
#pragma once

#include "orvalo/COA.h"
#include "orvalo/ViewerShow.h"

class CCoaScreen final : public IViewerScreen {
 public:
  void GoTo(int nSlide, int nStep) override { g_COA.GoTo(nSlide, nStep); }
  void SetScreen(int nState) override { g_COA.SetScreen(nState); }
  void Erase() override { g_COA.SetScreen(static_cast<int>(CViewerShow::kScreenErase)); }
  void Draw(const CPtsPacket& stroke) override { g_COA.DrawPoints(stroke); }
  void Quit() override { g_COA.Quit(); }
  BOOL Shows(int nSlide) override { return g_COA.IsShown(nSlide); }
};
