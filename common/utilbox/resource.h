#pragma once
// String ids of utilbox.dll. The error texts are 1000 + (code AND 0x7FFF), made
// from the toolchain's winerror.h at build time.
#define IDS_FORMER_PRODUCT_KEY   901
#define IDS_SYSTEM_VERSION_KEY   902
#define IDS_FORMER_SIREN_KEY     903
#define IDS_BASE_KEY             904
#define IDS_PRODUCT_ROOT_KEY     905
#define IDS_SIREN_VERSION_KEY    906
#define IDS_SIREN_KEY            907
#define IDS_DISCOVERY_TABLE_KEY  908
#define IDS_PRODUCTS_KEY         909
#define IDS_ADMIN_SHARE          911
#define IDS_FORMER_MAKER_KEY     912
#define IDS_FORMER_DISCOVERY_KEY 913
#define IDS_MAKER_KEY            914

#define IDS_FIRST_ERROR_TEXT     1000
#define IDS_LAST_ERROR_TEXT      7118

// Unit words of the formatters.
#define IDS_UNIT_SECONDS         751
#define IDS_UNIT_MINUTES         752
#define IDS_UNIT_HOURS           753
#define IDS_UNIT_KB              761
#define IDS_UNIT_MB              762

// The timed message box: button labels 800 + n, its dialog and controls.
#define IDS_BUTTON_BASE          800
#define IDC_MSGBOX_TEXT          100
#define IDC_MSGBOX_ICON          200
#define IDC_MSGBOX_BUTTON1       101
#define IDC_MSGBOX_BUTTON5       105
