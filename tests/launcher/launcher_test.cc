// The launcher run as a process from a copy of its folder, with its own
// registry file and a stand-in Powerpnt that records what it was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orvalo/Launcher/Arguments.h"
#include "platform/Errors.h"
#include "platform/File.h"
#include "platform/Handle.h"
#include "platform/Process.h"
#include "platform/Registry.h"

namespace {

// Per-user key where the launcher stores the addresses, ports, TTL and MaxRate; tests check it is
// absent after every run that must stop early.
constexpr char kSettingsKey[] = "Software\\Microsoft\\Office\\Orvalo";
// Path under this key names the folder that holds Powerpnt; the tests show it is consulted before
// the 8.0 one, which is used only when this key is absent.
constexpr char kInstallRoot9[] = "Software\\Microsoft\\Office\\9.0\\PowerPoint\\InstallRoot";
constexpr char kInstallRoot8[] = "Software\\Microsoft\\Office\\8.0\\PowerPoint\\InstallRoot";
// The add-in key whose Path the launcher sets to the viewer or presenter .ppa in its own folder,
// for the same version whose install root it used.
constexpr char kAddin9[] = "Software\\Microsoft\\Office\\9.0\\Powerpoint\\Addins\\Dazirezo";
constexpr char kAddin8[] = "Software\\Microsoft\\Office\\8.0\\Powerpoint\\Addins\\Dazirezo";
// UserName and UserInitials under these keys are rewritten only when UserName is stored and empty.
constexpr char kUserInfo9[] = "Software\\Microsoft\\Office\\9.0\\Common\\UserInfo";
constexpr char kUserInfo8[] = "Software\\Microsoft\\Office\\8.0\\Common\\UserInfo";
// Its CLSID's InprocServer32 shows the folder Pelago.so was registered from; it is empty until a
// run gets as far as registering.
constexpr char kPelagoSndProgId[] = "Pelago.PelagoSnd";

// Compared byte for byte with the launcher's standard output, so any change to the launcher's
// usage text must be made here too.
constexpr char kUsage[] =
    "Usage:\nTo send: orvalo <MAddr> <MPort> <LAddr> <LPort> <TTL> <MaxRate> <Presentation>\n"
    "To view: orvalo <MAddr> <MPort> <LAddr> <LPort> <TTL>\n"
    "Parameters:\n"
    "\t<MAddr> - multicast IP address for the slide master\n"
    "\t<MPort> - port number for slide master\n"
    "\t<LAddr> - multicast IP address for the live slides\n"
    "\t<LPort> - port number for live slides\n"
    "\t<TTL> - Time to live for KORIN packets\n"
    "\t<MaxRate> - maximum rate in kbps to send at\n"
    "\t<Presentation> - name of presentation to multicast\n"
    "\trestore - restore original rerirudo.dll in office directory\n";

// A stored value: its type and exact bytes; type REG_NONE when missing.
struct Value {
  // REG_NONE doubles as "missing", covering both a missing key and a missing value.
  DWORD type = REG_NONE;
  std::string data;
};

// Two queries: the first learns the byte count, the second fills a buffer of that size, so data
// holds the exact stored bytes, including any trailing NUL.
Value ReadValue(HKEY hRoot, const std::string& key, const std::string& name) {
  Value v;
  platform::RegKey k;
  if (k.Open(hRoot, key, KEY_READ) != ERROR_SUCCESS) return v;
  DWORD cb = 0;
  // A missing value gives a fresh empty Value, so it reads exactly like a missing key.
  if (RegQueryValueEx(k.get(), name.c_str(), nullptr, &v.type, nullptr, &cb) != ERROR_SUCCESS) {
    return Value{};
  }
  v.data.resize(cb);
  RegQueryValueEx(k.get(), name.c_str(), nullptr, &v.type, reinterpret_cast<BYTE*>(v.data.data()),
                  &cb);
  return v;
}

// Stores data byte for byte with no terminator added; callers that want a NUL-terminated string
// append it. An ASSERT failure here returns only from this helper, so the test goes on.
void WriteValue(HKEY hRoot, const std::string& key, const std::string& name, DWORD type,
                const std::string& data) {
  platform::RegKey k;
  ASSERT_EQ(k.Create(hRoot, key), ERROR_SUCCESS);
  ASSERT_EQ(
      RegSetValueEx(k.get(), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                    static_cast<DWORD>(data.size())),
      ERROR_SUCCESS);
}

bool KeyExists(HKEY hRoot, const std::string& key) {
  platform::RegKey k;
  return k.Open(hRoot, key, KEY_READ) == ERROR_SUCCESS;
}

// The four bytes of dw in host order, the way a REG_DWORD reads back; on a little-endian host,
// Dword(5000) is 0x88 0x13 0x00 0x00.
std::string Dword(DWORD dw) { return std::string(reinterpret_cast<const char*>(&dw), 4); }

// Widens ASCII to UTF-16LE by following each byte with a zero byte, with no terminator: "YNH"
// becomes 6 bytes.
std::string Utf16(const std::string& ascii) {
  std::string s;
  for (char c : ascii) s += std::string{c, '\0'};
  return s;
}

// The module registered for a ProgID's class, or "" when none is.
std::string ServerOf(const std::string& progId) {
  // Two lookups: the ProgID's CLSID default value, then that class's InprocServer32 key. Any
  // failed step gives "". The same RegKey is reopened for the second key.
  platform::RegKey k;
  std::string clsid;
  if (k.Open(HKEY_CLASSES_ROOT, progId + "\\CLSID", KEY_READ) != ERROR_SUCCESS ||
      k.QueryString("", &clsid) != ERROR_SUCCESS ||
      k.Open(HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", KEY_READ) !=
          ERROR_SUCCESS) {
    return "";
  }
  // If the default value cannot be read, path stays empty and "" is returned, as in the
  // not-registered case.
  std::string path;
  k.QueryString("", &path);
  return path;
}

// A real copy with mode 0755, not a link, so the launcher runs from m_launch. The tests expect its
// libraries and .ppa paths to come from that folder.
void Copy(const std::string& from, const std::string& to) {
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(from, &bytes), ERROR_SUCCESS) << from;
  ASSERT_EQ(platform::WriteWholeFile(to, bytes.data(), bytes.size()), ERROR_SUCCESS) << to;
  ASSERT_EQ(chmod(to.c_str(), 0755), 0);
}

struct LaunchResult {
  // Starts as STILL_ACTIVE, so a run whose process never started cannot be mistaken for an exit
  // code of 0.
  DWORD dwExitCode = STILL_ACTIVE;
  std::string out;
  std::string err;
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh directory per test keeps each test's registry file, launcher copy and Powerpnt
    // record apart from the others.
    ASSERT_EQ(platform::CreateTempDirectory("launcher_test", &m_dir), ERROR_SUCCESS);
    m_launch = m_dir + "/launch";
    m_office = m_dir + "/office";
    m_probeOut = m_dir + "/powerpnt.txt";
    ASSERT_EQ(mkdir(m_launch.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_office.c_str(), 0755), 0);
    Copy(LAUNCHER_PATH, m_launch + "/orvalo");
    Copy(PELAGO_SO_PATH, m_launch + "/Pelago.so");
    Copy(ORVALO_SO_PATH, m_launch + "/orvalo.so");
    // Powerpnt in the office folder is a link to PROBE_PATH; InstallOffice records this folder as
    // the install root.
    ASSERT_EQ(symlink(PROBE_PATH, (m_office + "/Powerpnt").c_str()), 0);
    // The launcher inherits this variable. It points the registry at a file inside m_dir, through
    // which the test reads what the launcher wrote.
    setenv("ORVALO_REGISTRY", (m_dir + "/registry.db").c_str(), 1);
    setenv("PROBE_OUT", m_probeOut.c_str(), 1);
    setenv("PROBE_READ_STDIN", "1", 1);
    // With PROBE_EXIT at 3, the launcher exit code of 1 that the tests expect shows the launcher
    // does not pass Powerpnt's status through as its own.
    setenv("PROBE_EXIT", "3", 1);
  }
  void TearDown() override {
    // Unset so that no later test, or a process it starts, picks up this test's registry file or
    // probe settings.
    for (const char* szVar : {"ORVALO_REGISTRY", "PROBE_OUT", "PROBE_READ_STDIN", "PROBE_EXIT"}) {
      unsetenv(szVar);
    }
    // Removes the registry file along with the copies, so no registry state carries over to the
    // next test.
    platform::DeleteTree(m_dir);
  }

  void InstallOffice(const char* szInstallRoot) {
    // Stored with a trailing NUL; InstallRootWithoutNulIsTerminated covers a Path stored without
    // one.
    WriteValue(HKEY_LOCAL_MACHINE, szInstallRoot, "Path", REG_SZ, m_office + '\0');
  }

  // Runs the launcher copy with `args`, "show\nquit\n" as standard input.
  LaunchResult Launch(const std::vector<std::string>& args) {
    // Each argument is quoted, so blanks, quotes and a trailing backslash reach the launcher as
    // single, unchanged arguments.
    std::string line = platform::QuoteArgument(m_launch + "/orvalo");
    for (const std::string& a : args) line += " " + platform::QuoteArgument(a);
    const std::string in = m_dir + "/stdin.txt", out = m_dir + "/stdout.txt",
                      err = m_dir + "/stderr.txt";
    // 10 is the byte length of "show\nquit\n"; PowerpntRecord expects exactly this text back as
    // Powerpnt's standard input.
    EXPECT_EQ(platform::WriteWholeFile(in, "show\nquit\n", 10), ERROR_SUCCESS);
    STARTUPINFO si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.fdStdInput = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    si.fdStdOutput = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    si.fdStdError = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    PROCESS_INFORMATION pi{};
    BOOL fStarted =
        CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    // Closed whether or not the start succeeded, so a failed start leaks no descriptors.
    for (int fd : {si.fdStdInput, si.fdStdOutput, si.fdStdError}) close(fd);
    LaunchResult run;
    EXPECT_TRUE(fStarted) << GetLastError();
    if (!fStarted) return run;
    // Sanitizer builds start several times slower; a hang fails here.
    if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the launcher did not end";
      TerminateProcess(pi.hProcess, 99);
      WaitForSingleObject(pi.hProcess, INFINITE);
    }
    GetExitCodeProcess(pi.hProcess, &run.dwExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // Read only after the process has ended, so the files hold all of its output.
    platform::ReadWholeFile(out, &run.out);
    platform::ReadWholeFile(err, &run.err);
    return run;
  }

  // What the stand-in Powerpnt recorded, or "" when it did not run.
  std::string Powerpnt() const {
    // If the record file cannot be read, s stays empty, which is why "" means Powerpnt never ran.
    std::string s;
    platform::ReadWholeFile(m_probeOut, &s);
    return s;
  }
  // The expected record: argv[0] as the full Powerpnt path in m_office, one arg= line per
  // argument, a cwd equal to the test's own, an empty env= line, then stdin and a blank line. For
  // a viewer this is the Powerpnt line plus one line for orvaloView.ppa.
  std::string PowerpntRecord(const std::vector<std::string>& args) const {
    std::string s = "arg=" + m_office + "/Powerpnt\n";
    for (const std::string& a : args) s += "arg=" + a + "\n";
    char cwd[4096];
    EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
    return s + "cwd=" + cwd + "\nenv=\nstdin=show\nquit\n\n";
  }
  // Nothing of the launcher's own writes happened.
  void ExpectNothingWritten() {
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSettingsKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddin9));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddin8));
    EXPECT_EQ(Powerpnt(), "");
  }

  std::string m_dir, m_launch, m_office, m_probeOut;
};

// In the usage's order: MAddr, MPort, LAddr, LPort, TTL. Five arguments mean a viewer.
const std::vector<std::string> kViewerArgs = {"234.5.6.7", "5000", "234.5.6.8", "5001", "16"};

TEST_F(LauncherTest, FewerThanFiveArgumentsPrintTheUsage) {
  InstallOffice(kInstallRoot9);
  // Zero, one and four arguments all print the usage with exit code 0. A lone "restore" is still
  // fewer than five, so it prints the usage too.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"restore"},
                           std::vector<std::string>{"234.5.6.7", "5000", "234.5.6.8", "5001"}}) {
    LaunchResult run = Launch(args);
    EXPECT_EQ(run.dwExitCode, 0u);
    EXPECT_EQ(run.out, kUsage);
    EXPECT_EQ(run.err, "");
  }
  ExpectNothingWritten();
}

TEST_F(LauncherTest, FiveArgumentsStartAViewerWithoutMaxRate) {
  InstallOffice(kInstallRoot9);
  LaunchResult run = Launch(kViewerArgs);
  EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
  EXPECT_EQ(run.out, "Launching viewer...\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Powerpnt(), PowerpntRecord({m_launch + "/orvaloView.ppa"}));

  struct Expected {
    const char* szName;
    DWORD type;
    std::string data;
  };
  // The REG_SZ values are expected with no terminating NUL, since ReadValue returns exactly the
  // stored byte count.
  const Expected kSettings[] = {
      {"MasterIPAddress", REG_SZ, "234.5.6.7"},
      {"MasterPort", REG_DWORD, Dword(5000)},
      {"IPAddress", REG_SZ, "234.5.6.8"},
      {"Port", REG_DWORD, Dword(5001)},
      {"TTL", REG_DWORD, Dword(16)},
  };
  for (const Expected& e : kSettings) {
    Value v = ReadValue(HKEY_CURRENT_USER, kSettingsKey, e.szName);
    EXPECT_EQ(v.type, e.type) << e.szName;
    EXPECT_EQ(v.data, e.data) << e.szName;
  }
  // With only five arguments, no MaxRate value may be written at all.
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kSettingsKey, "MaxRate").type, REG_NONE);
  Value addin = ReadValue(HKEY_LOCAL_MACHINE, kAddin9, "Path");
  EXPECT_EQ(addin.type, REG_SZ);
  EXPECT_EQ(addin.data, m_launch + "/orvaloView.ppa");
  // Both libraries registered from the launcher's own folder.
  EXPECT_EQ(ServerOf(kPelagoSndProgId), m_launch + "/Pelago.so");
  EXPECT_EQ(ServerOf(ORVALO_SO_PROGID), m_launch + "/orvalo.so");
}

TEST_F(LauncherTest, SixArgumentsStartAViewerWithMaxRate) {
  InstallOffice(kInstallRoot9);
  std::vector<std::string> args = kViewerArgs;
  args.push_back("800");
  LaunchResult run = Launch(args);
  EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
  EXPECT_EQ(run.out, "Launching viewer...\n");
  EXPECT_EQ(Powerpnt(), PowerpntRecord({m_launch + "/orvaloView.ppa"}));
  Value rate = ReadValue(HKEY_CURRENT_USER, kSettingsKey, "MaxRate");
  EXPECT_EQ(rate.type, REG_DWORD);
  EXPECT_EQ(rate.data, Dword(800));
}

TEST_F(LauncherTest, SevenArgumentsStartAPresenterWithThePresentation) {
  InstallOffice(kInstallRoot9);
  // Quotes and a trailing backslash reach the application unchanged.
  const std::string presentation = R"(my "best" show\)";
  std::vector<std::string> args = kViewerArgs;
  // The eighth argument, "ignored", must not reach Powerpnt. The presentation goes in after "--"
  // and before the presenter .ppa.
  args.insert(args.end(), {"800", presentation, "ignored"});
  LaunchResult run = Launch(args);
  EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
  EXPECT_EQ(run.out, "Launching presenter...\n");
  EXPECT_EQ(Powerpnt(), PowerpntRecord({"--", presentation, m_launch + "/orvaloPres.ppa"}));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kAddin9, "Path").data, m_launch + "/orvaloPres.ppa");
}

// Powerpnt takes "--" as the end of its options: a presentation named like
// one of them reaches it after that mark.
TEST_F(LauncherTest, APresentationNamedLikeAnOptionComesAfterTheEndOfOptions) {
  InstallOffice(kInstallRoot9);
  for (const std::string presentation : {"--svg", "--install", "-", "--"}) {
    // Cleared before each run, so the comparison below sees only that run's record.
    platform::DeleteFile(m_probeOut);
    std::vector<std::string> args = kViewerArgs;
    args.insert(args.end(), {"800", presentation});
    LaunchResult run = Launch(args);
    EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
    EXPECT_EQ(Powerpnt(), PowerpntRecord({"--", presentation, m_launch + "/orvaloPres.ppa"}))
        << presentation;
  }
}

// Any folder the platform opens: a path longer than 255 bytes is taken; one
// longer than the platform's paths is named as too long, not as missing.
TEST_F(LauncherTest, LongInstallPathsAreTaken) {
  // The 270-byte path is built from two names, the first padding the path to 200 bytes and the
  // second 69 bytes long. This keeps each name under the usual 255-byte limit while the whole path
  // exceeds 255.
  std::string office = m_dir + "/";
  office += std::string(200 - office.size(), 'o');
  ASSERT_EQ(mkdir(office.c_str(), 0755), 0);
  office += "/" + std::string(270 - office.size() - 1, 'p');
  ASSERT_EQ(office.size(), 270u);
  ASSERT_EQ(mkdir(office.c_str(), 0755), 0);
  ASSERT_EQ(symlink(PROBE_PATH, (office + "/Powerpnt").c_str()), 0);
  // Reassigned so that InstallOffice and PowerpntRecord both use the long folder.
  m_office = office;
  InstallOffice(kInstallRoot9);
  LaunchResult run = Launch(kViewerArgs);
  EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
  EXPECT_EQ(run.out, "Launching viewer...\n");
  EXPECT_EQ(Powerpnt(), PowerpntRecord({m_launch + "/orvaloView.ppa"}));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kAddin9)) << "no fallback to 8.0";
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddin8));

  // Both lengths exceed 4095 bytes. An over-long 9.0 Path stops the run with exit code 0, even
  // though a valid 8.0 root is also installed.
  for (std::size_t cb : {std::size_t{4096}, std::size_t{5000}}) {
    // Clears what the previous launch wrote, so ExpectNothingWritten judges only this run.
    RegDeleteTree(HKEY_LOCAL_MACHINE, kAddin9);
    RegDeleteTree(HKEY_CURRENT_USER, kSettingsKey);
    // "/" plus cb-1 characters gives exactly cb bytes, with no NUL.
    WriteValue(HKEY_LOCAL_MACHINE, kInstallRoot9, "Path", REG_SZ, "/" + std::string(cb - 1, 'x'));
    InstallOffice(kInstallRoot8);
    platform::DeleteFile(m_probeOut);
    run = Launch(kViewerArgs);
    EXPECT_EQ(run.dwExitCode, 0u) << cb;
    EXPECT_EQ(run.out, "Office bin dir in registry is too long: at most 4095 bytes\n") << cb;
    ExpectNothingWritten();
  }
}

// Without a 9.0 install root, the add-in and the user name are both taken from the 8.0 keys. The
// empty REG_BINARY name is replaced and keeps its REG_BINARY type.
TEST_F(LauncherTest, Office80IsUsedForAllThreeKeysWithout90) {
  InstallOffice(kInstallRoot8);
  WriteValue(HKEY_CURRENT_USER, kUserInfo8, "UserName", REG_BINARY, "");
  LaunchResult run = Launch(kViewerArgs);
  EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
  EXPECT_EQ(Powerpnt(), PowerpntRecord({m_launch + "/orvaloView.ppa"}));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kAddin8, "Path").data, m_launch + "/orvaloView.ppa");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kAddin9));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserInfo9));
  Value name = ReadValue(HKEY_CURRENT_USER, kUserInfo8, "UserName");
  EXPECT_EQ(name.type, REG_BINARY);
  EXPECT_EQ(name.data, Utf16("Your name here"));
}

TEST_F(LauncherTest, OnlyAnEmptyUserNameIsReplaced) {
  InstallOffice(kInstallRoot9);
  struct Case {
    bool fStored;
    DWORD type;
    std::string stored;
    Value expectedName;
    Value expectedInitials;
  };
  // Only the empty name is rewritten, and only then are initials added. A non-empty name stays as
  // stored, and a missing name stays missing.
  const Case kCases[] = {
      {true, REG_SZ, "", {REG_SZ, Utf16("Your name here")}, {REG_SZ, Utf16("YNH")}},
      {true, REG_SZ, "Ada", {REG_SZ, "Ada"}, {}},
      {false, REG_SZ, "", {}, {}},
  };
  for (const Case& c : kCases) {
    // Deleted before each case, so a name written by the previous case's launch cannot be seen as
    // this case's stored value.
    RegDeleteTree(HKEY_CURRENT_USER, kUserInfo9);
    if (c.fStored) WriteValue(HKEY_CURRENT_USER, kUserInfo9, "UserName", c.type, c.stored);
    LaunchResult run = Launch(kViewerArgs);
    EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
    Value name = ReadValue(HKEY_CURRENT_USER, kUserInfo9, "UserName");
    Value initials = ReadValue(HKEY_CURRENT_USER, kUserInfo9, "UserInitials");
    EXPECT_EQ(name.type, c.expectedName.type) << c.stored;
    EXPECT_EQ(name.data, c.expectedName.data) << c.stored;
    EXPECT_EQ(initials.type, c.expectedInitials.type) << c.stored;
    EXPECT_EQ(initials.data, c.expectedInitials.data) << c.stored;
  }
}

TEST_F(LauncherTest, MissingPelagoStopsBeforeAnythingElse) {
  InstallOffice(kInstallRoot9);
  // Pelago.so is registered first: once it is missing, orvalo.so is never registered and nothing
  // else is written. Both message lines are compared exactly.
  ASSERT_EQ(unlink((m_launch + "/Pelago.so").c_str()), 0);
  LaunchResult run = Launch(kViewerArgs);
  EXPECT_EQ(run.dwExitCode, 0u);
  EXPECT_EQ(run.err, "LoadLibrary(" + m_launch + "/Pelago.so) failed: 0x0000007e\n");
  EXPECT_EQ(run.out, "Register Pelago.so failed\n");
  EXPECT_EQ(ServerOf(ORVALO_SO_PROGID), "");
  ExpectNothingWritten();
}

TEST_F(LauncherTest, LibraryWithoutRegistrationExportIsRefused) {
  InstallOffice(kInstallRoot9);
  // A library lacking the DllRegisterServer export fails registration, and the run stops before
  // writing settings or starting Powerpnt.
  Copy(NO_EXPORTS_PATH, m_launch + "/orvalo.so");
  LaunchResult run = Launch(kViewerArgs);
  EXPECT_EQ(run.dwExitCode, 0u);
  EXPECT_EQ(run.err, "GetProcAddress(\"DllRegisterServer\") on " + m_launch +
                         "/orvalo.so failed: 0x0000007f\n");
  EXPECT_EQ(run.out, "Register orvalo.so failed\n");
  ExpectNothingWritten();
}

// With no install root at all, the run stops even before Pelago.so is registered.
TEST_F(LauncherTest, NoInstallRootAtAll) {
  LaunchResult run = Launch(kViewerArgs);
  EXPECT_EQ(run.dwExitCode, 0u);
  EXPECT_EQ(run.out, "Cannot get office bin dir from registry\n");
  EXPECT_EQ(ServerOf(kPelagoSndProgId), "");
  ExpectNothingWritten();
}

TEST_F(LauncherTest, InstallRootWithoutNulIsTerminated) {
  WriteValue(HKEY_LOCAL_MACHINE, kInstallRoot9, "Path", REG_SZ, m_office);
  LaunchResult run = Launch(kViewerArgs);
  EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
  EXPECT_EQ(Powerpnt(), PowerpntRecord({m_launch + "/orvaloView.ppa"}));
}

// Exit code 0. The message quotes both paths and has no trailing newline.
TEST_F(LauncherTest, MissingPowerpntIsReported) {
  InstallOffice(kInstallRoot9);
  ASSERT_EQ(unlink((m_office + "/Powerpnt").c_str()), 0);
  LaunchResult run = Launch(kViewerArgs);
  EXPECT_EQ(run.dwExitCode, 0u);
  EXPECT_EQ(run.out, "Launching viewer...\nUnable to start \"" + m_office + "/Powerpnt\" \"" +
                         m_launch + "/orvaloView.ppa\"");
}

#ifdef POWERPNT_PATH
// Registers the real Powerpnt as the installed one.
void InstallPowerpnt() {
  // Inherits this process's startup handles but sends stdout to /dev/null. It then requires the
  // installer to set the 9.0 Path to a value beginning with POWERPNT_PATH's folder.
  STARTUPINFO si;
  GetStartupInfo(&si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.fdStdOutput = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string line = platform::QuoteArgument(POWERPNT_PATH) + " --install";
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(
      CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  close(si.fdStdOutput);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::string folder = POWERPNT_PATH;
  folder.resize(folder.rfind('/'));
  ASSERT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kInstallRoot9, "Path").data.substr(0, folder.size()),
            folder);
}

TEST_F(LauncherTest, StartsTheInstalledPowerpnt) {
  ASSERT_NO_FATAL_FAILURE(InstallPowerpnt());
  LaunchResult run = Launch(kViewerArgs);
  EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
  // rfind with position 0 tests that the output starts with this text.
  EXPECT_EQ(run.out.rfind("Launching viewer...\n", 0), 0u) << run.out;
  // An empty record shows the PROBE_OUT file was never written, so the link was not what ran.
  EXPECT_EQ(Powerpnt(), "");  // the real one, not the stand-in
}

// A presenter whose presentation is named "--svg": Powerpnt draws no picture
// over the add-in named after it.
TEST_F(LauncherTest, ThePresentationIsNeverReadAsAnOptionOfPowerpnt) {
  ASSERT_NO_FATAL_FAILURE(InstallPowerpnt());
  const std::string addin = m_launch + "/orvaloPres.ppa";
  ASSERT_EQ(platform::WriteWholeFile(addin, "add-in", 6), ERROR_SUCCESS);
  std::vector<std::string> args = kViewerArgs;
  args.insert(args.end(), {"1000", "--svg"});
  LaunchResult run = Launch(args);
  EXPECT_EQ(run.dwExitCode, 1u) << run.out << run.err;
  // The real program treats "--svg" as a file to open, and the add-in file's bytes stay unchanged.
  EXPECT_NE(run.out.find("cannot open --svg"), std::string::npos) << run.out;
  std::string bytes;
  ASSERT_EQ(platform::ReadWholeFile(addin, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, "add-in");
}
#endif

TEST_F(LauncherTest, BadArgumentsAreNamedBeforeAnythingHappens) {
  InstallOffice(kInstallRoot9);
  struct Case {
    // The position is 1-based and maps to args[nIndex - 1]. Each case spoils exactly one argument
    // of an otherwise valid presenter command.
    int nIndex;  // which argument of a presenter's seven to replace
    std::string value;
    std::string message;
  };
  const std::string kPort = "must be a number from 1 to 65535, not \"";
  // Ports must be 1..65535, TTL 0..255 and MaxRate 1..536870. Addresses may be at most 255
  // characters and the presentation at most 4095. Each failure exits 0 before anything is
  // registered or written.
  const Case kCases[] = {
      {2, "abc", "MPort " + kPort + "abc\"\n"},
      {2, "0", "MPort " + kPort + "0\"\n"},
      {4, "65536", "LPort " + kPort + "65536\"\n"},
      {4, "-1", "LPort " + kPort + "-1\"\n"},
      {4, "12x", "LPort " + kPort + "12x\"\n"},
      {4, "", "LPort " + kPort + "\"\n"},
      {5, "256", "TTL must be a number from 0 to 255, not \"256\"\n"},
      {6, "fast", "MaxRate must be a number from 1 to 536870, not \"fast\"\n"},
      {1, std::string(256, 'a'), "MAddr is too long: at most 255 characters\n"},
      {3, std::string(300, 'b'), "LAddr is too long: at most 255 characters\n"},
      {7, std::string(4096, 'c'), "Presentation is too long: at most 4095 characters\n"},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = {"234.5.6.7", "5000", "234.5.6.8", "5001",
                                     "16",        "800",  "show.ppt"};
    args[c.nIndex - 1] = c.value;
    LaunchResult run = Launch(args);
    EXPECT_EQ(run.dwExitCode, 0u) << c.message;
    EXPECT_EQ(run.out, c.message);
    EXPECT_EQ(ServerOf(kPelagoSndProgId), "") << c.message;
    ExpectNothingWritten();
  }
}

// Leading blanks and one sign are accepted, and "-0" gives 0. Trailing blanks, a bare sign and hex
// are refused, and so are values past 32 bits, rather than wrapping. dwValue is checked only on
// success.
TEST(LauncherArguments, NumbersAcceptBlanksAndASign) {
  struct Case {
    const char* szText;
    DWORD dwMin, dwMax;
    BOOL fOk;
    DWORD dwValue;
  };
  const Case kCases[] = {
      {"5000", 1, 65535, TRUE, 5000},
      {"  +65535", 1, 65535, TRUE, 65535},
      {"\t7", 0, 255, TRUE, 7},
      {"0", 0, 255, TRUE, 0},
      {"-0", 0, 255, TRUE, 0},
      {"00042", 1, 65535, TRUE, 42},
      {"4294967295", 0, 0xFFFFFFFF, TRUE, 0xFFFFFFFF},
      {"4294967296", 0, 0xFFFFFFFF, FALSE, 0},
      {"99999999999999999999999", 0, 0xFFFFFFFF, FALSE, 0},
      {"5000 ", 1, 65535, FALSE, 0},
      {"+", 1, 65535, FALSE, 0},
      {" ", 1, 65535, FALSE, 0},
      {"0x10", 0, 255, FALSE, 0},
  };
  for (const Case& c : kCases) {
    DWORD dwValue = 0;
    EXPECT_EQ(ParseNumberArgument(c.szText, c.dwMin, c.dwMax, &dwValue), c.fOk) << c.szText;
    if (c.fOk) {
      EXPECT_EQ(dwValue, c.dwValue) << c.szText;
    }
  }
}

}  // namespace
