// A stand-in of the carousel's receive object, served under its class
// identity, for the tests that drive the real audience control: every
// receive ends with one error event.
#include <atomic>

#include "Pelago/PelagoCom.h"
#include "com/DispatchImpl.h"
#include "com/ServerExports.h"
#include "com/ServerModule.h"
#include "tests/orvalo_controls/FakePelago.h"

namespace {

// The type and code of the single error event each receive reports. FakePelagoSetError overwrites
// them, and being atomic they can change while a receive reads them.
std::atomic<LONG> g_nType{PELAGORE_FATAL_ERROR};
std::atomic<LONG> g_nError{1068};

// Init, Stop, Test and GetStats succeed without doing anything. Start arms one error event, which
// GetEvent hands out on its next call; after that GetEvent reports PELAGORE_CONTINUE with nothing
// got until Start is called again.
class CFailingPelagoRcv final : public com::CDualObject<CFailingPelagoRcv, IPelagoRcv> {
 public:
  // Pairs each of the six interface methods with a name and an id from 1 to 6 for the dual
  // object's dispatch side.
  static std::span<const com::DispMember> DispTable() {
    static constexpr com::DispMember kTable[] = {
        com::DispMethod<&IPelagoRcv::Init>("Init", 1),
        com::DispMethod<&IPelagoRcv::Start>("Start", 2),
        com::DispMethod<&IPelagoRcv::Stop>("Stop", 3),
        com::DispMethod<&IPelagoRcv::GetEvent>("GetEvent", 4),
        com::DispMethod<&IPelagoRcv::GetStats>("GetStats", 5),
        com::DispMethod<&IPelagoRcv::Test>("Test", 6),
    };
    return kTable;
  }
  HRESULT Init(BSTR, LONG, BSTR) override { return S_OK; }
  HRESULT Start() override {
    m_fErrorDue = true;
    return S_OK;
  }
  HRESULT Stop() override { return S_OK; }
  HRESULT GetEvent(LONG, LONG* pnType, LONG* pnError, LONG* pnFileId, LONG* pnFileLen,
                   BSTR* pbstrFileName, LONG* pfGot) override {
    *pnType = PELAGORE_CONTINUE;
    *pnError = *pnFileId = *pnFileLen = *pfGot = 0;
    *pbstrFileName = nullptr;
    // Before Start, or once the error has gone out, the call returns only the continue defaults
    // set above.
    if (!m_fErrorDue) return S_OK;
    // Disarming before filling in the event makes the error appear once per Start, however often
    // GetEvent is polled.
    m_fErrorDue = false;
    *pnType = g_nType.load();
    *pnError = g_nError.load();
    *pfGot = 1;
    return S_OK;
  }
  HRESULT GetStats(LONG* p0, LONG* p1, LONG* p2, LONG* p3, LONG* p4, LONG* p5, LONG* p6, LONG* p7,
                   LONG* p8, LONG* p9, LONG* p10) override {
    *p0 = *p1 = *p2 = *p3 = *p4 = *p5 = *p6 = *p7 = *p8 = *p9 = *p10 = 0;
    return S_OK;
  }
  HRESULT Test() override { return S_OK; }

 private:
  bool m_fErrorDue = false;
};

}  // namespace

extern "C" {

// Serves only the receive object's class id. Any other class gets CLASS_E_CLASSNOTAVAILABLE, with
// *ppv cleared when a pointer is given.
HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (rclsid == CLSID_PelagoRcv) return com::GetClassObject<CFailingPelagoRcv>(riid, ppv);
  if (ppv != nullptr) *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}
HRESULT DllCanUnloadNow() { return com::CanUnloadNow(); }
HRESULT DllRegisterServer() { return E_NOTIMPL; }
HRESULT DllUnregisterServer() { return E_NOTIMPL; }

// Exported by name from the library. It takes effect for errors handed out after the call, since
// GetEvent reads the globals at that moment.
[[gnu::visibility("default")]] void FakePelagoSetError(LONG nType, LONG nError) {
  g_nType = nType;
  g_nError = nError;
}

}  // extern "C"
