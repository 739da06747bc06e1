/* Defines the numeric ids of one string, dialog and control. */
#define IDS_SHARED 300
#define IDD_EXT 400
#define IDC_EXT_TEXT 401
