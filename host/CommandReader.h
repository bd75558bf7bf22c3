// Reads the host's standard input on a thread of its own and hands each
// line to the main thread as a posted message, so that commands arrive as a
// user's actions would: from the main thread's message loop.
//
// No line is lost: at most a few lines wait in the main thread's queue at a
// time (the rest stay in the input), and while that many wait, or while the
// queue is full of other messages, the reader waits. Lines arrive in their
// order.
//
// Owned by the main thread, which starts and stops it. End of input ends the
// thread after posting kMsgInputEnded (it is not a quit).
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Handle.h"
#include "ui/UiTypes.h"

namespace host {

class CCommandReader {
 public:
  // Posted to the target window: a line (lParam), which the handler takes
  // with TakeLine, and the end of input.
  static constexpr UINT kMsgLine = 0x8000 + 0x2B0;
  static constexpr UINT kMsgInputEnded = 0x8000 + 0x2B1;
  // Longer lines are cut to this many bytes.
  static constexpr std::size_t kMaxLineBytes = 65536;
  // Lines posted and not yet taken, at most.
  static constexpr std::size_t kDefaultLinesWaiting = 64;

  explicit CCommandReader(std::size_t nMaxLinesWaiting = kDefaultLinesWaiting)
      : m_nMaxWaiting(nMaxLinesWaiting == 0 ? 1 : nMaxLinesWaiting) {}
  ~CCommandReader() { Stop(); }
  CCommandReader(const CCommandReader&) = delete;
  CCommandReader& operator=(const CCommandReader&) = delete;

  // Starts reading file descriptor `fd`, posting to hTarget. False when the
  // thread or its events cannot be made.
  bool Start(int fd, HWND hTarget);
  // Asks the thread to end and waits for it; prompt even while no input comes
  // and while it waits for room.
  void Stop();

  // The text of a kMsgLine message's lParam; frees it and makes room for the
  // next line. Any thread; once per message, also for messages left over.
  std::string TakeLine(LPARAM lParam);

 private:
  void Run();
  // False when the reader is to end: stopped, or the target is gone.
  bool Post(std::string line);
  bool PostUntilTaken(UINT msg, LPARAM lParam);
  bool WaitForRoom();
  void GiveRoom();

  const std::size_t m_nMaxWaiting;
  int m_fd = -1;              // set before the thread starts
  HWND m_hTarget = nullptr;   // set before the thread starts
  HANDLE m_hStop = nullptr;   // set before the thread starts; signalled by Stop
  HANDLE m_hRoom = nullptr;   // set before the thread starts; set under m_mutex
  HANDLE m_hInput = nullptr;  // the thread's own after start
  std::mutex m_mutex;
  std::size_t m_nWaiting = 0;  // lines posted, not yet taken; guarded by m_mutex
  std::thread m_thread;        // owned and joined by the main thread
};

}  // namespace host
