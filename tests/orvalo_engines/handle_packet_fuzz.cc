// Feeds runs of hostile live packets to a joined audience engine: each input
// is a series of records (2-byte length, 1-byte sequence step, 1-byte low
// water step, then that many packet bytes), handed to HandlePacket one by one
// as the bridge would, one second apart on the engine's clock. A low water
// step with its top bit set starts the low water again from 0, as Korin does
// when it learns a stream anew. Nothing may crash, and nothing may stay behind in the
// temporary folder, which is the only place the engine writes to.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "mcast/Multicast.h"
#include "orvalo/AudienceMember.h"
#include "orvalo/PacketAndInfo.h"
#include "platform/File.h"
#include "tests/mcast/TestGroup.h"
#include "tests/orvalo_engines/FakeCOA.h"

namespace {

struct tJoined;
tJoined& Joined();

struct tJoined {
  tJoined() {
    platform::CreateTempDirectory("packetfuzz", &sDir);
    // The folder goes when the fuzzer exits.
    std::atexit(+[] {
      std::error_code ec;
      std::filesystem::remove_all(Joined().sDir, ec);
    });
    sDir += '/';
    setenv("TMPDIR", sDir.c_str(), 1);
    CMulticast::SetInterfaceForTesting("127.0.0.1");
    fake_coa::Reset();
    const WORD wPort = static_cast<WORD>(mcast_test::kTestPortBase +
                                         getpid() % mcast_test::kTestPortCount);
    if (!audience.Init("239.201.1.1", wPort, 1, 0, "", "", "", "")) std::abort();
    // A small bound, so that the trimming is reached within one input.
    audience.SetMaxPendingBytes(64 * 1024);
    audience.SetClockForTesting([this] { return dwNow; });
  }
  DWORD dwNow = 0;
  std::string sDir;
  CAudienceMember audience;
};

tJoined& Joined() {
  static tJoined* s_pJoined = new tJoined;  // lives to the end of the process
  return *s_pJoined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  tJoined& joined = Joined();
  joined.audience.ResetLiveStateForTesting();
  fake_coa::Reset();
  DWORD dwSeq = 100, dwLowWater = 0;
  while (nSize >= 4) {
    const std::size_t nLen = std::min<std::size_t>(pData[0] | (pData[1] << 8), nSize - 4);
    dwSeq += static_cast<std::int8_t>(pData[2]);  // may repeat or go back
    dwLowWater = (pData[3] & 0x80) ? 0 : dwLowWater + (pData[3] & 0x3);
    const BOOL fReliable = (pData[3] & 0x40) == 0;  // else as any datagram may come
    joined.dwNow += 1000;
    pData += 4;
    nSize -= 4;
    if (nLen > 0) {
      CPacketAndInfo pai(pData, static_cast<DWORD>(nLen), dwSeq, dwLowWater, fReliable);
      joined.audience.HandlePacket(&pai);
    }
    pData += nLen;
    nSize -= nLen;
  }
  if (!std::filesystem::is_empty(joined.sDir)) {
    std::fprintf(stderr, "files left in the temporary folder\n");
    std::abort();
  }
  return 0;
}
