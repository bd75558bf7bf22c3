/*
 * Prepares the machine for the presentation application and then runs it with one of two add-ins.
 * LauncherMain checks the arguments and keeps them as settings, then registers the two COM
 * libraries that sit beside the program. It finds the application's folder through the registry,
 * writes the add-in path and settings, gives an empty user name a default, starts the application
 * and waits for it to exit. FindOfficeBinDir may rewrite the three key paths to their 8.0 form,
 * and every later registry call uses the paths as they are left.
 */
#include "orvalo/Launcher/Launcher.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "com/Runtime.h"
#include "com/ServerExports.h"
#include "orvalo/Launcher/Arguments.h"
#include "orvalo/Launcher/RegSettings.h"
#include "orvalo/Launcher/RegistryKey.h"
#include "platform/DebugOutput.h"
#include "platform/Errors.h"
#include "platform/Handle.h"
#include "platform/Module.h"
#include "platform/Process.h"

// Writable arrays rather than constants, because FallBackTo80 edits them in place.
char g_szInstallRootKey[] = "Software\\Microsoft\\Office\\9.0\\PowerPoint\\InstallRoot";
char g_szAddinKey[] = "Software\\Microsoft\\Office\\9.0\\Powerpoint\\Addins\\Dazirezo";
char g_szUserInfoKey[] = "Software\\Microsoft\\Office\\9.0\\Common\\UserInfo";

namespace {

constexpr char kPelagoLibrary[] = "Pelago.so";
constexpr char kOrvaloLibrary[] = "orvalo.so";
constexpr char kPresenterAddin[] = "orvaloPres.ppa";
constexpr char kViewerAddin[] = "orvaloView.ppa";
constexpr char kPowerpnt[] = "Powerpnt";

// Longest path of the program itself that is taken whole.
constexpr DWORD kModulePathBytes = 4096;

const char* const kUsage[] = {
    "Usage:\nTo send: orvalo <MAddr> <MPort> <LAddr> <LPort> <TTL> <MaxRate> <Presentation>\n",
    "To view: orvalo <MAddr> <MPort> <LAddr> <LPort> <TTL>\n",
    "Parameters:\n",
    "\t<MAddr> - multicast IP address for the slide master\n",
    "\t<MPort> - port number for slide master\n",
    "\t<LAddr> - multicast IP address for the live slides\n",
    "\t<LPort> - port number for live slides\n",
    "\t<TTL> - Time to live for KORIN packets\n",
    "\t<MaxRate> - maximum rate in kbps to send at\n",
    "\t<Presentation> - name of presentation to multicast\n",
    "\trestore - restore original rerirudo.dll in office directory\n",
};

// Office 9.0 -> 8.0 in one key path: the first "9.0" becomes "8.0".
void FallBackTo80(char* szKey) {
  // Only the first "9.0" changes, one character in place, so the text keeps its length and stays
  // inside its array.
  char* p = std::strstr(szKey, "9.0");
  if (p == nullptr) {
    ORV_ASSERT(FALSE);
    return;
  }
  *p = '8';
}

enum class OfficeDir { kFound, kMissing, kTooLong };

OfficeDir QueryOfficeBinDir(char* pszDir) {
  CRegistryKey key;
  // A key that cannot be opened counts as missing, which lets the caller try the 8.0 key.
  if (!key.Open(HKEY_LOCAL_MACHINE, g_szInstallRootKey, FALSE, FALSE)) return OfficeDir::kMissing;
  DWORD dwType = REG_NONE;
  DWORD cbData = kOfficeDirBytes;
  LONG lResult = ERROR_SUCCESS;
  const BOOL fRead = key.QueryValue("Path", &dwType, reinterpret_cast<BYTE*>(pszDir), &cbData,
                                    &lResult);
  // The type is tested first, so a value of another type counts as missing even when it was too
  // long to read.
  if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) return OfficeDir::kMissing;
  // A value larger than the buffer is reported apart from a missing one, so that the caller can
  // print the limit.
  if (lResult == ERROR_MORE_DATA) return OfficeDir::kTooLong;
  if (!fRead) return OfficeDir::kMissing;
  // Stored with or without its NUL; the text ends at the first.
  const std::size_t cch = strnlen(pszDir, cbData);
  if (cch >= kOfficeDirBytes) return OfficeDir::kTooLong;
  pszDir[cch] = '\0';
  return OfficeDir::kFound;
}

// Found: TRUE. Too long: says so, FALSE. Missing: FALSE without a word.
BOOL TakeOfficeBinDir(char* pszDir, OfficeDir found) {
  if (found == OfficeDir::kTooLong) {
    std::printf("Office bin dir in registry is too long: at most %u bytes\n",
                static_cast<unsigned>(kOfficeDirBytes - 1));
  }
  return found == OfficeDir::kFound;
}

// The UTF-16 form of an ASCII text, without a terminating NUL.
std::string Utf16Bytes(const char* szText) {
  std::string bytes;
  // An ASCII byte followed by a zero byte is its little-endian UTF-16 unit, so "YNH" becomes six
  // bytes.
  for (const char* p = szText; *p != '\0'; ++p) {
    bytes += *p;
    bytes += '\0';
  }
  return bytes;
}

}  // namespace

BOOL FindOfficeBinDir(char* pszDir) {
  try {
    OfficeDir found = QueryOfficeBinDir(pszDir);
    // A found or too-long value ends the search. Only a missing one moves the three keys to 8.0
    // and tries once more.
    if (found != OfficeDir::kMissing) return TakeOfficeBinDir(pszDir, found);
    FallBackTo80(g_szInstallRootKey);
    FallBackTo80(g_szAddinKey);
    FallBackTo80(g_szUserInfoKey);
    found = QueryOfficeBinDir(pszDir);
    if (found != OfficeDir::kMissing) return TakeOfficeBinDir(pszDir, found);
    std::printf("Cannot get office bin dir from registry\n");
  } catch (...) {
    std::printf("Unexpected error\n");
  }
  return FALSE;
}

// Loads the library, calls its DllRegisterServer export and unloads it. It returns 0 on success,
// otherwise the HRESULT or system error code of the failing step.
DWORD RegisterComServer(LPCSTR szLibraryPath) {
  HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) {
    std::fprintf(stderr, "CoInitialize failed: 0x%08x\n", static_cast<unsigned>(hr));
    return static_cast<DWORD>(hr);
  }
  HMODULE hModule = LoadLibrary(szLibraryPath);
  if (hModule == nullptr) {
    // GetLastError can be 0 here. ERROR_GEN_FAILURE then keeps the result nonzero, which the
    // caller reads as failure.
    DWORD dwErr = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
    std::fprintf(stderr, "LoadLibrary(%s) failed: 0x%08x\n", szLibraryPath, dwErr);
    return dwErr;
  }
  auto pfnRegister =
      reinterpret_cast<PFN_DllRegisterServer>(GetProcAddress(hModule, "DllRegisterServer"));
  if (pfnRegister == nullptr) {
    DWORD dwErr = GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE;
    std::fprintf(stderr, "GetProcAddress(\"DllRegisterServer\") on %s failed: 0x%08x\n",
                 szLibraryPath, dwErr);
    FreeLibrary(hModule);
    return dwErr;
  }
  hr = pfnRegister();
  FreeLibrary(hModule);
  // Only S_OK counts as success; any other code, even a success code, is returned as failure.
  if (hr != S_OK) {
    std::fprintf(stderr, "DllRegisterServer() on %s failed: 0x%08x\n", szLibraryPath,
                 static_cast<unsigned>(hr));
    return static_cast<DWORD>(hr);
  }
  return 0;
}

BOOL RegisterAddinAndSettings(LPCSTR szAddinPath) {
  try {
    CRegistryKey addinKey;
    if (!addinKey.Open(HKEY_LOCAL_MACHINE, g_szAddinKey, TRUE, TRUE)) return TRUE;
    CRegistryKey settingsKey;
    if (!settingsKey.Open(HKEY_CURRENT_USER, kSettingsKey, TRUE, TRUE)) return FALSE;
    if (!addinKey.SetValue("Path", REG_SZ, reinterpret_cast<const BYTE*>(szAddinPath),
                           static_cast<DWORD>(std::strlen(szAddinPath)))) {
      return FALSE;
    }
    for (int i = 0; i < g_nRegSettings; ++i) {
      const tRegSetting& s = g_RegSettings[i];
      if (!settingsKey.SetValue(s.name, s.type, s.data, SettingDataLength(s))) break;
    }
    return TRUE;
  } catch (...) {
    std::printf("Unexpected error\n");
    return FALSE;
  }
}

void SetDefaultUserInfo() {
  CRegistryKey key;
  if (!key.Open(HKEY_CURRENT_USER, g_szUserInfoKey, TRUE, TRUE)) return;
  BYTE data[511];
  DWORD dwType = REG_NONE;
  DWORD cbData = sizeof data;
  // Only an existing UserName of zero bytes is replaced; a missing value or a failed read leaves
  // both values as they are. The new values take the type of the value that was read.
  if (!key.QueryValue("UserName", &dwType, data, &cbData) || cbData != 0) return;
  const std::string name = Utf16Bytes("Your name here");
  const std::string initials = Utf16Bytes("YNH");
  key.SetValue("UserName", dwType, reinterpret_cast<const BYTE*>(name.data()),
               static_cast<DWORD>(name.size()));
  key.SetValue("UserInitials", dwType, reinterpret_cast<const BYTE*>(initials.data()),
               static_cast<DWORD>(initials.size()));
}

int LauncherMain(int argc, char** argv) {
  // Line by line, so that messages keep their place among Powerpnt's output.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Fewer than five parameters prints the usage and returns 0.
  if (argc < 6) {
    for (const char* szLine : kUsage) std::printf("%s", szLine);
    return 0;
  }
  int nResult = 0;
  try {
    DWORD dwNumbers[kArgPresentation + 1];
    if (!CheckArguments(argc, argv, dwNumbers, stdout)) return 0;
    AddSzSetting("MasterIPAddress", argv[kArgMasterAddr]);
    AddDwordSetting("MasterPort", dwNumbers[kArgMasterPort]);
    AddSzSetting("IPAddress", argv[kArgLiveAddr]);
    AddDwordSetting("Port", dwNumbers[kArgLivePort]);
    AddDwordSetting("TTL", dwNumbers[kArgTTL]);
    // MaxRate is a parameter of the sending form only, so it is stored only when that many
    // arguments were given.
    if (argc > kArgMaxRate) AddDwordSetting("MaxRate", dwNumbers[kArgMaxRate]);

    char szModulePath[kModulePathBytes];
    DWORD cchPath = GetModuleFileName(nullptr, szModulePath, sizeof szModulePath);
    // A length equal to the buffer size means the path was cut short, so it is refused rather than
    // used.
    if (cchPath == 0 || cchPath >= sizeof szModulePath) {
      std::printf("GetModuleFileName failed with %d\n",
                  static_cast<int>(cchPath == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER));
      return 0;
    }
    std::string folder(szModulePath, cchPath);
    const std::size_t slash = folder.rfind('/');
    // The folder is the path up to its last '/'. A path without one leaves it empty.
    folder.resize(slash == std::string::npos ? 0 : slash);

    char szOfficeDir[kOfficeDirBytes];
    nResult = FindOfficeBinDir(szOfficeDir);
    if (!nResult) return 0;

    // A failed registration of either library stops the launch before the registry is written or
    // the application is started.
    if (RegisterComServer((folder + "/" + kPelagoLibrary).c_str()) != 0) {
      std::printf("Register %s failed\n", kPelagoLibrary);
      return 0;
    }
    if (RegisterComServer((folder + "/" + kOrvaloLibrary).c_str()) != 0) {
      std::printf("Register %s failed\n", kOrvaloLibrary);
      return 0;
    }

    // The program path is quoted so that spaces in the folder keep it a single argument.
    std::string commandLine = std::string("\"") + szOfficeDir + "/" + kPowerpnt + "\"";
    std::string addinPath;
    if (argc > kArgPresentation) {
      std::printf("Launching presenter...\n");
      addinPath = folder + "/" + kPresenterAddin;
      // "--" ends Powerpnt's options: a presentation named like one is a file.
      commandLine += " -- " + platform::QuoteArgument(argv[kArgPresentation]);
    } else {
      std::printf("Launching viewer...\n");
      addinPath = folder + "/" + kViewerAddin;
    }
    commandLine += " " + platform::QuoteArgument(addinPath);

    // The add-in recorded is the one the argument count chose above.
    nResult = RegisterAddinAndSettings(addinPath.c_str());
    if (!nResult) return 0;
    SetDefaultUserInfo();

    STARTUPINFO si;
    GetStartupInfo(&si);
    PROCESS_INFORMATION pi{};
    // TRUE passes this process's inheritable handles to the application, and DETACHED_PROCESS
    // gives it no console.
    nResult = CreateProcess(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                            DETACHED_PROCESS | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi);
    if (!nResult) {
      std::printf("Unable to start %s", commandLine.c_str());
      return 0;
    }
    // The launcher stays until the application exits, so a return of 1 means the application ran
    // and ended.
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
  } catch (...) {
    std::printf("Unexpected error caught in main\n");
    return nResult;
  }
}
