// What the host prints on standard output: one line per visible change of
// the slide-show window, and the message boxes, beeps and dialogs of the
// window layer, each line flushed at once. Optionally it also keeps an SVG
// picture of the show: rewritten on a change at most once per
// kPictureIntervalMs (or four times the last write's own time, when that is
// longer), a change left waiting being written by a timer once the interval
// has passed (or by FlushPicture), so that the last view always reaches the
// picture while a flood of changes costs a few writes a second.
//
// OnViewChanged, Tick and FlushPicture run on the main thread, which owns the
// picture's fields and its timer. The observer callbacks may come from any
// thread; every line goes out under m_lock, whole.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "host/HostApplication.h"
#include "ui/UiObserver.h"

namespace host {

class CShowPrinter final : public ui::CUiObserver {
 public:
  static constexpr DWORD kPictureIntervalMs = 250;

  struct Options {
    std::string svgPath;  // empty: no picture
    FILE* out = stdout;
    std::function<DWORD()> now;  // milliseconds; null: the tick count
    // Writes the picture; null: WriteShowPicture.
    std::function<DWORD(const std::string& path, const ShowView& view)> writePicture;
  };

  explicit CShowPrinter(std::string svgPath);
  explicit CShowPrinter(Options options);
  ~CShowPrinter() override;
  CShowPrinter(const CShowPrinter&) = delete;
  CShowPrinter& operator=(const CShowPrinter&) = delete;

  // Prints the view's line when it differs from the last one printed, and
  // rewrites the picture, or leaves that to the timer when the last write is
  // younger than the interval.
  void OnViewChanged();
  // Writes a picture left waiting once the interval has passed.
  void Tick();
  // Writes a picture left waiting now (at exit).
  void FlushPicture();
  void PrintLine(const std::string& line);

  int OnMessageBox(HWND hOwner, const std::string& text, const std::string& caption,
                   UINT uType) override;
  void OnMessageBeep(UINT uType) override;
  void OnDialogShown(HWND hDlg) override;
  void OnDialogChanged(HWND hDlg) override;
  void OnDialogDestroyed(HWND hDlg) override;

 private:
  void PrintDialog(HWND hDlg, const char* szWhat);
  void WriteLocked(const std::string& line);  // m_lock held
  DWORD Now() const;
  void WritePicture();
  void ArmTimer(DWORD dwDelayMs);
  void DisarmTimer();
  static void TimerProc(HWND, UINT, UINT_PTR, DWORD);

  const Options m_options;
  std::mutex m_lock;                      // guards the output and the two fields below
  std::string m_lastView;                 // guarded by m_lock
  std::map<HWND, std::string> m_dialogs;  // last printed text per dialog; guarded by m_lock
  // The picture: main thread only.
  bool m_fPictureDue = false;  // a change not yet in the picture
  bool m_fWritten = false;     // a picture was written (m_dwWritten is its time)
  DWORD m_dwWritten = 0;
  DWORD m_dwPace = kPictureIntervalMs;  // from one write to the next, at least
  UINT_PTR m_timer = 0;                 // the windowless timer of the main thread, 0: none
};

}  // namespace host
