/*
 * Checks the tray icon's text, which is formed from one record holding the outcome of the last
 * mail check, the number waiting, the failure words and the protocol. One test compares whole
 * texts across the outcomes; the other gives a failure too long for the tip and looks for a write
 * beyond its size.
 */
#include "shell/tray_tip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TrayTipRecord Tip(CheckOutcome outcome, int waiting, const char* failure, const char* protocol)
{
    TrayTipRecord tip;
    tip.outcome = outcome;
    tip.waiting = waiting;
    // snprintf cuts the words to the field and ends them with a zero, so a failure of any length
    // leaves a valid record.
    snprintf(tip.failure, sizeof tip.failure, "%s", failure);
    snprintf(tip.protocol, sizeof tip.protocol, "%s", protocol);
    return tip;
}

TEST(TrayTip, SaysWhatWaitsAndHowTheLastCheckWent)
{
    struct Case {
        TrayTipRecord tip;
        const char* shown;
    } const cases[] = {
        {Tip(NotCheckedYet, 0, "", ""), "Tolvane"},
        {Tip(NotCheckedYet, 0, "", "TLS 1.2"), "Tolvane (mailbox checked over TLS 1.2)"},
        {Tip(CheckCounted, 12, "", ""), "Tolvane - 12 waiting"},
        {Tip(CheckCounted, 1, "", "TLS 1.2"), "Tolvane - 1 waiting (mailbox checked over TLS 1.2)"},
        {Tip(CheckCounted, 0, "", ""), "Tolvane - no mail"},
        {Tip(CheckCounted, 2147483646, "", ""), "Tolvane - 2147483646 waiting"},
        // A failure is said alone: the check got no protection worth naming.
        {Tip(CheckFailed, 12, "sign-in refused", "TLS 1.2"), "Tolvane - check failed: sign-in refused"},
    };
    for (const Case& c : cases) {
        char shown[TrayTipSize];
        FormatTrayTip(c.tip, shown);
        EXPECT_STREQ(shown, c.shown);
    }
}

TEST(TrayTip, ALongFailureIsCutToTheTipsRoom)
{
    std::string words(TrayTipSize - 1, 'w');
    char shown[TrayTipSize + 8];
    // The buffer is eight bytes longer than a tip and filled with 'x', so a terminator or letter
    // written one place too far changes the byte at TrayTipSize.
    memset(shown, 'x', sizeof shown);
    FormatTrayTip(Tip(CheckFailed, 0, words.c_str(), ""), shown);
    EXPECT_EQ(strlen(shown), (size_t)TrayTipSize - 1);
    // rfind from position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(std::string(shown).rfind("Tolvane - check failed: www", 0), 0u);
    EXPECT_EQ(shown[TrayTipSize], 'x') << "nothing written past the tip";
}

}  // namespace
