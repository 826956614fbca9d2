#pragma once
#include "qxlib/log/log.h"
// An opt-in log file for edition makers: when the environment variable LAUNCHER_LOG
// names a file, start-up appends what it read from the edition there, and the base
// library's log lines go there too. Without it nothing is written.
namespace app {

// Opens the file named by LAUNCHER_LOG, if any. Called once at start-up.
void OpenDiagnosticLog();
bool DiagnosticLogEnabled();
// Appends one UTF-8 line (printf format).
void DiagnosticLine(const char* format, ...) QXLIB_PRINTF(1, 2);
void CloseDiagnosticLog();

}  // namespace app
