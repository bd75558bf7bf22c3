#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/CommandReader.h"
#include "host/HostRegistry.h"
#include "platform/File.h"
#include "platform/Registry.h"
#include "ui/Message.h"
#include "ui/Window.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs Powerpnt with a registry and TMPDIR of the test's own, the add-in
// registered, `input` on standard input, and a time limit of its own.
class PowerpntTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateTempDirectory("powerpnt-test-", &m_dir), 0u);
    setenv("ORVALO_REGISTRY", (m_dir + "/registry.db").c_str(), 1);
    setenv("HOST_TEST_ADDIN_LOG", (m_dir + "/addin.log").c_str(), 1);
    platform::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, std::string(host::kAddinsKey9) + "\\Dazirezo"),
              ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Path", TEST_ADDIN_PATH), ERROR_SUCCESS);
  }
  void TearDown() override {
    unsetenv("ORVALO_REGISTRY");
    unsetenv("HOST_TEST_ADDIN_LOG");
    platform::DeleteTree(m_dir);
  }

  int Run(const std::string& input, const std::string& args, std::string* pOut) {
    std::ofstream(m_dir + "/in") << input;
    std::string cmd = "cd '" + m_dir + "' && TMPDIR='" + m_dir +
                      "' timeout 60 '" POWERPNT_PATH "' " + args + " < in > out 2> err";
    int rc = std::system(cmd.c_str());
    *pOut = ReadAll(m_dir + "/out");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  std::string m_dir;
};

TEST_F(PowerpntTest, ScriptedShowPrintsTheSameLinesEveryRunAndTellsTheAddin) {
  const std::string script =
      "start\nnext\nnext\nprevious\nprevious\ngoto 5\nnext\npen 10,10 20,20 30,10\nblack\n"
      "white\nresume\nerase\ngoto 9\nnext\nnext\nnext\nquit\n";
  // The add-in named on the command line too is loaded once, not opened.
  const std::string args = "'" SAMPLE_PATH "' '" TEST_ADDIN_PATH "' --svg '" + m_dir + "/v.svg'";
  std::string first, second;
  ASSERT_EQ(Run(script, args, &first), 0);
  const std::string log = ReadAll(m_dir + "/addin.log");
  platform::DeleteFile(m_dir + "/addin.log");
  ASSERT_EQ(Run(script, args, &second), 0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first,
            "no show\n"
            "show Sample.ppt slide 1/5 step 0/0 running lines 0 title \"A Live Mirror\"\n"
            "show Sample.ppt slide 2/5 step 0/3 running lines 0 title \"How It Travels\"\n"
            "show Sample.ppt slide 2/5 step 1/3 running lines 0 title \"How It Travels\"\n"
            "show Sample.ppt slide 2/5 step 0/3 running lines 0 title \"How It Travels\"\n"
            "show Sample.ppt slide 1/5 step 0/0 running lines 0 title \"A Live Mirror\"\n"
            "show Sample.ppt slide 5/5 step 0/3 running lines 0 title \"Questions\"\n"
            "show Sample.ppt slide 5/5 step 1/3 running lines 0 title \"Questions\"\n"
            "show Sample.ppt slide 5/5 step 1/3 running lines 2 title \"Questions\"\n"
            "show Sample.ppt slide 5/5 step 1/3 black lines 2 title \"Questions\"\n"
            "show Sample.ppt slide 5/5 step 1/3 white lines 2 title \"Questions\"\n"
            "show Sample.ppt slide 5/5 step 1/3 running lines 2 title \"Questions\"\n"
            "show Sample.ppt slide 5/5 step 1/3 running lines 0 title \"Questions\"\n"
            "show Sample.ppt slide 5/5 step 2/3 running lines 0 title \"Questions\"\n"
            "show Sample.ppt slide 5/5 step 3/3 running lines 0 title \"Questions\"\n"
            "no show\n");
  EXPECT_EQ(log.substr(0, log.find("tmpdir ")), "startup tmpdir-private=yes\n");
  std::string events = log.substr(log.find("presentations"));
  EXPECT_EQ(events,
            "presentations 1\nbegin\nnext slide\nstep 1\nstep -1\nnext slide\nnext slide\n"
            "step 1\nscreen 3\nscreen 2\nscreen 1\nerase\nstep 1\nstep 1\nend\nshutdown\n");
  // The private temporary folder went with the process.
  std::string tmp = log.substr(log.find("tmpdir ") + 7);
  tmp = tmp.substr(0, tmp.find('\n'));
  EXPECT_FALSE(platform::DirectoryExists(tmp)) << tmp;
  EXPECT_NE(ReadAll(m_dir + "/v.svg").find("</svg>"), std::string::npos);
}

TEST_F(PowerpntTest, EndOfInputIsNoQuitAndInstallWritesItsFolder) {
  std::string out;
  // Without quit the program keeps running: the time limit ends it.
  std::ofstream(m_dir + "/in") << "start\n";
  // Killed, it leaves its private temporary folder: inside the test's own.
  std::string cmd = "cd '" + m_dir + "' && TMPDIR='" + m_dir +
                    "' timeout -s KILL 3 '" POWERPNT_PATH "' < in > out 2>&1";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 137) << "still running at the limit";

  ASSERT_EQ(Run("", "--install", &out), 0);
  platform::RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, host::kInstallRootKey, KEY_READ), ERROR_SUCCESS);
  std::string path;
  ASSERT_EQ(key.QueryString("Path", &path), ERROR_SUCCESS);
  EXPECT_EQ(path, platform::DirName(POWERPNT_PATH));
}

// A burst of strokes and quit, faster than the picture's pace: at exit the
// picture holds the last view all the same.
TEST_F(PowerpntTest, AtExitThePictureHoldsTheLastView) {
  constexpr int kStrokes = 40;
  std::string script = "start\n";
  for (int i = 0; i < kStrokes; ++i) {
    script += "pen";
    for (int x = 0; x < 4; ++x)
      script += " " + std::to_string(10 + 20 * x) + "," + std::to_string(10 + i);
    script += "\n";
  }
  script += "quit\n";
  std::string out;
  ASSERT_EQ(Run(script, "--svg '" + m_dir + "/v.svg' '" SAMPLE_PATH "'", &out), 0);
  const std::string last = "lines " + std::to_string(3 * kStrokes) + " ";
  ASSERT_NE(out.find(last), std::string::npos) << out;
  const std::string svg = ReadAll(m_dir + "/v.svg");
  std::size_t nLines = 0;
  for (std::size_t at = svg.find("<line "); at != std::string::npos;
       at = svg.find("<line ", at + 1))
    ++nLines;
  EXPECT_EQ(nLines, 3u * kStrokes);
  EXPECT_NE(svg.find("A Live Mirror"), std::string::npos) << svg;
}

// The program's own presentation is named like an option: after "--" it is
// a file, and "--svg" writes no picture over it.
TEST_F(PowerpntTest, AfterTheEndOfOptionsEveryArgumentIsAFile) {
  std::string sample;
  ASSERT_EQ(platform::ReadWholeFile(SAMPLE_PATH, &sample), 0u);
  ASSERT_EQ(platform::WriteWholeFile(m_dir + "/--svg", sample.data(), sample.size()), 0u);
  std::string out;
  ASSERT_EQ(Run("start\nquit\n", "-- --svg", &out), 0);
  EXPECT_EQ(out,
            "no show\n"
            "show --svg slide 1/5 step 0/0 running lines 0 title \"A Live Mirror\"\n");
  std::string after;
  ASSERT_EQ(platform::ReadWholeFile(m_dir + "/--svg", &after), 0u);
  EXPECT_EQ(after, sample);
  EXPECT_EQ(Run("quit\n", "--svg", &out), 2) << "an option without its value is refused";
}

// Only regular files are opened as presentations: a device, a named pipe and
// a folder are refused at once and the program goes on.
TEST_F(PowerpntTest, OnlyRegularFilesAreOpened) {
  const std::string fifo = m_dir + "/pipe.ppt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string out;
  ASSERT_EQ(Run("quit\n", "/dev/zero '" + fifo + "' '" + m_dir + "' '" SAMPLE_PATH "'", &out), 0);
  EXPECT_EQ(out,
            "no show\n"
            "cannot open /dev/zero (0x80070005)\n"
            "cannot open " + fifo + " (0x80070005)\n"
            "cannot open " + m_dir + " (0x80070005)\n");
}

// A long script piped at once into a main thread slower than the reader
// (each line changes the screen, printed and drawn): every line takes
// effect, in order, and the last one, quit, ends the program.
TEST_F(PowerpntTest, ALongScriptRunsToItsEnd) {
  std::string pen = "pen";
  for (int i = 0; i < 50; ++i) pen += " " + std::to_string(i) + "," + std::to_string(i % 50);
  std::string script = "start\n" + pen + "\n";
  const int kToggles = 24000;
  for (int i = 0; i < kToggles; ++i) script += i % 2 == 0 ? "black\n" : "resume\n";
  script += "quit\n";
  std::ofstream(m_dir + "/in") << script;
  const std::string cmd = "cd '" + m_dir + "' && cat in | TMPDIR='" + m_dir +
                          "' timeout 120 '" POWERPNT_PATH "' --svg '" + m_dir +
                          "/v.svg' '" SAMPLE_PATH "' > out 2> err";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << "quit ended it before the time limit";
  std::istringstream out(ReadAll(m_dir + "/out"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kToggles) + 3);
  const std::string shown = "show Sample.ppt slide 1/5 step 0/0 ";
  EXPECT_EQ(lines[2], shown + "running lines 49 title \"A Live Mirror\"");
  for (int i = 0; i < kToggles; ++i) {
    const std::string want = shown + (i % 2 == 0 ? "black" : "running") +
                             " lines 49 title \"A Live Mirror\"";
    if (lines[3 + i] != want) {
      ADD_FAILURE() << "line " << 3 + i << ": " << lines[3 + i];
      break;
    }
  }
}

// The reader and a main thread of the test's own.
class CommandReaderTest : public ::testing::Test {
 protected:
  static constexpr UINT kMsgOther = 0x8000 + 0x100;

  void SetUp() override {
    s_pTest = this;
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "CommandReaderTest";
    RegisterClass(&wc);
    m_hWnd = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(m_hWnd, nullptr);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    m_readFd = fds[0];
    m_writeFd = fds[1];
  }
  void TearDown() override {
    if (m_reader) m_reader->Stop();
    MSG msg;
    while (PeekMessage(&msg, m_hWnd, 0, 0, PM_REMOVE)) {
      if (msg.message == host::CCommandReader::kMsgLine) m_reader->TakeLine(msg.lParam);
    }
    DestroyWindow(m_hWnd);
    for (int fd : {m_readFd, m_writeFd})
      if (fd >= 0) close(fd);
    s_pTest = nullptr;
  }

  void Write(const std::string& text) {
    ASSERT_EQ(write(m_writeFd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void CloseInput() {
    close(m_writeFd);
    m_writeFd = -1;
  }
  // Waits until the reader has taken all that was written.
  void WaitUntilRead() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int n = 1;
    while (ioctl(m_readFd, FIONREAD, &n) == 0 && n > 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the reader does not read";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Handles messages until the end of input, with a time limit of its own.
  void PumpToEnd() {
    const UINT_PTR timer = SetTimer(m_hWnd, 1, 60000, nullptr);
    MSG msg;
    while (!m_fEnded && !m_fTimedOut && GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    KillTimer(m_hWnd, timer);
    EXPECT_FALSE(m_fTimedOut) << "no end of input";
  }

  static LRESULT Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CommandReaderTest* t = s_pTest;
    switch (msg) {
      case host::CCommandReader::kMsgLine:
        t->m_lines.push_back(t->m_reader->TakeLine(lParam));
        return 0;
      case host::CCommandReader::kMsgInputEnded:
        t->m_fEnded = true;
        return 0;
      case kMsgOther:
        ++t->m_nOther;
        return 0;
      case WM_TIMER:
        t->m_fTimedOut = true;
        return 0;
      default:
        return DefWindowProc(hWnd, msg, wParam, lParam);
    }
  }

  static inline CommandReaderTest* s_pTest = nullptr;
  HWND m_hWnd = nullptr;
  int m_readFd = -1, m_writeFd = -1;
  std::unique_ptr<host::CCommandReader> m_reader;
  std::vector<std::string> m_lines;
  std::size_t m_nOther = 0;
  bool m_fEnded = false, m_fTimedOut = false;
};

// The main thread's queue is full of other messages when the lines come:
// the reader waits for room instead of dropping them.
TEST_F(CommandReaderTest, NoLineIsLostWhileTheQueueIsFull) {
  std::size_t nOther = 0;
  while (PostMessage(m_hWnd, kMsgOther, 0, 0)) ++nOther;
  ASSERT_EQ(nOther, kPostedMessageLimit);
  std::string script;
  std::vector<std::string> want;
  for (int i = 1; i <= 300; ++i) want.push_back("goto " + std::to_string(i));
  want.push_back("quit");
  for (const std::string& line : want) script += line + "\n";
  Write(script);
  CloseInput();
  m_reader = std::make_unique<host::CCommandReader>();
  ASSERT_TRUE(m_reader->Start(m_readFd, m_hWnd));
  WaitUntilRead();
  // The main thread is busy a while longer before it takes its messages.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PumpToEnd();
  EXPECT_EQ(m_nOther, nOther);
  EXPECT_EQ(m_lines, want);
}

// The input may end without a line break, or with a long line: the last
// line counts all the same (a script's last "quit" ends the program), and no
// empty line is made up.
TEST_F(CommandReaderTest, TheLastLineCountsWithoutALineBreak) {
  const std::string sLong(host::CCommandReader::kMaxLineBytes, 'x');
  struct Case {
    const char* szName;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"no line break", "next\nquit", {"next", "quit"}},
      {"a carriage return only", "next\r\nquit\r", {"next", "quit"}},
      {"a line break", "next\nquit\n", {"next", "quit"}},
      {"nothing", "", {}},
      {"a long line, no break", "next\n" + sLong, {"next", sLong}},
      {"a line too long, no break", "next\n" + sLong + "yz", {"next", sLong}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.szName);
    if (m_reader) m_reader->Stop();
    for (int fd : {m_readFd, m_writeFd})
      if (fd >= 0) close(fd);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    m_readFd = fds[0];
    m_writeFd = fds[1];
    m_lines.clear();
    m_fEnded = false;
    m_reader = std::make_unique<host::CCommandReader>();
    ASSERT_TRUE(m_reader->Start(m_readFd, m_hWnd));
    std::thread writer([this, input = c.input] {
      if (!input.empty()) Write(input);
      CloseInput();
    });
    PumpToEnd();
    writer.join();
    // Long lines by their length, so that a failure stays readable.
    const auto shown = [](const std::vector<std::string>& lines) {
      std::string s;
      for (const std::string& line : lines)
        s += (line.size() > 80 ? std::to_string(line.size()) + " bytes" : '"' + line + '"') + " ";
      return s;
    };
    EXPECT_EQ(shown(m_lines), shown(c.lines));
    EXPECT_TRUE(m_lines == c.lines) << "a long line differs";
  }
}

// A few lines at a time wait in the queue; the rest stay unread until the
// main thread takes them, and stopping the reader while it waits is prompt.
TEST_F(CommandReaderTest, FewLinesWaitAndStopIsPromptWhileWaiting) {
  constexpr std::size_t kWaiting = 3;
  std::vector<std::string> want;
  std::string script;
  for (int i = 0; i < 100; ++i) want.push_back(i % 2 ? "next" : "previous");
  for (const std::string& line : want) script += line + "\r\n";
  Write(script);
  m_reader = std::make_unique<host::CCommandReader>(kWaiting);
  ASSERT_TRUE(m_reader->Start(m_readFd, m_hWnd));
  WaitUntilRead();
  auto stopped = std::async(std::launch::async, [&] { m_reader->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "Stop waits for the main thread";
  MSG msg;
  std::size_t nPosted = 0;
  while (PeekMessage(&msg, m_hWnd, host::CCommandReader::kMsgLine,
                     host::CCommandReader::kMsgLine, PM_REMOVE)) {
    ++nPosted;
    DispatchMessage(&msg);
  }
  EXPECT_LE(nPosted, kWaiting);
  want.resize(nPosted);
  EXPECT_EQ(m_lines, want);

  // Again, the main thread taking each line as it comes: all arrive in order.
  m_lines.clear();
  m_reader = std::make_unique<host::CCommandReader>(kWaiting);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(m_readFd);
  close(m_writeFd);
  m_readFd = fds[0];
  m_writeFd = fds[1];
  want.resize(100, "");
  for (int i = 0; i < 100; ++i) want[i] = i % 2 ? "next" : "previous";
  Write(script);
  CloseInput();
  ASSERT_TRUE(m_reader->Start(m_readFd, m_hWnd));
  PumpToEnd();
  EXPECT_EQ(m_lines, want);
}

}  // namespace
