// The controls as a client sees them: orvalo.so registered in a private
// registry, the controls created through the runtime and called early- and
// late-bound; and their picture.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Pelago/PelagoCom.h"
#include "com/Bstr.h"
#include "com/ComPtr.h"
#include "com/DispClient.h"
#include "com/Guid.h"
#include "com/Registration.h"
#include "com/Runtime.h"
#include "com/ServerExports.h"
#include "host/HostApplication.h"
#include "orvalo/orvaloCom.h"
#include "orvalo/orvaloRcv.h"
#include "orvalo/orvaloSnd.h"
#include "platform/File.h"
#include "platform/Module.h"
#include "platform/Registry.h"
#include "tests/orvalo_controls/BoxObserver.h"
#include "tests/orvalo_controls/FakePelago.h"
#include "tests/registry/RegistryTree.h"
#include "ui/Dialog.h"
#include "ui/Message.h"
#include "ui/UiObserver.h"

namespace {

using com::CComBSTR;
using com::CComPtr;
using com::CComVariant;

// Every key below HKEY_CLASSES_ROOT with its values, texts without their
// terminating null.
std::map<std::string, std::string> Snapshot() {
  // Each key below the root appears as its own path mapped to an empty text, and each value as
  // "key|name" mapped to its text, the default value having the empty name after the bar; the
  // expectations below are built on that form.
  std::map<std::string, std::string> all = regtest::RegistryTree(HKEY_CLASSES_ROOT);
  for (auto& [key, text] : all) {
    // Only one terminating null is removed, so a text stored with its terminator compares equal to
    // the plain string, while a text ending in two nulls keeps one.
    if (!text.empty() && text.back() == '\0') text.pop_back();
  }
  // Dropping the entry named by the empty string leaves only named keys and their values; the
  // registration test expects the snapshot of a fresh registry to be empty.
  all.erase("");
  return all;
}

// Presses Cancel on every dialog shown; counts message boxes.
class CCancellingObserver : public controlstest::CBoxObserver {
 public:
  // Cancelling each dialog the moment it appears keeps a receive from waiting on the user; message
  // boxes are still recorded by the base observer, so tests can check that a cancel produced none.
  void OnDialogShown(HWND hDlg) override { ui::ClickDlgButton(hDlg, IDCANCEL); }
};

// Each test gets its own temporary directory holding a private registry file and its own
// apartment, so registrations never carry over from one test to the next.
class ControlsTest : public ::testing::Test {
 protected:
  // The static locals load each module only once per process; the handle is copied out before the
  // asserts so that CanUnloadNow can find the export even if an assert returns early.
  static void SetUpTestSuite() {
    // Kept loaded for the whole run: unloading is tested elsewhere, and the
    // leak checker cannot see into a module that is gone.
    static HMODULE hOrvalo = LoadLibrary(ORVALO_SO_PATH);
    static HMODULE hPelago = LoadLibrary(PELAGO_SO_PATH);
    s_hOrvalo = hOrvalo;
    ASSERT_NE(hOrvalo, nullptr);
    ASSERT_NE(hPelago, nullptr);
  }
  // The registry file is named before any registration, so every key a test writes lands in this
  // test's directory and is deleted with it in TearDown.
  void SetUp() override {
    ASSERT_EQ(platform::CreateTempDirectory("controls", &m_dir), ERROR_SUCCESS);
    setenv("ORVALO_REGISTRY", (m_dir + "/registry.db").c_str(), 1);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  // The observer is cleared first so no later box reaches a dead observer, and the apartment is
  // closed before its registry directory is removed.
  void TearDown() override {
    ui::SetUiObserver(nullptr);
    CoUninitialize();
    unsetenv("ORVALO_REGISTRY");
    platform::DeleteTree(m_dir);
  }
  // Every test that creates a control calls this first, because each test starts from an empty
  // registry.
  static void Register() {
    ASSERT_EQ(com::CallServerExport(ORVALO_SO_PATH, "DllRegisterServer"), S_OK);
  }
  // The export is looked up on each call; a module without it yields E_FAIL, which never matches
  // the S_OK or S_FALSE the tests expect.
  static HRESULT CanUnloadNow() {
    auto pfn = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(s_hOrvalo, "DllCanUnloadNow"));
    return pfn != nullptr ? pfn() : E_FAIL;
  }

  static HMODULE s_hOrvalo;
  std::string m_dir;
};
HMODULE ControlsTest::s_hOrvalo = nullptr;

TEST_F(ControlsTest, RegistrationWritesTheScriptsKeysAndTakesThemAway) {
  ASSERT_TRUE(Snapshot().empty());
  Register();
  char real[PATH_MAX];
  // InprocServer32 and ToolboxBitmap32 are expected to hold the resolved absolute path, so a
  // relative build path is resolved here before comparing.
  ASSERT_NE(realpath(ORVALO_SO_PATH, real), nullptr);
  const std::string module = real;
  const std::string libid = com::FormatGuid(LIBID_ORVALOLib);
  std::map<std::string, std::string> expected;
  struct Control {
    const char* szName;
    CLSID clsid;
    const char* szBitmap;
  };
  // Each control is paired with the resource text its ToolboxBitmap32 value must end with.
  for (const Control& c : {Control{"orvaloSnd", CLSID_orvaloSnd, "105"},
                           Control{"orvaloRcv", CLSID_orvaloRcv, "101"}}) {
    const std::string name = c.szName, cls = name + " Class", clsid = com::FormatGuid(c.clsid);
    const std::string progId = "Orvalo." + name + ".1", vi = "Orvalo." + name;
    const std::string base = "CLSID\\" + clsid;
    // These paths must exist as keys; their values are checked separately through the "key|name"
    // entries below.
    for (const std::string& key :
         {progId, progId + "\\CLSID", vi, vi + "\\CLSID", vi + "\\CurVer", base, base + "\\ProgID",
          base + "\\VersionIndependentProgID", base + "\\Programmable", base + "\\Control",
          base + "\\Insertable", base + "\\InprocServer32", base + "\\ToolboxBitmap32",
          base + "\\MiscStatus", base + "\\MiscStatus\\1", base + "\\TypeLib", base + "\\Version"})
      expected[key] = "";
    // A path ending in a bare bar names the key's default value.
    expected[progId + "|"] = cls;
    expected[progId + "\\CLSID|"] = clsid;
    expected[vi + "|"] = cls;
    expected[vi + "\\CLSID|"] = clsid;
    expected[vi + "\\CurVer|"] = progId;
    expected[base + "|"] = cls;
    expected[base + "\\ProgID|"] = progId;
    expected[base + "\\VersionIndependentProgID|"] = vi;
    expected[base + "\\InprocServer32|"] = module;
    expected[base + "\\InprocServer32|ThreadingModel"] = "Apartment";
    expected[base + "\\ToolboxBitmap32|"] = module + ", " + c.szBitmap;
    expected[base + "\\MiscStatus|"] = "0";
    expected[base + "\\MiscStatus\\1|"] = "131473";
    expected[base + "\\TypeLib|"] = libid;
    expected[base + "\\Version|"] = "1.0";
  }
  const std::map<std::string, std::string> all = Snapshot();
  // Only expected entries are looked up, so extra keys or values written under the root do not
  // fail this test.
  for (const auto& [key, value] : expected) {
    auto it = all.find(key);
    ASSERT_NE(it, all.end()) << key;
    EXPECT_EQ(it->second, value) << key;
  }
  const std::string typelib = "TypeLib\\" + libid + "\\1.0";
  ASSERT_TRUE(all.count(typelib + "|"));
  EXPECT_EQ(all.at(typelib + "|"), "orvalo 1.0 Type Library");
  for (const IID& iid : {IorvaloSnd::kIID, IorvaloRcv::kIID}) {
    ASSERT_TRUE(all.count("Interface\\" + com::FormatGuid(iid) + "\\TypeLib|"));
    EXPECT_EQ(all.at("Interface\\" + com::FormatGuid(iid) + "\\TypeLib|"), libid);
  }

  // After unregistering, every key that registration wrote is expected to be gone.
  EXPECT_EQ(com::CallServerExport(ORVALO_SO_PATH, "DllUnregisterServer"), S_OK);
  // Only the shared parent keys stay, empty.
  for (const auto& [key, value] : Snapshot()) {
    // The three parent keys may stay behind because other servers share them; any other key still
    // present is reported by name.
    if (key != "CLSID" && key != "Interface" && key != "TypeLib")
      ADD_FAILURE() << "left behind: " << key;
  }
}

// Names are matched regardless of case, and each control numbers its own members from 1, so the
// same name can carry a different number on each control.
TEST_F(ControlsTest, MembersAnswerByNameInAnyCaseWithTheirDispids) {
  Register();
  struct Case {
    const char* szProgId;
    std::vector<std::pair<const char*, DISPID>> members;
  };
  const Case cases[] = {
      {kOrvaloSndViProgId,
       {{"Test", 1},
        {"setapp", 2},
        {"TERMINATE", 3},
        {"SetSlideShowWindow", 4},
        {"InstallTracker", 5},
        {"Init", 6},
        {"AddStream", 7},
        {"command", 8}}},
      {kOrvaloRcvProgId,
       {{"Pelago", 1}, {"init", 2}, {"Terminate", 3}, {"SetApp", 4}, {"dopelagorcv", 5}}},
  };
  for (const Case& c : cases) {
    CComPtr<IDispatch> disp;
    // The sender is created through its version-independent ProgID and the receiver through its
    // versioned one, so both forms are resolved.
    ASSERT_EQ(disp.CoCreateInstance(std::string_view(c.szProgId)), S_OK) << c.szProgId;
    for (const auto& [szName, dispid] : c.members) {
      DISPID got = DISPID_UNKNOWN;
      EXPECT_EQ(com::GetDispId(disp.get(), szName, &got), S_OK) << szName;
      EXPECT_EQ(got, dispid) << szName;
    }
    DISPID got = 0;
    // A name that only begins with a real member's name is still unknown, so names are matched
    // whole.
    EXPECT_EQ(com::GetDispId(disp.get(), "Command2", &got), DISP_E_UNKNOWNNAME);
  }
}

TEST_F(ControlsTest, SetAppTakesOnlyTheApplication) {
  Register();
  CComPtr<IorvaloSnd> snd;
  CComPtr<IDispatch> rcv;
  ASSERT_EQ(snd.CoCreateInstance(CLSID_orvaloSnd), S_OK);
  ASSERT_EQ(rcv.CoCreateInstance(CLSID_orvaloRcv), S_OK);
  EXPECT_EQ(snd->SetApp(nullptr), E_FAIL);
  // The receiver serves here as an object that is not the application; refusing it shows that
  // SetApp checks what it is given, not merely that it is non-null.
  EXPECT_EQ(snd->SetApp(rcv.get()), E_FAIL);  // an object, but no application
  EXPECT_EQ(com::CallMethod(rcv.get(), "SetApp", {CComVariant(static_cast<IUnknown*>(nullptr))}),
            E_FAIL);
  EXPECT_EQ(com::CallMethod(rcv.get(), "SetApp", {CComVariant(static_cast<IUnknown*>(snd.get()))}),
            E_FAIL);
  CComPtr<_Application> app;
  ASSERT_EQ(host::CreateApplication(app.Out()), S_OK);
  EXPECT_EQ(snd->SetApp(app.get()), S_OK);
  EXPECT_EQ(com::CallMethod(rcv.get(), "SetApp", {CComVariant(static_cast<IUnknown*>(app.get()))}),
            S_OK);
  EXPECT_EQ(snd->Terminate(), S_OK);  // lets go of the application again
}

TEST_F(ControlsTest, CommandsReachThePresenterLateBound) {
  Register();
  CComPtr<IDispatch> snd;
  ASSERT_EQ(snd.CoCreateInstance(std::string_view(kOrvaloSndViProgId)), S_OK);
  struct Case {
    std::string command;
    HRESULT hr;
  };
  // Without a stream a well-formed command only moves the sender's state and succeeds, as does an
  // empty one; "gotoslide" with no argument fails.
  const Case cases[] = {
      {"gotoslide~7", S_OK},  // no stream: only the presenter's state moves
      {"setscreen~3", S_OK}, {"", S_OK},
      {"gotoslide", E_FAIL}, {"gotoslide~" + std::string(246, '0'), E_FAIL},  // 256 characters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(com::CallMethod(snd.get(), "Command", {CComVariant(c.command)}), c.hr) << c.command;
  }
}

// The module reports S_FALSE while any object or server lock exists, and S_OK once both are gone.
TEST_F(ControlsTest, ModuleCanUnloadOnlyWithoutObjectsOrLocks) {
  Register();
  EXPECT_EQ(CanUnloadNow(), S_OK);
  {
    CComPtr<IorvaloRcv> rcv;
    ASSERT_EQ(rcv.CoCreateInstance(CLSID_orvaloRcv), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(CanUnloadNow(), S_OK);
  IClassFactory* pFactory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_orvaloSnd, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&pFactory)),
            S_OK);
  EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);
  pFactory->Release();
  // The lock is counted apart from the factory, so releasing the factory does not release the
  // lock.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);  // the factory is gone, its lock is not
  ASSERT_EQ(CoGetClassObject(CLSID_orvaloSnd, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&pFactory)),
            S_OK);
  EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
  pFactory->Release();
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(ControlsTest, ACancelledMasterReceiveIsSFalseOrTheFlag) {
  Register();
  // The real carousel is registered here so that the cancelling observer ends its receive.
  ASSERT_EQ(com::CallServerExport(PELAGO_SO_PATH, "DllRegisterServer"), S_OK);
  auto observer = std::make_shared<CCancellingObserver>();
  ui::SetUiObserver(observer);
  CComPtr<IorvaloRcv> rcv;
  ASSERT_EQ(rcv.CoCreateInstance(CLSID_orvaloRcv), S_OK);
  const CComBSTR group("239.255.43.1");
  // A cancelled receive is S_FALSE early-bound, while DoPelagoRcv succeeds and reports the cancel
  // through its flag.
  EXPECT_EQ(rcv->Pelago(group, 47301), S_FALSE);
  LONG fAbort = 0;
  EXPECT_EQ(rcv->DoPelagoRcv(group, 47301, &fAbort), S_OK);
  EXPECT_EQ(fAbort, 1);
  // Late-bound the flag is the result.
  CComVariant result;
  EXPECT_EQ(com::CallMethod(rcv.get(), "DoPelagoRcv",
                            {CComVariant("239.255.43.1"), CComVariant(LONG{47301})}, &result),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 1);
  // Without a place for the flag the call fails instead of dropping the result.
  EXPECT_EQ(rcv->DoPelagoRcv(group, 47301, nullptr), E_FAIL);
  // A cancel is not an error, so no message box is shown.
  EXPECT_TRUE(observer->Boxes().empty());
  EXPECT_EQ(rcv->Terminate(), S_OK);
}

// The real control over a carousel whose receive ends in an error: both
// master methods fail, and the user sees the carousel's error. One marked
// fatal ends the receive even with a code that is mended when plain.
TEST_F(ControlsTest, AMasterReceiveThatFailsIsAFailure) {
  Register();
  const PFN_FakePelagoSetError pfnSetError = RegisterFakePelago(FAKE_PELAGO_PATH);
  ASSERT_NE(pfnSetError, nullptr);
  struct Case {
    LONG nType, nError;
  };
  // Two fatal events and one plain one; each must end the receive as a failure.
  for (const Case& c : {Case{PELAGORE_FATAL_ERROR, 1068}, Case{PELAGORE_FATAL_ERROR, 23},
                        Case{PELAGORE_ERROR, 112}}) {
    SCOPED_TRACE(std::to_string(c.nType) + " " + std::to_string(c.nError));
    pfnSetError(c.nType, c.nError);
    auto observer = std::make_shared<controlstest::CBoxObserver>();
    ui::SetUiObserver(observer);
    CComPtr<IorvaloRcv> rcv;
    ASSERT_EQ(rcv.CoCreateInstance(CLSID_orvaloRcv), S_OK);
    const CComBSTR group("239.255.43.2");
    EXPECT_EQ(rcv->Pelago(group, 47302), E_FAIL);
    // Starting at -1 shows that the failing call writes 0 rather than leaving the flag untouched.
    LONG fAbort = -1;
    EXPECT_EQ(rcv->DoPelagoRcv(group, 47302, &fAbort), E_FAIL);
    EXPECT_EQ(fAbort, 0);
    CComVariant result;
    EXPECT_EQ(com::CallMethod(rcv.get(), "DoPelagoRcv",
                              {CComVariant("239.255.43.2"), CComVariant(LONG{47302})}, &result),
              E_FAIL);
    const std::string box = "Pelago error: " + std::to_string(c.nError) + "\n";
    // Each of the three failing calls shows the carousel's error once, so three equal boxes are
    // expected.
    EXPECT_EQ(observer->Boxes(), (std::vector<std::string>{box, box, box}));
    EXPECT_EQ(rcv->Terminate(), S_OK);
  }
}

TEST(ControlDrawingTest, EachControlFramesItsBoundsAndCentresItsName) {
  struct Case {
    const char* szText;
    void (*draw)(ui::CSurface*, const RECT&);
  };
  const Case cases[] = {
      {"ATL 3.0 : orvaloSnd",
       [](ui::CSurface* p, const RECT& rc) {
         // The control is used directly, without registration; one reference is held while it
         // draws and is given back through Release instead of a direct delete.
         auto* snd = new CorvaloSnd;
         snd->AddRef();
         snd->OnDraw(p, rc);
         snd->Release();
       }},
      {"ATL 3.0 : orvaloRcv",
       [](ui::CSurface* p, const RECT& rc) {
         auto* rcv = new CorvaloRcv;
         rcv->AddRef();
         rcv->OnDraw(p, rc);
         rcv->Release();
       }},
  };
  for (const Case& c : cases) {
    ui::CSurface surface;
    // With bounds 300 wide and 100 high, centring means equal left and right margins; if the text
    // were 13 high, the vertical margins would be 43 and 44, which the check allows by its
    // tolerance of 1.
    const RECT bounds{10, 20, 310, 120};
    c.draw(&surface, bounds);
    // Exactly a frame and then a text; any further drawing operation fails the case.
    ASSERT_EQ(surface.Ops().size(), 2u) << c.szText;
    EXPECT_EQ(surface.Ops()[0].kind, ui::CSurface::OpKind::kRectangle);
    // Only the frame's left and bottom edges are compared with the bounds.
    EXPECT_EQ(surface.Ops()[0].rect.left, 10);
    EXPECT_EQ(surface.Ops()[0].rect.bottom, 120);
    const ui::CSurface::tOp& text = surface.Ops()[1];
    EXPECT_EQ(text.kind, ui::CSurface::OpKind::kText);
    EXPECT_EQ(text.text, c.szText);
    // Centred: equal margins on both sides, one line high.
    EXPECT_EQ(text.rect.left - bounds.left, bounds.right - text.rect.right) << c.szText;
    EXPECT_EQ(text.rect.bottom - text.rect.top, ui::kDialogBaseUnitY);
    EXPECT_LE(std::abs((text.rect.top - bounds.top) - (bounds.bottom - text.rect.bottom)), 1);
  }
}

}  // namespace
