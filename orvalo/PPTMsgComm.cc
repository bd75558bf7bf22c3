/*
 * Moves work from any thread onto the thread that owns a hidden child window. Post copies a packet
 * into a locked FIFO list and posts the registered message with kind 77, or kind 66 for a stop
 * with no entry. OnMessage pops one entry for each packet message, so entries and messages pair up
 * in order. Init must run first on the owning thread. WM_DESTROY nulls m_hWnd, so posts fail until
 * the next Init makes a new window.
 */
#include "orvalo/PPTMsgComm.h"

#include <new>

#include "ErrStuff/DebugTrace.h"
#include "platform/DebugOutput.h"
#include "platform/Errors.h"
#include "platform/Handle.h"
#include "platform/Thread.h"
#include "platform/Tick.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

constexpr const char* kBridgeClass = "orvolaEventCatcher";
constexpr const char* kBridgeTitle = "orvalo Event Catcher";

}  // namespace

// Initialized when the library loads, before any Init or post can use it.
const UINT g_uReadSocketMsg = RegisterWindowMessage("RERireZiruReadSocket");

CPPTMsgComm g_PPTMsgComm;

CPPTMsgComm::CPPTMsgComm() = default;

CPPTMsgComm::~CPPTMsgComm() {
  Clear();
  // exchange makes the destructor and WndProc's compare_exchange agree: only the one that takes
  // the handle first acts on it.
  HWND hWnd = m_hWnd.exchange(nullptr);
  if (hWnd != nullptr) {
    // Messages that still reach the window must not find this object.
    SetWindowLongPtr(hWnd, GWLP_USERDATA, 0);
    DestroyWindow(hWnd);
  }
  if (m_fClassRegistered) UnregisterClass(kBridgeClass, nullptr);
}

BOOL CPPTMsgComm::Init(HWND PPhwnd, CStopper* pStopper) {
  if (!ORV_ASSERT(PPhwnd != nullptr)) return FALSE;
  m_hPPhwnd = PPhwnd;
  if (!ORV_ASSERT(pStopper != nullptr)) return FALSE;
  m_pStopper = pStopper;
  // An existing window is kept: only the stored parent and stopper change, and the window stays a
  // child of the frame it was made under.
  if (m_hWnd.load() == nullptr) {
    WNDCLASS wc{};
    wc.lpfnWndProc = WndProc;
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kBridgeClass;
    // The class stays registered when the window went with its parent.
    if (!m_fClassRegistered) {
      if (RegisterClass(&wc) == 0) {
        DebugTrace("CPPTMsgComm: cannot register the window class (%lu)\n",
                   static_cast<unsigned long>(GetLastError()));
        return FALSE;
      }
      m_fClassRegistered = true;
    }
    HWND hWnd =
        CreateWindowEx(0, kBridgeClass, kBridgeTitle, WS_CHILD, CW_USEDEFAULT, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, PPhwnd, nullptr, nullptr, nullptr);
    if (hWnd == nullptr) {
      DebugTrace("CPPTMsgComm: cannot create the window (%lu)\n",
                 static_cast<unsigned long>(GetLastError()));
      // A failed window also gives the class back, so the next Init registers it again.
      UnregisterClass(kBridgeClass, nullptr);
      m_fClassRegistered = false;
      return FALSE;
    }
    // User data is set only after creation, so messages sent during CreateWindowEx find a null
    // pointer and go to DefWindowProc.
    SetWindowLongPtr(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_hWnd = hWnd;
  }
  m_fInitialized = TRUE;
  return TRUE;
}

BOOL CPPTMsgComm::PostPacket(CPacketHandler* pPctHdlr, const void* pPacket, DWORD dwLen,
                             DWORD dwLowWater, DWORD dwSeq, HANDLE hCancel, BOOL fReliable) {
  if (!ORV_ASSERT(pPacket != nullptr) || !ORV_ASSERT(dwLen > 0)) return FALSE;
  return Post(kPacket, pPctHdlr, pPacket, dwLen, dwLowWater, dwSeq, hCancel, fReliable);
}

BOOL CPPTMsgComm::PostStop() { return Post(kStop, nullptr, nullptr, 0, 0, 0, nullptr, FALSE); }

BOOL CPPTMsgComm::Post(WPARAM kind, CPacketHandler* pPctHdlr, const void* pPacket, DWORD dwLen,
                       DWORD dwLowWater, DWORD dwSeq, HANDLE hCancel, BOOL fReliable) {
  if (!m_fInitialized.load()) return FALSE;
  const HWND hWnd = m_hWnd.load();
  if (hWnd == nullptr) return FALSE;  // went with PowerPoint's frame
  tQueueEntry* pEntry = nullptr;
  // A stop carries no entry; only packet messages have one waiting in the queue.
  if (pPctHdlr != nullptr) {
    pEntry = new (std::nothrow) tQueueEntry{pPctHdlr, nullptr};
    if (pEntry == nullptr) return FALSE;
    pEntry->pPAI.reset(
        new (std::nothrow) CPacketAndInfo(pPacket, dwLen, dwSeq, dwLowWater, fReliable));
    if (!pEntry->pPAI || pEntry->pPAI->GetPacket() == nullptr) {
      delete pEntry;
      return FALSE;
    }
    // The entry is queued before posting, so it is already there when OnMessage pops it for this
    // message.
    Push(pEntry);
  }
  if (!PostWithRetry(hWnd, kind, hCancel)) {
    // A message that was never posted must not leave its entry for a later packet message; Remove
    // finds this entry even if others came after it.
    if (pEntry != nullptr) Remove(pEntry);
    return FALSE;
  }
  return TRUE;
}

BOOL CPPTMsgComm::PostWithRetry(HWND hWnd, WPARAM kind, HANDLE hCancel) {
  // A full queue clears as PowerPoint's thread works: retry, but only while
  // that can help. A window that is gone never takes the message; the
  // window's own thread cannot drain its queue while it waits here; and a
  // thread whose owner wants it to stop (the owner may be PowerPoint's
  // thread, waiting for it) must not wait at all.
  const DWORD dwStart = GetTickCount();
  for (BOOL fRetry = FALSE; !PostMessage(hWnd, g_uReadSocketMsg, kind, 0); fRetry = TRUE) {
    if (!fRetry) DebugTrace("CPPTMsgComm: the queue is full - retrying\n");
    if (!IsWindow(hWnd)) {
      DebugTrace("CPPTMsgComm: the bridge window is gone\n");
      return FALSE;
    }
    // The unsigned tick difference stays right across the wrap: a start of 0xFFFFFF00 and a
    // current tick of 0x00001288 give 5000, so the post gives up.
    if (GetWindowThreadProcessId(hWnd, nullptr) == GetCurrentThreadId() ||
        GetTickCount() - dwStart >= kPostGiveUpMs) {
      DebugTrace("CPPTMsgComm: the queue stays full - message dropped\n");
      return FALSE;
    }
    if (hCancel != nullptr) {
      // Any result other than a timeout ends the retries, whether the event was signalled or the
      // wait failed.
      if (WaitForSingleObject(hCancel, kPostRetryMs) != WAIT_TIMEOUT) {
        DebugTrace("CPPTMsgComm: post cancelled - message dropped\n");
        return FALSE;
      }
    } else {
      Sleep(kPostRetryMs);
    }
  }
  return TRUE;
}

void CPPTMsgComm::Clear() {
  CLockGuard guard(&m_lock);
  m_queue.clear();
}

void CPPTMsgComm::ForgetStopper(CStopper* pStopper) {
  if (m_pStopper == pStopper) m_pStopper = nullptr;
}

LRESULT CPPTMsgComm::OnMessage(WPARAM wParam, LPARAM) {
  switch (wParam) {
    case kStop:
      if (m_pStopper != nullptr) m_pStopper->Stop();
      return 1;
    case kPacket: {
      // Pop removes the entry under the lock, so the handler runs unlocked; the unique_ptr frees
      // the entry and its packet copy afterwards.
      std::unique_ptr<tQueueEntry> pEntry(Pop());
      // Clear dropped the entry, yet its message still counts as handled.
      if (!pEntry) return 1;
      return pEntry->pPctHdlr->HandlePacket(pEntry->pPAI.get()) ? 1 : 0;
    }
    default:
      return 0;
  }
}

void CPPTMsgComm::Push(tQueueEntry* pEntry) {
  CLockGuard guard(&m_lock);
  m_queue.emplace_back(pEntry);
}

CPPTMsgComm::tQueueEntry* CPPTMsgComm::Pop() {
  CLockGuard guard(&m_lock);
  if (m_queue.empty()) return nullptr;
  tQueueEntry* pEntry = m_queue.front().release();
  m_queue.pop_front();
  return pEntry;
}

void CPPTMsgComm::Remove(tQueueEntry* pEntry) {
  CLockGuard guard(&m_lock);
  m_queue.remove_if([&](const std::unique_ptr<tQueueEntry>& p) { return p.get() == pEntry; });
}

LRESULT CPPTMsgComm::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* pBridge = reinterpret_cast<CPPTMsgComm*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  // Only the registered message reaches OnMessage, and only while user data points at the object.
  if (msg == g_uReadSocketMsg && pBridge != nullptr) return pBridge->OnMessage(wParam, lParam);
  if (msg == WM_DESTROY && pBridge != nullptr) {
    // Gone with PowerPoint's frame: the next Init makes a new one.
    HWND hExpected = hwnd;
    // Clears only if this is still the bridge's window; the destructor has already nulled the user
    // data, so pBridge is null there.
    if (pBridge->m_hWnd.compare_exchange_strong(hExpected, nullptr)) pBridge->Clear();
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}
