#include "foundation/mAddressBook.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/outlook/AddressBook.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/WorldRootTest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace mAddressBook {
namespace {

// Contacts as a contacts program exports them: version 3 and 4 cards, a quoted-printable
// name, fax numbers of every kind, and lists that hold lists, themselves included.
const char kCards[]
    = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Lee\r\n"
      "EMAIL;TYPE=INTERNET:ann@example.test\r\nTEL;TYPE=WORK,FAX:+1 212 555 0101\r\n"
      "TEL;TYPE=HOME,FAX:+1 212 555 0199\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:2.1\r\nUID:bob\r\nN:Smith;Bob\r\n"
      "FN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:  Bob =C3=98 Smith \r\n"
      "TEL;HOME;FAX:+44 20 7946 0001\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:carol\r\nFN:Carol\r\n"
      "EMAIL:carol@example.test\r\nTEL;TYPE=fax;VALUE=uri:tel:+49-30-1234\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:team\r\nFN:Team\r\n"
      "MEMBER:urn:uuid:ann\r\nMEMBER:urn:uuid:bob\r\nMEMBER:mailto:carol@example.test\r\n"
      "END:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:all\r\nFN:Everybody\r\n"
      "MEMBER:urn:uuid:team\r\nMEMBER:mailto:dave@example.test\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:loop\r\nFN:Loop\r\n"
      "MEMBER:urn:uuid:ann\r\nMEMBER:urn:uuid:loop2\r\nMEMBER:urn:uuid:loop\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nUID:loop2\r\nFN:Loop Two\r\n"
      "MEMBER:urn:uuid:carol\r\nMEMBER:urn:uuid:loop\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n";

class AddressBookTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    }
    void InstallMailProgram()
    {
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        outlook::RegisterOutlookClasses();
        qvil::test::WriteFile(outlook::ContactsFolder() + u"/contacts.vcf", kCards);
    }
    QString ErrorsLog() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }

    platform::forms::ScriptedDialogs m_dialogs;
    QByteArray m_install = qgetenv("QVIL_INSTALL_DIR");
};

// Answers the address book dialog when it shows: selects the named entries, adds them with
// the To button, and closes it with the given button.
void PickWhenShown(const QStringList& names, const char* button)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, names, button] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != u"frmAddressBook")
            return;
        poll->stop();
        poll->deleteLater();
        auto* entries = dialog->findChild<QListWidget*>(QStringLiteral("lvEntries"));
        for (const QString& name : names) {
            const auto found = entries->findItems(name, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << qPrintable(name);
            found.first()->setSelected(true);
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnTo")), Qt::LeftButton);
        QTest::mouseClick(
            dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    });
    poll->start();
}

void ExpectEntries(const QList<AddressBookEntry>& got, const QList<AddressBookEntry>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].Name, expected[i].Name);
        EXPECT_EQ(got[i].Email, expected[i].Email);
        EXPECT_EQ(got[i].Fax, expected[i].Fax);
        EXPECT_EQ(got[i].RecipientType, expected[i].RecipientType);
    }
}

TEST_F(AddressBookTest, PicksFromTheMailProgramsAddressBook)
{
    InstallMailProgram();
    using E = AddressBookEntry;
    const struct {
        const char* what;
        QStringList pick;
        const char* button;
        bool result;
        QList<E> entries;
        int messages;
    } rows[] = {
        { "a contact: business fax first", { "Ann Lee" }, "btnOK", true,
            { E { "Ann Lee", "ann@example.test", "+1 212 555 0101", 1 } }, 0 },
        { "a fax-only contact, name trimmed and decoded", { "Bob Ø Smith" }, "btnOK", true,
            { E { "Bob Ø Smith", "", "+44 20 7946 0001", 1 } }, 0 },
        { "a list of three", { "Team" }, "btnOK", true,
            { E { "Ann Lee", "ann@example.test", "+1 212 555 0101", 1 },
                E { "Bob Ø Smith", "", "+44 20 7946 0001", 1 },
                E { "Carol", "carol@example.test", "+49-30-1234", 1 } },
            0 },
        { "a list in a list, and a member known only by address", { "Everybody" }, "btnOK", true,
            { E { "Ann Lee", "ann@example.test", "+1 212 555 0101", 1 },
                E { "Bob Ø Smith", "", "+44 20 7946 0001", 1 },
                E { "Carol", "carol@example.test", "+49-30-1234", 1 },
                E { "dave@example.test", "dave@example.test", "", 1 } },
            0 },
        { "lists that hold themselves are opened up once", { "Loop" }, "btnOK", true,
            { E { "Ann Lee", "ann@example.test", "+1 212 555 0101", 1 },
                E { "Carol", "carol@example.test", "+49-30-1234", 1 } },
            0 },
        { "cancel", { "Ann Lee" }, "btnCancel", false, {}, 0 },
        { "OK with nobody chosen", {}, "btnOK", true, {}, 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.messages)
            m_dialogs.AnswerMessageBox(platform::forms::kIdOk);
        const qsizetype shownBefore = m_dialogs.MessagePrompts().size();
        QList<AddressBookEntry> list { E { "stale", "", "", 0 } };
        PickWhenShown(row.pick, row.button);
        EXPECT_EQ(ShowAddressBook(0, list, false), row.result) << qPrintable(ErrorsLog());
        ExpectEntries(list, row.entries);
        EXPECT_EQ(m_dialogs.MessagePrompts().size() - shownBefore, row.messages);
    }
    EXPECT_EQ(m_dialogs.MessagePrompts().value(0),
        Lang().Item(QStringLiteral("LID_CHOOSE_CONTACT_PROMPT")));
    EXPECT_TRUE(ErrorsLog().contains(
        QStringLiteral("mAddressBook.OutlookAddressBook.MapiUtils.AddressBook")));
}

TEST_F(AddressBookTest, WithoutTheMailProgramTheWindowsBookIsAsked)
{
    // The user's contacts as the Windows address book's stand-in reads them.
    qvil::test::WriteFile(RootPath(QStringLiteral("outside/wab/export.vcf")),
        QByteArray(kCards)
            + "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:nameless\r\nN:Doe;Jane\r\n"
              "TEL;TYPE=HOME,FAX:+1 555 0100\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:given\r\nN:;Zoe;;;\r\n"
              "TEL;TYPE=WORK,FAX:+1 555 0101\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:family\r\nN:Quinn;;;;\r\n"
              "TEL;TYPE=WORK,FAX:+1 555 0102\r\nEND:VCARD\r\n");
    using E = AddressBookEntry;
    const struct {
        const char* what;
        QStringList pick;
        const char* button;
        bool result;
        QList<E> entries;
    } rows[] = {
        { "a contact: business fax first, no e-mail", { "Ann Lee" }, "btnOK", true,
            { E { "Ann Lee", "", "+1 212 555 0101", 0 } } },
        { "a name made of its parts", { "Jane Doe" }, "btnOK", true,
            { E { "Jane Doe", "", "+1 555 0100", 0 } } },
        { "a given name alone, no blank after it", { "Zoe" }, "btnOK", true,
            { E { "Zoe", "", "+1 555 0101", 0 } } },
        { "a surname alone, no blank before it", { "Quinn" }, "btnOK", true,
            { E { "Quinn", "", "+1 555 0102", 0 } } },
        { "a list, a member without a fax number kept", { "Team" }, "btnOK", true,
            { E { "Ann Lee", "", "+1 212 555 0101", 0 },
                E { "Bob Ø Smith", "", "+44 20 7946 0001", 0 } } },
        { "lists that hold themselves are opened up once", { "Loop" }, "btnOK", true,
            { E { "Ann Lee", "", "+1 212 555 0101", 0 }, E { "Carol", "", "", 0 } } },
        { "cancel", { "Ann Lee" }, "btnCancel", false, {} },
        { "nobody chosen", {}, "btnOK", false, {} },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QList<AddressBookEntry> list;
        PickWhenShown(row.pick, row.button);
        EXPECT_EQ(ShowAddressBook(0, list, false), row.result) << qPrintable(ErrorsLog());
        ExpectEntries(list, row.entries);
    }
    EXPECT_TRUE(ErrorsLog().contains(QStringLiteral("fnGet"))) << "the cancel is logged";
}

// The bridge opens the address book module the machine names in "DLLPath", with environment
// references expanded; without the value it loads the install folder's own.
TEST_F(AddressBookTest, TheBridgeLoadsTheAddressBookTheMachineNames)
{
    qvil::test::WriteFile(RootPath(QStringLiteral("outside/wab/export.vcf")), kCards);
    // A copy of the module in a folder of its own, named through a variable.
    const QString folder = RootPath(QStringLiteral("common files/System"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(platform::InstallDir() + u"/WAB32.so"_qs, folder + u"/wab32.so"_qs));
    qputenv("QVIL_TEST_COMMON_FILES", QFile::encodeName(RootPath(QStringLiteral("common files"))));
    const QString key = QStringLiteral("Software\\Microsoft\\WAB\\DLLPath");
    const struct {
        const char* what;
        const char* stored; // nullptr: no value
        bool picks;
    } rows[] = {
        { "no value: the install folder's module", nullptr, true },
        { "an empty value likewise", "", true },
        { "a variable expanded", "%QVIL_TEST_COMMON_FILES%/System/wab32.dll", true },
        { "a module that is not there", "%QVIL_TEST_COMMON_FILES%/System/none.dll", false },
        { "a file that is no module", "%QVIL_TEST_COMMON_FILES%/../outside/wab/export.vcf", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, key, true));
        if (row.stored)
            ASSERT_TRUE(machine.SetString(QString(), QString::fromUtf8(row.stored)));
        else
            machine.DeleteValue(QString());
        machine.CloseKey();
        if (row.picks)
            PickWhenShown({ u"Ann Lee"_qs }, "btnOK");
        QList<AddressBookEntry> list;
        const qsizetype logged = ErrorsLog().size();
        EXPECT_EQ(ShowAddressBook(0, list, true), row.picks) << qPrintable(ErrorsLog());
        if (row.picks) {
            ExpectEntries(list, { AddressBookEntry { "Ann Lee", "", "+1 212 555 0101", 0 } });
        } else {
            // The bridge answers that the address book cannot be opened.
            const QString added = ErrorsLog().mid(logged);
            EXPECT_TRUE(added.contains(QStringLiteral("Err[-1] in"))
                && added.contains(QStringLiteral("mWAB.WABGetFaxRecipients: fnGet")))
                << qPrintable(added);
        }
    }
    qunsetenv("QVIL_TEST_COMMON_FILES");
}

TEST_F(AddressBookTest, AMissingBridgeLibraryIsLoggedAndPicksNothing)
{
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(Root()));
    QList<AddressBookEntry> list;
    EXPECT_FALSE(ShowAddressBook(0, list, true));
    qputenv("QVIL_INSTALL_DIR", m_install);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(ErrorsLog().contains(QStringLiteral("mWAB.WABGetFaxRecipients")))
        << qPrintable(ErrorsLog());
    EXPECT_TRUE(ErrorsLog().contains(QStringLiteral("LoadLibrary")));
}

} // namespace
} // namespace mAddressBook
