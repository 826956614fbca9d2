#pragma once
// Resource identifiers shared by the .rc files and the code.
#define IDR_MAINFRAME 128
#define IDS_SOCKETS_INIT_FAILED 103

// Window templates (dialogs.rc).
#define IDD_LAUNCHER_STANDARD 102  // the launcher's companion and the stand-alone Flash window
#define IDD_GAME 107
#define IDD_LAUNCHER_TRANSLUCENT 129
#define IDD_UPDATE 235

// Templates of the toolkit's tests and gallery (ui_test.rc).
#define IDD_UI_TEST 900
#define IDC_UI_TEST_EDIT 901
#define IDD_SKIN_TEST 920
#define IDC_SKIN_PUSH 921
#define IDC_SKIN_CHECK 922
#define IDC_SKIN_RADIO1 923
#define IDC_SKIN_RADIO2 924
#define IDC_SKIN_RADIO3 925
#define IDC_SKIN_OTHER_RADIO 926
#define IDC_SKIN_PROGRESS 927
#define IDC_SKIN_PROGRESS2 928
#define IDC_SKIN_PROGRESS3 929
#define IDC_SKIN_PUSH2 930
#define IDC_SKIN_PUSH3 931
#define IDC_SKIN_PUSH4 932
