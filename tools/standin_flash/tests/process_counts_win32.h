#pragma once
// What a process holds, counted in ways that work under wine64 as well as on Windows
// (where GetProcessHandleCount, GetGuiResources and the private-bytes counter answer 0
// under Wine): kernel handles, GDI objects, heap bytes in use, windows of a class.
// For leak tests that compare counts before and after many lifetimes.
#include <windows.h>

#include <cstddef>

namespace standin_flash_test {

struct ProcessCounts {
    std::size_t kernelHandles = 0;  // from the system's handle list
    std::size_t gdiObjects = 0;     // live entries of the process's GDI handle table
    std::size_t heapBytes = 0;      // busy bytes in every heap of the process
    std::size_t windows = 0;        // windows of the class given to Count (message-only too)

    bool operator==(const ProcessCounts& o) const {
        return kernelHandles == o.kernelHandles && gdiObjects == o.gdiObjects &&
               windows == o.windows;
    }
};

ProcessCounts CountProcess(const wchar_t* windowClass);

}  // namespace standin_flash_test
