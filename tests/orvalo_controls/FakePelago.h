// What the carousel stand-in module and its tests share. Registered under
// "Pelago.PelagoRcv"'s class identity in place of Pelago.so, it serves a
// receive object whose every receive ends with one error event.
#pragma once

#include "Pelago/PelagoCom.h"
#include "com/Registration.h"
#include "platform/Module.h"
#include "platform/Win32Types.h"

extern "C" {
// The event each receive hands out first: its type (a PelagoRcvEvent) and
// error code. Until set: PELAGORE_FATAL_ERROR, 1068.
using PFN_FakePelagoSetError = void (*)(LONG nType, LONG nError);
}

// Registers the stand-in module at szPath under the receive object's class
// and keeps it loaded (the runtime loads the same module): its error setter,
// or null when any step failed.
inline PFN_FakePelagoSetError RegisterFakePelago(const char* szPath) {
  com::CoClassRegistration reg{};
  reg.clsid = CLSID_PelagoRcv;
  reg.description = "failing carousel";
  reg.progId = kPelagoRcvProgId;
  reg.versionIndependentProgId = kPelagoRcvViProgId;
  if (com::RegisterCoClass(reg, szPath) != S_OK) return nullptr;
  static HMODULE hFake = LoadLibrary(szPath);
  if (hFake == nullptr) return nullptr;
  return reinterpret_cast<PFN_FakePelagoSetError>(GetProcAddress(hFake, "FakePelagoSetError"));
}
