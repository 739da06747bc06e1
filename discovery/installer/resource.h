#pragma once
// Resource identifiers of beaconinst.dll.
#define IDS_SETUP_CAPTION 8501
#define IDS_RESTART_NOTICE 8503
#define IDD_STOP_COMPONENTS 9983
#define IDC_COMPONENT_LIST 9985
