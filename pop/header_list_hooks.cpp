// The header list window's share of a listing, until that window, its list
// view and the header parser are written: they replace this file. Nothing
// sets listingMode before then, so no listing reaches the two empty hooks.
#include "pop/pop_client.h"

void ListCurrentMessage() {}

void ParseListedLine(const char*) {}

// The list's records are freed here too once the list view keeps them.
void ResetListing()
{
    PopState.stopRequested = 0;
    PopState.deleteMode = 0;
    PopState.listingMode = 1;
    PopState.retrieving = 0;
}
