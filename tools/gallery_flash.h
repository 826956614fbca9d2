#pragma once
// The Flash page of the gallery: a dialog hosting the registered Flash control (the
// stand-in in the test prefix) that plays a CWS movie. readyFile (when not empty)
// receives the dialog's screen rectangle as WxH+X+Y once it is drawn; the dialog closes
// itself after seconds. The exit code is 0 when the dialog ran to its end.
#include <string>

int RunFlashGallery(const std::wstring& readyFile, int seconds);
