#pragma once

// The measurement functions, by topic.
#include "analysis/AnalysisCommon.h"
#include "analysis/LevelAnalysis.h"
#include "analysis/RepairAnalysis.h"
#include "analysis/RhythmAnalysis.h"
#include "analysis/SpectrumAnalysis.h"
#include "analysis/StereoAnalysis.h"
