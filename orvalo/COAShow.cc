// COA: the slide show: its window, moving it, its screen, its end and the pen.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "ErrStuff/DebugTrace.h"
#include "com/Bstr.h"
#include "com/ComPtr.h"
#include "orvalo/COA.h"
#include "orvalo/COATracker.h"
#include "orvalo/OAHelpers.h"
#include "orvalo/Presenter.h"
#include "orvalo/PtsPacket.h"
#include "platform/DebugOutput.h"

using com::CComBSTR;
using com::CComPtr;
using orvalo::CheckGot;
using orvalo::CheckHR;

namespace {
// The largest animation step the slide protocol carries.
constexpr int kMaxStep = 0xFFFF;
}  // namespace

// Keeps the first slide-show window, counting from 1, whose view's slide belongs to a presentation
// tagged "ReriRudo" with the text "1", compared without regard to case. A failing call on any
// window throws and ends the whole search with 2, so no later window is examined. With no windows,
// or none tagged, it returns 1 and the window held before stays.
DWORD COA::SetSlideShowWindow() {
  if (!ORV_ASSERT(m_pApp != NULL)) return 2;
  try {
    CComPtr<SlideShowWindows> pWindows;
    CheckGot(m_pApp->get_SlideShowWindows(pWindows.Out()), pWindows);
    LONG lCount = 0;
    CheckHR(pWindows->get_Count(&lCount));
    for (LONG i = 1; i <= lCount; ++i) {
      CComPtr<SlideShowWindow> pWin;
      CComPtr<SlideShowView> pView;
      CComPtr<_Slide> pSlide;
      CComPtr<IDispatch> pParent;
      CComPtr<_Presentation> pPres;
      CComPtr<Tags> pTags;
      CComBSTR value;
      CheckGot(pWindows->Item(i, pWin.Out()), pWin);
      CheckGot(pWin->get_View(pView.Out()), pView);
      CheckGot(pView->get_Slide(pSlide.Out()), pSlide);
      CheckGot(pSlide->get_Parent(pParent.Out()), pParent);
      CheckHR(pPres.QueryFrom(pParent.get()));
      CheckGot(pPres->get_Tags(pTags.Out()), pTags);
      CheckHR(pTags->Item(CComBSTR("ReriRudo"), value.Out()));
      if (strcasecmp(orvalo::WideToAnsi(value), "1") == 0) {
        return SetSlideShowWindow(pWin.get()) == COA_E_SUCCESS ? COA_E_SUCCESS : 2;
      }
    }
  } catch (const std::exception& e) {
    DebugTrace("COA::SetSlideShowWindow - %s\n", e.what());
    return 2;
  }
  return 1;
}

// The new window takes its reference before the old one is released, so passing the window already
// held never drops it to zero references.
DWORD COA::SetSlideShowWindow(SlideShowWindow* pSSWin) {
  if (!ORV_ASSERT(pSSWin != NULL)) return 2;
  pSSWin->AddRef();
  if (m_pSSWin != nullptr) m_pSSWin->Release();
  m_pSSWin = pSSWin;
  return COA_E_SUCCESS;
}

// *ppView is cleared first, so every failure leaves the caller's pointer null. A call that reports
// success but gives no view counts as failure, and a pointer left by a failing call is released.
DWORD COA::GetView(SlideShowView** ppView) {
  *ppView = nullptr;
  if (m_pSSWin == nullptr) return COA_E_PPTCALL;
  HRESULT hr = m_pSSWin->get_View(ppView);
  if (FAILED(hr) || *ppView == nullptr) {
    if (*ppView != nullptr) std::exchange(*ppView, nullptr)->Release();
    return COA_E_PPTCALL;
  }
  return COA_E_SUCCESS;
}

DWORD COA::InstallTracker(CPresenter* pPresenter) {
  if (!ORV_ASSERT(pPresenter != NULL)) return COA_E_PPTCALL;
  CComPtr<SlideShowView> pView;
  // The view is fetched before the old tracker is destroyed, so when there is no view the tracker
  // installed before stays.
  if (GetView(pView.Out()) != COA_E_SUCCESS) return COA_E_PPTCALL;
  DestroyTracker();
  COATracker* pTracker = nullptr;
  try {
    // The callback keeps the raw presenter pointer, so the presenter must outlive the tracker
    // unless DestroyTracker detaches it first.
    pTracker = new COATracker(pView.get(), [pPresenter](CPtsRequest* pRequest) {
      return pPresenter->SendPoints(pRequest);
    });
  } catch (const std::bad_alloc&) {
    return COA_E_PPTCALL;
  }
  // A refused tracker is detached before its reference is released, so anything still holding it
  // cannot reach the view or the presenter.
  if (FAILED(pView->InstallTracker(pTracker, msoFalse))) {
    DebugTrace("COA::InstallTracker - the view refused the tracker\n");
    pTracker->Detach();
    pTracker->Release();
    return COA_E_PPTCALL;
  }
  m_pTracker = pTracker;
  return COA_E_SUCCESS;
}

DWORD COA::GoTo(int nWhich, int nStep) {
  // Both come from the network.
  if (nStep < 0 || nStep > kMaxStep) {
    DebugTrace("COA::GoTo [%d,%d] - no such step, ignored\n", nWhich, nStep);
    return COA_E_PPTCALL;
  }
  m_nTargetSlide = nWhich;
  m_nTargetStep = nStep;
  DebugTrace("COA::GoTo [%d,%d] current [%d,%d]\n", m_nTargetSlide, m_nTargetStep, m_nCurSlide,
             m_nCurStep);
  m_fShowEnded = 0;  // after an end: the presenter began a new show
  // A placeholder exists but no window is held, as after Quit. Starting a new show resets the
  // position to 0, so the test below always moves to nWhich.
  if (m_fShowStarted && m_pSSWin == nullptr && m_pApp != nullptr) {
    if (StartShow() != COA_E_SUCCESS) return COA_E_PPTCALL;  // the next GoTo tries again
    m_nCurSlide = 0;
    m_nCurStep = 0;
  }
  // Even when nWhich is the current slide, a view that shows another slide is sent back. Example:
  // the current position is [3,1] and the view is on slide 3's local index; GoTo(3,2) skips this
  // block, and StepTo makes one Next.
  if (nWhich != m_nCurSlide || !IsShown(nWhich)) {
    const DWORD dwResult = GotoSlide(nWhich);
    if (dwResult != COA_E_SUCCESS) return dwResult;  // the position stays
    m_nCurSlide = nWhich;
    m_nCurStep = 0;
  }
  return StepTo(nStep);
}

BOOL COA::IsShown(int nWhich) {
  // The range test comes first, so m_Have and m_LocalIndex are never read outside their tables.
  if (!IsOwnerSlide(nWhich) || m_Have[nWhich] == 0) return FALSE;
  CComPtr<SlideShowView> pView;
  LONG lPosition = 0;
  return GetView(pView.Out()) == COA_E_SUCCESS &&
                 SUCCEEDED(pView->get_CurrentShowPosition(&lPosition)) &&
                 lPosition == m_LocalIndex[nWhich]
             ? TRUE
             : FALSE;
}

DWORD COA::StepTo(int nStep) {
  // Steps never leave the slide: Next past its last step would show the next
  // local slide (or end the show), Previous before its first the one before.
  // A step beyond the slide's own stops at its last.
  CComPtr<SlideShowView> pView;
  LONG lCount = 0;
  LONG lIndex = 0;
  if (GetView(pView.Out()) != COA_E_SUCCESS || FAILED(pView->GetClickCount(&lCount)) ||
      FAILED(pView->GetClickIndex(&lIndex))) {
    return COA_E_PPTCALL;
  }
  lCount = std::max<LONG>(lCount, 0);
  // Example: nStep 5 on a slide with 3 steps, now at step 1, gives a target of 3, and the loop
  // makes two Next calls.
  const LONG lTarget = std::min<LONG>(nStep, lCount);
  if (lTarget != nStep) {
    DebugTrace("COA::GoTo step %d - slide %d has %ld, stops there\n", nStep, m_nCurSlide,
               static_cast<long>(lCount));
  }
  DWORD dwResult = COA_E_SUCCESS;
  // One step at a time, each checked to have moved the click index by exactly one. A step that
  // changed slide or did nothing ends the loop with 1.
  while (lIndex != lTarget) {
    const int nDirection = lIndex < lTarget ? 1 : -1;
    dwResult = Advance(nDirection, m_nCurSlide);
    if (dwResult != COA_E_SUCCESS) break;
    LONG lNow = 0;
    if (FAILED(pView->GetClickIndex(&lNow)) || lNow != lIndex + nDirection) {
      DebugTrace("COA::GoTo - the view did not step as asked\n");
      dwResult = COA_E_PPTCALL;
      break;
    }
    lIndex = lNow;
  }
  // The index actually reached is recorded, even after an early stop, so the next GoTo compares
  // with the real step.
  m_nCurStep = static_cast<int>(lIndex);
  return dwResult;
}

DWORD COA::GotoSlide(int nWhich) {
  if (!ORV_ASSERT(nWhich <= MAX_SLIDES) || !ORV_ASSERT(nWhich >= 0)) return COA_E_PPTCALL;
  // The pointer is reset before the slide test, so a request for a slide not held still ends pen
  // drawing.
  SetPointerType(ppSlideShowPointerArrow);  // also ends pen mode
  if (m_Have[nWhich] == 0) {
    DebugTrace("Goto slide %d -> don't have it - ignore\n", nWhich);
    return COA_E_NOSLIDE;
  }
  DebugTrace("Goto slide %d -> %d\n", nWhich, m_LocalIndex[nWhich]);
  CComPtr<SlideShowView> pView;
  if (GetView(pView.Out()) != COA_E_SUCCESS) return COA_E_PPTCALL;
  // The slide is shown reset to its start, which is why GoTo sets the current step to 0 after this
  // succeeds.
  return SUCCEEDED(pView->GotoSlide(m_LocalIndex[nWhich], msoTrue)) ? COA_E_SUCCESS : COA_E_PPTCALL;
}

DWORD COA::Advance(int nDirection, int nOwnerCurSlide) {
  if (!ORV_ASSERT(nOwnerCurSlide <= MAX_SLIDES) || !ORV_ASSERT(nOwnerCurSlide >= 0)) {
    return COA_E_PPTCALL;
  }
  if (m_Have[nOwnerCurSlide] == 0) {
    DebugTrace("Advance (ignored - don't have slide) slide %d step direction %d\n", nOwnerCurSlide,
               nDirection);
    return COA_E_SUCCESS;
  }
  if (!ORV_ASSERT(nOwnerCurSlide == m_nCurSlide)) return COA_E_PPTCALL;
  DebugTrace("Advance slide %d step direction %d\n", nOwnerCurSlide, nDirection);
  CComPtr<SlideShowView> pView;
  if (GetView(pView.Out()) != COA_E_SUCCESS) return COA_E_PPTCALL;
  const HRESULT hr = nDirection < 0 ? pView->Previous() : pView->Next();
  return SUCCEEDED(hr) ? COA_E_SUCCESS : COA_E_PPTCALL;
}

DWORD COA::SetPointerType(PpSlideShowPointerType type) {
  CComPtr<SlideShowView> pView;
  if (GetView(pView.Out()) != COA_E_SUCCESS) return COA_E_PPTCALL;
  return SUCCEEDED(pView->put_PointerType(type)) ? COA_E_SUCCESS : COA_E_PPTCALL;
}

DWORD COA::SetScreen(int nState) {
  // An erase is an act, not a state, so it is not kept: after SetScreen(3) and then SetScreen(1),
  // m_nScreen stays 3. The state is kept before the view is fetched, so it is recorded even when
  // no show runs.
  if (nState != 1) m_nScreen = nState;
  CComPtr<SlideShowView> pView;
  if (GetView(pView.Out()) != COA_E_SUCCESS) return COA_E_PPTCALL;
  HRESULT hr;
  switch (nState) {
    case 1:
      hr = pView->EraseDrawing();
      break;
    case 2:
      hr = pView->put_State(ppSlideShowPaused);
      break;
    case 3:
      hr = pView->put_State(ppSlideShowBlackScreen);
      break;
    default:
      hr = pView->put_State(ppSlideShowRunning);
      break;
  }
  return SUCCEEDED(hr) ? COA_E_SUCCESS : COA_E_PPTCALL;
}

DWORD COA::Quit() {
  // This is set before anything can fail, so even with no window, no slide received afterwards
  // starts a show until the next GoTo.
  m_fShowEnded = 1;
  if (m_pSSWin == nullptr) return COA_E_PPTCALL;
  // The end of the conference goes on record with the show's presentation;
  // the show ends even when it cannot.
  try {
    CComPtr<_Presentation> pPres;
    CComPtr<Tags> pTags;
    CheckGot(m_pSSWin->get_Presentation(pPres.Out()), pPres);
    CheckGot(pPres->get_Tags(pTags.Out()), pTags);
    CheckHR(pTags->Add(CComBSTR("ConferenceServer"), CComBSTR("0")));
  } catch (const std::exception& e) {
    DebugTrace("COA::Quit - tag not set: %s\n", e.what());
  }
  CComPtr<SlideShowView> pView;
  const DWORD dwResult = GetView(pView.Out()) == COA_E_SUCCESS && SUCCEEDED(pView->Exit())
                             ? COA_E_SUCCESS
                             : COA_E_PPTCALL;
  // A new show gets a window of its own.
  std::exchange(m_pSSWin, nullptr)->Release();
  // With the position at 0, no owner slide matches it, so the next GoTo moves the show rather than
  // only stepping.
  m_nCurSlide = 0;
  m_nCurStep = 0;
  return dwResult;
}

DWORD COA::DrawPoints(const tPtsPoint* pPoints, DWORD dwCount, DWORD dwColor) {
  DebugTrace("--- %d Points to draw ---\n", static_cast<int>(dwCount));
  if (dwCount > 0 && !ORV_ASSERT(pPoints != NULL)) return COA_E_PPTCALL;
  CComPtr<SlideShowView> pView;
  if (m_pTracker != nullptr && m_pTracker->GetView() != nullptr) {
    pView = CComPtr<SlideShowView>(m_pTracker->GetView());
  } else if (GetView(pView.Out()) != COA_E_SUCCESS) {
    return COA_E_PPTCALL;
  }

  // In the packet's colour or not at all: drawn in another, the points would
  // show what the presenter never drew.
  CComPtr<ColorFormat> pColor;
  LONG nSavedRGB = 0;
  if (FAILED(pView->get_PointerColor(pColor.Out())) || !pColor ||
      FAILED(pColor->get_RGB(&nSavedRGB))) {
    DebugTrace("COA::DrawPoints - no pen colour, points not drawn\n");
    return COA_E_PPTCALL;
  }
  if (FAILED(pColor->put_RGB(static_cast<LONG>(dwColor)))) {
    DebugTrace("COA::DrawPoints - colour %08lx refused, points not drawn\n",
               static_cast<unsigned long>(dwColor));
    return COA_E_PPTCALL;
  }

  // A point the view cannot show (no number, or one it refuses) breaks the
  // line: the lines to and from it are left out, the rest is drawn.
  DWORD dwRefused = 0;
  BOOL fHaveLast = FALSE;
  float fLastX = 0;
  float fLastY = 0;
  for (DWORD i = 0; i < dwCount; ++i) {
    const tPtsPoint& pt = pPoints[i];
    // Example: the points A, NaN, B draw no line and count one refusal. With A, B, C and the line
    // from B to C refused, one refusal is counted and drawing goes on from C. A single point draws
    // nothing. With dwCount 0 the colour is set and restored and 0 is returned.
    if (!std::isfinite(pt.x) || !std::isfinite(pt.y)) {
      ++dwRefused;
      fHaveLast = FALSE;
      continue;
    }
    if (fHaveLast && FAILED(pView->DrawLine(fLastX, fLastY, pt.x, pt.y))) ++dwRefused;
    fHaveLast = TRUE;
    fLastX = pt.x;
    fLastY = pt.y;
  }
  if (dwRefused > 0) {
    DebugTrace("COA::DrawPoints - %lu points or lines not drawn\n",
               static_cast<unsigned long>(dwRefused));
  }

  pColor->put_RGB(nSavedRGB);
  return dwRefused == 0 ? COA_E_SUCCESS : COA_E_PPTCALL;
}

DWORD COA::DrawPoints(const CPtsPacket& packet) {
  // The points are copied out of the packet first. A point the packet cannot give returns 1 before
  // anything is drawn, so the pen is not touched.
  std::vector<tPtsPoint> points;
  try {
    points.resize(packet.GetNumPoints());
  } catch (const std::bad_alloc&) {
    return COA_E_PPTCALL;
  }
  for (DWORD i = 0; i < points.size(); ++i) {
    if (!packet.GetPoint(i, &points[i])) return COA_E_PPTCALL;
  }
  return DrawPoints(points.data(), static_cast<DWORD>(points.size()), packet.GetColor());
}
