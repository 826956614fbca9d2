#pragma once
// What a process holds, for leak figures in tests: kernel handles, GDI objects, windows
// of this thread and memory. Handles and GDI objects come from the system's own figures
// where it gives them (Windows), and otherwise from probes that work under Wine 8, whose
// GetProcessHandleCount and GetGuiResources answer 0. A count that neither can give is
// -1. UI thread (the windows counted are the caller's).
#include <cstdint>
#include <string>

namespace gametest {

struct ProcessCounts {
    long handles = -1;
    long gdiObjects = -1;
    long windows = -1;       // top-level and child windows of the calling thread
    long committedKib = -1;  // committed private memory
    long heapBytes = -1;     // in use in all heaps
    std::string ToString() const;
};

ProcessCounts MeasureProcess();

}  // namespace gametest
