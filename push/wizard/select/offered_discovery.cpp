// Where the offered list meets discovery: the servers of the discovery table
// that can take a push.
#include "selection.h"

#include "app.h"
#include "discovery/wait_dialog.h"

int FillOfferedFromDiscovery(CListBox& offered) {
  return pushwiz::FillFromDiscovery(&offered, theApp.m_hDiscovery, theApp.m_productInfo.UsesDiscovery);
}
