#include "transports/mEFax.h"

#include "foundation/CLang.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MimeMessage.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "transports/tests/BadNumberWindow.h"
#include "transports/tests/ClaimedPrintJob.h"
#include "transports/tests/ImagingStub.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace mEFax {
namespace {

class EFaxTest : public qvil::test::WorldRootTest {
    // The test answers the windows its code under test shows, from its own process.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        mMailFuncs::ReleaseRDOSession();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        outlook::RegisterOutlookClasses();
    }
    void TearDown() override
    {
        mMailFuncs::ReleaseRDOSession();
        qputenv("QVIL_INSTALL_DIR", m_install);
        WorldRootTest::TearDown();
    }
    // An install folder of the test's own, holding the given coverage table.
    void UseTable(const QByteArray& table)
    {
        const QString dir = RootPath(QStringLiteral("install"));
        qvil::test::WriteFile(dir + u"/TPC.ini", table);
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(dir));
    }
    QString ErrorsLog() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }

    QByteArray m_install = qgetenv("QVIL_INSTALL_DIR");
    platform::forms::ScriptedDialogs m_dialogs;
};

TEST_F(EFaxTest, AddressesOfEveryProvider)
{
    const struct {
        std::int32_t provider;
        const char* number;
        const char* name;
        const char* address;
    } rows[] = {
        { 0, "+1 (212) 555-0100", "Ann  Lee",
            "remote-printer.Ann__Lee@12125550100.tpc.fax.example" },
        { 0, "+1 212 555 0100", "\tAnn\tLee ",
            "remote-printer.Ann_Lee@12125550100.tpc.fax.example" },
        { 0, "+44 20 7946 0000", "   ",
            "remote-printer.442079460000@442079460000.tpc.fax.example" },
        // A name cannot add recipients or quote its way out of the local part.
        { 0, "+44 20 7946 0000", "a;b@c.d, \"e\" <f@g.h>",
            "remote-printer.a_b_c.d___e___f_g.h_@442079460000.tpc.fax.example" },
        { 0, "+49 30 1", "Jürgen", "remote-printer.J_rgen@49301.tpc.fax.example" },
        // The trunk digit after the country code is not the service's to dial.
        { 0, "+44 (0)20 7946 0000", "",
            "remote-printer.442079460000@442079460000.tpc.fax.example" },
        { 3, "(+44)(0)20 7946 0000", "", "442079460000@fax3.example" },
        // Italy's and San Marino's 0 is: their numbers keep it from abroad.
        { 3, "+39 (0)6 6988 0000", "", "390669880000@fax3.example" },
        { 0, "0039 (0)6 6988 0000", "",
            "remote-printer.390669880000@390669880000.tpc.fax.example" },
        { 3, "(+378)(0)549 123456", "", "3780549123456@fax3.example" },
        { 3, "+44 20 7946 0000", "ignored", "442079460000@fax3.example" },
        { 5, "+1-212-555-0100", "", "12125550100@fax5.example" },
        { 6, "+1 212 555 0100", "", "" },
        { 1, "+", "", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(
            EFaxAddress(row.provider, QString::fromUtf8(row.number), QString::fromUtf8(row.name)),
            QString::fromUtf8(row.address));
    }
    EXPECT_EQ(DigitsOnly(QStringLiteral("+1 (212) 555-01 00")), QStringLiteral("12125550100"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{10}[0-9a-f]{5}$"))
                    .match(NewEFaxFileName())
                    .hasMatch());
}

// A recipient's name goes beside the address in the mail's recipient line, never into it: the
// line still names only the addresses the fax was meant for.
TEST_F(EFaxTest, EachRecipientIsNamedBesideTheAddress)
{
    const QString address = QStringLiteral("442079460000@fax3.example");
    const struct {
        const char* name;
        const char* shown;
    } rows[] = {
        { "Ann Lee", "Ann Lee <442079460000@fax3.example>" },
        { "  Dr.  Ann\tLee ", "Dr. Ann Lee <442079460000@fax3.example>" },
        { "J\u00fcrgen M\u00fcller", "J\u00fcrgen M\u00fcller <442079460000@fax3.example>" },
        { "", "442079460000@fax3.example" },
        { " \t ", "442079460000@fax3.example" },
        { "Lee, Ann; Bob <bob@evil.test>",
            "Lee Ann Bob bob evil.test <442079460000@fax3.example>" },
        { "\"Sales\" (2nd floor): [A]\\B", "Sales 2nd floor A B <442079460000@fax3.example>" },
        { "Ann\r\nBcc: x@evil.test", "Ann Bcc x evil.test <442079460000@fax3.example>" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString line = EFaxRecipient(QString::fromUtf8(row.name), address);
        EXPECT_EQ(line, QString::fromUtf8(row.shown));
        EXPECT_EQ(outlook::RecipientAddresses(line), QStringList { address });
    }
}

// A mail store whose index another program holds is not a mail program that cannot be
// reached: the fax fails with the store's own words, as the log has them, which name the
// holder; once it lets go, the fax is mailed.
TEST_F(EFaxTest, AStoreHeldByAnotherProgramIsNamedAsTheReason)
{
    ASSERT_TRUE(outlook::MailStore::Open()) << "the store exists, as its program made it";
    const QString image = RootPath(QStringLiteral("fax.tiff"));
    qvil::test::WriteFile(image, QByteArray("II*\0fax image", 13));
    const QStringList numbers { QString(), QStringLiteral("+44 20 1") };
    const QStringList names { QString(), QStringLiteral("A") };
    qvil::test::StoreHolder holder;
    QString why;
    ASSERT_TRUE(holder.Hold(qvil::test::StoreHolder::Kind::StoppedInItsWrite,
        outlook::MailStore::DefaultDir() + u"/index.db"_qs, &why))
        << why.toStdString();
    EXPECT_FALSE(SendEFax(
        3, numbers, names, QStringLiteral("Fax"), { QString(), image }, image, QString(), -1));
    const QString failure = SendEFaxFailure();
    EXPECT_FALSE(failure.contains(u"cannot be reached"_qs)) << failure.toStdString();
    EXPECT_TRUE(failure.contains(
        u"the mail store's index is held by "_qs + holder.Label() + u", which is stopped"_qs))
        << failure.toStdString();
    // The words are the log's.
    const QString logged = ErrorsLog();
    EXPECT_TRUE(logged.contains(failure.mid(failure.indexOf(u": "_qs) + 2)))
        << logged.toStdString();

    ASSERT_TRUE(holder.LetGo());
    m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
    EXPECT_TRUE(SendEFax(
        3, numbers, names, QStringLiteral("Fax"), { QString(), image }, image, QString(), -1));
    EXPECT_EQ(SendEFaxFailure(), QString());
}

TEST_F(EFaxTest, SendPutsOneMailIntoTheOutboxAndKeepsACopyOnce)
{
    const QString image = RootPath(QStringLiteral("fax.tiff"));
    qvil::test::WriteFile(image, QByteArray("II*\0fax image", 13));
    m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
    ASSERT_TRUE(SendEFax(3, { QString(), QStringLiteral("+44 20 1"), QStringLiteral("+1 212 2") },
        { QString(), QStringLiteral("A"), QStringLiteral("B") }, QStringLiteral("Order 7"),
        { QString(), image }, image, QString(), -1));
    auto store = outlook::MailStore::Open();
    const auto outbox = (*store)->DefaultFolder(outlook::kFolderOutbox);
    auto ids = (*store)->ItemIds(outbox->id);
    ASSERT_EQ(ids.size(), 1U);
    const auto mail = (*store)->Load(ids[0]);
    // The Outbox and the Sent Items show whom each address is for.
    EXPECT_EQ(mail->Prop(outlook::tags::kDisplayTo),
        outlook::Variant(QStringLiteral("A <44201@fax3.example>; B <12122@fax3.example>")));
    EXPECT_EQ(mail->props.at(outlook::kSubmittedKey), outlook::Variant(true));
    EXPECT_EQ(mail->Prop(outlook::tags::kSubject), outlook::Variant(QStringLiteral("Order 7")));
    ASSERT_EQ(mail->attachments.size(), 1U);
    EXPECT_EQ(mail->attachments[0].displayName, QStringLiteral("FaxImage"));
    EXPECT_EQ(mail->attachments[0].data, qvil::test::ReadFile(image));
    const QDir kept(mConfig::GetFaxSentPath() + QStringLiteral("/EFaxes"));
    EXPECT_EQ(kept.entryList({ QStringLiteral("*.tiff") }, QDir::Files).size(), 1);
    // No add-in runs: the user is told the mail is in the Outbox, which sends it from there.
    EXPECT_EQ(m_dialogs.MessagePrompts(),
        QStringList { Lang().Item(QStringLiteral("LID_EFAX_CREATED_IN_OUTLOOK")) });

    // An unknown provider makes no mail at all.
    EXPECT_FALSE(
        SendEFax(6, { QString(), QStringLiteral("+44 20 1") }, { QString(), QStringLiteral("A") },
            QStringLiteral("Fax"), { QString(), image }, image, QString(), -1));
    EXPECT_TRUE(ErrorsLog().contains(QStringLiteral("Invalid provider - 6")));
    EXPECT_EQ((*store)->ItemIds(outbox->id).size(), 1U);
}

// A print job the mail program took is done the moment it took it; a send refused before that
// leaves the job whole, nobody having it.
TEST_F(EFaxTest, APrintJobTheMailProgramTookIsDoneAtOnce)
{
    const QString image = RootPath(QStringLiteral("fax.tiff"));
    qvil::test::WriteFile(image, QByteArray("II*\0fax image", 13));
    m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
    const QStringList names { QString(), QStringLiteral("A") };
    const QStringList numbers { QString(), QStringLiteral("+44 20 1") };
    const QString home
        = qvil::test::ClaimedPrintJob(RootPath(QStringLiteral("spool")), names, numbers);
    ASSERT_FALSE(home.isEmpty());
    EXPECT_FALSE(SendEFax(
        6, numbers, names, QStringLiteral("Fax"), { QString(), image }, image, QString(), -1));
    EXPECT_FALSE(qvil::test::SendsOf(home).contains(u"hand "_qs));
    ASSERT_TRUE(SendEFax(
        3, numbers, names, QStringLiteral("Fax"), { QString(), image }, image, QString(), -1));
    EXPECT_FALSE(QFileInfo::exists(home));
}

TEST_F(EFaxTest, TheSentImageIsPrintedOnAPrinterWithBlanksAndQuotesInItsName)
{
    UseTable({});
    const QString install = QFile::decodeName(qgetenv("QVIL_INSTALL_DIR"));
    qvil::test::WriteImagingStub(install);
    const QString image = RootPath(QStringLiteral("sent fax.tiff"));
    qvil::test::WriteFile(image, QByteArray("II*\0fax image", 13));
    m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
    const QString printer = QStringLiteral("Office \"A\" Printer");
    ASSERT_TRUE(
        SendEFax(3, { QString(), QStringLiteral("+44 20 1") }, { QString(), QStringLiteral("A") },
            QStringLiteral("Fax"), { QString(), image }, image, printer, 1));
    EXPECT_EQ(qvil::test::ImagingStubArguments(install),
        (QStringList { QStringLiteral("/maxpages:1"), QStringLiteral("/pt"), image, printer }));
}

TEST_F(EFaxTest, CoverageFollowsTheTablesKeyDigits)
{
    UseTable("[Europe]\r\nk44=UK\r\n[America]\r\nk1-212=New York\r\n");
    const struct {
        const char* number;
        bool covered;
    } rows[] = {
        { "+44 20 7946 0000", true },
        { "+1 212 555 0100", true },
        { "+1 213 555 0100", false },
        { "+", false },
        { "020 7946 0000", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(IsTPCCoveraged(QString::fromUtf8(row.number), false), row.covered);
    }
    EXPECT_TRUE(m_dialogs.MessagePrompts().isEmpty());
    m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
    m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
    qvil::test::BadNumberWindowCloser window;
    EXPECT_FALSE(IsTPCCoveraged(QStringLiteral("020 7946 0000"), true));
    EXPECT_FALSE(IsTPCCoveraged(QStringLiteral("+()"), true));
    EXPECT_FALSE(IsTPCCoveraged(QStringLiteral("+1 213 555 0100"), true));
    EXPECT_EQ(m_dialogs.MessagePrompts(),
        (QStringList { Lang().Item(QStringLiteral("LID_TPC_COVERAGED_WRN1")),
            Lang().Item(QStringLiteral("LID_TPC_COVERAGED_WRN2")) }));
    // A number no key covers gets its own window, the number in its caption, not a box.
    EXPECT_EQ(
        window.captions, QStringList { u"QvilOffice - \"+1 213 555 0100\" not supported"_qs });
    EXPECT_TRUE(window.linkOnText) << "the link stands in the text's gap";
    UseTable("[All]\r\nany=every number\r\n");
    EXPECT_TRUE(IsTPCCoveraged(QStringLiteral("+86 10 1234"), false));
    EXPECT_FALSE(IsTPCCoveraged(QStringLiteral("10 1234"), false));
}

} // namespace
} // namespace mEFax
