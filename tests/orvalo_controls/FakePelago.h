// What the carousel stand-in module and its tests share. Registered under
// "Pelago.PelagoRcv"'s class identity in place of Pelago.so, it serves a
// receive object whose every receive ends with one error event.
#pragma once

#include "platform/Win32Types.h"

extern "C" {
// The event each receive hands out first: its type (a PelagoRcvEvent) and
// error code. Until set: PELAGORE_FATAL_ERROR, 1068.
using PFN_FakePelagoSetError = void (*)(LONG nType, LONG nError);
}
