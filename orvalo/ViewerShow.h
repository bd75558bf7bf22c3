// CViewerShow: what a viewer shows of the presenter's show. It takes the
// presenter's state from every packet, the erases, the pen strokes and the
// end, and drives the slide-show screen so that it shows the presenter's
// slide, step, screen state and ink: strokes wait (in bounded memory) until
// their slide is shown, an erase that arrives late wipes only what was drawn
// before it, and a show that ended starts again when the presenter begins a
// new one.
//
// Thread safety: none; the audience engine uses it on the host's thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "orvalo/SlidePacket.h"
#include "platform/Win32Types.h"

class CPtsPacket;

// The slide-show screen the rules drive (the automation object in the
// product). Owner slide numbers, as the presenter numbers them.
class IViewerScreen {
 public:
  virtual ~IViewerScreen() = default;
  // Shows owner slide nSlide at step nStep, or once the slide arrives;
  // starts the show again after an end.
  virtual void GoTo(int nSlide, int nStep) = 0;
  // Screen state 0 running, 2 white, 3 black; a show started later (the
  // first slide's arrival, a new show) starts with the last one set.
  virtual void SetScreen(int nState) = 0;
  virtual void Erase() = 0;
  virtual void Draw(const CPtsPacket& stroke) = 0;
  // Ends the show; after it no slide starts one until GoTo.
  virtual void Quit() = 0;
  // Whether the show runs and shows owner slide nSlide.
  virtual BOOL Shows(int nSlide) = 0;
};

class CViewerShow {
 public:
  static constexpr DWORD kScreenErase = 1;
  // What the screen shows before any state: running.
  static constexpr DWORD kInitialScreen = 0;
  // A state packet older than the current state is taken when no packet has
  // repeated the current state's time for this long (the presenter repeats
  // it every heartbeat): one forged time cannot hold the show for longer.
  static constexpr DWORD kStateStaleMs = 10000;
  // Strokes kept for the slide shown (waiting for it, or to draw again after
  // a late erase): each counts its bytes plus this.
  static constexpr std::size_t kStrokeOverhead = 64;
  static constexpr std::size_t kMaxStrokeBytes = 8u << 20;

  // pScreen is not owned. clock: milliseconds (empty: GetTickCount).
  explicit CViewerShow(IViewerScreen* pScreen, std::function<DWORD()> clock = {});

  // Forgets everything: as after joining.
  void Reset();
  // The stream started over: its times begin again. An ended show stays
  // ended until the new stream's presenter begins one.
  void StartOver();

  // The state (and erase) in a packet's header, of packet type dwType. FALSE
  // when the packet ended the show and nothing more of it is used.
  BOOL OnHeader(const tSlideInfo& info, DWORD dwType);
  // A pen stroke with its header's state (taken already by OnHeader).
  // fHeld: made before this viewer joined, while what was sent before is
  // still arriving (an erase of it may be among that): it shows only after
  // ReleaseHeld.
  void OnStroke(const tSlideInfo& info, const BYTE* pPacket, DWORD dwLen, BOOL fHeld = FALSE);
  // Everything sent before this viewer joined has arrived (or will not):
  // the held strokes that were not erased show.
  void ReleaseHeld();
  // Something may have changed on the screen (a slide arrived): shows the
  // strokes that are waiting, if their slide shows now.
  void Refresh();

  const tSlideInfo& GetState() const { return m_State; }
  std::size_t GetStrokeCount() const { return m_Strokes.size(); }
  std::size_t GetStrokeBytes() const { return m_cbStrokes; }
  void SetMaxStrokeBytes(std::size_t cb) { m_cbMaxStrokes = cb; }
  void SetClock(std::function<DWORD()> clock) { m_Clock = std::move(clock); }
  DWORD Now() const;

 private:
  struct tStroke {
    DWORD dwTime;
    std::string sBytes;
    bool fDrawn;
    bool fHeld;
  };

  BOOL IsNewer(const tSlideInfo& info, DWORD dwType);
  void TakeState(const tSlideInfo& info);
  // An erase made at dwTime on slide dwSlide.
  void OnErase(DWORD dwSlide, DWORD dwTime);
  void NewVisit();
  void DrawWaiting();
  void Draw(tStroke* pStroke);

  IViewerScreen* m_pScreen;
  std::function<DWORD()> m_Clock;

  tSlideInfo m_State{};         // screen: the presenter's, never an erase
  BOOL m_fHaveState = FALSE;    // a state was taken since joining or the stream's start
  DWORD m_dwStateSeenTick = 0;  // when a packet last carried m_State's time
  BOOL m_fEnded = FALSE;        // the presenter's show ended
  // Strokes older than this belong to an earlier visit of the slide: the
  // newest state taken on another slide.
  BOOL m_fHaveLeave = FALSE;
  DWORD m_dwLeaveTime = 0;
  BOOL m_fErased = FALSE;  // an erase of this visit was applied, at m_dwEraseTime
  DWORD m_dwEraseTime = 0;
  std::deque<tStroke> m_Strokes;  // this visit's, oldest first
  std::size_t m_cbStrokes = 0;
  std::size_t m_cbMaxStrokes = kMaxStrokeBytes;
};
