/*
 * Turns a PresentationContent into its text form on disk and back again. FormatPresentation writes
 * one keyword line per value, with texts escaped, and SealPresentationBody adds the "end SIZE CRC"
 * trailer. ParsePresentation checks that trailer against the body, then CLineReader reads the body
 * in the same fixed keyword order. ReadPresentationFile reads a bounded number of bytes and hands
 * them to ParsePresentation. WritePresentationFile formats into a temporary file that is then
 * moved over the target, and parsing fills a local copy so the caller's content changes only on
 * success.
 */
#include "host/PresentationFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/Errors.h"
#include "platform/File.h"

namespace host {
namespace {

constexpr std::string_view kMagic = "ORVALO-PRESENTATION 1";

// Table-driven CRC-32 over the body bytes: the 256-entry table is built once, on the first call,
// as a static local, and then each byte costs one lookup and one shift. Any change to it makes
// every existing file fail its trailer check.
std::uint32_t Crc32(std::string_view data) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Escapes only backslash, newline, carriage return and tab; every other byte, including UTF-8
// sequences, is copied as it is. Because no raw newline survives, each value stays on its own
// line, which CLineReader depends on.
void AppendEscaped(std::string* out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        out->push_back(c);
    }
  }
}

// Inverse of AppendEscaped: the four characters a\nb become a, a newline and b. A lone trailing
// backslash or any other escape, such as \x, makes the whole parse fail.
bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\':
        out->push_back('\\');
        break;
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      default:
        return false;
    }
  }
  return true;
}

// Reads the lines of the body, each a keyword, a space and a value.
class CLineReader {
 public:
  explicit CLineReader(std::string_view text) : m_text(text) {}

  // The value of the next line, which must begin with `key` and a space.
  bool Next(std::string_view key, std::string_view* pValue) {
    // Every line must end in '\n', so a last line without one fails. The position moves past the
    // line even when the key does not match, and callers then give up on the whole body.
    if (m_pos >= m_text.size()) return false;
    std::size_t end = m_text.find('\n', m_pos);
    if (end == std::string_view::npos) return false;
    std::string_view line = m_text.substr(m_pos, end - m_pos);
    m_pos = end + 1;
    if (line.size() < key.size() + 1 || line.substr(0, key.size()) != key ||
        line[key.size()] != ' ')
      return false;
    *pValue = line.substr(key.size() + 1);
    return true;
  }
  bool Text(std::string_view key, std::string* pOut) {
    std::string_view v;
    return Next(key, &v) && Unescape(v, pOut);
  }
  // The whole value must be a decimal number within [lo, hi]. "12" passes, but "+12", " 12", "12x"
  // and an empty value fail, since from_chars takes no plus sign or spaces and p must reach the
  // end.
  bool Number(std::string_view key, long long lo, long long hi, long long* pn) {
    std::string_view v;
    if (!Next(key, &v) || v.empty()) return false;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), *pn);
    return ec == std::errc() && p == v.data() + v.size() && *pn >= lo && *pn <= hi;
  }
  // True only when the last line read ended exactly at the end of the text, so extra lines after
  // the slides make the file corrupt.
  bool AtEnd() const { return m_pos == m_text.size(); }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

bool ParseBody(std::string_view body, PresentationContent* p) {
  CLineReader r(body);
  std::string_view magic;
  // The header line is checked directly on the body text, so the Next call that follows only moves
  // past it.
  if (body.substr(0, kMagic.size() + 1) != std::string(kMagic) + "\n") return false;
  r.Next("ORVALO-PRESENTATION", &magic);
  if (!r.Text("design", &p->design)) return false;
  long long n = 0;
  // Each count comes before its items and bounds the loop: "tags 2" means exactly two name and
  // value line pairs follow, and a count above kMaxTags is refused before any of them is read.
  if (!r.Number("tags", 0, kMaxTags, &n)) return false;
  for (long long i = 0; i < n; ++i) {
    std::pair<std::string, std::string> tag;
    if (!r.Text("name", &tag.first) || !r.Text("value", &tag.second)) return false;
    p->tags.push_back(std::move(tag));
  }
  if (!r.Number("slides", 0, kMaxSlides, &n)) return false;
  for (long long i = 0; i < n; ++i) {
    SlideContent s;
    long long layout = 0, steps = 0, hasTitle = 0;
    // Each slide is five lines in this fixed order; layout must lie in 1..1000 and hastitle must
    // be 0 or 1.
    if (!r.Number("layout", 1, 1000, &layout) || !r.Number("steps", 0, kMaxSteps, &steps) ||
        !r.Number("hastitle", 0, 1, &hasTitle) || !r.Text("title", &s.title) ||
        !r.Text("body", &s.body))
      return false;
    s.nLayout = static_cast<LONG>(layout);
    s.nSteps = static_cast<LONG>(steps);
    s.fHasTitle = hasTitle != 0;
    p->slides.push_back(std::move(s));
  }
  return r.AtEnd();
}

}  // namespace

std::string FormatPresentation(const PresentationContent& c) {
  std::string out;
  out += kMagic;
  out += "\ndesign ";
  AppendEscaped(&out, c.design);
  out += "\ntags " + std::to_string(c.tags.size()) + "\n";
  for (const auto& [name, value] : c.tags) {
    out += "name ";
    AppendEscaped(&out, name);
    out += "\nvalue ";
    AppendEscaped(&out, value);
    out += "\n";
  }
  out += "slides " + std::to_string(c.slides.size()) + "\n";
  for (const SlideContent& s : c.slides) {
    out += "layout " + std::to_string(s.nLayout) + "\nsteps " + std::to_string(s.nSteps) +
           "\nhastitle " + (s.fHasTitle ? "1" : "0") + "\ntitle ";
    AppendEscaped(&out, s.title);
    out += "\nbody ";
    AppendEscaped(&out, s.body);
    out += "\n";
  }
  return SealPresentationBody(out);
}

std::string SealPresentationBody(std::string_view body) {
  char trailer[64];
  std::snprintf(trailer, sizeof trailer, "end %zu %08x\n", body.size(),
                static_cast<unsigned>(Crc32(body)));
  return std::string(body) + trailer;
}

DWORD ParsePresentation(std::string_view text, PresentationContent* pContent) {
  if (text.size() > kMaxPresentationFileBytes || text.empty() || text.back() != '\n')
    return ERROR_FILE_CORRUPT;
  // Splits at the last newline before the final one. For "…body\nend 120 1a2b3c4d\n" the body
  // keeps its own last newline, and the trailer is the final line without its '\n'.
  std::size_t at = text.rfind('\n', text.size() - 2);
  if (at == std::string_view::npos) return ERROR_FILE_CORRUPT;
  std::string_view body = text.substr(0, at + 1);
  std::string_view trailer = text.substr(at + 1, text.size() - at - 2);
  unsigned long long size = 0;
  unsigned crc = 0;
  char tail = 0;
  std::string t(trailer);
  // sscanf returns 2 only when nothing follows the hex digits, because %c would otherwise match.
  // The string comparison then demands the exact form SealPresentationBody writes, so "end 0120
  // 1A2B3C4D" is refused even though its numbers agree.
  if (std::sscanf(t.c_str(), "end %llu %8x%c", &size, &crc, &tail) != 2 || size != body.size() ||
      crc != Crc32(body) || t != "end " + std::to_string(size) + " " + [&] {
        char h[16];
        std::snprintf(h, sizeof h, "%08x", crc);
        return std::string(h);
      }())
    return ERROR_FILE_CORRUPT;
  PresentationContent parsed;
  parsed.design.clear();
  if (!ParseBody(body, &parsed)) return ERROR_FILE_CORRUPT;
  *pContent = std::move(parsed);
  return 0;
}

DWORD ReadPresentationFile(const std::string& path, PresentationContent* pContent) {
  // Only a regular file is a presentation. Opened without waiting (a named
  // pipe would block the open until a writer comes), then looked at through
  // the descriptor itself, so that what is read is what was checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return platform::Win32FromErrno(errno);
  struct CloseFd {
    int fd;
    ~CloseFd() { ::close(fd); }
  } closeFd{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return platform::Win32FromErrno(errno);
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;  // a folder, device, pipe or socket
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxPresentationFileBytes)
    return ERROR_FILE_CORRUPT;
  // The size is only a hint (files of /proc report 0, a file may grow): the
  // read itself stops one byte past the limit.
  std::string text;
  // One byte beyond the reported size, so a file of exactly that size ends with a read that
  // returns 0 instead of a resize.
  text.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t done = 0;
  for (;;) {
    // The buffer is full, so it grows unless it is already past the limit. For example, a /proc
    // file that reports size 0 starts with 1 byte, then grows to min(2 + 4096, limit + 1), which
    // is 4098. Once limit + 1 bytes are filled, the file is refused.
    if (done == text.size()) {
      if (text.size() > kMaxPresentationFileBytes) return ERROR_FILE_CORRUPT;
      text.resize(std::min(text.size() * 2 + 4096, kMaxPresentationFileBytes + 1));
    }
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    // An interrupted read is retried and is not treated as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::Win32FromErrno(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return ParsePresentation(text, pContent);
}

DWORD WritePresentationFile(const std::string& path, const PresentationContent& content) {
  const std::string text = FormatPresentation(content);
  std::string temp;
  // The temporary file is made in the folder of path, so only the final move touches path. If the
  // write or the move fails, the temporary file is deleted.
  DWORD err = platform::CreateTempFile(platform::DirName(path), ".ppt-", &temp);
  if (err != 0) return err;
  err = platform::WriteWholeFile(temp, text.data(), text.size());
  if (err == 0) err = platform::MoveFile(temp, path, true);
  if (err != 0) platform::DeleteFile(temp);
  return err;
}

}  // namespace host
