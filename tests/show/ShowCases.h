// The shows that play what a presenter may do to the audience's screens,
// beyond the main job's script: the slide shown entered again, a blank
// screen while a viewer joins, strokes right after a jump or going back,
// erases followed at once by another key, the end with viewers joining
// around it, and a show started again. Each has a presentation of its own
// with slides of real size where the case needs them.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "tests/show/ShowRun.h"

namespace show {

// Text that compresses little, so that a slide's cabinet is about its size:
// 6.2 bits of entropy a character make the cabinet about 0.78 of the text.
std::string Noise(size_t n, std::mt19937* pRng);

// Writes a presentation with the sample's titles and animation steps; slide
// i's file is about kibs[i] KiB (0: only its text). False when it cannot.
bool WriteSizedPresentation(const std::string& sPath, const std::vector<int>& kibs);

// The plan for a run with nLossPercent % loss (0 or more), its presentation
// written to sDir.
bool CasesPlan(int nLossPercent, const std::string& sDir, CShowPlan* pPlan);

}  // namespace show
