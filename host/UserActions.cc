// The host's seam: what the frontmost slide show shows, and the user's
// actions on it, as the standard-input commands give them.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/AddinHost.h"
#include "host/HostApplication.h"
#include "host/Objects.h"

namespace host {
namespace {

// Set only by PerformUserAction on quit and never cleared here.
bool g_fQuit = false;  // main thread only

// The last entry of shows is the frontmost. Returns null when there is no state or no show.
std::shared_ptr<CShowDoc> Frontmost(const std::shared_ptr<CHostState>& state) {
  if (!state || state->shows.empty()) return nullptr;
  return state->shows.back();
}

// Lowers only ASCII A to Z, so verbs match regardless of case; other bytes stay as they are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Splits on spaces, tabs and carriage returns; runs of separators give no empty words. For
// example, "pen  1,2\r" gives "pen" and "1,2". The views point into line's buffer.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The whole text must be consumed, and the value must be finite with magnitude below 1e6. "1.5x"
// and "2e6" therefore fail. *pf may be written even when the result is false.
bool ParseFloat(std::string_view s, float* pf) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *pf);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(*pf) &&
         std::fabs(*pf) < 1e6f;
}

// Splits at the first comma, so "3,4" gives (3, 4). "3" fails, and so does "3,4,5", because "4,5"
// is not fully consumed.
bool ParsePoint(std::string_view s, PenPoint* pPoint) {
  std::size_t comma = s.find(',');
  return comma != std::string_view::npos && ParseFloat(s.substr(0, comma), &pPoint->x) &&
         ParseFloat(s.substr(comma + 1), &pPoint->y);
}

// Paused and white both read "white", matching how the picture draws them. Any state not listed,
// running included, reads "running".
const char* ScreenWord(PpSlideShowState state) {
  switch (state) {
    case ppSlideShowBlackScreen:
      return "black";
    case ppSlideShowPaused:
    case ppSlideShowWhiteScreen:
      return "white";
    case ppSlideShowDone:
      return "done";
    default:
      return "running";
  }
}

// Backslash-escapes quotes and backslashes and turns newline, CR and tab into escape pairs, so the
// title keeps the description on one line. For example, a"b becomes "a\"b".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out.push_back('\\'), out.push_back(c);
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out.push_back(c);
  }
  return out + "\"";
}

// Feeds one stroke to the tracker, or draws it itself.
void Stroke(const std::shared_ptr<CHostState>& state, const std::shared_ptr<CShowDoc>& show,
            const std::vector<PenPoint>& points) {
  // With a tracker, the points go to it and no line is stored here.
  com::CComPtr<MouseTracker> tracker = show->tracker;
  if (tracker) {
    for (const PenPoint& p : points) {
      // fEnded is checked before every point, so once the show has ended no further OnTrack or
      // EndTrack reaches the tracker. points is non-empty here because PerformUserAction rejects
      // an empty stroke.
      if (show->fEnded) return;
      tracker->OnTrack(p.x, p.y);
    }
    if (!show->fEnded) tracker->EndTrack(points.back().x, points.back().y);
    return;
  }
  // Without a tracker, consecutive points become segments in the pen colour until the show holds
  // kMaxLines; three points make two lines. A single point draws nothing and causes no view
  // change.
  for (std::size_t i = 1; i < points.size() && show->lines.size() < CHostState::kMaxLines; ++i) {
    show->lines.push_back(
        PenLine{points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, show->penRgb});
  }
  if (points.size() > 1) state->ViewChanged();
}

}  // namespace

// These forward to the single CAddinHost instance.
HRESULT LoadAddin(const std::string& path) { return CAddinHost::Instance().Load(path); }
void AttachAddin(IHostAddin* pAddin) { CAddinHost::Instance().Attach(pAddin); }
bool IsAddinLoaded(const std::string& path) { return CAddinHost::Instance().IsLoaded(path); }

void StartAddins() {
  com::CComPtr<_Application> app;
  // If the application object cannot be created, the add-ins get no startup call and no error is
  // reported.
  if (FAILED(CreateApplication(app.Out()))) return;
  CAddinHost::Instance().FireStartup(app.get());
}

void ShutdownAddins() { CAddinHost::Instance().Shutdown(); }

// Returns a default view, not showing, when there is no frontmost show. nLines is always filled,
// but the line coordinates are copied only when fLines is set; the printer's OnViewChanged passes
// false because its line needs only the count.
ShowView GetShowView(bool fLines) {
  ShowView v;
  auto show = Frontmost(CHostState::Current());
  if (!show) return v;
  v.fShowing = true;
  v.presentation = show->pres->name;
  v.nSlide = show->pres->IndexOf(show->slide.get());
  v.nSlides = static_cast<LONG>(show->pres->slides.size());
  v.title = show->slide->content.title;
  v.body = show->slide->content.body;
  v.nStep = show->nStep;
  v.nSteps = show->slide->content.nSteps;
  v.state = show->state;
  v.pointer = show->pointer;
  v.penRgb = show->penRgb;
  v.fAccelerators = show->fAccelerators;
  v.nLines = show->lines.size();
  if (fLines) {
    v.lines.reserve(show->lines.size());
    for (const PenLine& l : show->lines)
      v.lines.push_back(ShownLine{l.x1, l.y1, l.x2, l.y2, l.rgb});
  }
  return v;
}

std::string DescribeShowView(const ShowView& v) {
  if (!v.fShowing) return "no show";
  return "show " + v.presentation + " slide " + std::to_string(v.nSlide) + "/" +
         std::to_string(v.nSlides) + " step " + std::to_string(v.nStep) + "/" +
         std::to_string(v.nSteps) + " " + ScreenWord(v.state) + " lines " +
         std::to_string(v.nLines) + " title " + Quoted(v.title);
}

// Without a current state, the handler is dropped.
void SetViewChangeHandler(std::function<void()> handler) {
  if (auto state = CHostState::Current()) state->onViewChanged = std::move(handler);
}

void FlushViewChanges() {
  if (auto state = CHostState::Current()) state->FlushViewChanges();
}

// The first word is the verb, matched without regard to case. On failure *pCmd is left untouched
// and *pError is set when it is non-null. For example, "Goto 3" yields kGoto with slide 3, while
// "goto 0", "goto +3" and "n 2" fail.
bool ParseUserCommand(std::string_view line, UserCommand* pCmd, std::string* pError) {
  auto fail = [&](std::string why) {
    if (pError != nullptr) *pError = std::move(why);
    return false;
  };
  std::vector<std::string_view> words = Words(line);
  if (words.empty()) return fail("empty command");
  const std::string verb = Lower(words[0]);
  UserCommand cmd;
  struct Plain {
    const char* word;
    UserAction action;
  };
  static constexpr Plain kPlain[] = {
      {"next", UserAction::kNext},         {"n", UserAction::kNext},
      {"previous", UserAction::kPrevious}, {"prev", UserAction::kPrevious},
      {"p", UserAction::kPrevious},        {"black", UserAction::kBlack},
      {"white", UserAction::kWhite},       {"resume", UserAction::kResume},
      {"erase", UserAction::kErase},       {"start", UserAction::kStart},
      {"end", UserAction::kEnd},           {"quit", UserAction::kQuit},
  };
  for (const Plain& p : kPlain) {
    if (verb == p.word) {
      if (words.size() != 1) return fail(verb + " takes no arguments");
      cmd.action = p.action;
      *pCmd = std::move(cmd);
      return true;
    }
  }
  if (verb == "goto") {
    if (words.size() != 2) return fail("usage: goto N");
    long long n = 0;
    auto [p, ec] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), n);
    // Parsing into long long lets values above LONG's range reach the range check instead of
    // overflowing. Out-of-range text makes from_chars report an error.
    if (ec != std::errc() || p != words[1].data() + words[1].size() || n < 1 || n > 0x7FFFFFFF)
      return fail("goto needs a slide number from 1");
    cmd.action = UserAction::kGoto;
    cmd.nSlide = static_cast<LONG>(n);
    *pCmd = std::move(cmd);
    return true;
  }
  if (verb == "pen") {
    if (words.size() < 2) return fail("usage: pen X,Y [X,Y ...]");
    // Checked before any point is parsed, so an oversized command is rejected at once.
    if (words.size() - 1 > kMaxPenPoints) return fail("too many points");
    cmd.action = UserAction::kPen;
    for (std::size_t i = 1; i < words.size(); ++i) {
      PenPoint pt{};
      if (!ParsePoint(words[i], &pt)) return fail("bad point: " + std::string(words[i]));
      cmd.points.push_back(pt);
    }
    *pCmd = std::move(cmd);
    return true;
  }
  // The message quotes the word as typed, not lowered.
  return fail("unknown command: " + std::string(words[0]));
}

// Quit needs no state. Start needs an active presentation with slides that has no show yet. End
// and pen work on the frontmost show whatever its accelerators. Every other action returns S_FALSE
// while accelerators are off. E_FAIL means there is no state or no show.
HRESULT PerformUserAction(const UserCommand& cmd) {
  if (cmd.action == UserAction::kQuit) {
    g_fQuit = true;
    return S_OK;
  }
  auto state = CHostState::Current();
  if (!state) return E_FAIL;
  CAddinHost& addins = CAddinHost::Instance();
  if (cmd.action == UserAction::kStart) {
    auto pres = state->Active();
    if (!pres || pres->slides.empty()) return E_FAIL;
    for (const auto& show : state->shows)
      if (show->pres == pres) return E_FAIL;
    auto show = state->StartShow(pres);
    addins.FireShowBegin(state, show);
    // Set only after FireShowBegin has returned.
    show->fBeginTold = true;
    return S_OK;
  }
  auto show = Frontmost(state);
  if (!show) return E_FAIL;
  // Taken before EndShow, so FireEnd gets the presentation of the show just ended.
  auto pres = show->pres;
  switch (cmd.action) {
    case UserAction::kEnd:
      state->EndShow(show);
      addins.FireEnd(state, pres);
      return S_OK;
    case UserAction::kPen:
      if (cmd.points.empty()) return E_INVALIDARG;
      Stroke(state, show, cmd.points);
      return S_OK;
    default:
      break;
  }
  if (!show->fAccelerators) return S_FALSE;
  switch (cmd.action) {
    case UserAction::kNext:
    case UserAction::kPrevious: {
      // The kind of move picks the event: a step fires FireStep with +1 or -1, a slide change
      // fires FireNextSlide for both directions, and an ended show fires FireEnd. No move fires
      // nothing and returns S_FALSE.
      ShowMove move = cmd.action == UserAction::kNext ? state->Next(show) : state->Previous(show);
      if (move == ShowMove::kStep)
        addins.FireStep(state, show, cmd.action == UserAction::kNext ? 1 : -1);
      else if (move == ShowMove::kSlide)
        addins.FireNextSlide(state, show);
      else if (move == ShowMove::kEnded)
        addins.FireEnd(state, pres);
      return move == ShowMove::kNone ? S_FALSE : S_OK;
    }
    case UserAction::kGoto: {
      // The add-ins hear of the slide only on success; the HRESULT is returned as is.
      HRESULT hr = state->Goto(show, cmd.nSlide, true);
      if (SUCCEEDED(hr)) addins.FireNextSlide(state, show);
      return hr;
    }
    case UserAction::kBlack:
    case UserAction::kWhite:
    case UserAction::kResume: {
      // White maps to paused, which the picture and the description both treat as white; resume
      // maps to running. Asking for the current state changes nothing and fires nothing.
      PpSlideShowState to = cmd.action == UserAction::kBlack   ? ppSlideShowBlackScreen
                            : cmd.action == UserAction::kWhite ? ppSlideShowPaused
                                                               : ppSlideShowRunning;
      if (show->state == to) return S_FALSE;
      show->state = to;
      state->ViewChanged();
      addins.FireScreen(state, show, to);
      return S_OK;
    }
    case UserAction::kErase:
      // The view change and the erase event happen even when there were no lines.
      show->lines.clear();
      state->ViewChanged();
      addins.FireErase(state, show);
      return S_OK;
    // Quit, start, end and pen were handled above, so only an action missing from these cases gets
    // here.
    default:
      return E_INVALIDARG;
  }
}

bool IsQuitRequested() { return g_fQuit; }

}  // namespace host
