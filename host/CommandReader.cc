#include "host/CommandReader.h"

#include <unistd.h>  // read() of the standard input

#include <cerrno>
#include <memory>

#include "platform/Errors.h"
#include "ui/Message.h"

namespace host {
namespace {

// How long the reader waits before it tries again to post to a queue that
// is full of other messages.
constexpr DWORD kFullQueueRetryMs = 10;

}  // namespace

bool CCommandReader::Start(int fd, HWND hTarget) {
  if (m_thread.joinable()) return false;
  m_fd = fd;
  m_hTarget = hTarget;
  m_nWaiting = 0;
  m_hStop = CreateEvent(platform::ResetPolicy::Manual, platform::InitialState::NotSignaled);
  m_hRoom = CreateEvent(platform::ResetPolicy::Manual, platform::InitialState::Signaled);
  m_hInput = WSACreateEvent();
  if (m_hStop == nullptr || m_hRoom == nullptr || m_hInput == nullptr ||
      WSAEventSelect(fd, m_hInput, platform::FD_READ) != 0) {
    Stop();
    return false;
  }
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CCommandReader::Stop() {
  if (m_hStop != nullptr) SetEvent(m_hStop);
  if (m_thread.joinable()) m_thread.join();
  if (m_hInput != nullptr) {
    WSAEventSelect(m_fd, m_hInput, 0);
    WSACloseEvent(m_hInput);
  }
  if (m_hStop != nullptr) CloseHandle(m_hStop);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hRoom != nullptr) CloseHandle(m_hRoom);
    m_hRoom = nullptr;
  }
  m_hInput = m_hStop = nullptr;
}

std::string CCommandReader::TakeLine(LPARAM lParam) {
  std::unique_ptr<std::string> p(reinterpret_cast<std::string*>(lParam));
  GiveRoom();
  return p ? std::move(*p) : std::string();
}

bool CCommandReader::WaitForRoom() {
  const HANDLE handles[] = {m_hStop, m_hRoom};
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_nWaiting < m_nMaxWaiting) {
        ++m_nWaiting;
        return true;
      }
      ResetEvent(m_hRoom);
    }
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return false;
  }
}

void CCommandReader::GiveRoom() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nWaiting > 0) --m_nWaiting;
  if (m_hRoom != nullptr) SetEvent(m_hRoom);
}

bool CCommandReader::PostUntilTaken(UINT msg, LPARAM lParam) {
  while (!PostMessage(m_hTarget, msg, 0, lParam)) {
    // A queue full of other messages drains as the main thread works; a
    // window that is gone never takes anything.
    if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA) return false;
    if (WaitForSingleObject(m_hStop, kFullQueueRetryMs) != WAIT_TIMEOUT) return false;
  }
  return true;
}

bool CCommandReader::Post(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!WaitForRoom()) return false;
  auto* p = new std::string(std::move(line));
  if (PostUntilTaken(kMsgLine, reinterpret_cast<LPARAM>(p))) return true;
  TakeLine(reinterpret_cast<LPARAM>(p));
  return false;
}

void CCommandReader::Run() {
  std::string pending;
  bool fCut = false;  // the line under way is too long: the rest is dropped
  char buf[4096];
  const HANDLE handles[] = {m_hStop, m_hInput};
  for (;;) {
    DWORD w = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0 + 1) return;  // stop, or a failed wait
    ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      if (!pending.empty() && !fCut && !Post(std::move(pending))) return;
      PostUntilTaken(kMsgInputEnded, 0);
      return;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        if (!fCut && !Post(std::move(pending))) return;
        pending.clear();
        fCut = false;
      } else if (pending.size() < kMaxLineBytes) {
        pending.push_back(buf[i]);
      } else if (!fCut) {
        // Handled as what it is: a bad command.
        if (!Post(std::move(pending))) return;
        pending.clear();
        fCut = true;
      }
    }
  }
}

}  // namespace host
