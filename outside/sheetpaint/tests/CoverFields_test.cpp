#include "outside/sheetpaint/CoverFields.h"

#include <gtest/gtest.h>

namespace sheetpaint {
namespace {

// Each text lands in its own merge field, in the system's code page, and the time carries no
// day of the week and no milliseconds.
TEST(CoverFieldsTest, EveryValueLandsInItsMergeField)
{
    CoverFields fields;
    fields.faxTime = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2, 789)); // a Thursday
    fields.totalPages = 4;
    fields.currentPage = 1;
    fields.recipientName = QStringLiteral("Zoë Ann");
    fields.recipientFaxNumber = QStringLiteral("555-0102");
    fields.recipientCompany = QStringLiteral("Acme");
    fields.senderName = QStringLiteral("Bob");
    fields.senderFaxId = QStringLiteral("TSID 1");
    fields.senderCompany = QStringLiteral("Bob & Sons");
    fields.senderFaxNumber = QStringLiteral("555-0101");
    fields.senderVoiceNumber = QStringLiteral("555-0100");
    fields.subject = QStringLiteral("Figures");
    fields.comments = QStringLiteral("See page 2");
    const PgFieldsRecord record(fields);
    const PgFields& r = *record.get();

    const PgSystemTime& t = r.FaxTime;
    EXPECT_EQ((std::vector<int> { t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second,
                  t.milliseconds }),
        (std::vector<int> { 2024, 3, 0, 7, 9, 5, 2, 0 }));
    EXPECT_EQ(r.TotalPages, 4);
    EXPECT_EQ(r.CurrentPage, 1);
    const struct {
        const char* field;
        const char* text;
        const char* expected;
    } texts[] = {
        { "%r", r.RecipientName, "Zo\xC3\xAB Ann" },
        { "%f", r.RecipientFaxNumber, "555-0102" },
        { "%y", r.RecipientCompany, "Acme" },
        { "%s", r.SenderName, "Bob" },
        { "%i", r.SenderFaxId, "TSID 1" },
        { "%m", r.SenderCompany, "Bob & Sons" },
        { "%x", r.SenderFaxNumber, "555-0101" },
        { "%h", r.SenderVoiceNumber, "555-0100" },
        { "%u", r.Subject, "Figures" },
        { "%o", r.Comments, "See page 2" },
        { "%e", r.Extra, "" },
    };
    for (const auto& row : texts) {
        SCOPED_TRACE(row.field);
        ASSERT_NE(row.text, nullptr);
        EXPECT_STREQ(row.text, row.expected);
    }
}

} // namespace
} // namespace sheetpaint
