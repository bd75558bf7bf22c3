// A viewer's main thread under a flood of pen strokes: points packets drawn
// on one slide as the audience draws them (COA against the host), each
// handled as one message of the host's loop, with the host printing its view
// (to /dev/null) and keeping its SVG picture in a temporary folder.
//
//   pen_flood_bench [--packets N] [--points N]
//
// 600 packets of 169 points by default. Prints the time to draw them all
// (the last picture written), the time of the next step after them, the
// lines shown, the lines printed and the pictures written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "com/ComPtr.h"
#include "com/Runtime.h"
#include "host/HostApplication.h"
#include "host/PresentationFile.h"
#include "host/ShowPicture.h"
#include "host/ShowPrinter.h"
#include "orvalo/COA.h"
#include "orvalo/PtsPacket.h"
#include "platform/File.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int Run(int nPackets, int nPoints) {
  std::string dir;
  if (platform::CreateTempDirectory("pen-flood-", &dir) != 0) return 1;
  host::PresentationContent c;
  for (int i = 1; i <= 2; ++i) {
    host::SlideContent s;
    s.title = "Slide " + std::to_string(i);
    s.nSteps = 2;
    c.slides.push_back(s);
  }
  const std::string file = dir + "/Talk.ppt";
  if (host::WritePresentationFile(file, c) != 0) return 1;

  com::CComPtr<_Application> app;
  com::CComPtr<Presentations> presentations;
  com::CComPtr<_Presentation> pres;
  com::CComPtr<SlideShowSettings> settings;
  com::CComPtr<SlideShowWindow> wnd;
  if (FAILED(host::CreateApplication(app.Out())) ||
      FAILED(app->get_Presentations(presentations.Out())) ||
      FAILED(presentations->Open(com::CComBSTR(file), msoFalse, msoFalse, msoTrue, pres.Out())) ||
      FAILED(pres->get_SlideShowSettings(settings.Out())) || FAILED(settings->Run(wnd.Out()))) {
    std::fprintf(stderr, "pen_flood_bench: cannot start the show\n");
    return 1;
  }

  FILE* null = std::fopen("/dev/null", "w");
  if (null == nullptr) return 1;
  int nPrinted = 0;
  int nPictures = 0;
  double msPictures = 0;
  host::CShowPrinter::Options options;
  options.svgPath = dir + "/view.svg";
  options.out = null;
  options.writePicture = [&](const std::string& path, const host::ShowView& view) {
    ++nPictures;
    const Clock::time_point t = Clock::now();
    const DWORD dwError = host::WriteShowPicture(path, view);
    msPictures += MsSince(t);
    return dwError;
  };
  host::CShowPrinter printer(std::move(options));
  host::SetViewChangeHandler([&] {
    ++nPrinted;
    printer.OnViewChanged();
  });

  {
    COA coa;
    coa.SetApp(app.get());
    coa.ResetSlideMap(1);  // owner slides are the local ones
    coa.SetSlideShowWindow(wnd.get());
    coa.GoTo(1, 0);

    // The packets as received: a random walk over the screen.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> step(-12, 12);
    std::vector<std::vector<BYTE>> packets;
    float x = 512, y = 384;
    for (int i = 0; i < nPackets; ++i) {
      CPtsPacket fill(static_cast<DWORD>(44 + 8 * nPoints));
      fill.SetColor(0x0000FF);
      for (int j = 0; j < nPoints; ++j) {
        x = std::min(1000.f, std::max(20.f, x + step(rng)));
        y = std::min(740.f, std::max(20.f, y + step(rng)));
        fill.AddPoint(x, y);
      }
      packets.emplace_back(fill.GetPacket(), fill.GetPacket() + fill.GetSize());
    }

    const Clock::time_point t0 = Clock::now();
    for (const auto& bytes : packets) {
      const CPtsPacket received(static_cast<const void*>(bytes.data()),
                                static_cast<DWORD>(bytes.size()));
      coa.DrawPoints(received);
      host::FlushViewChanges();  // as the host's loop does after each message
    }
    printer.FlushPicture();
    const double msFlood = MsSince(t0);
    const std::size_t nLines = host::GetShowView(false).nLines;

    // The next step: printed at once; its picture follows at its pace.
    const int nPrintedBefore = nPrinted;
    const Clock::time_point t1 = Clock::now();
    coa.GoTo(1, 1);
    host::FlushViewChanges();
    const double msStep = MsSince(t1);
    const bool fStepPrinted = nPrinted > nPrintedBefore;
    printer.FlushPicture();

    std::printf("%d packets of %d points: %.0f ms; next step %.2f ms (%s)\n", nPackets, nPoints,
                msFlood, msStep, fStepPrinted ? "printed" : "NOT printed");
    std::printf("lines shown %zu, view lines printed %d, pictures written %d (%.0f ms in all)\n",
                nLines, nPrinted, nPictures, msPictures);
    coa.Cleanup();
  }
  host::SetViewChangeHandler(nullptr);
  std::fclose(null);
  wnd.Release();
  settings.Release();
  pres.Release();
  presentations.Release();
  app.Release();
  platform::DeleteTree(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int nPackets = 600;
  int nPoints = 169;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--packets") == 0 && i + 1 < argc) {
      nPackets = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--points") == 0 && i + 1 < argc) {
      nPoints = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: pen_flood_bench [--packets N] [--points N]\n");
      return 2;
    }
  }
  if (nPackets < 0 || nPoints < 1 || nPoints > 4000) return 2;
  return Run(nPackets, nPoints);
}
