/*
 * Builds the tooltip from the record of the last check, adding each part at the current end of the
 * text and letting snprintf cut whatever passes the tip's room.
 */
#include "shell/tray_tip.h"
#include <cstdio>
#include <cstring>

// A failure is said alone: the check got no protection worth naming.
void FormatTrayTip(const TrayTipRecord& tip, char out[TrayTipSize])
{
    snprintf(out, TrayTipSize, "Tolvane");
    size_t length = strlen(out);
    if (tip.outcome == CheckFailed) {
        snprintf(out + length, TrayTipSize - length, " - check failed: %s", tip.failure);
        return;
    }
    if (tip.outcome == CheckCounted && tip.waiting > 0)
        snprintf(out + length, TrayTipSize - length, " - %d waiting", tip.waiting);
    else if (tip.outcome == CheckCounted)
        snprintf(out + length, TrayTipSize - length, " - no mail");
    // Measured again because snprintf returns the uncut length, which could exceed the buffer.
    length = strlen(out);
    if (tip.protocol[0])
        snprintf(out + length, TrayTipSize - length, " (mailbox checked over %s)", tip.protocol);
}
