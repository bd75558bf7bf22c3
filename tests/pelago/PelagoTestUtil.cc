/*
 * Gives each call a multicast address and port derived from the process id and a call counter, so
 * parallel test processes and successive tests rarely share a group.
 */
#include "tests/pelago/PelagoTestUtil.h"

#include <unistd.h>

#include <cstdio>

#include "tests/mcast/TestGroup.h"

namespace pelago_test {

tGroup NextGroup() {
  static unsigned s_nCounter = 0;
  const unsigned nPid = static_cast<unsigned>(getpid());
  const unsigned n = ++s_nCounter;
  char sz[16];
  // The second octet stays within 128..255: bit 7 is set, bit 6 alternates with the counter, and
  // the low six bits come from the pid.
  std::snprintf(sz, sizeof sz, "239.%u.%u.%u", 128 | ((nPid >> 16) & 0x3F) | ((n & 1) << 6),
                (nPid >> 8) & 0xFF, nPid & 0xFF);
  return {sz, static_cast<WORD>(mcast_test::kTestPortBase +
                                (nPid * 13 + n * 7) % mcast_test::kTestPortCount)};
}

}  // namespace pelago_test
