// How far a job has come: the engine's own progress counts (see
// convert/job_sink.h for what each phase counts).
#pragma once

#include "convert/job_sink.h"

namespace qm::jobs {

using Phase = convert::Phase;
using convert::phaseName;
using Progress = convert::Progress;
using convert::noProgress;

}  // namespace qm::jobs
