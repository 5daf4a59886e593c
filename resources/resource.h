// Resource ids, shared by the program and resources/tolvane.rc, so plain
// #defines only: the resource compiler reads this file too.
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

// Dialog templates
#define IDD_RECIPIENTS_PAGE 1
#define IDD_SETUP_PAGE 2
#define IDD_HEADER_LIST 3
#define IDD_CONNECTIONS_PAGE 4
#define IDD_ATTACH 5
#define IDD_ABOUT 7
#define IDD_DELETE_WARNING 8
#define IDD_COMPOSE 101

// Menu and accelerators; the accelerator table is known by its name.
#define IDR_POPUP_MENU 11
#define ACCELERATOR_TABLE_NAME "ACCELERATORS_1"

// Icons and bitmaps
#define IDI_PROGRAM 1
#define IDI_PROGRAM_GREEN 2
#define IDI_EMPTY 1010
#define IDI_PAPERCLIP 1013
#define IDB_STOP_BUSY 110
#define IDB_STOP_IDLE 111

// Popup menu commands, handled by the compose window
#define IDM_ABOUT 51682
#define IDM_PROPERTIES 51683
#define IDM_QUIT 51684
#define IDM_HEADER_CHECK 51686

// Accelerator commands, handled by the main window
#define IDA_HEADER_CHECK 5320
#define IDA_ATTACH_ADD 535
#define IDA_ATTACH_DELETE 536
#define IDA_TOGGLE_RECIPIENTS 537

// Strings; the Winsock error texts use the error numbers as their ids.
#define IDS_FROM 1
#define IDS_SUBJECT 2

// Compose window (template 101)
#define IDC_BODY 101
#define IDC_ATTACH_FILE 102
#define IDC_ATTACH_INDICATOR 103
#define IDC_SUBJECT 104
#define IDC_STATUS_BAR 106
#define IDC_SELECT_ALL 117
#define IDC_BCC 167
#define IDC_SEND 1005
#define IDC_RECIPIENT_EDIT 1015
#define IDC_RECIPIENT_FIRST 3102
#define IDC_RECIPIENT_LAST 3116

// The Delete button of the Attach dialog and of the header list. Not 2,
// the command the dialog manager makes of Escape: Escape closes a dialog
// and never deletes.
#define IDC_LIST_DELETE 110

// Attach dialog (template 5)
#define IDC_ATTACH_OK 1
#define IDC_ATTACH_DELETE IDC_LIST_DELETE
#define IDC_ATTACH_ADD 9

// About dialog (template 7)
#define IDC_ABOUT_OK 1

// Header list window (template 3)
#define IDC_HDR_DELETE IDC_LIST_DELETE
#define IDC_HDR_STATUS 101
#define IDC_HDR_OK 102
#define IDC_HDR_STOP 103

// Delete warning (template 8)
#define IDC_WARNING_YES 1
#define IDC_WARNING_NO 2
#define IDC_WARNING_DONT_SHOW 101

// Setup page (template 2)
#define IDC_SETUP_SMTPSERVER 100
#define IDC_SETUP_POPSERVER 101
#define IDC_SETUP_USERNAME 102
#define IDC_SETUP_SNIFFPOP 103
#define IDC_SETUP_PASSWORD 104
#define IDC_SETUP_MINIMIZED 105
#define IDC_SETUP_USESMTPPORT 106
#define IDC_SETUP_USEPOPPORT 107
#define IDC_SETUP_SMTPPORT 108
#define IDC_SETUP_POPPORT 109
#define IDC_SETUP_SIGNATURE 110
#define IDC_SETUP_YOURNAME 133
#define IDC_SETUP_YOUREMAIL 135
#define IDC_SETUP_SUBJECT 136
#define IDC_SETUP_POPCHECK 1134

// Recipients page (template 1): slot n (1 to 15) has its name edit at
// IDC_RCPT_NAME_FIRST + n - 1 and its address edit at IDC_RCPT_ADDRESS_FIRST + n - 1.
#define IDC_RCPT_NAME_FIRST 102
#define IDC_RCPT_ADDRESS_FIRST 118

// Connections page (template 4): per server its mode and the port in use;
// the SMTP sign-in; the list of trusted certificates and its button.
#define IDC_CONN_SMTPSECURITY 200
#define IDC_CONN_SMTPPORT 201
#define IDC_CONN_POPSECURITY 202
#define IDC_CONN_POPPORT 203
#define IDC_CONN_TRUSTED 204
#define IDC_CONN_REMOVE 205
#define IDC_CONN_SMTPAUTH 206
#define IDC_CONN_SAMELOGIN 207
#define IDC_CONN_SMTPUSERNAME 208
#define IDC_CONN_SMTPPASSWORD 209
#define IDC_CONN_SMTPUSERLABEL 210
#define IDC_CONN_SMTPPASSWORDLABEL 211
