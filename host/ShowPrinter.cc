#include "host/ShowPrinter.h"

#include <algorithm>

#include "host/ShowPicture.h"
#include "platform/Tick.h"
#include "ui/Dialog.h"
#include "ui/Message.h"

namespace host {
namespace {

// The printer whose timer runs (main thread only): the timer procedure has
// no place for it.
CShowPrinter* g_pTimed = nullptr;

}  // namespace

CShowPrinter::CShowPrinter(std::string svgPath)
    : CShowPrinter([&] {
        Options options;
        options.svgPath = std::move(svgPath);
        return options;
      }()) {}

CShowPrinter::CShowPrinter(Options options) : m_options(std::move(options)) {}

CShowPrinter::~CShowPrinter() { DisarmTimer(); }

void CShowPrinter::WriteLocked(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), m_options.out);
  std::fputc('\n', m_options.out);
  std::fflush(m_options.out);
}

void CShowPrinter::PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> guard(m_lock);
  WriteLocked(line);
}

DWORD CShowPrinter::Now() const { return m_options.now ? m_options.now() : GetTickCount(); }

void CShowPrinter::OnViewChanged() {
  // The line tells how many lines there are, not where: no copy of them.
  const std::string line = DescribeShowView(GetShowView(false));
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (line != m_lastView) {
      m_lastView = line;
      WriteLocked(line);
    }
  }
  // The picture also shows what the line leaves out (where the lines are).
  if (m_options.svgPath.empty()) return;
  m_fPictureDue = true;
  Tick();
}

void CShowPrinter::Tick() {
  if (!m_fPictureDue) return;
  const DWORD dwSince = Now() - m_dwWritten;
  if (!m_fWritten || dwSince >= m_dwPace) {
    WritePicture();
  } else if (m_timer == 0) {
    ArmTimer(m_dwPace - dwSince);
  }
}

void CShowPrinter::FlushPicture() {
  if (m_fPictureDue) WritePicture();
}

void CShowPrinter::WritePicture() {
  DisarmTimer();
  m_fPictureDue = false;
  m_fWritten = true;
  m_dwWritten = Now();
  const ShowView view = GetShowView();
  const DWORD dwError = m_options.writePicture ? m_options.writePicture(m_options.svgPath, view)
                                               : WriteShowPicture(m_options.svgPath, view);
  if (dwError != 0) std::fprintf(stderr, "Powerpnt: cannot write %s\n", m_options.svgPath.c_str());
  // A picture that takes long to write waits longer for the next one: the
  // writes take at most a quarter of the main thread.
  const DWORD dwTook = Now() - m_dwWritten;
  m_dwPace =
      dwTook < kPictureIntervalMs / 4 ? kPictureIntervalMs : 4 * std::min<DWORD>(dwTook, 60000);
}

void CShowPrinter::ArmTimer(DWORD dwDelayMs) {
  if (g_pTimed != nullptr && g_pTimed != this) return;  // one printer paces its picture
  m_timer = SetTimer(nullptr, 0, dwDelayMs, &CShowPrinter::TimerProc);
  if (m_timer != 0) g_pTimed = this;
}

void CShowPrinter::DisarmTimer() {
  if (m_timer == 0) return;
  KillTimer(nullptr, m_timer);
  m_timer = 0;
  if (g_pTimed == this) g_pTimed = nullptr;
}

void CShowPrinter::TimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (CShowPrinter* pPrinter = g_pTimed) {
    pPrinter->DisarmTimer();
    pPrinter->Tick();
  }
}

int CShowPrinter::OnMessageBox(HWND, const std::string& text, const std::string& caption,
                               UINT uType) {
  PrintLine("message box \"" + caption + "\": " + text);
  (void)uType;
  return IDOK;
}

void CShowPrinter::OnMessageBeep(UINT uType) { PrintLine("beep " + std::to_string(uType)); }

void CShowPrinter::PrintDialog(HWND hDlg, const char* szWhat) {
  std::string text = ui::DescribeDialog(hDlg);
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_dialogs.find(hDlg);
  if (it != m_dialogs.end() && it->second == text) return;  // nothing visible changed
  m_dialogs[hDlg] = text;
  WriteLocked(std::string("dialog ") + szWhat + " " + text);
}

void CShowPrinter::OnDialogShown(HWND hDlg) { PrintDialog(hDlg, "shown"); }
void CShowPrinter::OnDialogChanged(HWND hDlg) { PrintDialog(hDlg, "changed"); }

void CShowPrinter::OnDialogDestroyed(HWND hDlg) {
  std::string text = ui::DescribeDialog(hDlg);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_dialogs.erase(hDlg);
  }
  PrintLine("dialog closed " + text);
}

}  // namespace host
