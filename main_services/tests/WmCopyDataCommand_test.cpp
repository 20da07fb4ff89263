/*
 * Checks the command text format on plain data, with no window or second process. A text is split
 * at commas into its name and parameters, and its wire form is UTF-8 with one closing NUL, sent
 * with dwData 0.
 */
#include "main_services/WmCopyDataCommand.h"

#include <gtest/gtest.h>

namespace {

TEST(WmCopyDataCommandTest, FreeTextParametersGetTheirCommasBack)
{
    struct Case {
        const char* text;
        QStringList fields;
    };
    // The name, in either case, decides where splitting stops: SetRecipientName after the first
    // comma, ReloadOutbox after the second. An empty text still gives one empty field.
    const Case cases[] = {
        { "ShowConsole", { "ShowConsole" } },
        { "SetRecipientName,Smith, John", { "SetRecipientName", "Smith, John" } },
        { "setrecipientname,a,b,c", { "setrecipientname", "a,b,c" } },
        { "AddScan,/scans/a,b.bmp", { "AddScan", "/scans/a,b.bmp" } },
        { "ReloadOutbox,Phone", { "ReloadOutbox", "Phone" } },
        { "ReloadOutbox,Interfax,user,with,commas",
            { "ReloadOutbox", "Interfax", "user,with,commas" } },
        { "ReloadOutbox,Interfax,", { "ReloadOutbox", "Interfax", "" } },
        { "ClosePleaseWait,0", { "ClosePleaseWait", "0" } },
        { "OnFaxSent,1,2", { "OnFaxSent", "1", "2" } }, // no free text: every "," splits
        { "", { "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WmCopyDataCommand::SplitCommand(QString::fromUtf8(c.text)), c.fields);
    }
}

TEST(WmCopyDataCommandTest, MalformedDataIsRefused)
{
    struct Case {
        std::uint32_t dwData;
        QByteArray data;
        bool accepted;
    };
    // Length 12 takes in the literal's own NUL after 11 letters. The limit counts that NUL, so
    // kMaxCommandBytes - 1 letters pass and one more is refused.
    const Case cases[] = {
        { 0, QByteArray("ShowConsole", 12), true },
        { 0, QByteArray("ShowConsole"), false }, // no NUL
        { 0, QByteArray("Show\0Console", 13), false }, // a NUL inside
        { 0, QByteArray(), false },
        { 1, QByteArray("ShowConsole", 12), false },
        { 0, QByteArray(WmCopyDataCommand::kMaxCommandBytes, 'a') + '\0', false },
        { 0, QByteArray(WmCopyDataCommand::kMaxCommandBytes - 1, 'a') + '\0', true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.left(20).toStdString());
        QString why;
        EXPECT_EQ(WmCopyDataCommand::DecodeCommand(c.dwData, c.data, &why).has_value(), c.accepted);
        // A reason is given exactly when the data is refused.
        EXPECT_EQ(why.isEmpty(), c.accepted);
    }
    // "Ü" takes two bytes in UTF-8, and the third is the NUL.
    EXPECT_EQ(WmCopyDataCommand::EncodeCommand(QStringLiteral("Ü")), QByteArray("\xc3\x9c", 3));
    // A text that leaves no room for the NUL encodes to an empty array.
    EXPECT_TRUE(WmCopyDataCommand::EncodeCommand(QString(WmCopyDataCommand::kMaxCommandBytes, u'a'))
                    .isEmpty());
}

} // namespace
