// The viewer's macro add-in "orvaloView.ppa": on start-up it creates the
// audience control, hands it the application, joins the live stream (Init)
// and then receives the slide master (DoPelagoRcv); what the presenter sends
// meanwhile waits in the control until the master is open, so that a viewer
// waiting for the show has its first slide at once. The control then follows
// the presenter by itself. At shutdown, or when no master comes, it ends the
// control.
#include <string>

#include "com/Runtime.h"
#include "host/HostAddin.h"
#include "orvalo/addins/AddinSettings.h"
#include "orvalo/addins/LateBoundControl.h"
#include "orvalo/orvaloCom.h"

namespace {

using com::CComVariant;
using orvalo::Report;

constexpr char kAddin[] = "orvaloView";

class CViewerAddin final : public IHostAddin {
 public:
  void OnStartup(_Application* pApp) override;
  void OnSlideShowBegin(SlideShowWindow*) override {}
  void OnSlideShowNextSlide(SlideShowWindow*) override {}
  void OnSlideShowStep(SlideShowWindow*, LONG) override {}
  void OnSlideShowScreen(SlideShowWindow*, PpSlideShowState) override {}
  void OnSlideShowErase(SlideShowWindow*) override {}
  void OnSlideShowEnd(_Presentation*) override {}
  void OnShutdown() override;

 private:
  // Terminate and release the control, if there is one.
  void EndControl();

  orvalo::CLateBoundControl m_Control{kAddin};
  bool m_fCoInitialized = false;
};

void CViewerAddin::OnStartup(_Application* pApp) {
  orvalo::tOrvaloSettings settings;
  std::string sError;
  if (orvalo::ReadOrvaloSettings(&settings, &sError) != ERROR_SUCCESS) {
    orvalo::ReportAddinError(kAddin, sError, Report::kLineAndBox);
    return;
  }
  m_fCoInitialized = SUCCEEDED(CoInitialize(nullptr));
  if (pApp == nullptr || FAILED(m_Control.Create(kOrvaloRcvViProgId)) ||
      FAILED(m_Control.Call("SetApp", {CComVariant(static_cast<IUnknown*>(pApp))},
                            Report::kLineAndBox)))
    return;
  const LONG nMaxRate = settings.fHaveMaxRate ? static_cast<LONG>(settings.dwMaxRateKbps) : 0;
  if (FAILED(m_Control.Call(
          "Init",
          {CComVariant(settings.sLiveAddr), CComVariant(static_cast<LONG>(settings.dwPort)),
           CComVariant(static_cast<LONG>(settings.dwTTL)), CComVariant(nMaxRate), CComVariant(""),
           CComVariant(""), CComVariant(""), CComVariant("")},
          Report::kLineAndBox)))
    return;
  // The master, under its progress dialog (a message loop of its own).
  CComVariant abort;
  if (FAILED(m_Control.Call("DoPelagoRcv",
                            {CComVariant(settings.sMasterAddr),
                             CComVariant(static_cast<LONG>(settings.dwMasterPort))},
                            Report::kLineAndBox, &abort))) {
    EndControl();
    return;
  }
  if (abort.vt == VT_I4 && abort.lVal != 0) {
    orvalo::ReportAddinError(kAddin, "the slide master was not received: cancelled",
                             Report::kLineOnly);
    EndControl();
  }
}

void CViewerAddin::EndControl() {
  if (!m_Control.IsCreated()) return;
  m_Control.Call("Terminate", {}, Report::kLineOnly);  // leaves the live stream
  m_Control.Release();
}

void CViewerAddin::OnShutdown() {
  EndControl();
  if (m_fCoInitialized) CoUninitialize();
  m_fCoInitialized = false;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] IHostAddin* HostAddinCreate() {
  static CViewerAddin s_viewer;
  return &s_viewer;
}
