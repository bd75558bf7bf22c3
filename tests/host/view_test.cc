// What the host prints and draws of its slide-show view: pen lines drawn
// through the object model are one printed change per message the host
// handles, and the picture is rewritten at a bounded pace, its last state
// always.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "HostFixture.h"
#include "host/ShowPicture.h"
#include "host/ShowPrinter.h"

namespace hosttest {
namespace {

class ViewPrinterTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    m_out = open_memstream(&m_buf, &m_len);
    ASSERT_NE(m_out, nullptr);
    host::CShowPrinter::Options options;
    options.svgPath = Path("view.svg");
    options.out = m_out;
    options.now = [this] {
      ++m_nClockReads;
      return m_now;
    };
    options.writePicture = [this](const std::string&, const host::ShowView& v) {
      m_pictures.push_back(v.lines.size());
      return DWORD{0};
    };
    m_printer = std::make_unique<host::CShowPrinter>(std::move(options));
    host::SetViewChangeHandler([this] { m_printer->OnViewChanged(); });
  }
  void TearDown() override {
    host::SetViewChangeHandler(nullptr);
    m_printer.reset();
    std::fclose(m_out);
    std::free(m_buf);
    HostTest::TearDown();
  }
  std::vector<std::string> Printed() {
    std::fflush(m_out);
    std::vector<std::string> lines;
    std::string all(m_buf, m_len);
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(all.substr(at, end - at));
    return lines;
  }
  // One points packet as the add-in draws it: n lines, one message.
  static void Packet(SlideShowView* view, int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(view->DrawLine(i, 0, i + 1, 1), S_OK);
    host::FlushViewChanges();  // the host's loop, after the message
  }

  FILE* m_out = nullptr;
  char* m_buf = nullptr;
  std::size_t m_len = 0;
  DWORD m_now = 1000;
  int m_nClockReads = 0;                // each Tick reads the clock
  std::vector<std::size_t> m_pictures;  // lines in each picture written
  std::unique_ptr<host::CShowPrinter> m_printer;
};

TEST_F(ViewPrinterTest, APacketIsOnePrintedLineAndThePictureKeepsItsPace) {
  auto p = Open(MakeFile("Talk.ppt", 2));
  auto view = Run(p.get());
  ASSERT_TRUE(view);
  m_printer->OnViewChanged();
  ASSERT_EQ(Printed().size(), 1u);
  ASSERT_EQ(m_pictures.size(), 1u);

  // 50 packets of 20 lines, one each 10 ms from 0 to 490 ms.
  constexpr int kPackets = 50;
  for (int i = 0; i < kPackets; ++i) {
    if (i > 0) m_now += 10;
    Packet(view.get(), 20);
  }
  const std::vector<std::string> lines = Printed();
  ASSERT_EQ(lines.size(), 1u + kPackets);
  EXPECT_EQ(lines.back(), "show Talk.ppt slide 1/2 step 0/1 running lines 1000 title \"Slide 1\"");
  EXPECT_EQ(m_pictures.size(), 2u) << "at 0 and 250 ms";

  // The last state waits for the interval after the last write, then is
  // written once.
  m_printer->Tick();
  EXPECT_EQ(m_pictures.size(), 2u) << "240 ms after the last write";
  m_now += 10;
  m_printer->Tick();
  ASSERT_EQ(m_pictures.size(), 3u);
  EXPECT_EQ(m_pictures.back(), 1000u);
  m_printer->Tick();
  m_printer->FlushPicture();
  EXPECT_EQ(m_pictures.size(), 3u) << "nothing new to write";

  // At exit a change within the interval is written all the same.
  Packet(view.get(), 1);
  EXPECT_EQ(m_pictures.size(), 3u);
  m_printer->FlushPicture();
  ASSERT_EQ(m_pictures.size(), 4u);
  EXPECT_EQ(m_pictures.back(), 1001u);

  // A change the host tells at once takes the pending lines with it.
  ASSERT_EQ(view->DrawLine(0, 0, 1, 1), S_OK);
  ASSERT_EQ(view->Next(), S_OK);
  host::FlushViewChanges();
  EXPECT_EQ(Printed().back(),
            "show Talk.ppt slide 1/2 step 1/1 running lines 1002 title \"Slide 1\"");
  EXPECT_EQ(Printed().size(), 3u + kPackets);
}

// Without the host's loop (a loop of a dialog, say), the frame window's
// timer tells of the lines, and the printer's timer writes the last picture.
TEST_F(ViewPrinterTest, TimersCatchUpWithoutTheHostsLoop) {
  auto p = Open(MakeFile("Talk.ppt", 2));
  auto view = Run(p.get());
  ASSERT_TRUE(view);
  m_printer->OnViewChanged();
  ASSERT_EQ(view->DrawLine(0, 0, 1, 1), S_OK);
  ASSERT_EQ(view->DrawLine(1, 1, 2, 2), S_OK);
  EXPECT_EQ(Printed().size(), 1u);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((Printed().size() < 2 || m_pictures.size() < 2) &&
         std::chrono::steady_clock::now() < limit) {
    if (Printed().size() == 2) m_now += host::CShowPrinter::kPictureIntervalMs;
    PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Printed().size(), 2u);
  ASSERT_EQ(m_pictures.size(), 2u);
  EXPECT_EQ(m_pictures.back(), 2u);
}

// A burst of packets within the interval, and the timer fires before the
// printer's clock says the interval has passed (its ticks and the timer's
// differ): the timer waits again, and the picture gets the burst's last state
// without a further change.
TEST_F(ViewPrinterTest, TheTimerWritesTheLastStateOfABurstWhenItFiresEarly) {
  auto p = Open(MakeFile("Talk.ppt", 2));
  auto view = Run(p.get());
  ASSERT_TRUE(view);
  m_printer->OnViewChanged();
  ASSERT_EQ(m_pictures.size(), 1u);
  for (int i = 0; i < 5; ++i) {
    m_now += 10;
    Packet(view.get(), 20);
  }
  ASSERT_EQ(m_pictures.size(), 1u);
  const auto pumpUntil = [](const std::function<bool()>& fDone) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fDone() && std::chrono::steady_clock::now() < limit) {
      PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return fDone();
  };
  const int nReads = m_nClockReads;
  ASSERT_TRUE(pumpUntil([&] { return m_nClockReads > nReads; })) << "the timer never fired";
  EXPECT_EQ(m_pictures.size(), 1u) << "written before its time";
  m_now += host::CShowPrinter::kPictureIntervalMs;
  ASSERT_TRUE(pumpUntil([&] { return m_pictures.size() > 1; })) << "the burst's last state waits";
  EXPECT_EQ(m_pictures.size(), 2u);
  EXPECT_EQ(m_pictures.back(), 100u);
}

TEST(ShowPictureTest, LinesInTheirColours) {
  host::ShowView v;
  v.fShowing = true;
  v.lines = {{1.5f, -2, 3, 99999.94f, 0x0000FF}, {0, 0.04f, -0.06f, 7.25f, 0x123456}};
  const std::string svg = host::ShowPictureSvg(v);
  EXPECT_NE(svg.find("<line x1=\"1.5\" y1=\"-2.0\" x2=\"3.0\" y2=\"99999.9\" stroke=\"#ff0000\""),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<line x1=\"0.0\" y1=\"0.0\" x2=\"-0.1\" y2=\"7.2\" stroke=\"#563412\""),
            std::string::npos)
      << svg;
}

}  // namespace
}  // namespace hosttest
