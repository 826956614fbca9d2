#pragma once
// Resource identifiers shared by the .rc files and the code.
#define IDR_MAINFRAME 128
#define IDS_SOCKETS_INIT_FAILED 103
