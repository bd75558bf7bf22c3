#include <gtest/gtest.h>

#include "HostFixture.h"
#include "com/DispClient.h"

namespace hosttest {
namespace {

com::CComVariant Missing() {
  com::CComVariant v;
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// A property get by name, the result as an interface of type T.
template <class T>
com::CComPtr<T> GetObject(IDispatch* p, const char* name, std::vector<com::CComVariant> args = {}) {
  com::CComVariant r;
  EXPECT_EQ(com::InvokeByName(p, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, &r), S_OK)
      << name;
  com::CComPtr<T> out;
  if (r.vt == VT_DISPATCH) out.QueryFrom(r.pdispVal);
  return out;
}

LONG GetLong(IDispatch* p, const char* name) {
  com::CComVariant r;
  EXPECT_EQ(com::InvokeByName(p, name, DISPATCH_PROPERTYGET, {}, &r), S_OK) << name;
  EXPECT_EQ(r.ChangeType(VT_I4), S_OK);
  return r.lVal;
}

// A macro calls the object model by name with its optional arguments left
// out, either by passing fewer or by passing the "missing" mark.
TEST_F(HostTest, LateBoundCallsTakeDefaultsForLeftOutArguments) {
  std::string file = MakeFile("Talk.ppt", 3);
  auto all = GetObject<Presentations>(m_app.get(), "Presentations");
  ASSERT_TRUE(all);
  auto pres = GetObject<_Presentation>(all.get(), "Open", {com::CComVariant(file.c_str())});
  ASSERT_TRUE(pres) << "WithWindow defaults to msoTrue: the presentation is active";
  auto active = GetObject<_Presentation>(m_app.get(), "ActivePresentation");
  ASSERT_TRUE(active);

  // ReadOnly left out in the middle, WithWindow given: msoFalse.
  std::vector<com::CComVariant> args = {com::CComVariant(file.c_str()), Missing(),
                                        com::CComVariant(0L), com::CComVariant(0L)};
  com::CComVariant r;
  ASSERT_EQ(com::InvokeByName(all.get(), "open", DISPATCH_METHOD, args, &r), S_OK);
  EXPECT_EQ(r.vt, VT_DISPATCH);
  EXPECT_EQ(GetLong(all.get(), "Count"), 2);

  // A required argument left out is not read as a number.
  std::vector<com::CComVariant> noIndex = {Missing()};
  auto slides = GetObject<Slides>(pres.get(), "Slides");
  ASSERT_TRUE(slides);
  EXPECT_EQ(com::InvokeByName(slides.get(), "Item", DISPATCH_METHOD, noIndex, &r),
            DISP_E_PARAMNOTOPTIONAL);
  std::vector<com::CComVariant> addNoLayout = {com::CComVariant(1L), Missing()};
  EXPECT_EQ(com::InvokeByName(slides.get(), "Add", DISPATCH_METHOD, addNoLayout, &r),
            DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(GetLong(slides.get(), "Count"), 3);

  // InsertFromFile with the slide range left out: all of the file.
  std::vector<com::CComVariant> insert = {com::CComVariant(file.c_str()), com::CComVariant(3L)};
  ASSERT_EQ(com::InvokeByName(slides.get(), "InsertFromFile", DISPATCH_METHOD, insert, &r), S_OK);
  EXPECT_EQ(r.lVal, 3);
  EXPECT_EQ(GetLong(slides.get(), "Count"), 6);

  // Enumerations go as numbers, both ways.
  auto settings = GetObject<SlideShowSettings>(pres.get(), "SlideShowSettings");
  auto wnd = GetObject<SlideShowWindow>(settings.get(), "Run");
  ASSERT_TRUE(wnd);
  auto view = GetObject<SlideShowView>(wnd.get(), "View");
  std::vector<com::CComVariant> black = {com::CComVariant(3L)};
  ASSERT_EQ(com::InvokeByName(view.get(), "State", DISPATCH_PROPERTYPUT, black), S_OK);
  EXPECT_EQ(GetLong(view.get(), "State"), ppSlideShowBlackScreen);
  std::vector<com::CComVariant> go = {com::CComVariant(2L)};  // ResetSlide left out
  ASSERT_EQ(com::InvokeByName(view.get(), "GotoSlide", DISPATCH_METHOD, go), S_OK);
  EXPECT_EQ(GetLong(view.get(), "CurrentShowPosition"), 2);
}

// Failing members hand nothing out, and an object handed out to nobody is
// released.
TEST_F(HostTest, LateBoundObjectsNobodyTakesAreReleased) {
  auto pres = Open(MakeFile("Talk.ppt", 1));
  auto settings = GetObject<SlideShowSettings>(pres.get(), "SlideShowSettings");
  ASSERT_EQ(com::InvokeByName(settings.get(), "Run", DISPATCH_METHOD, {}, nullptr), S_OK);
  com::CComPtr<SlideShowWindows> windows;
  ASSERT_EQ(m_app->get_SlideShowWindows(windows.Out()), S_OK);
  LONG n = 0;
  windows->get_Count(&n);
  EXPECT_EQ(n, 1);
  com::CComVariant r;
  std::vector<com::CComVariant> bad = {com::CComVariant(7L)};
  EXPECT_EQ(com::InvokeByName(windows.get(), "Item", DISPATCH_METHOD, bad, &r), DISP_E_BADINDEX);
  EXPECT_EQ(r.vt, VT_EMPTY);
}

// By-reference arguments whose pointers lead nowhere, or around in a circle,
// fail the call with a failure code, late-bound and called directly; good
// references still work.
TEST_F(HostTest, BrokenByReferenceArgumentsFailTheCall) {
  auto pres = Open(MakeFile("Talk.ppt", 3));
  com::CComPtr<Presentations> all;
  ASSERT_EQ(m_app->get_Presentations(all.Out()), S_OK);
  com::CComPtr<Slides> slides;
  ASSERT_EQ(pres->get_Slides(slides.Out()), S_OK);

  auto ref = [](VARTYPE vt, void* p) {
    com::CComVariant v;
    v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
    v.byref = p;
    return v;
  };
  com::CComVariant nullString = ref(VT_BSTR, nullptr);
  com::CComVariant self = ref(VT_VARIANT, nullptr);
  self.pvarVal = &self;
  com::CComVariant one(1L);
  com::CComVariant refToOne = ref(VT_VARIANT, &one);
  struct Case {
    const char* szWhat;
    com::CComVariant arg;
  };
  const Case kBad[] = {
      {"null string", ref(VT_BSTR, nullptr)},
      {"null number", ref(VT_I4, nullptr)},
      {"null variant", ref(VT_VARIANT, nullptr)},
      {"variant holding a null string", ref(VT_VARIANT, &nullString)},
      {"variant holding itself", ref(VT_VARIANT, &self)},
      {"variant holding a variant", ref(VT_VARIANT, &refToOne)},
  };
  for (const Case& c : kBad) {
    for (IDispatch* p : {static_cast<IDispatch*>(all.get()), static_cast<IDispatch*>(slides.get())}) {
      com::CComVariant r;
      std::vector<com::CComVariant> args = {c.arg};
      EXPECT_TRUE(FAILED(com::InvokeByName(p, "Item", DISPATCH_METHOD, args, &r))) << c.szWhat;
      EXPECT_EQ(r.vt, VT_EMPTY) << c.szWhat;
    }
    com::CComPtr<_Presentation> gotPres;
    EXPECT_TRUE(FAILED(all->Item(c.arg, gotPres.Out()))) << c.szWhat;
    EXPECT_FALSE(gotPres) << c.szWhat;
    com::CComPtr<_Slide> gotSlide;
    EXPECT_TRUE(FAILED(slides->Item(c.arg, gotSlide.Out()))) << c.szWhat;
    EXPECT_FALSE(gotSlide) << c.szWhat;
  }
  // A number taken through a reference to itself is refused too.
  std::vector<com::CComVariant> add = {ref(VT_VARIANT, &self), com::CComVariant(1L)};
  EXPECT_TRUE(FAILED(com::InvokeByName(slides.get(), "Add", DISPATCH_METHOD, add)));
  EXPECT_EQ(GetLong(slides.get(), "Count"), 3);

  com::CComBSTR name("talk.PPT");
  BSTR b = name;
  com::CComVariant byName = ref(VT_BSTR, &b);
  com::CComVariant two(2L);
  const std::pair<IDispatch*, com::CComVariant> kGood[] = {
      {all.get(), byName},
      {all.get(), ref(VT_VARIANT, &byName)},
      {slides.get(), ref(VT_I4, &two.lVal)},
      {slides.get(), ref(VT_VARIANT, &two)},
  };
  for (const auto& [p, arg] : kGood) {
    com::CComVariant r;
    std::vector<com::CComVariant> args = {arg};
    EXPECT_EQ(com::InvokeByName(p, "Item", DISPATCH_METHOD, args, &r), S_OK) << arg.vt;
    EXPECT_EQ(r.vt, VT_DISPATCH);
  }
}

}  // namespace
}  // namespace hosttest
