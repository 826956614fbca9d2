#pragma once
#include "qxlib/log/log.h"
// An opt-in log file for edition makers: when the environment variable LAUNCHER_LOG
// names a file, start-up appends what it read from the edition there, and the base
// library's log lines go there too. Without it nothing is written. The product logs
// through LogMessage alone; this file only gives its lines a place to go.
// Every line is "<ms> ms t<thread> [<level>] <text>": the milliseconds since the process
// started (right aligned in 7 columns), the logging thread's id and the level (2
// information, 3 error); see FormatLogLinePrefix.
namespace app {

// Opens the file named by LAUNCHER_LOG, if any. Called once at start-up.
void OpenDiagnosticLog();
bool DiagnosticLogEnabled();
void CloseDiagnosticLog();

}  // namespace app
