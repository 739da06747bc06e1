// Steps of the wizard that belong to other parts: discovery's start-up, close
// and exit steps are in discovery/app_steps.cpp, the push and the status
// display in push_dialogs.cpp.
#include <afxwin.h>

#include "app.h"
#include "resource.h"

