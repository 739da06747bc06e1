#pragma once
// Resources of the column list, linked into the program that uses it.
#define IDB_COLLIST_CHECKED 152
#define IDB_COLLIST_UNCHECKED 153
#define IDB_COLLIST_ASCENDING 154
#define IDB_COLLIST_DESCENDING 155
#define IDC_COLLIST_DRAG 150
#define IDC_COLLIST_NODROP 151
#define IDC_COLLIST_RESIZE 1001
