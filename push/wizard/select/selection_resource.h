// Resource identifiers of the selection page's own resources (selection.rc).
#pragma once

#define IDS_BAD_COMPUTER_NAME 57520
