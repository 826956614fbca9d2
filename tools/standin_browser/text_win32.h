#pragma once
// UTF-16 and UTF-8 at the stand-in browser's Win32 boundary: pages and log lines are
// UTF-8, window texts and addresses in COM calls UTF-16.
#include <string>

namespace standin {

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& utf8);

}  // namespace standin
