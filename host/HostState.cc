/*
 * Holds the application's state: open presentations and their slides, running shows, and a frame
 * window whose procedure handles deferred show-start notices and a lines timer. StartShow posts
 * kMsgShowBegun to the frame, and FrameProc later tells the add-ins from the message loop, at most
 * once per show thanks to fBeginTold. Every move through a show (Next, Previous, Goto,
 * SlideDeleted, EndShow) ends in ViewChanged, which calls onViewChanged. Pen lines call
 * LinesChanged instead, so the handler hears of them once: from FlushViewChanges, the frame's
 * timer or the next ViewChanged. Current returns the state made by Create only while its owner
 * keeps it alive.
 */
#include "host/HostState.h"

#include <algorithm>

#include "host/AddinHost.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace host {
namespace {

// Weak, so the state dies with its last owner and Current then yields null.
std::weak_ptr<CHostState> g_state;  // the host's main thread only

constexpr const char* kFrameClass = "PP9FrameClass";
constexpr const char* kShowClass = "screenClass";

// The frame window's timer that reports lines drawn outside the host's loop.
constexpr UINT_PTR kLinesTimer = 0x2A2;
constexpr UINT kLinesDelayMs = 50;

LRESULT FrameProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Timers repeat until killed, so the timer is killed before flushing to give one report per
  // batch of lines.
  if (msg == WM_TIMER && wParam == kLinesTimer) {
    KillTimer(hWnd, kLinesTimer);
    if (auto state = CHostState::Current()) state->FlushViewChanges();
    return 0;
  }
  if (msg == kMsgShowBegun) {
    if (auto state = CHostState::Current()) {
      for (const auto& show : state->shows) {
        // The show is found by serial; a show that ended before this message arrived is no longer
        // in shows, so the add-ins never hear of its start.
        if (show->nSerial == static_cast<LONG>(wParam) && !show->fBeginTold) {
          show->fBeginTold = true;
          CAddinHost::Instance().FireShowBegin(state, show);
          break;
        }
      }
    }
    return 0;
  }
  // DefWindowProc would destroy the window on WM_CLOSE.
  if (msg == WM_CLOSE) return 0;  // the host decides when it ends
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

LRESULT ShowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) return 0;
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

void RegisterOnce(const char* szClass, WNDPROC proc) {
  WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = szClass;
  // RegisterClass fails for a class that already exists, and that failure is ignored.
  RegisterClass(&wc);  // already registered by an earlier application: kept
}

}  // namespace

LONG CPresDoc::IndexOf(const CSlideDoc* pSlide) const {
  // Compares pointers in order, so the second slide gives 2.
  for (std::size_t i = 0; i < slides.size(); ++i)
    if (slides[i].get() == pSlide) return static_cast<LONG>(i + 1);
  return 0;
}

PresentationContent CPresDoc::Content() const {
  PresentationContent c;
  c.design = design;
  c.tags = tags;
  for (const auto& s : slides) c.slides.push_back(s->content);
  return c;
}

void CPresDoc::SetContent(const PresentationContent& content,
                          const std::shared_ptr<CPresDoc>& self) {
  design = content.design;
  tags = content.tags;
  slides.clear();
  // Inserting at slides.size() appends, which keeps the content's order, and each slide gets self
  // as its back pointer.
  for (const SlideContent& s : content.slides) InsertSlide(slides.size(), s, self);
}

std::shared_ptr<CSlideDoc> CPresDoc::InsertSlide(std::size_t at, const SlideContent& content,
                                                 const std::shared_ptr<CPresDoc>& self) {
  auto slide = std::make_shared<CSlideDoc>();
  slide->content = content;
  slide->pres = self;
  // A position past the end is clamped, which turns it into an append.
  slides.insert(slides.begin() + static_cast<std::ptrdiff_t>(std::min(at, slides.size())), slide);
  return slide;
}

CHostState::CHostState() {
  RegisterOnce(kFrameClass, FrameProc);
  RegisterOnce(kShowClass, ShowProc);
  hFrame = CreateWindowEx(0, kFrameClass, kCaption, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

CHostState::~CHostState() {
  for (const auto& show : shows) {
    show->fEnded = true;
    show->tracker.Release();
    if (show->hWnd != nullptr) DestroyWindow(show->hWnd);
  }
  if (hFrame != nullptr) DestroyWindow(hFrame);
}

std::shared_ptr<CHostState> CHostState::Current() { return g_state.lock(); }

std::shared_ptr<CHostState> CHostState::Create() {
  auto state = std::make_shared<CHostState>();
  g_state = state;
  return state;
}

std::shared_ptr<CPresDoc> CHostState::Active() const {
  // Walks from the most recent activation back, skipping closed or expired entries, so the last
  // windowed presentation still open wins.
  for (auto it = m_activation.rbegin(); it != m_activation.rend(); ++it) {
    auto p = it->lock();
    if (p && !p->fClosed) return p;
  }
  return nullptr;
}

void CHostState::AddPresentation(const std::shared_ptr<CPresDoc>& pres) {
  presentations.push_back(pres);
  if (pres->fWindow) {
    m_activation.push_back(pres);
    UpdateFrameTitle();
  }
}

void CHostState::ClosePresentation(const std::shared_ptr<CPresDoc>& pres) {
  for (std::size_t i = 0; i < shows.size();) {
    // EndShow erases the show from shows, so i only advances past shows that are kept.
    if (shows[i]->pres == pres)
      EndShow(shows[i]);
    else
      ++i;
  }
  pres->fClosed = true;
  std::erase(presentations, pres);
  std::erase_if(m_activation, [&](const std::weak_ptr<CPresDoc>& w) {
    auto p = w.lock();
    return !p || p == pres;
  });
  UpdateFrameTitle();
}

std::shared_ptr<CShowDoc> CHostState::StartShow(const std::shared_ptr<CPresDoc>& pres) {
  auto show = std::make_shared<CShowDoc>();
  show->pres = pres;
  // pres must have at least one slide, because front() of an empty vector is undefined.
  show->slide = pres->slides.front();
  show->nSerial = ++nShowSerial;
  std::string title = "PowerPoint Slide Show - [" + pres->name + "]";
  show->hWnd = CreateWindowEx(0, kShowClass, title.c_str(), WS_POPUP, 0, 0, 1024, 768, nullptr,
                              nullptr, nullptr, nullptr);
  shows.push_back(show);
  // Add-ins hear of it from the message loop, never from inside this call.
  if (hFrame != nullptr) PostMessage(hFrame, kMsgShowBegun, static_cast<WPARAM>(show->nSerial), 0);
  ViewChanged();
  return show;
}

void CHostState::EndShow(const std::shared_ptr<CShowDoc>& show) {
  if (show->fEnded) return;
  show->fEnded = true;
  show->lines.clear();
  com::CComPtr<MouseTracker> tracker = std::move(show->tracker);  // released after the show ended
  if (show->hWnd != nullptr) DestroyWindow(show->hWnd);
  show->hWnd = nullptr;
  std::erase(shows, show);
  ViewChanged();
}

void CHostState::SlideDeleted(const std::shared_ptr<CPresDoc>& pres, LONG nIndex) {
  // Shows to end are collected first, because EndShow erases from shows while the loop is still
  // walking it.
  std::vector<std::shared_ptr<CShowDoc>> ended;
  for (const auto& show : shows) {
    if (show->pres != pres || !show->slide->fDeleted) continue;
    if (pres->slides.empty()) {
      ended.push_back(show);
    } else {
      // Expects the slide already removed and marked fDeleted. For example, deleting slide 3 of 3
      // leaves 2 slides, so at = min(3, 2) = 2 and the show moves to the new last slide.
      std::size_t at =
          std::min(static_cast<std::size_t>(std::max<LONG>(nIndex, 1)), pres->slides.size());
      show->slide = pres->slides[at - 1];
      show->nStep = 0;
      show->lines.clear();
    }
  }
  for (const auto& show : ended) EndShow(show);
  ViewChanged();
}

ShowMove CHostState::Next(const std::shared_ptr<CShowDoc>& show) {
  // With nSteps 2, Next goes from step 0 to 1 to 2, and only then moves to the next slide.
  if (show->nStep < show->slide->content.nSteps) {
    ++show->nStep;
    ViewChanged();
    return ShowMove::kStep;
  }
  LONG index = show->pres->IndexOf(show->slide.get());
  if (index >= static_cast<LONG>(show->pres->slides.size())) {
    EndShow(show);
    return ShowMove::kEnded;
  }
  Goto(show, index + 1, true);
  return ShowMove::kSlide;
}

ShowMove CHostState::Previous(const std::shared_ptr<CShowDoc>& show) {
  if (show->nStep > 0) {
    --show->nStep;
    ViewChanged();
    return ShowMove::kStep;
  }
  LONG index = show->pres->IndexOf(show->slide.get());
  // At the first slide's step 0 nothing changes, and the handler is not called.
  if (index <= 1) return ShowMove::kNone;
  Goto(show, index - 1, true);
  return ShowMove::kSlide;
}

HRESULT CHostState::Goto(const std::shared_ptr<CShowDoc>& show, LONG nIndex, bool fReset) {
  if (nIndex < 1 || nIndex > static_cast<LONG>(show->pres->slides.size())) return DISP_E_BADINDEX;
  auto target = show->pres->slides[static_cast<std::size_t>(nIndex - 1)];
  // Staying on the slide shown with fReset false keeps its step and its pen lines.
  if (target != show->slide || fReset) {
    show->nStep = 0;
    show->lines.clear();  // pen drawing stays with the slide it was drawn on
  }
  show->slide = target;
  ViewChanged();
  return S_OK;
}

void CHostState::UpdateFrameTitle() {
  if (hFrame == nullptr) return;
  auto active = Active();
  std::string title = kCaption;
  if (active) title += " - [" + active->name + "]";
  SetWindowText(hFrame, title.c_str());
}

void CHostState::ViewChanged() {
  // Calling the handler now also covers the pending lines, so their timer is dropped.
  if (m_fLinesPending) {
    m_fLinesPending = false;
    if (hFrame != nullptr) KillTimer(hFrame, kLinesTimer);
  }
  if (onViewChanged) onViewChanged();
}

void CHostState::LinesChanged() {
  // A single pending timer covers all lines drawn until the next flush.
  if (m_fLinesPending) return;
  m_fLinesPending = true;
  if (hFrame != nullptr) SetTimer(hFrame, kLinesTimer, kLinesDelayMs, nullptr);
}

void CHostState::FlushViewChanges() {
  if (m_fLinesPending) ViewChanged();
}

}  // namespace host
