#pragma once

#include <string>

#include "core/planning/tool_loop/learning.h"

namespace kestrune {
class Clock;
class LocalCalendar;
}  // namespace kestrune

namespace kestrune::LearningEngine {

// The plain-text evaluation report over every studied task: success of novel tasks and of tasks in
// unknown applications, times, undos, tasks today, first and later tasks in an application, model
// use, observed relations, the pace report, and the user's own requests of the last 30 days as of
// the clock's now, days told by the calendar. It reads the traces and their parallel lists under
// the folder's lock and releases it before it asks the relation ledger and the pace report, which
// take it again. Writes nothing and never throws: missing or damaged files read as
// empty, and parallel lists shorter than the traces are filled up in memory.
std::string summary(const Learning::Folder& directory, Clock& clock, const LocalCalendar& calendar);

}  // namespace kestrune::LearningEngine
