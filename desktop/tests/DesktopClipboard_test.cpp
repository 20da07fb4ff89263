/*
 * Runs a table of clipboard texts through the static NumberFromClipboard, with no window created,
 * and compares each result with the expected number or with none.
 */
#include "desktop/CQvilDesktopDlg.h"

#include <gtest/gtest.h>

namespace {

// A clipboard text is pasted whole, as a number every road dials, or not at all: no character
// is dropped to make a number of what is left.
TEST(DesktopClipboardTest, PasteTakesAWholeNumberOrNothing)
{
    struct Row {
        const char* what;
        QString clipboard;
        // nullopt stands for a refused text; a result holding an empty string would not compare
        // equal to it.
        std::optional<QString> number;
    };
    // Forty digits come back unchanged, while forty-one give nothing rather than their first
    // forty. Trimming stops at the ends: "  +1 (617) 555-0100\n" keeps its inner blanks, brackets
    // and hyphen.
    const std::vector<Row> rows {
        { "digits", u"5550102"_qs, u"5550102"_qs },
        { "a number with its separators, blanks at its ends dropped", u"  +1 (617) 555-0100\n"_qs,
            u"+1 (617) 555-0100"_qs },
        { "pause and wait letters of both cases", u"0w1W2p3P4"_qs, u"0w1W2p3P4"_qs },
        { "forty digits", QString(40, u'5'), QString(40, u'5') },
        { "forty-one digits", QString(41, u'5'), std::nullopt },
        { "a thousand digits", QString(1000, u'5'), std::nullopt },
        { "an escape sequence before the digits", u"\x1b[2J555-0102"_qs, std::nullopt },
        { "letters before the digits", u"abc555"_qs, std::nullopt },
        { "letters among the digits", u"1-800-FAX-NOW"_qs, std::nullopt },
        { "a word before the number", u"Phone: +1 (617) 555-0100"_qs, std::nullopt },
        { "two numbers on two lines", u"5550101\n5550102"_qs, std::nullopt },
        { "a plus after a pause", u"P+15550102"_qs, std::nullopt },
        { "nothing to dial", u"Hello, there!"_qs, std::nullopt },
        { "empty", QString(), std::nullopt },
        { "digits of another alphabet", u"\u0661\u0662 3"_qs, std::nullopt },
    };
    for (const Row& row : rows) {
        // Names the row in a failure message; EXPECT_EQ does not end the loop, so later rows still
        // run.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(desktop::CQvilDesktopDlg::NumberFromClipboard(row.clipboard), row.number);
    }
}

} // namespace
