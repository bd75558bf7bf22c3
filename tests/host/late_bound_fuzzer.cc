// Macros call the object model late-bound with whatever arguments they
// like: any member of any object reached, any number and kind of arguments,
// by value or by reference, references that are null, that lead to another
// reference or to themselves. Every call returns; nothing handed out leaks.
// Members that write files are left out: the inputs name the files.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "com/DispClient.h"
#include "host/HostApplication.h"
#include "host/PresentationFile.h"
#include "platform/File.h"
#include "ui/Message.h"

namespace {

constexpr const char* kNames[] = {
    "AcceleratorsEnabled", "ActivePresentation", "Add", "AddTitle", "AdvanceMode", "Caption",
    "Close", "Copy", "Count", "CurrentShowPosition", "Delete", "DrawLine", "EraseDrawing", "Exit",
    "FullName", "GotoSlide", "HasTitle", "InsertFromFile", "InstallTracker", "Item", "Name",
    "Next", "Open", "Parent", "Paste", "PointerColor", "PointerType", "Presentation",
    "Presentations", "Previous", "RGB", "Run", "Shapes", "ShowType", "Slide", "SlideIndex",
    "SlideShowSettings", "SlideShowWindows", "Slides", "State", "Tags", "Text", "TextFrame",
    "TextRange", "Title", "View"};
constexpr WORD kFlags[] = {DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT,
                           DISPATCH_METHOD | DISPATCH_PROPERTYGET};
constexpr std::size_t kMaxObjects = 24;
constexpr std::size_t kMaxArgs = 5;

// A presentation file to open, made once.
const std::string& SampleFile() {
  static const std::string path = [] {
    std::string dir;
    if (platform::CreateTempDirectory("late-bound-fuzz-", &dir) != 0) std::abort();
    static const std::string s_dir = dir;
    std::atexit([] { platform::DeleteTree(s_dir); });
    host::PresentationContent c;
    for (int i = 1; i <= 3; ++i) c.slides.push_back({2, true, "T" + std::to_string(i), "B", i});
    const std::string file = dir + "/Talk.ppt";
    if (host::WritePresentationFile(file, c) != 0) std::abort();
    return file;
  }();
  return path;
}

// The storage one argument may point at, and what it held before the call,
// so that what a member wrote through it is freed afterwards.
struct Slot {
  LONG l = 0;
  BSTR b = nullptr;
  BSTR bBefore = nullptr;
  IDispatch* d = nullptr;  // null before the call: an object in it was handed out
  com::CComVariant var;
  com::CComVariant inner;
  com::CComVariant self;

  void Free() {
    if (b != bBefore) SysFreeString(b);
    SysFreeString(bBefore);
    if (d != nullptr) d->Release();
  }
};

com::CComVariant ByRef(VARTYPE vt, void* p) {
  com::CComVariant v;
  v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
  v.byref = p;
  return v;
}

class CCaller {
 public:
  explicit CCaller(FuzzedDataProvider* in) : m_in(*in) {}

  std::vector<com::CComPtr<IDispatch>> m_objects;

  // A value, or (fRefs) a reference to the slot's storage, null, or odd.
  com::CComVariant MakeArg(Slot* s, bool fRefs) {
    switch (m_in.ConsumeIntegralInRange<int>(0, fRefs ? 11 : 6)) {
      case 0: return com::CComVariant();
      case 1: return com::CComVariant(m_in.ConsumeIntegral<LONG>());
      case 2: return com::CComVariant(m_in.ConsumeRandomLengthString(64));
      case 3: {
        com::CComVariant v;
        v.vt = VT_ERROR;
        v.scode = m_in.ConsumeBool() ? DISP_E_PARAMNOTFOUND : m_in.ConsumeIntegral<SCODE>();
        return v;
      }
      case 4: return com::CComVariant(m_in.ConsumeBool());
      case 5: return com::CComVariant(m_in.ConsumeFloatingPoint<double>());
      case 6: return com::CComVariant(PickObject());
      case 7:
        s->l = m_in.ConsumeIntegral<LONG>();
        return ByRef(VT_I4, m_in.ConsumeBool() ? &s->l : nullptr);
      case 8:
        s->b = s->bBefore = m_in.ConsumeBool() ? com::BstrFromUtf8(m_in.ConsumeRandomLengthString(64))
                                               : nullptr;
        return ByRef(VT_BSTR, m_in.ConsumeBool() ? &s->b : nullptr);
      case 9:
        return ByRef(VT_DISPATCH, m_in.ConsumeBool() ? &s->d : nullptr);
      case 10:
        s->var = MakeArg(s, false);
        return ByRef(VT_VARIANT, m_in.ConsumeBool() ? &s->var : nullptr);
      default:
        // A reference to a reference: null inside, to a value, or to itself.
        switch (m_in.ConsumeIntegralInRange<int>(0, 3)) {
          case 0: s->var = ByRef(VT_BSTR, nullptr); break;
          case 1: s->var = ByRef(VT_I4, nullptr); break;
          case 2:
            s->inner = com::CComVariant(m_in.ConsumeIntegral<LONG>());
            s->var = ByRef(VT_VARIANT, &s->inner);
            break;
          default:
            s->self = ByRef(VT_VARIANT, nullptr);
            s->self.pvarVal = &s->self;
            return ByRef(VT_VARIANT, &s->self);
        }
        return ByRef(VT_VARIANT, &s->var);
    }
  }

  void CallOne() {
    IDispatch* p = m_objects[m_in.ConsumeIntegralInRange<std::size_t>(0, m_objects.size() - 1)].get();
    const char* szName = m_in.PickValueInArray(kNames);
    const WORD wFlags = m_in.PickValueInArray(kFlags);
    const std::size_t nArgs = m_in.ConsumeIntegralInRange<std::size_t>(0, kMaxArgs);
    std::array<Slot, kMaxArgs> slots;
    std::vector<com::CComVariant> args;
    for (std::size_t i = 0; i < nArgs; ++i) args.push_back(MakeArg(&slots[i], true));
    // Open and InsertFromFile read the sample, not whatever the input names.
    const std::string name = szName;
    if ((name == "Open" || name == "InsertFromFile") && !args.empty())
      args[0] = com::CComVariant(SampleFile().c_str());
    com::CComVariant result;
    const HRESULT hr = com::InvokeByName(p, szName, wFlags, args, &result);
    if (FAILED(hr) && result.vt != VT_EMPTY) std::abort();  // a failure hands nothing out
    for (std::size_t i = 0; i < nArgs; ++i) slots[i].Free();
    if (result.vt == VT_DISPATCH && result.pdispVal != nullptr && m_objects.size() < kMaxObjects)
      m_objects.emplace_back(result.pdispVal);
  }

 private:
  IDispatch* PickObject() {
    if (m_in.ConsumeBool()) return nullptr;
    return m_objects[m_in.ConsumeIntegralInRange<std::size_t>(0, m_objects.size() - 1)].get();
  }

  FuzzedDataProvider& m_in;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  {
    com::CComPtr<_Application> app;
    if (FAILED(host::CreateApplication(app.Out()))) std::abort();
    CCaller caller(&in);
    caller.m_objects.emplace_back(app.get());
    com::CComVariant all, pres;
    if (FAILED(com::InvokeByName(app.get(), "Presentations", DISPATCH_PROPERTYGET, {}, &all)) ||
        all.vt != VT_DISPATCH)
      std::abort();
    caller.m_objects.emplace_back(all.pdispVal);
    std::vector<com::CComVariant> open = {com::CComVariant(SampleFile().c_str())};
    if (FAILED(com::InvokeByName(all.pdispVal, "Open", DISPATCH_METHOD, open, &pres)) ||
        pres.vt != VT_DISPATCH)
      std::abort();
    caller.m_objects.emplace_back(pres.pdispVal);
    for (int i = 0; i < 32 && in.remaining_bytes() > 0; ++i) caller.CallOne();
  }
  // Everything released: the next input starts with a fresh application.
  host::ShutdownAddins();
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  return 0;
}
