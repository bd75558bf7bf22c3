#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "host/PresentationFile.h"
#include "platform/File.h"

namespace {

host::PresentationContent Sample() {
  host::PresentationContent c;
  c.design = "Ocean\twith \"tabs\"\\";
  c.tags = {{"ReriRudo", "1"}, {"Note", "two\nlines"}};
  c.slides.push_back({2, true, "Agenda", "one\ntwo", 3});
  c.slides.push_back({12, false, "", "", 0});
  return c;
}

TEST(PresentationFileTest, RoundTripsEveryField) {
  host::PresentationContent back;
  ASSERT_EQ(host::ParsePresentation(host::FormatPresentation(Sample()), &back), 0u);
  EXPECT_EQ(back, Sample());

  host::PresentationContent empty;  // a design without slides stays
  empty.design = "Ocean";
  ASSERT_EQ(host::ParsePresentation(host::FormatPresentation(empty), &back), 0u);
  EXPECT_EQ(back, empty);
}

TEST(PresentationFileTest, RefusesTruncatedAndAlteredFiles) {
  const std::string good = host::FormatPresentation(Sample());
  std::vector<std::string> bad = {"", "\n", good + "x", good + "\n", "garbage\nend 8 00000000\n"};
  for (std::size_t n : {std::size_t{1}, good.size() / 2, good.size() - 1, good.size() - 2})
    bad.push_back(good.substr(0, n));
  for (std::size_t at : {std::size_t{0}, std::size_t{30}, good.size() / 2, good.size() - 3}) {
    std::string flipped = good;
    flipped[at] ^= 0x20;
    bad.push_back(flipped);
  }
  for (const std::string& text : bad) {
    host::PresentationContent out = Sample();
    EXPECT_EQ(host::ParsePresentation(text, &out), ERROR_FILE_CORRUPT) << text;
    EXPECT_EQ(out, Sample()) << "untouched on failure";
  }
}

// Only a regular file is read, and never past the limit; nothing waits for
// a writer that never comes.
TEST(PresentationFileTest, ReadsOnlyRegularFilesUpToTheLimit) {
  std::string dir;
  ASSERT_EQ(platform::CreateTempDirectory("file-test-", &dir), 0u);
  const std::string fifo = dir + "/pipe.ppt", big = dir + "/big.ppt", good = dir + "/good.ppt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    // Sparse: it reports its size, and the size alone refuses it.
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(host::kMaxPresentationFileBytes) + 1), 0);
    close(fd);
  }
  ASSERT_EQ(host::WritePresentationFile(good, Sample()), 0u);
  struct Case {
    std::string path;
    DWORD dwExpected;
  };
  const Case kCases[] = {
      {"/dev/zero", ERROR_ACCESS_DENIED},        // a device that never ends
      {fifo, ERROR_ACCESS_DENIED},               // a pipe without a writer
      {dir, ERROR_ACCESS_DENIED},                // a folder
      {"/proc/self/status", ERROR_FILE_CORRUPT}, // regular, reports 0 bytes, holds more
      {big, ERROR_FILE_CORRUPT},
      {dir + "/missing.ppt", ERROR_FILE_NOT_FOUND},
      {good, 0},
  };
  for (const Case& c : kCases) {
    auto read = std::async(std::launch::async, [&] {
      host::PresentationContent content;
      DWORD err = host::ReadPresentationFile(c.path, &content);
      EXPECT_TRUE(err != 0 || content == Sample()) << c.path;
      return err;
    });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << c.path << ": still reading";
      // A writer that comes and goes ends a read blocked on the pipe.
      close(open(c.path.c_str(), O_WRONLY | O_CLOEXEC));
    }
    EXPECT_EQ(read.get(), c.dwExpected) << c.path;
  }
  platform::DeleteTree(dir);
}

}  // namespace
