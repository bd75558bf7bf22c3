/*
 * Runs one presenter and its viewers as separate processes, each with its own work folder,
 * registry, temporary folder and log, and on its own lab host namespace when a lab can be made.
 * SetUp must come first. It picks lab or loopback, makes the work and output folders, opens each
 * log, installs Powerpnt for each member and, on the lab with loss asked for, adds a drop rule on
 * each viewer's host. The launch methods then start the launcher with the multicast addresses.
 * Pump hands what members print to their Take, and KeepPictures copies each member's SVG once it
 * agrees with that member's view. QuitAll or StopAll ends them, and the destructor also stops
 * every process and removes the work folder.
 */
#include "tests/show/ShowCast.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iterator>

namespace show {

// Measured with MsBetween, the same measure the driver uses against its limits.
long MsSince(Clock::time_point t) { return MsBetween(t, Clock::now()); }

std::string OwnFolder() {
  char sz[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length n rather
  // than read as a C string.
  ssize_t n = readlink("/proc/self/exe", sz, sizeof sz - 1);
  if (n <= 0) return ".";
  std::string s(sz, static_cast<size_t>(n));
  // Keeps everything before the last '/', e.g. "/opt/x/bin/show" gives "/opt/x/bin"; with no '/'
  // at all, rfind gives npos and substr keeps the whole string.
  return s.substr(0, s.rfind('/'));
}

bool ShowBuilt(const char* szProg, const std::string& sBinDir,
               std::initializer_list<const char*> extra) {
  // Collects every missing name instead of stopping at the first, so one message lists them all,
  // e.g. " Pelago.so orvalo.so"; access with R_OK checks only that each can be read.
  std::string sMissing;
  auto check = [&](const char* sz) {
    if (access((sBinDir + "/" + sz).c_str(), R_OK) != 0) sMissing += std::string(" ") + sz;
  };
  for (const char* sz :
       {"orvalo", "Powerpnt", "Pelago.so", "orvalo.so", "orvaloPres.ppa", "orvaloView.ppa"}) {
    check(sz);
  }
  for (const char* sz : extra) check(sz);
  if (sMissing.empty()) return true;
  std::printf("%s: not built yet in %s:%s\n", szProg, sBinDir.c_str(), sMissing.c_str());
  return false;
}

bool ParseLoss(const char* szProg, const std::string& sValue, int* pnPercent) {
  char* end = nullptr;
  const long n = std::strtol(sValue.c_str(), &end, 10);
  // Rejects an empty value (end stays at the start), trailing text such as "5%" (end not at the
  // NUL) and anything outside 0..90, such as "95".
  if (end == sValue.c_str() || *end != '\0' || n < 0 || n > 90) {
    std::fprintf(stderr, "%s: --loss takes a percentage from 0 to 90, not '%s'\n", szProg,
                 sValue.c_str());
    return false;
  }
  *pnPercent = static_cast<int>(n);
  return true;
}

// The presenter is host 0 and viewer i is host i+1, so the extra hosts StartHelper uses come after
// the viewers; viewer 0 is "viewer A" with its files under "viewer-a".
CCast::CCast(CCastOptions options) : m_o(std::move(options)) {
  m_presenter.sName = "presenter";
  m_presenter.sFile = "presenter";
  m_presenter.iHost = 0;
  for (int i = 0; i < m_o.nViewers; ++i) {
    auto v = std::make_unique<CMember>();
    v->sName = std::string("viewer ") + static_cast<char>('A' + i);
    v->sFile = std::string("viewer-") + static_cast<char>('a' + i);
    v->iHost = i + 1;
    m_viewers.push_back(std::move(v));
  }
}

CCast::~CCast() {
  // Processes are stopped before the lab holding their namespaces is reset; the output folder goes
  // only after DiscardOutput asked for it.
  for (CMember* m : All()) m->proc.Stop();
  m_pLab.reset();
  std::error_code ec;
  if (!m_sWork.empty()) std::filesystem::remove_all(m_sWork, ec);
  if (m_fDiscardOut && !m_sOut.empty()) std::filesystem::remove_all(m_sOut, ec);
}

std::vector<CMember*> CCast::All() {
  // Presenter first, then viewers in order; KeepPictures and WritePage rely on this order for
  // their columns.
  std::vector<CMember*> all{&m_presenter};
  for (auto& v : m_viewers) all.push_back(v.get());
  return all;
}

std::string CCast::NamespaceOf(const CMember& m) const {
  // An empty namespace means the member runs as a process of this machine.
  return m_pLab ? m_pLab->HostNamespace(m.iHost) : std::string();
}

std::map<std::string, std::string> CCast::EnvOf(const CMember& m) const {
  // Each member's registry and TMPDIR live under <work>/<sFile>, so no two members share Powerpnt
  // state; POWERPNT_SVG points at PictureOf.
  std::string sDir = m_sWork + "/" + m.sFile;
  std::map<std::string, std::string> env{
      {"ORVALO_REGISTRY", sDir + "/registry.db"},
      {"TMPDIR", sDir + "/tmp"},
      {"POWERPNT_SVG", PictureOf(m)},
  };
  // On this machine alone the groups stay on loopback.
  if (!m_pLab) env["ORVALO_MCAST_INTERFACE"] = "127.0.0.1";
  return env;
}

// Powerpnt's own picture, rewritten on every change, lives with the
// member's registry; the pictures kept step by step go to the output folder.
std::string CCast::PictureOf(const CMember& m) const { return m_sWork + "/" + m.sFile + ".svg"; }

bool CCast::SetUp() {
  std::string sWhy;
  // A lab needs both fLab and Available; a lab that cannot be built falls back to loopback with a
  // message instead of failing SetUp.
  if (m_o.fLab && lab::Lab::Available(&sWhy)) {
    // One host for the presenter, one per viewer, then the extra hosts for helpers.
    m_pLab = std::make_unique<lab::Lab>(1 + m_o.nViewers + m_o.nExtraHosts);
    if (!m_pLab->Ok()) {
      std::printf("The lab hosts could not be made (%s); running on this machine instead.\n",
                  m_pLab->Error().c_str());
      m_pLab.reset();
    }
  } else if (m_o.fLab) {
    std::printf("%s,\nso presenter and viewers run as processes of this machine, on loopback.\n",
                sWhy.c_str());
  }
  // mkdtemp replaces the XXXXXX in place, so the name must be a writable array, not a literal
  // pointer.
  char szWork[] = "/tmp/orvalo-show-work-XXXXXX";
  if (mkdtemp(szWork) == nullptr) {
    std::printf("cannot make a work folder in /tmp\n");
    return false;
  }
  m_sWork = szWork;
  m_sOut = m_o.sOutDir;
  if (m_sOut.empty()) {
    char szOut[] = "/tmp/orvalo-show-XXXXXX";
    if (mkdtemp(szOut) == nullptr) return false;
    m_sOut = szOut;
  }
  std::error_code ec;
  // Errors land in ec and are ignored here; a folder that cannot be made shows up later when the
  // log or Install fails.
  std::filesystem::create_directories(m_sOut, ec);
  for (CMember* m : All()) {
    std::filesystem::create_directories(m_sWork + "/" + m->sFile + "/tmp", ec);
    m->log.open(m_sOut + "/" + m->sFile + ".log");
    // Stops at the first member that cannot be installed; folders already made are left for the
    // destructor.
    if (!Install(*m)) return false;
  }
  // Loss is added only on the lab and only on viewers' hosts, so what the presenter sends leaves
  // its host untouched.
  if (m_pLab && m_o.nLossPercent > 0) {
    for (auto& v : m_viewers) {
      if (!AddLoss(*v)) return false;
    }
  }
  return true;
}

// Installs Powerpnt into the member's own registry, as an installer would.
bool CCast::Install(CMember& m) {
  CShowProcess p;
  std::string sErr;
  if (!p.Start({m_o.sBinDir + "/Powerpnt", "--install"}, EnvOf(m), NamespaceOf(m), &sErr)) {
    std::printf("cannot run Powerpnt --install: %s\n", sErr.c_str());
    return false;
  }
  // Output is read whether or not the install ended, so a failure can print what Powerpnt said.
  bool fEnded = p.WaitEnded(20000);
  std::vector<std::string> lines;
  p.ReadLines(&lines);
  if (!fEnded || p.ExitCode() != 0) {
    std::printf("Powerpnt --install failed for %s (exit %d)\n", m.sName.c_str(), p.ExitCode());
    for (const std::string& l : lines) std::printf("  %s\n", l.c_str());
    return false;
  }
  return true;
}

// Drops that share of the show's datagrams on arrival at the member's host.
bool CCast::AddLoss(CMember& m) {
  char szProb[16];
  // e.g. 5 % gives "0.05", the per-packet probability for the statistic match.
  std::snprintf(szProb, sizeof szProb, "%.2f", m_o.nLossPercent / 100.0);
  const char* szTable = access("/usr/sbin/iptables", X_OK) == 0 ? "/usr/sbin/iptables" : "/sbin/iptables";
  CShowProcess p;
  std::string sErr;
  if (!p.Start({szTable, "-A", "INPUT", "-p", "udp", "-d", "239.192.77.0/24", "-m", "statistic",
                "--mode", "random", "--probability", szProb, "-j", "DROP"},
               {}, NamespaceOf(m), &sErr) ||
      !p.WaitEnded(10000) || p.ExitCode() != 0) {
    std::vector<std::string> lines;
    p.ReadLines(&lines);
    std::printf("could not add %d %% loss on %s's host with iptables %s\n", m_o.nLossPercent,
                m.sName.c_str(), sErr.c_str());
    for (const std::string& l : lines) std::printf("  %s\n", l.c_str());
    return false;
  }
  return true;
}

bool CCast::Launch(CMember& m, const std::vector<std::string>& args) {
  // The launcher's arguments are the master address and port, the live address and port and the
  // TTL, then args: none for a viewer, the rate and presentation for the presenter.
  std::vector<std::string> argv{m_o.sBinDir + "/orvalo", kMasterAddr, kMasterPort, kLiveAddr,
                                kLivePort, kTTL};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string sErr;
  if (!m.proc.Start(argv, EnvOf(m), NamespaceOf(m), &sErr)) {
    std::printf("cannot start the launcher for %s: %s\n", m.sName.c_str(), sErr.c_str());
    return false;
  }
  // Set only after a successful start; KeepPictures and the driver's table use it to tell a member
  // not started.
  m.fStarted = true;
  return true;
}

bool CCast::LaunchViewer(CMember& m) { return Launch(m, {}); }

bool CCast::LaunchPresenter(const std::string& sPresentation) {
  return Launch(m_presenter, {m_o.sRateKbps, sPresentation});
}

void CCast::Pump(int nMs) {
  std::vector<CMember*> members;
  std::vector<pollfd> fds;
  for (CMember* m : All()) {
    if (m->proc.OutputFd() < 0) continue;
    members.push_back(m);
    fds.push_back({m->proc.OutputFd(), POLLIN, 0});
  }
  // With nothing to read it still sleeps nMs, so callers' waits keep passing time.
  if (fds.empty()) {
    usleep(static_cast<useconds_t>(nMs) * 1000);
    return;
  }
  // A timeout or poll error returns without reading anything.
  if (poll(fds.data(), fds.size(), nMs) <= 0) return;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    std::vector<std::string> lines;
    members[i]->proc.ReadLines(&lines);
    // Each line is stamped with the time it is handed to Take, not the moment it was printed.
    for (const std::string& l : lines) members[i]->Take(l, Clock::now());
    // Flushed after each batch so the log is current even if the run is cut off.
    members[i]->log.flush();
  }
}

bool CCast::StartHelper(int iExtra, const std::vector<std::string>& argv, CShowProcess* pProc) {
  if (!m_pLab || iExtra < 0 || iExtra >= m_o.nExtraHosts) {
    std::printf("no lab host for a helper program\n");
    return false;
  }
  std::string sErr;
  // Extra hosts follow the presenter and viewers: with 2 viewers, iExtra 0 is host 3.
  if (!pProc->Start(argv, {}, m_pLab->HostNamespace(1 + m_o.nViewers + iExtra), &sErr)) {
    std::printf("cannot start %s: %s\n", argv.empty() ? "?" : argv[0].c_str(), sErr.c_str());
    return false;
  }
  return true;
}

std::vector<std::string> CCast::KeepPictures(const std::string& sName, unsigned dwWaitMs) {
  auto read = [](const std::string& sPath) {
    std::ifstream in(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::vector<std::string> names;
  for (CMember* m : All()) {
    // An empty name keeps one entry per member, so the columns stay aligned with the page's
    // headers.
    if (!m->fStarted) {
      names.emplace_back();
      continue;
    }
    std::string sSvg = read(PictureOf(*m));
    // The picture may be written a moment after the change is printed.
    if (!PictureShows(sSvg, m->view)) {
      // Rereads until the picture shows the member's view or dwWaitMs passes; sSvg holds the last
      // read, and that is what gets copied.
      WaitFor([&] { return PictureShows(sSvg = read(PictureOf(*m)), m->view); }, dwWaitMs);
    }
    std::string sFile = sName + "-" + m->sFile + ".svg";
    std::ofstream(m_sOut + "/" + sFile, std::ios::binary) << sSvg;
    names.push_back(sFile);
  }
  return names;
}

void CCast::StopAll() {
  for (CMember* m : All()) m->proc.Stop();
}

void CCast::QuitAll(unsigned dwTimeoutMs) {
  // Only asks: processes still running after dwTimeoutMs are left to StopAll or the destructor.
  for (CMember* m : All()) m->proc.SendLine("quit");
  WaitFor(
      [&] {
        for (CMember* m : All()) {
          if (!m->proc.Ended()) return false;
        }
        return true;
      },
      dwTimeoutMs);
}

}  // namespace show
