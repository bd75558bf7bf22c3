#include "orvalo/ViewerShow.h"

#include <cstdint>
#include <new>

#include "ErrStuff/DebugTrace.h"
#include "orvalo/PtsPacket.h"
#include "platform/Tick.h"

namespace {

// Whether time a lies before time b, on a clock that wraps after 2^32 ms.
bool IsOlder(DWORD a, DWORD b) { return static_cast<std::int32_t>(a - b) < 0; }

}  // namespace

CViewerShow::CViewerShow(IViewerScreen* pScreen, std::function<DWORD()> clock)
    : m_pScreen(pScreen), m_Clock(std::move(clock)) {
  Reset();
}

DWORD CViewerShow::Now() const { return m_Clock ? m_Clock() : GetTickCount(); }

void CViewerShow::Reset() {
  m_State = tSlideInfo{
      .dwScreenState = kInitialScreen, .dwSlide = 1, .dwTime = 0, .wStep = 0, .fDone = 0};
  m_fHaveState = FALSE;
  m_dwStateSeenTick = Now();
  m_fEnded = FALSE;
  m_fHaveLeave = FALSE;
  NewVisit();
}

void CViewerShow::StartOver() {
  m_fHaveState = FALSE;
  m_fHaveLeave = FALSE;
  NewVisit();
}

void CViewerShow::NewVisit() {
  m_fErased = FALSE;
  m_dwEraseTime = 0;
  m_Strokes.clear();
  m_cbStrokes = 0;
}

BOOL CViewerShow::IsNewer(const tSlideInfo& info, DWORD dwType) {
  const DWORD dwNow = Now();
  if (!m_fHaveState || IsOlder(m_State.dwTime, info.dwTime)) return TRUE;
  if (info.dwTime == m_State.dwTime) {
    m_dwStateSeenTick = dwNow;
    return FALSE;
  }
  if (dwType == orvalo::kPacketTypeState && dwNow - m_dwStateSeenTick >= kStateStaleMs) {
    // Nothing has carried the current state for a while: it was not the
    // presenter's (or the presenter started over). Follow what is sent now.
    DebugTrace("State time %lu not seen for %lu ms - taking time %lu\n",
               static_cast<unsigned long>(m_State.dwTime),
               static_cast<unsigned long>(dwNow - m_dwStateSeenTick),
               static_cast<unsigned long>(info.dwTime));
    m_fHaveState = FALSE;
    return TRUE;
  }
  return FALSE;
}

BOOL CViewerShow::OnHeader(const tSlideInfo& info, DWORD dwType) {
  const BOOL fErase = !info.fDone && info.dwScreenState == kScreenErase;
  if (!IsNewer(info, dwType)) {
    // An erase that arrives late still wipes what was drawn before it.
    if (fErase) OnErase(info.dwSlide, info.dwTime);
    return TRUE;
  }
  const BOOL fFirst = !m_fHaveState;
  const DWORD dwPrevious = m_State.dwTime;
  m_fHaveState = TRUE;
  m_State.dwTime = info.dwTime;
  m_dwStateSeenTick = Now();
  if (info.fDone) {
    if (!m_fEnded) {
      DebugTrace("Received 'done' packet - quitting\n");
      m_fEnded = TRUE;
      NewVisit();
      m_pScreen->Quit();
    }
    return FALSE;
  }
  const BOOL fNewShow = m_fEnded;
  if (fNewShow) {
    DebugTrace("The presenter begins a new show\n");
    m_fEnded = FALSE;
  }
  if (fFirst || fNewShow || info.dwSlide != m_State.dwSlide) {
    // Strokes made before this are of another slide, or of an earlier visit
    // of this one; after joining, none is known.
    m_fHaveLeave = !fFirst;
    m_dwLeaveTime = dwPrevious;
    NewVisit();
  }
  if (fNewShow || info.wStep != m_State.wStep || info.dwSlide != m_State.dwSlide) {
    m_State.wStep = info.wStep;
    m_State.dwSlide = info.dwSlide;
    m_pScreen->GoTo(static_cast<int>(info.dwSlide), info.wStep);
  }
  if (fErase) {
    OnErase(info.dwSlide, info.dwTime);
  } else if (info.dwScreenState != m_State.dwScreenState) {
    m_State.dwScreenState = info.dwScreenState;
    m_pScreen->SetScreen(static_cast<int>(info.dwScreenState));
  }
  return TRUE;
}

void CViewerShow::OnErase(DWORD dwSlide, DWORD dwTime) {
  if (m_fEnded || dwSlide != m_State.dwSlide) return;
  if (m_fErased && !IsOlder(m_dwEraseTime, dwTime)) return;    // applied, or a newer one
  if (m_fHaveLeave && IsOlder(dwTime, m_dwLeaveTime)) return;  // an earlier visit's
  DebugTrace("Erase of time %lu\n", static_cast<unsigned long>(dwTime));
  m_fErased = TRUE;
  m_dwEraseTime = dwTime;
  // Strokes kept are in arrival order; one made before the erase may stand
  // behind one made after it.
  for (auto it = m_Strokes.begin(); it != m_Strokes.end();) {
    if (IsOlder(it->dwTime, dwTime)) {
      m_cbStrokes -= it->sBytes.size() + kStrokeOverhead;
      it = m_Strokes.erase(it);
    } else {
      ++it;
    }
  }
  if (!m_pScreen->Shows(static_cast<int>(dwSlide))) return;  // nothing of this slide shows
  m_pScreen->Erase();
  // What was drawn after the erase was made goes back.
  for (tStroke& stroke : m_Strokes) stroke.fDrawn = false;
  DrawWaiting();
}

void CViewerShow::OnStroke(const tSlideInfo& info, const BYTE* pPacket, DWORD dwLen, BOOL fHeld) {
  if (m_fEnded) {
    DebugTrace("Points after the end dropped\n");
    return;
  }
  if (info.dwSlide != m_State.dwSlide || (m_fHaveLeave && IsOlder(info.dwTime, m_dwLeaveTime))) {
    // A repaired stroke can arrive after the next slide is shown: it
    // belongs to the slide it was drawn on, not to this one.
    DebugTrace("Stale points of slide %lu dropped\n", static_cast<unsigned long>(info.dwSlide));
    return;
  }
  if (m_fErased && IsOlder(info.dwTime, m_dwEraseTime)) {
    DebugTrace("Points drawn before the last erase dropped\n");
    return;
  }
  try {
    m_Strokes.push_back({info.dwTime, std::string(reinterpret_cast<const char*>(pPacket), dwLen),
                         false, fHeld != FALSE});
  } catch (const std::bad_alloc&) {
    return;
  }
  m_cbStrokes += dwLen + kStrokeOverhead;
  while (m_cbStrokes > m_cbMaxStrokes && m_Strokes.size() > 1) {
    if (!m_Strokes.front().fDrawn) DebugTrace("Too many strokes waiting - the oldest dropped\n");
    m_cbStrokes -= m_Strokes.front().sBytes.size() + kStrokeOverhead;
    m_Strokes.pop_front();
  }
  if (fHeld) {
    DebugTrace("Points made before joining wait for what was sent before\n");
  } else if (m_pScreen->Shows(static_cast<int>(m_State.dwSlide))) {
    Draw(&m_Strokes.back());
  } else {
    DebugTrace("Points wait for slide %lu\n", static_cast<unsigned long>(m_State.dwSlide));
  }
}

void CViewerShow::Refresh() {
  if (m_fEnded || !m_fHaveState) return;
  bool fWaiting = false;
  for (auto it = m_Strokes.rbegin(); it != m_Strokes.rend() && !fWaiting; ++it) {
    fWaiting = !it->fDrawn && !it->fHeld;
  }
  if (fWaiting && m_pScreen->Shows(static_cast<int>(m_State.dwSlide))) DrawWaiting();
}

void CViewerShow::ReleaseHeld() {
  bool fAny = false;
  for (tStroke& stroke : m_Strokes) {
    fAny = fAny || stroke.fHeld;
    stroke.fHeld = false;
  }
  if (fAny && !m_fEnded && m_pScreen->Shows(static_cast<int>(m_State.dwSlide))) DrawWaiting();
}

void CViewerShow::DrawWaiting() {
  for (tStroke& stroke : m_Strokes) {
    if (!stroke.fDrawn && !stroke.fHeld) Draw(&stroke);
  }
}

void CViewerShow::Draw(tStroke* pStroke) {
  DebugTrace("POINTS\n");
  pStroke->fDrawn = true;
  CPtsPacket view(static_cast<const void*>(pStroke->sBytes.data()),
                  static_cast<DWORD>(pStroke->sBytes.size()));
  if (view.HasBuffer()) m_pScreen->Draw(view);
}
