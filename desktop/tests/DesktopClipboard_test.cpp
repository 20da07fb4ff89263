#include "desktop/CQvilDesktopDlg.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopClipboardTest, PasteTakesTheDialCharactersOfTheFirst128Bytes)
{
    struct Row {
        const char* what;
        QByteArray clipboard;
        const char* number;
    };
    const QByteArray longText = QByteArray(120, 'x') + "12345678901234";
    const std::vector<Row> rows {
        { "a number among brackets, blanks and dashes", "Fax: (030) 123-45 67", "0301234567" },
        { "the letters of a word in front count too", "Phone +49 30 1234", "P+49301234" },
        { "pause and wait letters of both cases", "0w1W2p3P4", "0w1W2p3P4" },
        { "nothing to dial", "Hello, there!", "" },
        { "empty", QByteArray(), "" },
        { "stops at a NUL",
            QByteArray("555\0"
                       "0102",
                8),
            "555" },
        { "only the first 128 bytes", longText, "12345678" },
        { "bytes of other alphabets are no digits", "\xd9\xa1\xd9\xa2 3", "3" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(desktop::CQvilDesktopDlg::NumberFromClipboard(row.clipboard),
            QString::fromLatin1(row.number));
    }
}

} // namespace
