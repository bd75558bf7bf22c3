/*
 * Renders a ShowView as an SVG document of kShowWidth by kShowHeight and can save it to a file.
 * ShowPictureSvg draws a grey "no show" placeholder when nothing is showing and returns without
 * pen lines. Otherwise it draws a black or white background, and on a running screen it also draws
 * the title, the body's bullet lines limited by the current build step, and a slide/step footer.
 * Pen lines are drawn last, over everything else, in every showing state. The helpers escape text
 * for XML, format coordinates and turn an rgb value into a hex colour.
 */
#include "host/ShowPicture.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/File.h"

namespace host {
namespace {

// Replaces the four XML-special characters with entities and drops control characters other than
// tab, so a newline also disappears. Bytes of 0x80 and above pass unchanged, so multi-byte UTF-8
// text survives.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Control characters are not allowed in XML text.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out.push_back(c);
    }
  }
  return out;
}

// One decimal, as "%.1f" writes it.
void AppendNumber(std::string* pOut, float f) {
  // Fixed notation with precision 1 gives, for example, 12.34f as "12.3". If the conversion fails,
  // nothing is appended.
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, static_cast<double>(f), std::chars_format::fixed, 1);
  if (ec == std::errc()) pOut->append(buf, end);
}

// The low byte is red, the next green and the third blue, so 0x0000FF becomes "#ff0000". buf holds
// '#', six hex digits and the terminator.
std::string Colour(LONG rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(rgb & 0xFF),
                static_cast<unsigned>((rgb >> 8) & 0xFF),
                static_cast<unsigned>((rgb >> 16) & 0xFF));
  return buf;
}

}  // namespace

std::string ShowPictureSvg(const ShowView& v) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kShowWidth) + "\" height=\"" + std::to_string(kShowHeight) +
                    "\" viewBox=\"0 0 " + std::to_string(kShowWidth) + " " +
                    std::to_string(kShowHeight) + "\">\n";
  if (!v.fShowing) {
    svg +=
        "<rect width=\"100%\" height=\"100%\" fill=\"#404040\"/>\n"
        "<text x=\"512\" y=\"384\" text-anchor=\"middle\" font-family=\"sans-serif\" "
        "font-size=\"28\" fill=\"#ffffff\">no show</text>\n</svg>\n";
    return svg;
  }
  // Paused is drawn like the white screen; black and white screens show only the background and
  // the pen lines.
  const bool fBlack = v.state == ppSlideShowBlackScreen;
  const bool fWhite = v.state == ppSlideShowPaused || v.state == ppSlideShowWhiteScreen;
  svg += std::string("<rect width=\"100%\" height=\"100%\" fill=\"") +
         (fBlack ? "#000000" : "#ffffff") + "\"/>\n";
  if (!fBlack && !fWhite) {
    svg +=
        "<text x=\"512\" y=\"110\" text-anchor=\"middle\" font-family=\"sans-serif\" "
        "font-size=\"44\" font-weight=\"bold\" fill=\"#1f3864\">" +
        Escaped(v.title) + "</text>\n";
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits the body at each '\n'. Because the test is start <= size, a trailing newline yields a
    // final empty line: "a\n" gives "a" and "". An empty body gives no lines.
    while (start <= v.body.size() && !v.body.empty()) {
      std::size_t end = v.body.find('\n', start);
      if (end == std::string::npos) end = v.body.size();
      lines.push_back(v.body.substr(start, end - start));
      start = end + 1;
    }
    std::size_t shown = lines.size();
    // With build steps, only the first nStep lines show, and nStep at or past nSteps shows them
    // all. For example, with nSteps 3 and four lines, nStep 1 shows one line and nStep 3 shows
    // four.
    if (v.nSteps > 0) {
      shown = v.nStep >= v.nSteps ? lines.size()
                                  : std::min(lines.size(), static_cast<std::size_t>(v.nStep));
    }
    // At most 20 bullets, with line i at y = 200 + 48 * i.
    for (std::size_t i = 0; i < shown && i < 20; ++i) {
      svg += "<text x=\"120\" y=\"" + std::to_string(200 + 48 * static_cast<int>(i)) +
             "\" font-family=\"sans-serif\" font-size=\"30\" fill=\"#202020\">&#8226; " +
             Escaped(lines[i]) + "</text>\n";
    }
    svg +=
        "<text x=\"1000\" y=\"750\" text-anchor=\"end\" font-family=\"sans-serif\" "
        "font-size=\"16\" fill=\"#808080\">slide " +
        std::to_string(v.nSlide) + "/" + std::to_string(v.nSlides) + ", step " +
        std::to_string(v.nStep) + "/" + std::to_string(v.nSteps) + "</text>\n";
  }
  // One pass, no temporaries: a view may hold many lines.
  svg.reserve(svg.size() + v.lines.size() * 112 + 8);
  // Each coordinate is appended directly into svg, so no per-line string is built.
  for (const ShownLine& l : v.lines) {
    svg += "<line x1=\"";
    AppendNumber(&svg, l.x1);
    svg += "\" y1=\"";
    AppendNumber(&svg, l.y1);
    svg += "\" x2=\"";
    AppendNumber(&svg, l.x2);
    svg += "\" y2=\"";
    AppendNumber(&svg, l.y2);
    svg += "\" stroke=\"";
    svg += Colour(l.rgb);
    svg += "\" stroke-width=\"3\" stroke-linecap=\"round\"/>\n";
  }
  return svg + "</svg>\n";
}

// The whole document is built first, written to a temporary file in path's directory, then moved
// over path with replacement. The temporary is deleted if the write or the move fails. Returns the
// first nonzero error, or 0.
DWORD WriteShowPicture(const std::string& path, const ShowView& view) {
  const std::string svg = ShowPictureSvg(view);
  std::string temp;
  DWORD err = platform::CreateTempFile(platform::DirName(path), ".svg-", &temp);
  if (err != 0) return err;
  err = platform::WriteWholeFile(temp, svg.data(), svg.size());
  if (err == 0) err = platform::MoveFile(temp, path, true);
  if (err != 0) platform::DeleteFile(temp);
  return err;
}

}  // namespace host
