// The cast of a mirrored show: one presenter and a few viewers, each a
// Powerpnt started through the launcher with a registry and temporary folder
// of its own, on a lab host of its own (network namespaces) when the lab can
// be made here, else as processes of this machine on loopback. Reads what
// each prints and keeps what each one's slide-show window shows.
//
// Not thread-safe: one thread drives a cast.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/lab/Lab.h"
#include "tests/show/ShowProcess.h"
#include "tests/show/ShowStage.h"
#include "tests/show/ShowView.h"

namespace show {

struct CCastOptions {
  std::string sBinDir;  // the launcher, Powerpnt and the libraries
  std::string sOutDir;  // pictures and logs ("" = a new folder)
  bool fLab = true;     // lab hosts when possible
  int nViewers = 2;
  int nLossPercent = 0;  // real loss on each viewer host's receive (lab only)
  std::string sRateKbps = "8000";
  int nExtraHosts = 0;  // lab hosts for helper programs (a forger), lab only
};

class CCast : public CStage {
 public:
  explicit CCast(CCastOptions options);
  ~CCast() override;  // ends every process, removes the lab and the work folder
  CCast(const CCast&) = delete;
  CCast& operator=(const CCast&) = delete;

  // Makes the hosts and the folders and installs Powerpnt for everyone.
  // False after printing why.
  bool SetUp();
  bool OnLab() const { return m_pLab != nullptr; }
  const std::string& OutDir() const override { return m_sOut; }
  // Removes the pictures and logs with the cast, unless the caller named
  // their folder (a test that passed needs none of them).
  void DiscardOutput() { m_fDiscardOut = m_o.sOutDir.empty(); }

  CMember& Presenter() override { return m_presenter; }
  CMember& Viewer(int i) override { return *m_viewers.at(static_cast<size_t>(i)); }
  int ViewerCount() const override { return static_cast<int>(m_viewers.size()); }

  // Starts the member's launcher: a viewer, or the presenter of sPresentation.
  bool LaunchViewer(CMember& m) override;
  bool LaunchPresenter(const std::string& sPresentation);
  bool SendToPresenter(const std::string& sLine) override {
    return m_presenter.proc.SendLine(sLine);
  }

  // Starts a helper program on extra host iExtra (0..nExtraHosts-1); lab only.
  bool StartHelper(int iExtra, const std::vector<std::string>& argv, CShowProcess* pProc);
  const std::string& BinDir() const { return m_o.sBinDir; }

  // Reads whatever the members print for up to nMs.
  void Pump(int nMs) override;
  Clock::time_point Now() const override { return Clock::now(); }
  // Asks every Powerpnt to quit and waits for the launchers to end.
  void QuitAll(unsigned dwTimeoutMs);
  // Ends every member's processes at once (after a failure).
  void StopAll();

  // Copies each started member's picture (the SVG its Powerpnt rewrites) to
  // <out>/<sName>-<member>.svg, once the picture shows what the member's
  // printed view says (at most dwWaitMs later; else as it is then). Returns
  // the files' names, presenter first, "" for a member not started.
  std::vector<std::string> KeepPictures(const std::string& sName, unsigned dwWaitMs) override;

  static constexpr const char* kMasterAddr = "239.192.77.1";
  static constexpr const char* kMasterPort = "5150";
  static constexpr const char* kLiveAddr = "239.192.77.2";
  static constexpr const char* kLivePort = "5152";
  static constexpr const char* kTTL = "1";

 private:
  std::vector<CMember*> All();
  std::string PictureOf(const CMember& m) const;
  std::string NamespaceOf(const CMember& m) const;
  std::map<std::string, std::string> EnvOf(const CMember& m) const;
  bool Install(CMember& m);
  bool AddLoss(CMember& m);
  bool Launch(CMember& m, const std::vector<std::string>& args);

  CCastOptions m_o;
  std::unique_ptr<lab::Lab> m_pLab;
  std::string m_sWork;  // registries and temporary folders, removed at the end
  std::string m_sOut;   // pictures and logs, left for the user
  bool m_fDiscardOut = false;
  CMember m_presenter;
  std::vector<std::unique_ptr<CMember>> m_viewers;
};

long MsSince(Clock::time_point t);

// The folder of the running program ("." when it cannot be read).
std::string OwnFolder();

// Whether the launcher, Powerpnt, the libraries, the add-ins and the files
// named in extra are in sBinDir; when not, szProg says which are missing.
bool ShowBuilt(const char* szProg, const std::string& sBinDir,
               std::initializer_list<const char*> extra = {});
// --loss's value: a percentage from 0 to 90; when not, szProg says so on
// standard error and it is false.
bool ParseLoss(const char* szProg, const std::string& sValue, int* pnPercent);

}  // namespace show
