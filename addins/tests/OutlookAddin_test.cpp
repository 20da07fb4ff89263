// The mail program's fax add-in, loaded by the real mail program from its module.
#include "addins/outlook/ConnectOutlook.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/office/CommandBars.h"
#include "outside/outlook/AddressBook.h"
#include "outside/outlook/Application.h"
#include "outside/outlook/ExplorerWindow.h"
#include "outside/outlook/FolderViews.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/com/NamedObject.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/print/Spooler.h"
#include "platform/shell/Shell.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTimeZone>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace addins {
namespace {

using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;
using namespace Qt::StringLiterals;

// Shared upper limit for the waits on the host process, its window, the mails and the event loop.
// SpinEventsUntil returns as soon as its condition holds, so for those waits a larger value
// lengthens failing runs and leaves passing ones as they are.
constexpr int kAddinTimeoutMs = 30000;

// Feeds raw frame bytes to IsSendReceiveCommand. The rows pin that the text ends at the first NUL,
// that the field ends at the first comma, that case does not matter and that the whole field must
// match, so a longer word such as SendReceiveX is refused. An empty frame is answered with false
// as well.
TEST(OutlookAddinCommandTest, OnlySendReceiveAsTheFirstFieldAsks)
{
    // The lengths count the terminating NUL: "SendReceive" has 11 characters and arrives as 12
    // bytes, and the row with "junk" has 11 + 1 + 4 + 1 = 17. The explicit length is needed
    // because a QByteArray built from the bare literal would stop at the first NUL and lose what
    // follows it.
    const struct {
        QByteArray data; // as cbData bytes arrive
        bool asks;
    } rows[] = {
        { QByteArray("SendReceive", 12), true },
        { QByteArray("sendreceive", 12), true },
        { QByteArray("SendReceive,1,2", 16), true },
        { QByteArray("SendReceive\0junk", 17), true },
        { QByteArray("Send Receive", 13), false },
        { QByteArray("SendReceiveX", 13), false },
        { QByteArray("\0", 1), false },
        { QByteArray(), false },
        { QByteArray("\xff\xfe,SendReceive", 15), false },
    };
    // The trace shows each frame in hex, since some rows hold NULs and bytes that are no text and
    // could not be told apart in a failure message.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data.toHex().toStdString());
        EXPECT_EQ(IsSendReceiveCommand(row.data), row.asks);
    }
}

// Fixture for the test that runs the installed host as a process of its own. It registers no
// factories and no fake core object, because such in-process replacements would not reach another
// process; OutlookAddinInProcessTest is the fixture that does.
class OutlookAddinTest : public qvil::test::WorldRootTest { };

// Waits for the add-in's message window and returns its handle; the caller takes 0 as not found.
// The host must have been started before the call: a QProcess not yet started also reports
// NotRunning, which is what the predicate below takes for an ended host.
platform::Hwnd AddinWindow(int timeoutMs, const QProcess& host)
{
    // The window is accepted whether or not it is shown. The predicate turns true once the host
    // process has ended, so that a host that dies while starting does not cost the whole time-out.
    return platform::windows::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
        WmCopyDataCommand::kOutlookAddinCaption, timeoutMs, platform::windows::Visibility::Any,
        [&] { return host.state() == QProcess::NotRunning; });
}

// The e-mail transport leaves its mail in the Outbox and tells the add-in's window: with the
// mail program running, the mail goes at once, each once; garbage frames change nothing.
TEST_F(OutlookAddinTest, SendReceiveFromTheTransportSendsTheWaitingMailAtOnce)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    // An ASSERT inside a helper leaves just that helper. The wrapper makes the test itself stop
    // there too, as the steps below need the installed programs.
    ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
    qvil::test::SmtpReceiver smtp;
    // The receiver must be listening before the set-up program runs, because its port goes into
    // that program's command line and from there into the mail account.
    ASSERT_GT(smtp.Port(), 0);
    QProcess setup;
    setup.start(qEnvironmentVariable("QVIL_INSTALL_DIR") + u"/QvilSetup",
        { QStringLiteral("--mail-store"), QStringLiteral("--smtp=127.0.0.1:%1").arg(smtp.Port()) });
    // waitForFinished also returns false when the program could not be started, so no separate
    // check of the start is needed. The exit code read next means something just after the process
    // has ended.
    ASSERT_TRUE(setup.waitForFinished(60000));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    auto account = store->ReadAccount();
    // The interval goes to 0 before the host starts, so that a mail reaching the receiver can be
    // put down to the command sent below and not to a timed run.
    account.sendReceiveMinutes = 0;
    ASSERT_TRUE(store->WriteAccount(account));

    // The add-in's core object would start the tray, which this test does not need.
    {
        // The braces end the life of the key object before the host process is started, so the
        // value is written by the time the add-in looks for it.
        CWinReg user;
        ASSERT_TRUE(user.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(user.SetLong(QStringLiteral("_RunWatchpost"), 0));
    }
    // The host's output stays with the test: a program it starts must never hold the test
    // runner's output open.
    QProcess host;
    // The host is started after the account and the registry value are in place, since it is a
    // separate process that picks them up from there.
    host.start(qEnvironmentVariable("QVIL_INSTALL_DIR") + u"/OutlookHost", QStringList());
    const platform::Hwnd window = AddinWindow(kAddinTimeoutMs, host);
    ASSERT_NE(window, 0) << "the add-in set up its window on the first explorer";

    // Saves a mail marked as submitted in the Outbox, as the transport would leave it. The lambda
    // returns nothing so that ASSERT can be used in it, and the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop when the save failed.
    auto queue = [&](const QString& to) {
        outlook::MessageData mail;
        mail.folderId = store->DefaultFolder(outlook::kFolderOutbox)->id;
        mail.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        mail.SetProp(outlook::tags::kDisplayTo, Variant(to));
        mail.props[outlook::kSubmittedKey] = Variant(true);
        ASSERT_TRUE(store->Save(mail));
    };
    ASSERT_NO_FATAL_FAILURE(queue(QStringLiteral("fax=5550102@example.test")));
    // Frames the add-in reads as no command: answered TRUE, nothing sent.
    for (const QByteArray& garbage :
        { QByteArray(), QByteArray("\0", 1), QByteArray("Send Receive", 13) }) {
        // Two results are kept apart: the return value of SendCopyData tells whether the message
        // got through, while answer is what the window replied. Starting it at 0 makes the
        // expected -1, a TRUE with all bits set, proof that the window wrote it.
        std::intptr_t answer = 0;
        ASSERT_EQ(platform::windows::SendCopyData(window, 0, 0, garbage, &answer), 0);
        EXPECT_EQ(answer, -1);
    }
    // Lower case and a second field are still the command, because the text is cut at the comma
    // and compared without regard to case: "sendreceive,now" gives "sendreceive".
    EXPECT_EQ(WmCopyDataCommand::SendCommand(window, QStringLiteral("sendreceive,now")), 0);
    // The first mail must have arrived before the second is queued. Otherwise one run could carry
    // both, and the second command would prove nothing.
    EXPECT_TRUE(smtp.WaitForMails(1, kAddinTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(queue(QStringLiteral("fax=5550103@example.test")));
    EXPECT_EQ(WmCopyDataCommand::SendCommand(window, QStringLiteral("SendReceive")), 0);
    EXPECT_TRUE(smtp.WaitForMails(2, kAddinTimeoutMs));
    // Waiting for two mails would also be content with more than two; the exact count shows that
    // the second run did not send the first mail again.
    EXPECT_EQ(smtp.Mails().size(), 2U) << "each mail once";

    // The store is recorded as seen; the mail program ends with its last window.
    const platform::Hwnd explorer = platform::windows::FindWindow(
        QString::fromLatin1(platform::forms::kFormWindowClass), QStringLiteral("Inbox - Mail"));
    // The explorer is found by its title, which carries the name of the folder shown, so this
    // lookup relies on the host having opened on the Inbox.
    ASSERT_NE(explorer, 0);
    ASSERT_TRUE(platform::windows::CloseWindow(explorer));
    // The registry is read after the process has ended, when whatever the add-in stores on its way
    // out has been written.
    ASSERT_TRUE(host.waitForFinished(kAddinTimeoutMs));
    EXPECT_EQ(host.exitCode(), 0);
    CWinReg reg;
    ASSERT_TRUE(reg.InitForRead(
        CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice")));
    // The identifier stands between two semicolons, so with a top folder id of 7 the value is
    // ";7;". The missing value falls back to an empty text, which can never equal that.
    EXPECT_EQ(reg.GetString(QStringLiteral("FirstRun"), QString()),
        u';' + QString::number(store->TopFolder().id) + u';');
}

// The core object's members the add-in calls, written down with their arguments.
class RecordingInit : public platform::com::NamedObject {
public:
    /// withFaxImport: the object has a member FaxImport too, as the core object may get one.
    explicit RecordingInit(QStringList* calls, bool withFaxImport = false)
    {
        // A name missing from this list is one the object does not know, so the add-in's call to
        // it is not recorded. A new command of the core object has to be added here before a test
        // can expect it.
        QStringList members { u"ShowFaxNew"_s, u"ShowFaxCover"_s, u"FwdRules"_s, u"FaxSender"_s,
            u"FaxCover"_s, u"FaxConsole"_s, u"FaxConfigure"_s, u"FaxHelp"_s, u"FaxAbout"_s };
        // Left out unless asked for, because several tests compare the whole call list and a
        // recorded import at the start would get into it.
        if (withFaxImport)
            members << u"FaxImport"_s;
        for (const QString& member : members) {
            // Writes a call as the member's name followed by one bracket per argument, with array
            // items joined by commas. An array of "", "A" and "B" becomes "[,A,B]", and an empty
            // array or an argument that is no array becomes "[]". An item without a text form
            // shows as "?". The list is held by plain pointer, so it must outlive the object.
            AddMethod(member, [member, calls](std::vector<Variant>& args) -> InvokeResult {
                QStringList line { member };
                for (const Variant& a : args) {
                    QStringList items;
                    if (a.Array())
                        for (const Variant& v : *a.Array())
                            items << v.ToText().value_or(QStringLiteral("?"));
                    line << u'[' + items.join(u',') + u']';
                }
                *calls << line.join(u' ');
                // An empty Variant is a success without a value, so the add-in goes on as after a
                // command that worked. FailingInit is the counterpart that returns an error.
                return Variant();
            });
        }
    }
};

// The mail program's library with the real add-in, its core object a fake.
class OutlookAddinInProcessTest : public qvil::test::WorldRootTest {
protected:
    // Registers everything a host needs to find and load the add-in, but starts no host: each test
    // makes its own after adjusting accounts, printers, contacts or factories. The base fixture is
    // set up first and torn down last, so the registrations made here fall within its life.
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        outlook::RegisterOutlookClasses();
        // The class id ties the program id QvilOffice.Init to the factory below. A test that wants
        // another core object registers its own factory under this same id.
        const QString initClsid = QStringLiteral("{DFD73925-1C3C-49F2-AD54-6659CFC01787}");
        ASSERT_EQ(platform::com::WriteClassRegistration(
                      QStringLiteral("QvilOffice.Init"), initClsid, QStringLiteral("test")),
            0);
        // m_withFaxImport is read when the object is made and not when the factory is registered,
        // so a test can still set it after SetUp as long as no host has started. The factory
        // captures the fixture, which is why TearDown has to clear it.
        platform::com::RegisterFactory(initClsid, [this] {
            auto init = std::make_shared<RecordingInit>(&m_core, m_withFaxImport);
            return platform::com::DispatchPtr(init);
        });
        // The add-in gets the same two steps as its core object: the registration leads from the
        // program id to the class id, and the factory makes the object for that class id. Some
        // tests replace this factory with a wrapper before they start a host.
        ASSERT_EQ(platform::com::WriteClassRegistration(QString::fromLatin1(kConnectOutlookProgId),
                      QString::fromLatin1(kConnectOutlookClsid), QStringLiteral("test")),
            0);
        platform::com::RegisterFactory(
            QString::fromLatin1(kConnectOutlookClsid), [] { return MakeConnectOutlook(); });
        // The host learns of add-ins from a list in the user's registry, with one key per program
        // id. Without this key the add-in would be registered as a class but not connected.
        CWinReg list;
        ASSERT_TRUE(list.InitForWrite(CWinReg::HKEY_CURRENT_USER,
            outlook::OutlookAddInsKey() + u'\\' + QString::fromLatin1(kConnectOutlookProgId),
            true));
        // In Office's add-in registration a LoadBehavior of 3 means loaded at start-up and
        // connected.
        ASSERT_TRUE(list.SetLong(QStringLiteral("LoadBehavior"), 3));
        // Stands in for the desktop, so no viewer is started by a test. The entry is the verb, a
        // space and the path; the tests take the path with section(' ', 1), which keeps everything
        // after the first space and so survives blanks in the path itself.
        platform::shell::SetDesktopOpener([this](const QString& verb, const QString& path) {
            m_opened << verb + u' ' + path;
            return true;
        });
    }
    // The opener and the factories hold a pointer to this fixture, so both are taken away before
    // the fixture goes; a call arriving later would use a dead object.
    void TearDown() override
    {
        platform::shell::SetDesktopOpener({});
        platform::com::ClearFactories();
        WorldRootTest::TearDown();
    }

    // What the add-in asked the desktop to open, in order, written as verb, space and path. A test
    // that opens several items clears it to count afresh.
    QStringList m_opened;
    // The calls that reached the core object, in the notation of RecordingInit. It gathers the
    // calls of all hosts of one test, so loops clear it for each row.
    QStringList m_core;
    // Gives the core object the member FaxImport. It takes effect for core objects made after it
    // is set, so set it before the host starts.
    bool m_withFaxImport = false;
};

// Opens one saved mail per row in a single running host. The image replaces the form if the mail
// carries the fax id, its subject is not that of a reply or a forwarded mail, a .tif can be named
// from its attachments and the setting does not ask for the form.
TEST_F(OutlookAddinInProcessTest, OpeningAFaxMailShowsItsImageInsteadOfTheMailForm)
{
    // The length is 3 bytes, a NUL and 9 more, 13 in all. Without it the array would end at the
    // NUL and the comparison of the file's contents would cover just three bytes.
    const QByteArray tiff("II*\0fax image", 13);
    // The last attachment is the one that counts, as FM13.tif behind C.tif shows. Folder parts of
    // an attachment's name are dropped, so "/../../evil.tif" gives evil.tif, and a name that
    // leaves nothing but dots shows the form. In the setting "1" asks for the form, while "yes"
    // has no effect.
    const struct {
        const char* what;
        const char* subject;
        const char* faxId;
        std::vector<std::pair<QString, QByteArray>> attachments; // display + file name, bytes
        const char* mailItemOpen;
        // The file name the viewer got, the image's own (its display name where it has none);
        // nullptr: the mail form shows.
        const char* shown;
    } rows[] = {
        { "a fax", "Fax from 5550101", "TV'17", { { u"Fax|FM12.tif"_s, tiff } }, "", "FM12.tif" },
        { "the last attachment", "Fax from 5550101", "TV'18",
            { { u"Cover|C.tif"_s, tiff }, { u"Fax|FM13.tif"_s, tiff } }, "", "FM13.tif" },
        { "a name with separators", "Fax", "TV'19", { { u"..|/../../evil.tif"_s, tiff } }, "",
            "evil.tif" },
        { "a name of dots", "Fax", "TV'20", { { u".|."_s, tiff } }, "", nullptr },
        { "no file name", "Fax", "TV'27", { { u"Fax image|"_s, tiff } }, "", "Fax image" },
        { "no fax image", "Fax", "TV'21", { { u"Fax|FM14.pdf"_s, QByteArray("%PDF-1.4") } }, "",
            nullptr },
        { "a reply", "Re: Fax from 5550101", "TV'22", { { u"Fax|FM15.tif"_s, tiff } }, "",
            nullptr },
        { "forwarded", "My FW: fax", "TV'23", { { u"Fax|FM16.tif"_s, tiff } }, "", nullptr },
        { "no fax id", "Fax", "", { { u"Fax|FM17.tif"_s, tiff } }, "", nullptr },
        { "no attachment", "Fax", "TV'24", {}, "", nullptr },
        { "the mail form asked for", "Fax", "TV'25", { { u"Fax|FM18.tif"_s, tiff } }, "1",
            nullptr },
        { "another setting", "Fax", "TV'26", { { u"Fax|FM19.tif"_s, tiff } }, "yes", "FM19.tif" },
    };
    // One host serves all rows, so a state the add-in kept from one opening would show in the
    // next.
    outlook::OutlookHost host(12);
    ASSERT_TRUE(host.Start());
    // The exact list shows that the add-in is connected and that it is the sole one; without it
    // each row that expects the form would pass for the wrong reason.
    ASSERT_EQ(host.ConnectedAddIns(), QStringList { QString::fromLatin1(kConnectOutlookProgId) });
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    const std::int32_t faxIdTag
        = store->NamedPropertyId(QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID"));
    ASSERT_NE(faxIdTag, 0);
    const platform::com::DispatchPtr session = outlook::NewSession();
    // The arguments are passed by non-const reference, so even a call without any needs a named,
    // empty vector.
    std::vector<Variant> none;
    ASSERT_TRUE(session->InvokeByName(QStringLiteral("Logon"), InvokeKind::Method, none));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared for each row, since the size check below counts the openings of one mail.
        m_opened.clear();
        // The setting changes while the host is running, so the rows also pin that the add-in
        // reads it at each opening and does not keep the value found at its connection.
        CWinReg settings;
        ASSERT_TRUE(settings.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(settings.SetString(
            QStringLiteral("MailItemOpen"), QString::fromUtf8(row.mailItemOpen)));
        outlook::MessageData mail;
        mail.folderId = store->DefaultFolder(outlook::kFolderInbox)->id;
        mail.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        mail.SetProp(outlook::tags::kSubject, Variant(QString::fromUtf8(row.subject)));
        // An empty id in the table leaves the property off the mail altogether, so the row "no fax
        // id" is about a missing property and not about an empty one.
        if (*row.faxId)
            mail.props[QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID")]
                = Variant(QString::fromUtf8(row.faxId));
        // The table packs both names into one text: what stands before the first bar is the
        // display name, everything after it the file name. "Fax image|" therefore gives an empty
        // file name, for which the display name has to step in.
        for (const auto& [names, bytes] : row.attachments) {
            outlook::AttachmentData a;
            a.displayName = names.section(u'|', 0, 0);
            a.fileName = names.section(u'|', 1);
            a.data = bytes;
            mail.attachments.push_back(a);
        }
        ASSERT_TRUE(store->Save(mail));
        // Save has filled in the entry id by now, and the item is fetched back through the session
        // by it, so the add-in sees an object made from the stored mail.
        std::vector<Variant> id { Variant(mail.entryId) };
        const auto item
            = session->InvokeByName(QStringLiteral("GetMessageFromID"), InvokeKind::Method, id);
        ASSERT_TRUE(item && item->ToObject());
        // Opening the item raises the event in which the add-in can cancel. A null inspector means
        // it was cancelled and the image shown instead.
        const platform::com::DispatchPtr inspector
            = outlook::DisplayItem(host.Application(), item->ToObject());
        if (!row.shown) {
            EXPECT_TRUE(inspector) << "the mail form shows";
            EXPECT_TRUE(m_opened.isEmpty()) << qPrintable(m_opened.join(u'|'));
            // The form is closed so that the next row does not start with an inspector left open.
            if (inspector) {
                std::vector<Variant> close;
                inspector->InvokeByName(QStringLiteral("Close"), InvokeKind::Method, close);
            }
            continue;
        }
        EXPECT_FALSE(inspector) << "cancelled: no inspector shows";
        ASSERT_EQ(m_opened.size(), 1);
        // The file's folder must be a temporary one with the add-in's ZQO prefix, which proves
        // that no part of the attachment's own path was followed. The contents are compared as
        // well, since a file of the right name could still be cut off at the NUL.
        const QString path = m_opened.front().section(u' ', 1);
        EXPECT_TRUE(m_opened.front().startsWith(u"open "));
        EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(row.shown));
        EXPECT_TRUE(QFileInfo(path).dir().dirName().startsWith(u"ZQO"));
        EXPECT_EQ(qvil::test::ReadFile(path), tiff);
    }
    host.Shutdown();
}

// Calls a member and returns the object it gives, or null when the object is null, the call fails
// or the result is no object. Calls can thus be nested without checks between them: a break
// anywhere in the chain comes out as null at its end, where the test checks it.
platform::com::DispatchPtr Obj(const platform::com::DispatchPtr& o, const char* name,
    std::vector<Variant> args = {}, InvokeKind kind = InvokeKind::PropertyGet)
{
    if (!o)
        return nullptr;
    return o->InvokeByName(QString::fromLatin1(name), kind, args).value_or(Variant()).ToObject();
}

// Reads a property in the same forgiving way, with an empty Variant for a null object or a failed
// read. The callers add a value_or that differs from what they expect, so a failed read shows up
// as a wrong value.
Variant Val(const platform::com::DispatchPtr& o, const char* name)
{
    std::vector<Variant> none;
    return o ? o->InvokeByName(QString::fromLatin1(name), InvokeKind::PropertyGet, none)
                   .value_or(Variant())
             : Variant();
}

// A control of a bar by its position.
platform::com::DispatchPtr ControlAt(const platform::com::DispatchPtr& bar, int i)
{
    // Positions count from 1. The index is made a 32-bit integer on purpose, so that Item takes it
    // as a position and not as a name.
    return Obj(Obj(bar, "Controls"), "Item", { Variant(std::int32_t(i)) }, InvokeKind::Method);
}

// Checks by position what the add-in builds at version 9, 11 and 12. Version 9 has a toolbar of
// its own for the fax menu and no fax view; from 10 on the menu sits in the menu bar, and the fax
// view's button and item push what follows them back by one.
TEST_F(OutlookAddinInProcessTest, EveryExplorerGetsItsFaxControlsByVersion)
{
    const struct {
        int version;
        bool faxBar; // the toolbar "Fax" of version 9
        int fileNewEntry; // position in File > New; 0: none
    } rows[] = { { 9, true, 0 }, { 11, false, 15 }, { 12, false, 15 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        // The call list is compared as a whole at the end of each row, so the calls of the
        // previous version's host must not be in it.
        m_core.clear();
        outlook::OutlookHost host(row.version);
        ASSERT_TRUE(host.Start());
        const platform::com::DispatchPtr app = host.Application();
        const platform::com::DispatchPtr explorer
            = Obj(app, "ActiveExplorer", {}, InvokeKind::Method);
        const platform::com::DispatchPtr bars = Obj(explorer, "CommandBars");
        const platform::com::DispatchPtr standard
            = Obj(bars, "Item", { Variant(QStringLiteral("Standard")) });
        // The new-fax button stands where print stood, from 10 the fax view's button behind it,
        // then print.
        const bool faxView = row.version >= 10;
        // At version 9 the new-fax button is at 7 and print at 8. From 10 on the fax view's button
        // takes 8 and print moves to 9. Print is recognised by its Id of 4.
        const platform::com::DispatchPtr newFax = ControlAt(standard, 7);
        EXPECT_EQ(Val(newFax, "FaceId").ToInt32().value_or(0), 1707);
        EXPECT_EQ(Val(ControlAt(standard, faxView ? 9 : 8), "Id").ToInt32().value_or(0), 4);
        EXPECT_EQ(bool(Obj(bars, "Item", { Variant(QStringLiteral("Fax")) })), row.faxBar);
        // The first control of the menu bar is File and the first control of File is New, so the
        // two nested lookups reach File > New without relying on captions.
        const platform::com::DispatchPtr fileNew
            = ControlAt(ControlAt(Obj(bars, "ActiveMenuBar"), 1), 1);
        if (row.fileNewEntry) {
            EXPECT_EQ(
                Val(ControlAt(fileNew, row.fileNewEntry), "FaceId").ToInt32().value_or(0), 1707);
        }
        // The fax menu ends the menu bar (or the toolbar "Fax") with its fourteen items, from
        // 10 with the fax view's item as the fifth.
        const platform::com::DispatchPtr menuBar = row.faxBar
            ? Obj(bars, "Item", { Variant(QStringLiteral("Fax")) })
            : Obj(bars, "Item", { Variant(QStringLiteral("Menu Bar")) });
        // The menu is looked for as the last control, since the number of the host's own menus
        // before it may differ between versions.
        const int last = Val(Obj(menuBar, "Controls"), "Count").ToInt32().value_or(0);
        const platform::com::DispatchPtr menu = ControlAt(menuBar, last);
        EXPECT_EQ(Val(menu, "Caption").ToText().value_or(QString()), QStringLiteral("Fa&x"));
        EXPECT_EQ(Val(Obj(menu, "Controls"), "Count").ToInt32().value_or(0), faxView ? 15 : 14);
        // Its commands reach the core object; new fax with nothing selected: empty lists.
        std::vector<Variant> none;
        // New fax is the fourth item at all versions because the fax view's item comes in behind
        // it, as the fifth. The sender item does move: it is the sixth at version 9 and the
        // seventh later.
        ASSERT_TRUE(
            ControlAt(menu, 4)->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
        ASSERT_TRUE(ControlAt(menu, faxView ? 7 : 6)
                        ->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
        // Both calls must be there in this order and nothing besides. With no selection the three
        // lists of ShowFaxNew are empty, which the recorder writes as three empty brackets.
        EXPECT_EQ(m_core, QStringList({ u"ShowFaxNew [] [] []"_s, u"FaxSender"_s }));
        host.Shutdown();
    }
}

// The explorer's bars as text.
QString BarsDump(const platform::com::DispatchPtr& explorer)
{
    // Casts to the host's own class, because the text dump is not a member that can be called by
    // name. A null explorer or a foreign object makes the cast null and the dump empty.
    auto bars = std::dynamic_pointer_cast<office::CommandBars>(Obj(explorer, "CommandBars"));
    return bars ? bars->Dump() : QString();
}

// The dump's lines that hold a text.
QStringList LinesWith(const QString& dump, const QString& text)
{
    // The filter looks for the text anywhere in the line and minds case. Callers that need a whole
    // caption include its closing quote in the text.
    return dump.split(u'\n').filter(text);
}

// Our own faces on the fax menu: pictures with masks from 10, pasted before (the user's
// clipboard, every format of it, kept); the toolbar "Fax" of version 9 takes its place from
// the registry, with the defaults when none is stored, and leaves its last place there.
TEST_F(OutlookAddinInProcessTest, FaxMenuFacesAndTheFaxToolbarsPlaceAcrossRuns)
{
    // Two of the captions end in a quote, so that the match runs to the end of the caption and a
    // longer caption with the same beginning would not count. All others end in dots, which
    // already mark their end.
    const QStringList ownFaces { u"&Sender Information..."_s, u"&Cover Pages..."_s,
        u"Fax &Console\""_s, u"&Options..."_s, u"QvilOffice &Help\""_s, u"&About QvilOffice..."_s };
    // The rows form a chain. The first finds nothing stored, starts in row 3 and is moved to row
    // 2, so it leaves "0 0 1 2"; the second starts from that. In the third the host refuses
    // position 9, so the default position 1 is used while the stored row 4 still counts, and "0 0
    // 1 4" is left.
    const struct {
        const char* what;
        int version;
        const char* stored; // ToolBar. values before the run: "" none
        const char* faceKind;
        const char* faxBar; // the toolbar's dump line; nullptr: none
        std::int32_t setRow; // the user docks it elsewhere during the run; 0: not
        const char* saved; // Left Top Position RowIndex after the run; "" none written
    } rows[] = {
        { "9, nothing stored", 9, "", " pasted=16x16 ",
            "bar \"Fax\" toolbar position=1 row=3 left=0 top=0", 2, "0 0 1 2" },
        { "9, the place of the last run", 9, "0 0 1 2", " pasted=16x16 ",
            "bar \"Fax\" toolbar position=1 row=2 left=0 top=0", 0, "0 0 1 2" },
        { "9, a place the host refuses", 9, "0 0 9 4", " pasted=16x16 ",
            "bar \"Fax\" toolbar position=1 row=4 left=0 top=0", 0, "0 0 1 4" },
        { "11", 11, "", " picture=16x16 mask=16x16 ", nullptr, 0, "" },
    };
    // The order must match the texts in the table, which give Left, Top, Position and RowIndex;
    // the values are paired with the names by index.
    const QStringList names { u"ToolBar.Left"_s, u"ToolBar.Top"_s, u"ToolBar.Position"_s,
        u"ToolBar.RowIndex"_s };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        {
            CWinReg reg;
            ASSERT_TRUE(reg.InitForWrite(
                CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
            const QStringList stored
                = QString::fromLatin1(row.stored).split(u' ', Qt::SkipEmptyParts);
            // Each value is deleted even when the row stores none. Otherwise the place left by the
            // previous row would pass for the stored one, and at version 11 for one written by the
            // add-in.
            for (int i = 0; i < names.size(); ++i) {
                reg.DeleteValue(names[i]);
                if (i < stored.size()) {
                    ASSERT_TRUE(reg.SetLong(names[i], stored[i].toInt()));
                }
            }
        }
        // The clipboard takes ownership of this object, so it is not deleted here. It carries two
        // formats because an add-in that saved and restored just the text would pass with one.
        auto* clip = new QMimeData;
        clip->setText(QStringLiteral("the user's text"));
        clip->setData(QStringLiteral("text/uri-list"), "file:///tmp/a.tif\r\n");
        QGuiApplication::clipboard()->setMimeData(clip);

        // The add-in pastes its faces while it builds the menu, so the clipboard has to be filled
        // before the start and is checked after it.
        outlook::OutlookHost host(row.version);
        ASSERT_TRUE(host.Start());
        const platform::com::DispatchPtr explorer
            = Obj(host.Application(), "ActiveExplorer", {}, InvokeKind::Method);
        const QString dump = BarsDump(explorer);
        for (const QString& caption : ownFaces) {
            // Exactly one line per caption is required before its picture is looked at; a caption
            // in two places would mean that the menu was built twice.
            const QStringList lines = LinesWith(dump, u"caption=\"" + caption);
            ASSERT_EQ(lines.size(), 1) << caption.toStdString();
            EXPECT_TRUE(lines.front().contains(QString::fromLatin1(row.faceKind)))
                << lines.front().toStdString();
        }
        EXPECT_EQ(LinesWith(dump, u"bar \"Fax\""_s),
            row.faxBar ? QStringList { QString::fromLatin1(row.faxBar) } : QStringList());
        // Asks the clipboard again instead of reusing the object set above, since the add-in's
        // pasting has replaced the contents in between.
        const QMimeData* after = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->text(), QStringLiteral("the user's text"));
        EXPECT_EQ(
            after->data(QStringLiteral("text/uri-list")), QByteArray("file:///tmp/a.tif\r\n"));

        // Setting RowIndex by name stands in for the user's dragging of the bar. It must come
        // before the shutdown, which is the last chance for the add-in to see the new place.
        if (row.setRow) {
            const platform::com::DispatchPtr fax = Obj(Obj(explorer, "CommandBars"), "Item",
                { Variant(QStringLiteral("Fax")) }, InvokeKind::Method);
            std::vector<Variant> put { Variant(row.setRow) };
            ASSERT_TRUE(
                fax->InvokeByName(QStringLiteral("RowIndex"), InvokeKind::PropertyPut, put));
        }
        host.Shutdown();
        CWinReg reg;
        ASSERT_TRUE(reg.InitForRead(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice")));
        QStringList saved;
        // The default of -99 marks a missing value, which adds nothing to the text. So "" in the
        // table means that none of the four was written, and a value left out would shorten the
        // text.
        for (const QString& name : names) {
            if (const std::int32_t v = reg.GetLong(name, -99); v != -99)
                saved << QString::number(v);
        }
        EXPECT_EQ(saved.join(u' '), QString::fromLatin1(row.saved));
    }
    // The clipboard belongs to the whole test process, so it is emptied for the tests that follow.
    QGuiApplication::clipboard()->clear();
}

// An explorer whose "Standard" has no print control when the add-in builds gets the new-fax
// button at the end; the bars' change when print comes (no OnUpdate fired by hand) moves it,
// with the fax view's button from 10, before print once; later OnUpdates leave it; File > New
// gets its entry at 15 of 16 or as the 16th of 15.
TEST_F(OutlookAddinInProcessTest, APrintControlAddedLaterMovesTheNewFaxButtonOnce)
{
    // The entry goes to place 15 when File > New already has 16 controls, and is appended as the
    // 16th when it has 15. Version 9 gets no entry.
    const struct {
        int version;
        int fileNewCount; // controls of File > New before the add-in
        int fileNewEntry; // the new-fax entry's position there; 0: none (version 9)
    } rows[] = { { 9, 15, 0 }, { 10, 15, 16 }, { 11, 16, 15 } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        outlook::OutlookHost host(row.version);
        ASSERT_TRUE(host.Start());
        const platform::com::DispatchPtr app = host.Application();
        // A second explorer is added and not yet activated. This gives the test a moment in which
        // the explorer's bars exist but the add-in has not built on them; the first explorer was
        // handled while the host started.
        const platform::com::DispatchPtr inbox = Obj(Obj(app, "Session"), "GetDefaultFolder",
            { Variant(std::int32_t(6)) }, InvokeKind::Method);
        const platform::com::DispatchPtr explorer
            = Obj(Obj(app, "Explorers"), "Add", { Variant(inbox) }, InvokeKind::Method);
        ASSERT_TRUE(explorer);
        const platform::com::DispatchPtr bars = Obj(explorer, "CommandBars");
        const platform::com::DispatchPtr standard
            = Obj(bars, "Item", { Variant(QStringLiteral("Standard")) }, InvokeKind::Method);
        const platform::com::DispatchPtr fileNew
            = ControlAt(ControlAt(Obj(bars, "ActiveMenuBar"), 1), 1);
        // The untouched count proves that the add-in has not been here yet. If it had, deleting
        // the seventh control next would hit the new-fax button instead of print.
        EXPECT_EQ(Val(Obj(fileNew, "Controls"), "Count").ToInt32().value_or(0), row.fileNewCount);
        std::vector<Variant> none;
        ASSERT_TRUE(ControlAt(standard, 7)
                        ->InvokeByName(QStringLiteral("Delete"), InvokeKind::Method, none));
        // The activation is what makes the add-in build its controls; the events are run
        // afterwards so that work it put off is done before the bar is looked at.
        ASSERT_TRUE(explorer->InvokeByName(QStringLiteral("Activate"), InvokeKind::Method, none));
        QCoreApplication::processEvents();

        const bool faxView = row.version >= 10;
        const int count = Val(Obj(standard, "Controls"), "Count").ToInt32().value_or(0);
        // With the fax view's button behind it, the new-fax button is the last but one. With 10
        // controls it is looked for at 9 from version 10 on, and at 10 at version 9.
        const int newFaxAt = count - (faxView ? 1 : 0);
        const platform::com::DispatchPtr newFax = ControlAt(standard, newFaxAt);
        ASSERT_EQ(Val(newFax, "FaceId").ToInt32().value_or(0), 1707) << "at the end";
        if (row.fileNewEntry) {
            EXPECT_EQ(
                Val(ControlAt(fileNew, row.fileNewEntry), "Caption").ToText().value_or(QString()),
                QStringLiteral("&New Fax..."));
        }

        // The host puts print back as its third control.
        ASSERT_TRUE(Obj(Obj(standard, "Controls"), "Add",
            { Variant(std::int32_t(1)), Variant(std::int32_t(4)), Variant(),
                Variant(std::int32_t(3)) },
            InvokeKind::Method));
        // The change of the bar reaches the add-in from the event loop, so the move happens here
        // and not inside the call that added print.
        QCoreApplication::processEvents();
        // The add-in moves the button by deleting it and making a new one, so the old reference
        // answers with index 0. The fallback of -1 keeps a failed read from passing for that
        // answer.
        EXPECT_EQ(Val(newFax, "Index").ToInt32().value_or(-1), 0) << "the old button is gone";
        // Print came in as the third control and the new button now has that place. Print stands
        // at 4 at version 9, and at 5 later, behind the fax view's button at 4.
        const platform::com::DispatchPtr moved = ControlAt(standard, 3);
        EXPECT_EQ(Val(moved, "FaceId").ToInt32().value_or(0), 1707);
        EXPECT_EQ(Val(ControlAt(standard, faxView ? 5 : 4), "Id").ToInt32().value_or(0), 4);
        if (faxView) {
            EXPECT_EQ(Val(ControlAt(standard, 4), "TooltipText").ToText().value_or(QString()),
                QStringLiteral("Show or hide the fax view"));
        }

        // Another print control in front and more updates: the button stays where it is.
        ASSERT_TRUE(Obj(Obj(standard, "Controls"), "Add",
            { Variant(std::int32_t(1)), Variant(std::int32_t(4)), Variant(),
                Variant(std::int32_t(1)) },
            InvokeKind::Method));
        QCoreApplication::processEvents();
        // The cast reaches FireOnUpdate, a function of the host's class; here the test does fire
        // an update by hand, to show that even a further one moves nothing.
        auto typed = std::dynamic_pointer_cast<office::CommandBars>(bars);
        ASSERT_TRUE(typed);
        typed->FireOnUpdate();
        QCoreApplication::processEvents();
        // The print control added in front pushes the button from 3 to 4. Had the add-in moved it
        // again to stand before the first print control, its index would be 1.
        EXPECT_EQ(Val(moved, "Index").ToInt32().value_or(0), 4) << "moved once, not again";
        host.Shutdown();
    }
}

// The fax menu's print item names the default printer from the first OnUpdate on and follows
// another default, which the host's OnUpdate follows.
TEST_F(OutlookAddinInProcessTest, ThePrintItemNamesTheDefaultPrinter)
{
    // Two printers are needed for a change of the default. They are added once and serve both
    // versions.
    for (const char* name : { "Office", "Desk" }) {
        platform::print::PrinterInfo2 p;
        p.printerName = QString::fromLatin1(name);
        p.portName = QStringLiteral("LPT1:");
        p.driverName = QStringLiteral("Test Driver");
        ASSERT_EQ(platform::print::AddPrinter(p), 0);
    }
    for (const int version : { 9, 11 }) {
        SCOPED_TRACE(version);
        // Set back for each version, as the previous round ends with Desk as the default printer.
        ASSERT_EQ(platform::print::SetDefaultPrinter(QStringLiteral("Office")), 0);
        outlook::OutlookHost host(version);
        ASSERT_TRUE(host.Start());
        // The name is put into the caption by an update that the event loop delivers, so the
        // caption is checked after the events have run.
        QCoreApplication::processEvents();
        const platform::com::DispatchPtr explorer
            = Obj(host.Application(), "ActiveExplorer", {}, InvokeKind::Method);
        auto bars = std::dynamic_pointer_cast<office::CommandBars>(Obj(explorer, "CommandBars"));
        ASSERT_TRUE(bars);
        // Takes a new dump at each call, as the caption changes with time. value(0) gives an empty
        // text when there is no line, so the checks fail with a message instead of reading past
        // the end.
        const auto printItem = [&] { return LinesWith(bars->Dump(), u"caption=\"&Print Fax"_s); };
        EXPECT_EQ(printItem().size(), 1);
        EXPECT_TRUE(printItem().value(0).contains(u"caption=\"&Print Fax (Office)\""))
            << printItem().value(0).toStdString();
        // Another default is a change the host's OnUpdate follows by itself.
        ASSERT_EQ(platform::print::SetDefaultPrinter(QStringLiteral("Desk")), 0);
        // Waits for the host to notice the change by itself. Each pass sleeps until an event comes
        // or 50 ms are over, which spares the processor; the check after the loop decides, so a
        // time-out is reported with the caption found.
        QDeadlineTimer deadline(10000);
        while (!printItem().value(0).contains(u"(Desk)"_s) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_TRUE(printItem().value(0).contains(u"caption=\"&Print Fax (Desk)\""))
            << printItem().value(0).toStdString();
        host.Shutdown();
    }
}

// The fax view: switched on and back by the menu item or the toolbar button, remembered per
// folder, left when the explorer leaves the folder; views named in another case, filters that
// already name the mark and XML that does not parse are kept.
TEST_F(OutlookAddinInProcessTest, FaxViewSwitchesAMailFolderAndBack)
{
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    const QString mark = QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID");
    // In a view's filter a named property is written with this schema prefix before its GUID and
    // name; in the mail itself the key is the part without the prefix.
    const QString markName = u"http://schemas.microsoft.com/mapi/string/" + mark;
    // Saves a mail and returns its entry id. It uses EXPECT because ASSERT returns without a value
    // and could not be used in a lambda that returns one.
    auto mail = [&](int folder, const QString& subject, bool fax) {
        outlook::MessageData m;
        m.folderId = store->DefaultFolder(folder)->id;
        m.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        m.SetProp(outlook::tags::kSubject, Variant(subject));
        if (fax)
            m.props[mark] = Variant(u"TV'" + subject);
        EXPECT_TRUE(store->Save(m));
        return m.entryId;
    };
    const QString fax = mail(outlook::kFolderInbox, QStringLiteral("F1"), true);
    mail(outlook::kFolderInbox, QStringLiteral("plain"), false);
    const outlook::FolderInfo inbox = *store->DefaultFolder(outlook::kFolderInbox);
    const outlook::FolderInfo sent = *store->DefaultFolder(outlook::kFolderSentItems);
    const outlook::FolderInfo drafts = *store->DefaultFolder(outlook::kFolderDrafts);

    outlook::OutlookHost host(12);
    ASSERT_TRUE(host.Start());
    const platform::com::DispatchPtr app = host.Application();
    const platform::com::DispatchPtr explorer = Obj(app, "ActiveExplorer", {}, InvokeKind::Method);
    const platform::com::DispatchPtr space = Obj(app, "Session");
    auto folderOf = [&](std::int32_t kind) {
        return Obj(space, "GetDefaultFolder", { Variant(kind) }, InvokeKind::Method);
    };
    // Puts the explorer on another default folder, as a click in the folder list would. In
    // Outlook's numbering 4 is the Outbox, 5 Sent Items, 6 the Inbox and 16 Drafts.
    auto show = [&](std::int32_t kind) {
        std::vector<Variant> to { Variant(folderOf(kind)) };
        ASSERT_TRUE(
            explorer->InvokeByName(QStringLiteral("CurrentFolder"), InvokeKind::PropertyPut, to));
    };
    const platform::com::DispatchPtr bars = Obj(explorer, "CommandBars");
    // At version 12 the button is the eighth control, right behind the new-fax button. It and the
    // menu item are fetched once and kept, so the checks also show that the add-in changes these
    // controls and does not replace them on a folder switch.
    const platform::com::DispatchPtr button
        = ControlAt(Obj(bars, "Item", { Variant(QStringLiteral("Standard")) }), 8);
    const platform::com::DispatchPtr menuBar
        = Obj(bars, "Item", { Variant(QStringLiteral("Menu Bar")) });
    const platform::com::DispatchPtr item = ControlAt(
        ControlAt(menuBar, Val(Obj(menuBar, "Controls"), "Count").ToInt32().value_or(0)), 5);
    std::vector<Variant> none;
    auto click = [&](const platform::com::DispatchPtr& control) {
        ASSERT_TRUE(control->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
    };
    // Puts both controls into one text: the item's visibility and caption, then the button's
    // visibility and state. State 0 is a raised button and -1 a pressed one; 99 stands for a state
    // that could not be read.
    auto controls = [&] {
        return QStringLiteral("%1 %2 %3 %4")
            .arg(Val(item, "Visible").ToBool().value_or(false) ? u"shown"_s : u"hidden"_s,
                Val(item, "Caption").ToText().value_or(QString()),
                Val(button, "Visible").ToBool().value_or(false) ? u"shown"_s : u"hidden"_s)
            .arg(Val(button, "State").ToInt32().value_or(99));
    };
    // Reads the view remembered for a folder, which is stored under the folder's id. A missing key
    // and a missing value both give "(none)", as both mean that nothing has been remembered.
    auto switched = [&](const outlook::FolderInfo& f) {
        CWinReg reg;
        if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER,
                QStringLiteral("Software\\Korvane\\QvilOffice\\SwitchedViews")))
            return u"(none)"_s;
        return reg.GetString(QString::number(f.id), u"(none)"_s);
    };
    // A view that does not exist gives an empty text, so a comparison with the expected XML fails
    // instead of reading an empty result.
    auto viewXml = [&](const outlook::FolderInfo& f, const QString& name) {
        return outlook::FindFolderView(*store, f, name).value_or(outlook::ViewDef {}).xml;
    };

    // The Outbox hides both controls; the Inbox shows them, not pressed.
    show(4);
    EXPECT_EQ(controls(), u"hidden Show Fax &View hidden 0"_s);
    show(6);
    EXPECT_EQ(controls(), u"shown Show Fax &View shown 0"_s);
    // The folder learnt the mark as a field.
    EXPECT_EQ(outlook::FolderFieldType(*store, inbox, QStringLiteral("FaxID")), 1);

    // A view of the user's own, then the first switch: remembered, created with the filter.
    const platform::com::DispatchPtr views = Obj(folderOf(6), "Views");
    const platform::com::DispatchPtr mine = Obj(views, "Add",
        { Variant(u"Mine"_s), Variant(std::int32_t(0)), Variant(std::int32_t(0)) },
        InvokeKind::Method);
    ASSERT_TRUE(mine);
    // Applied before the switch, because the add-in remembers the view that is current at that
    // moment.
    ASSERT_TRUE(mine->InvokeByName(QStringLiteral("Apply"), InvokeKind::Method, none));
    click(item);
    EXPECT_EQ(outlook::CurrentViewName(*store, inbox), u"Faxes"_s);
    EXPECT_EQ(switched(inbox), u"Mine"_s);
    // The filter has two halves, since a mail can lack the property or carry it empty; neither is
    // a fax. Of the two mails in the Inbox just the marked one remains.
    const QString filter = outlook::ViewXmlFilter(viewXml(inbox, u"Faxes"_s)).value_or(QString());
    EXPECT_EQ(
        filter, u"Not (\""_s + markName + u"\" Is Null) And Not (\""_s + markName + u"\" = '')"_s);
    EXPECT_EQ(outlook::ShownItemIds(*store, inbox), std::vector<QString> { fax });
    EXPECT_EQ(controls(), u"shown &Hide Fax View shown -1"_s);

    // Back by the button to the remembered view; once it is deleted, to the first view.
    click(button);
    EXPECT_EQ(outlook::CurrentViewName(*store, inbox), u"Mine"_s);
    EXPECT_EQ(controls(), u"shown Show Fax &View shown 0"_s);
    EXPECT_EQ(outlook::ShownItemIds(*store, inbox).size(), 2u);
    click(item);
    // The remembered view is deleted while the fax view is shown, so switching back finds no view
    // of that name. The folder then gets its first view, and the remembered name stays in the
    // registry as it was.
    ASSERT_TRUE(mine->InvokeByName(QStringLiteral("Delete"), InvokeKind::Method, none));
    click(item);
    EXPECT_EQ(outlook::CurrentViewName(*store, inbox), u"Messages"_s);
    EXPECT_EQ(switched(inbox), u"Mine"_s);

    // Sent Items shows its own "FAXES", whose filter already names the mark twice: the
    // controls count it as the fax view, and leaving the folder switches it back.
    outlook::ViewDef own { u"FAXES"_s, 0, 0,
        u"<view><filter>\""_s + markName + u"\" Is Not Null Or \""_s + markName
            + u"\" = 'x'</filter></view>"_s };
    // The view is stored and made current behind the explorer's back while another folder is
    // shown, so the add-in first meets it when the explorer arrives.
    ASSERT_TRUE(outlook::SaveFolderView(*store, sent, own));
    ASSERT_TRUE(outlook::SetCurrentView(*store, sent, own.name));
    show(5);
    EXPECT_EQ(controls(), u"shown &Hide Fax View shown -1"_s);
    // Leaving the folder takes it off the fax view. The add-in had not switched this folder on, so
    // there is no remembered view and the first one is used.
    show(6);
    EXPECT_EQ(outlook::CurrentViewName(*store, sent), u"Messages"_s);
    EXPECT_EQ(switched(sent), u"(none)"_s);
    show(5);
    // Switching on finds "FAXES" although the add-in looks for "Faxes", and makes no second view
    // beside it. The filter names the mark already, so the XML must come back unchanged; this time
    // the view left behind is remembered.
    click(item);
    EXPECT_EQ(outlook::CurrentViewName(*store, sent), u"FAXES"_s);
    EXPECT_EQ(viewXml(sent, u"Faxes"_s), own.xml);
    EXPECT_EQ(switched(sent), u"Messages"_s);

    // Drafts' "Faxes" does not parse: it is applied as it is.
    const QString broken = u"<view><filter>"_s;
    // The XML breaks off inside the filter, so no condition can be added to it. The click must
    // still apply the view and leave its text alone.
    ASSERT_TRUE(outlook::SaveFolderView(*store, drafts, { u"Faxes"_s, 0, 0, broken }));
    show(16);
    click(item);
    EXPECT_EQ(outlook::CurrentViewName(*store, drafts), u"Faxes"_s);
    EXPECT_EQ(viewXml(drafts, u"Faxes"_s), broken);
    host.Shutdown();
}

// A mail saved in the store's folder: a fax (its fax id, its image attached) or an ordinary one.
outlook::MessageData SavedMail(
    outlook::MailStore& store, int folder, const QString& subject, bool fax = true)
{
    // The returned mail has its entry id, which the tests use for selecting and loading it. A
    // failed save is reported with EXPECT, since ASSERT cannot be used in a function that returns
    // a value.
    outlook::MessageData mail;
    mail.folderId = store.DefaultFolder(folder)->id;
    mail.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
    mail.SetProp(outlook::tags::kSubject, Variant(subject));
    // A fixed time in UTC with seconds that are not zero, so that a later save which rounds the
    // time to minutes would be seen.
    mail.SetProp(outlook::tags::kMessageDeliveryTime,
        Variant(QDateTime(QDate(2026, 3, 4), QTime(13, 14, 15), Qt::UTC)));
    if (fax) {
        mail.props[QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID")]
            = Variant(QStringLiteral("TV'") + subject);
        outlook::AttachmentData a;
        a.displayName = QStringLiteral("Fax");
        a.fileName = subject + QStringLiteral(".tif");
        a.data = QByteArray("II*\0fax image", 13);
        mail.attachments.push_back(a);
    }
    EXPECT_TRUE(store.Save(mail));
    return mail;
}

// The fax menu's Print Fax, Change Subject and Forward as Fax of an explorer at version 11.
struct FaxItemCommands {
    // Kept as references to the live controls, so their state can be read again after each change
    // of the selection without looking them up anew.
    platform::com::DispatchPtr print, subject, forward;

    // The positions hold for the menu of 15 items at version 11. At version 9 the item of the fax
    // view is missing and what follows it stands one place earlier, so this struct must not be
    // used there.
    explicit FaxItemCommands(const platform::com::DispatchPtr& explorer)
    {
        const platform::com::DispatchPtr menuBar
            = Obj(Obj(explorer, "CommandBars"), "Item", { Variant(QStringLiteral("Menu Bar")) });
        const platform::com::DispatchPtr menu
            = ControlAt(menuBar, Val(Obj(menuBar, "Controls"), "Count").ToInt32().value_or(0));
        // At 11 the fax view's item is the fifth.
        print = ControlAt(menu, 10);
        subject = ControlAt(menu, 11);
        forward = ControlAt(menu, 12);
    }
    // "1" or "0" for each one's Enabled, in that order.
    QString Enabled() const
    {
        // A control that was not found or cannot be read counts as "0", the same as a greyed one.
        // A test should therefore also expect "111" somewhere, which proves that all three were
        // found.
        QString on;
        for (const auto& c : { print, subject, forward })
            on += QString::number(Val(c, "Enabled").ToBool().value_or(false));
        return on;
    }
};

// One host goes through selecting, forwarding, opening another fax, changing subjects and
// printing. The steps build on each other: both faxes stay selected from the forwarding on, and
// the copy made there is looked at again after the next opening and after the shutdown.
TEST_F(OutlookAddinInProcessTest, FaxCommandsFollowTheSelectionAndForwardKeepsTheWizardsCopy)
{
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    const outlook::MessageData first = SavedMail(*store, outlook::kFolderInbox, u"F1"_s);
    const outlook::MessageData second = SavedMail(*store, outlook::kFolderInbox, u"F2"_s);
    const outlook::MessageData queued = SavedMail(*store, outlook::kFolderOutbox, u"F3"_s);

    // Catches the message and input boxes, which would otherwise wait for a user. It is made
    // before the host and so destroyed after it, which covers boxes shown while the host ends.
    platform::forms::ScriptedDialogs dialogs;
    outlook::OutlookHost host(11);
    ASSERT_TRUE(host.Start());
    const platform::com::DispatchPtr app = host.Application();
    const platform::com::DispatchPtr explorer = Obj(app, "ActiveExplorer", {}, InvokeKind::Method);
    const FaxItemCommands commands(explorer);
    const platform::com::DispatchPtr& print = commands.print;
    const platform::com::DispatchPtr& subject = commands.subject;
    const platform::com::DispatchPtr& forward = commands.forward;
    auto enabled = [&] { return commands.Enabled(); };
    outlook::SelectInExplorer(explorer, { first.entryId });
    EXPECT_EQ(enabled(), u"111"_s);
    // The same fax item in the Outbox leaves them off.
    std::vector<Variant> outbox { Variant(Obj(Obj(app, "Session"), "GetDefaultFolder",
        { Variant(std::int32_t(4)) }, InvokeKind::Method)) };
    ASSERT_TRUE(
        explorer->InvokeByName(QStringLiteral("CurrentFolder"), InvokeKind::PropertyPut, outbox));
    outlook::SelectInExplorer(explorer, { queued.entryId });
    EXPECT_EQ(enabled(), u"000"_s);
    // The explorer goes back to the Inbox before the two faxes are selected, as the commands stay
    // off in the Outbox whatever is selected there.
    std::vector<Variant> inbox { Variant(Obj(Obj(app, "Session"), "GetDefaultFolder",
        { Variant(std::int32_t(6)) }, InvokeKind::Method)) };
    ASSERT_TRUE(
        explorer->InvokeByName(QStringLiteral("CurrentFolder"), InvokeKind::PropertyPut, inbox));
    outlook::SelectInExplorer(explorer, { first.entryId, second.entryId });
    EXPECT_EQ(enabled(), u"111"_s);

    // Forward hands the first fax's image to the wizard.
    std::vector<Variant> none;
    ASSERT_TRUE(forward->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
    ASSERT_EQ(m_core.size(), 1);
    // Takes the path out of the recorded call. Of "ShowFaxNew [] [] [,/x/F1.tif]" the part behind
    // the third bracket is ",/x/F1.tif]"; cutting at the first comma drops the empty first item,
    // and the last character is the closing bracket.
    const QString forwarded = m_core.front().section(u'[', 3).section(u',', 1).chopped(1);
    EXPECT_TRUE(forwarded.endsWith(u"/F1.tif")) << qPrintable(m_core.front());
    EXPECT_TRUE(QFile::exists(forwarded));
    // Opening another fax cleans up earlier copies, but not the one the wizard lists.
    const platform::com::DispatchPtr session = outlook::NewSession();
    ASSERT_TRUE(session->InvokeByName(QStringLiteral("Logon"), InvokeKind::Method, none));
    std::vector<Variant> id { Variant(second.entryId) };
    // Opening the second fax writes a new image and triggers the clean-up of older ones, which is
    // the moment in which the forwarded copy could be lost.
    outlook::DisplayItem(app,
        session->InvokeByName(QStringLiteral("GetMessageFromID"), InvokeKind::Method, id)
            .value_or(Variant())
            .ToObject());
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_TRUE(QFile::exists(forwarded)) << "the wizard's copy stays";

    // New subjects, asked once per fax; the delivery time keeps its seconds.
    dialogs.AnswerInputBox(QStringLiteral("Invoice 17"));
    dialogs.AnswerInputBox(std::nullopt);
    ASSERT_TRUE(subject->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
    // Loaded anew from the store, because the mail held by the test is the one from before the
    // change.
    const auto changed = store->Load(first.entryId);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->Prop(outlook::tags::kSubject), Variant(QStringLiteral("Invoice 17")));
    EXPECT_EQ(changed->Prop(outlook::tags::kMessageDeliveryTime),
        Variant(QDateTime(QDate(2026, 3, 4), QTime(13, 14, 15), Qt::UTC)));
    EXPECT_EQ(
        store->Load(second.entryId)->Prop(outlook::tags::kSubject), Variant(QStringLiteral("F2")))
        << "a cancelled box changes nothing";

    // Without a default printer other than the fax printer, print says so and prints nothing.
    ASSERT_TRUE(print->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
    // The list must not be empty before its last entry is read. The input boxes alone could fill
    // it, so the text of the last one is what proves the message.
    ASSERT_FALSE(dialogs.AllShown().isEmpty());
    EXPECT_TRUE(dialogs.AllShown().back().prompt.contains(u"default printer"))
        << qPrintable(dialogs.AllShown().back().prompt);

    // The forwarded copy outlives the clean-ups during the run, as the wizard may still need it,
    // and is removed when the add-in is released at the shutdown.
    host.Shutdown();
    EXPECT_FALSE(QFile::exists(forwarded)) << "the full release removes it";
}

// Print Fax, Change Subject and Forward as Fax are greyed wherever they would find no fax to act
// on: nothing selected (as when the explorer opens), or no fax among the mails selected. A fax
// anywhere in the selection is one they act on.
TEST_F(OutlookAddinInProcessTest, FaxCommandsAreGreyedWhereTheyFindNoFax)
{
    // The letter has neither a fax id nor an attachment, so it differs from the fax in everything
    // the commands could go by.
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    const QString letter = SavedMail(*store, outlook::kFolderInbox, u"Letter"_s, false).entryId;
    const QString fax = SavedMail(*store, outlook::kFolderInbox, u"F1"_s).entryId;

    platform::forms::ScriptedDialogs dialogs;
    outlook::OutlookHost host(11);
    ASSERT_TRUE(host.Start());
    const platform::com::DispatchPtr explorer
        = Obj(host.Application(), "ActiveExplorer", {}, InvokeKind::Method);
    const FaxItemCommands commands(explorer);
    const auto enabled = [&] { return commands.Enabled(); };
    // The steps run in one explorer and their order matters. The state goes from 000 to 111, 000,
    // 000, 111 and 000, so a command left on or off by the step before is caught in both
    // directions.
    const struct {
        const char* what;
        QStringList selection;
        const char* state;
    } steps[] = {
        { "a fax", { fax }, "111" },
        { "nothing", {}, "000" },
        { "an ordinary mail", { letter }, "000" },
        { "a fax behind an ordinary mail", { letter, fax }, "111" },
        { "nothing again", {}, "000" },
    };
    EXPECT_EQ(enabled().toStdString(), "000") << "nothing is selected when the explorer opens";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        outlook::SelectInExplorer(explorer, step.selection);
        EXPECT_EQ(enabled().toStdString(), step.state);
    }
    // Acting on a fax behind an ordinary mail: forward hands that fax to the wizard.
    outlook::SelectInExplorer(explorer, { letter, fax });
    std::vector<Variant> none;
    ASSERT_TRUE(
        commands.forward->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
    // The forwarded file is that of the second mail in the selection, so the letter in front was
    // passed over. No dialog may appear, as a skipped letter is no error.
    ASSERT_EQ(m_core.size(), 1);
    EXPECT_TRUE(m_core.front().contains(u"/F1.tif"_s)) << qPrintable(m_core.front());
    EXPECT_TRUE(dialogs.AllShown().isEmpty());
    host.Shutdown();
}

// Follows three contacts through the menu items, the new-fax command and the buttons of an opened
// contact. The numbers differ from one another, so the recorded calls show which field of which
// card was used.
TEST_F(OutlookAddinInProcessTest, ContactsGetFaxItemsInTheMenuAndButtonsInTheirInspector)
{
    // The cards cover the cases: the first has a business number and one of no stated kind, the
    // second none, the third just a home number. The UIDs serve as the entry ids for selecting,
    // and the folder must be filled before the host reads it.
    qvil::test::WriteFile(outlook::ContactsFolder() + QStringLiteral("/contacts.vcf"),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Arbor\r\n"
        "TEL;TYPE=WORK,FAX:5550102\r\nTEL;TYPE=FAX:5550104\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob\r\nFN:Bob Nofax\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:cy\r\nFN:Cy Home\r\n"
        "TEL;TYPE=HOME,FAX:5550103\r\nEND:VCARD\r\n");
    outlook::OutlookHost host(11);
    ASSERT_TRUE(host.Start());
    const platform::com::DispatchPtr app = host.Application();
    const platform::com::DispatchPtr explorer = Obj(app, "ActiveExplorer", {}, InvokeKind::Method);
    const platform::com::DispatchPtr contacts = Obj(
        Obj(app, "Session"), "GetDefaultFolder", { Variant(std::int32_t(10)) }, InvokeKind::Method);
    // In Outlook's object model 2 is the contact item, which marks this as a contacts folder; 10
    // is the number of the default one.
    EXPECT_EQ(Val(contacts, "DefaultItemType").ToInt32().value_or(-1), 2);
    EXPECT_EQ(Val(Obj(contacts, "Items"), "Count").ToInt32().value_or(0), 3);
    std::vector<Variant> to { Variant(contacts) };
    ASSERT_TRUE(
        explorer->InvokeByName(QStringLiteral("CurrentFolder"), InvokeKind::PropertyPut, to));
    const platform::com::DispatchPtr menuBar
        = Obj(Obj(explorer, "CommandBars"), "Item", { Variant(QStringLiteral("Menu Bar")) });
    const platform::com::DispatchPtr menu
        = ControlAt(menuBar, Val(Obj(menuBar, "Controls"), "Count").ToInt32().value_or(0));
    outlook::SelectInExplorer(explorer, { QStringLiteral("ann") });
    QStringList items;
    // The first three items of the menu are for the business, home and other number. A hidden one
    // is noted as "-" whatever its caption, because an old caption may still be on it.
    for (int i = 1; i <= 3; ++i) {
        const platform::com::DispatchPtr c = ControlAt(menu, i);
        items << (Val(c, "Visible").ToBool().value_or(false)
                ? Val(c, "Caption").ToText().value_or(QString())
                : QStringLiteral("-"));
    }
    EXPECT_EQ(items,
        QStringList({ u"Fax to 5550102 (business)"_s, u"-"_s, u"Fax to 5550104 (other)"_s }));
    std::vector<Variant> none;
    ASSERT_TRUE(
        ControlAt(menu, 1)->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
    // The fourth item takes the whole selection. The card without a fax number is left out of both
    // lists, so names and numbers stay paired: the second name goes with the second number. Each
    // list starts with an empty item, hence the leading comma.
    outlook::SelectInExplorer(
        explorer, { QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("cy") });
    ASSERT_TRUE(
        ControlAt(menu, 4)->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
    EXPECT_EQ(m_core,
        QStringList({ u"ShowFaxCover [,Ann Arbor] [,5550102]"_s,
            u"ShowFaxNew [,Ann Arbor,Cy Home] [,5550102,5550103] []"_s }));

    // An opened contact: three buttons behind Insert File, shown for the numbers it has.
    m_core.clear();
    const platform::com::DispatchPtr ann
        = Obj(Obj(contacts, "Items"), "Item", { Variant(std::int32_t(1)) }, InvokeKind::Method);
    const platform::com::DispatchPtr inspector = outlook::DisplayItem(app, ann);
    ASSERT_TRUE(inspector);
    inspector->InvokeByName(QStringLiteral("Activate"), InvokeKind::Method, none);
    const platform::com::DispatchPtr standard
        = Obj(Obj(inspector, "CommandBars"), "Item", { Variant(QStringLiteral("Standard")) });
    QStringList buttons;
    // The buttons are at 4, 5 and 6, in the order business, home, other. An Id of 1 is what Office
    // gives to custom controls, so it shows that these are the add-in's. The middle one is hidden,
    // as the card has no home number.
    for (int i = 4; i <= 6; ++i) {
        const platform::com::DispatchPtr c = ControlAt(standard, i);
        buttons << QString::number(Val(c, "Id").ToInt32().value_or(0)) + u' '
                + (Val(c, "Visible").ToBool().value_or(false) ? u"shown"_s : u"hidden"_s);
    }
    EXPECT_EQ(buttons, QStringList({ u"1 shown"_s, u"1 hidden"_s, u"1 shown"_s }));
    EXPECT_EQ(Val(ControlAt(standard, 3), "Id").ToInt32().value_or(0), 568);
    // The call goes through the inspector and not the explorer's selection, so one name and the
    // number of that button must arrive. The list was cleared above to keep out the calls made
    // from the menu.
    ASSERT_TRUE(
        ControlAt(standard, 6)->InvokeByName(QStringLiteral("Execute"), InvokeKind::Method, none));
    EXPECT_EQ(m_core, QStringList { u"ShowFaxCover [,Ann Arbor] [,5550104]"_s });
    inspector->InvokeByName(QStringLiteral("Close"), InvokeKind::Method, none);
    host.Shutdown();
}

// Runs the event loop until done() holds; false when it did not within the time-out.
bool SpinEventsUntil(const std::function<bool()>& done, int timeoutMs = kAddinTimeoutMs)
{
    // The condition is tested before the deadline, so one that already holds succeeds even with no
    // time left. Waiting has to run events because host, add-in and test share one thread here; a
    // plain sleep would stop the very work that is waited for.
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The captions of the shown inspector windows of this process.
QStringList ShownInspectorWindows()
{
    // Goes by the object name and the visibility, since a closed window can remain among the
    // top-level widgets until its events have run. The order of the result is not fixed, so
    // compare it when at most one window can be open.
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == u"frmInspector" && w->isVisible())
            out << w->windowTitle();
    }
    return out;
}

// The host's own inspector windows: a contact's with the add-in's fax buttons behind Insert
// File, whose click faxes that number; a fax mail opened from the explorer shows its image and
// no window; a plain mail shows its fields; a window closed by the user or by Close takes its
// inspector with it.
TEST_F(OutlookAddinInProcessTest, InspectorWindowsShowTheItemAndGoWithTheirInspector)
{
    namespace win = platform::windows;
    qvil::test::WriteFile(outlook::ContactsFolder() + QStringLiteral("/contacts.vcf"),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Arbor\r\nEMAIL:ann@example.test\r\n"
        "TEL;TYPE=WORK,FAX:5550102\r\nTEL;TYPE=FAX:5550104\r\nEND:VCARD\r\n");
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    // Both mails get the same fields and an image attached; the fax id is the sole difference in
    // kind. A plain mail with a .tif must therefore open as a mail.
    auto mail = [&](const QString& subject, bool fax) {
        outlook::MessageData m;
        m.folderId = store->DefaultFolder(outlook::kFolderInbox)->id;
        m.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        m.SetProp(outlook::tags::kSubject, Variant(subject));
        // This property is the sender's name; the window shows it in txtFrom, where it is compared
        // below.
        m.SetProp(0x0C1A001E, Variant(QStringLiteral("Fax Sender 5550101")));
        m.SetProp(outlook::tags::kDisplayTo, Variant(QStringLiteral("me@example.test")));
        m.SetProp(outlook::tags::kBody, Variant(QStringLiteral("First line\nSecond line")));
        m.SetProp(outlook::tags::kMessageDeliveryTime,
            Variant(QDateTime(QDate(2026, 3, 4), QTime(13, 14, 15), Qt::UTC)));
        if (fax)
            m.props[QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID")]
                = Variant(u"TV'"_s + subject);
        outlook::AttachmentData a;
        a.displayName = QStringLiteral("Fax");
        a.fileName = subject + QStringLiteral(".tif");
        a.data = QByteArray("II*\0fax image", 13);
        m.attachments.push_back(a);
        EXPECT_TRUE(store->Save(m));
        return m.entryId;
    };
    const QString faxId = mail(QStringLiteral("F1"), true);
    const QString plainId = mail(QStringLiteral("Hello"), false);

    outlook::OutlookHost host(11);
    ASSERT_TRUE(host.Start());
    const platform::com::DispatchPtr app = host.Application();
    const platform::com::DispatchPtr inspectors = Obj(app, "Inspectors");
    // The fallback of -1 keeps a failed read apart from a true count of 0, which is expected after
    // each closing.
    auto inspectorCount = [&] { return Val(inspectors, "Count").ToInt32().value_or(-1); };
    std::vector<Variant> none;

    // A contact by its own Display: a window of the window table, the card's fields, the
    // Standard bar with the three buttons behind Insert File (the home fax one hidden).
    const platform::com::DispatchPtr contacts = Obj(
        Obj(app, "Session"), "GetDefaultFolder", { Variant(std::int32_t(10)) }, InvokeKind::Method);
    const platform::com::DispatchPtr ann
        = Obj(Obj(contacts, "Items"), "Item", { Variant(std::int32_t(1)) }, InvokeKind::Method);
    ASSERT_TRUE(ann->InvokeByName(QStringLiteral("Display"), InvokeKind::Method, none));
    EXPECT_EQ(ShownInspectorWindows(), QStringList { u"Ann Arbor - Contact"_s });
    const platform::Hwnd contactWindow = win::FindWindow(
        QString::fromLatin1(platform::forms::kFormWindowClass), u"Ann Arbor - Contact"_s);
    ASSERT_NE(contactWindow, 0);
    const auto controls = win::ListControls(contactWindow);
    ASSERT_TRUE(controls);
    QStringList fields;
    QStringList standard;
    // Controls inside menus have further dots in their names, so counting one dot keeps just those
    // directly on the bar. "Standard." has nine characters, and mid(9) leaves the position, to
    // which the text is added.
    for (const win::ControlInfo& c : *controls) {
        if (c.name.startsWith(u"txt"))
            fields << c.name + u'=' + c.text;
        if (c.name.startsWith(u"Standard.") && c.name.count(u'.') == 1)
            standard << c.name.mid(9) + u' ' + c.text;
    }
    EXPECT_EQ(fields,
        QStringList({ u"txtFullName=Ann Arbor"_s, u"txtEmail=ann@example.test"_s,
            u"txtBusinessFax=5550102"_s, u"txtHomeFax="_s, u"txtOtherFax=5550104"_s }));
    // The hidden buttons have no place in the window: the home fax one, and Insert File (3),
    // which stays on the bar for the add-in to find but is not the window's to carry out.
    EXPECT_EQ(standard, QStringList({ u"1 Save and Close"_s, u"4 "_s, u"6 "_s }));
    // A click on the window's other fax button starts a fax to that number.
    m_core.clear();
    ASSERT_TRUE(win::ClickControl(contactWindow, QStringLiteral("Standard.6")));
    EXPECT_TRUE(SpinEventsUntil([&] { return !m_core.isEmpty(); }));
    EXPECT_EQ(m_core, QStringList { u"ShowFaxCover [,Ann Arbor] [,5550104]"_s });
    EXPECT_EQ(inspectorCount(), 1);
    // Closed by its window: the inspector goes.
    ASSERT_TRUE(win::CloseWindow(contactWindow));
    // The closing is carried out from the event loop, so the test runs events until the window is
    // gone before it counts the inspectors.
    EXPECT_TRUE(SpinEventsUntil([&] { return ShownInspectorWindows().isEmpty(); }));
    EXPECT_EQ(inspectorCount(), 0);

    // From the explorer: Enter on a fax mail shows its image and no window.
    const platform::Hwnd explorerWindow = win::FindWindow(
        QString::fromLatin1(platform::forms::kFormWindowClass), u"Inbox - Mail"_s);
    ASSERT_NE(explorerWindow, 0);
    // Opens a mail as a user does, by selecting its row and pressing Enter, then waits until
    // either an image was opened or an inspector shows. The outcome is not judged here; the
    // callers check which of the two it was.
    auto openFromExplorer = [&](const QString& entryId) {
        ASSERT_TRUE(win::SelectListRows(
            explorerWindow, QStringLiteral("lvItems"), { entryId }, win::RowSelect::Only));
        ASSERT_TRUE(
            win::SendKeyMessage(explorerWindow, QStringLiteral("lvItems"), win::kWmKeyDown, 0x0D));
        SpinEventsUntil([&] { return !m_opened.isEmpty() || !ShownInspectorWindows().isEmpty(); });
    };
    m_opened.clear();
    ASSERT_NO_FATAL_FAILURE(openFromExplorer(faxId));
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_TRUE(m_opened.front().endsWith(u"/F1.tif")) << qPrintable(m_opened.front());
    // Gives a window that might come late the chance to appear, so the check for no window is not
    // made too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownInspectorWindows(), QStringList());
    EXPECT_EQ(inspectorCount(), 0);

    // A plain mail shows its window; Close closes it and takes it out of Inspectors.
    m_opened.clear();
    ASSERT_NO_FATAL_FAILURE(openFromExplorer(plainId));
    EXPECT_TRUE(m_opened.isEmpty());
    ASSERT_EQ(ShownInspectorWindows(), QStringList { u"Hello - Message"_s });
    const platform::Hwnd mailWindow = win::FindWindow(
        QString::fromLatin1(platform::forms::kFormWindowClass), u"Hello - Message"_s);
    ASSERT_NE(mailWindow, 0);
    EXPECT_EQ(win::GetControlText(mailWindow, QStringLiteral("txtFrom")).value_or(QString()),
        u"Fax Sender 5550101"_s);
    EXPECT_EQ(win::GetControlText(mailWindow, QStringLiteral("txtTo")).value_or(QString()),
        u"me@example.test"_s);
    EXPECT_EQ(win::GetControlText(mailWindow, QStringLiteral("txtBody")).value_or(QString()),
        u"First line\nSecond line"_s);
    // The expected text is built with the same locale and the same conversion to local time, so
    // the check holds in any time zone and language the test runs in.
    EXPECT_EQ(win::GetControlText(mailWindow, QStringLiteral("txtReceived")).value_or(QString()),
        QLocale().toString(QDateTime(QDate(2026, 3, 4), QTime(13, 14, 15), Qt::UTC).toLocalTime(),
            QLocale::ShortFormat));
    const auto mailControls = win::ListControls(mailWindow);
    ASSERT_TRUE(mailControls);
    // The attachments are listed by file name, which for this mail is its subject with .tif, and
    // not by the display name "Fax".
    QStringList attachments;
    for (const win::ControlInfo& c : *mailControls) {
        if (c.name == u"lstAttachments")
            attachments = c.items;
    }
    EXPECT_EQ(attachments, QStringList { u"Hello.tif"_s });
    EXPECT_EQ(inspectorCount(), 1);
    // Compared as pointers: the collection and the application must hand out the same inspector
    // object and not two for one window.
    const platform::com::DispatchPtr inspector
        = Obj(inspectors, "Item", { Variant(std::int32_t(1)) }, InvokeKind::Method);
    EXPECT_EQ(Obj(app, "ActiveInspector", {}, InvokeKind::Method), inspector);
    // The inspector leaves the collection at once, before an event has run, while its window goes
    // with the event loop. The window's handle may still exist afterwards, so it is enough that it
    // is no longer shown.
    ASSERT_TRUE(inspector->InvokeByName(QStringLiteral("Close"), InvokeKind::Method, none));
    EXPECT_EQ(inspectorCount(), 0);
    EXPECT_TRUE(SpinEventsUntil([&] { return ShownInspectorWindows().isEmpty(); }));
    EXPECT_FALSE(win::IsWindow(mailWindow) && win::GetWindowInfo(mailWindow)->visible);
    host.Shutdown();
}

// An object that answers some members itself and hands every other call to another object,
// as a wrapper the mail program never made would.
class ForwardingObject : public platform::com::Dispatch {
public:
    using Member = std::function<InvokeResult(std::vector<Variant>& args)>;
    // Own members are looked at before the inner object's, so a name given here hides the one
    // behind it. The inner object is held for as long as the wrapper lives and must not be null,
    // since calls are passed on unchecked.
    ForwardingObject(platform::com::DispatchPtr inner, std::vector<std::pair<QString, Member>> own)
        : m_inner(std::move(inner))
        , m_own(std::move(own))
    {
    }
    // Names are compared without regard to case, as is usual in COM. The id of an own member is
    // its index added to kOwnIds, so the second one gets 0x7FFF0001. If a name is there twice, the
    // first wins.
    std::expected<platform::com::DispId, platform::com::ComError> GetIdOfName(
        const QString& name) const override
    {
        for (std::size_t i = 0; i < m_own.size(); ++i) {
            if (m_own[i].first.compare(name, Qt::CaseInsensitive) == 0)
                return platform::com::DispId(kOwnIds + i);
        }
        return m_inner->GetIdOfName(name);
    }
    // Ids in the wrapper's range go to its own members, all others unchanged to the inner object.
    // The kind of call is not passed to an own member, which therefore answers a read and a method
    // call alike.
    InvokeResult Invoke(
        platform::com::DispId id, InvokeKind kind, std::vector<Variant>& args) override
    {
        if (id >= kOwnIds && std::size_t(id - kOwnIds) < m_own.size())
            return m_own[std::size_t(id - kOwnIds)].second(args);
        return m_inner->Invoke(id, kind, args);
    }
    // Events are those of the inner object, so a handler connected through the wrapper still hears
    // what really happens in the host.
    platform::com::ConnectionPoint* Events() override { return m_inner->Events(); }
    // Adds a member after the object was made, for one that needs a pointer to the wrapper itself.
    // It is appended, so the ids already given out stay valid.
    void Own(const QString& name, Member member) { m_own.emplace_back(name, std::move(member)); }

private:
    // The start of the range for own ids. An inner object must not use ids from here on, or its
    // members would be taken for the wrapper's.
    static constexpr platform::com::DispId kOwnIds = 0x7FFF0000;
    platform::com::DispatchPtr m_inner;
    std::vector<std::pair<QString, Member>> m_own;
};

// The add-in as the host would connect it, but handed an application whose namespace has no
// usable sync object.
platform::com::DispatchPtr AddinWithoutSyncObjects()
{
    // The real add-in does all the work; just OnConnection is caught, to swap the application it
    // is handed. The host's other calls pass straight through the wrapper.
    const platform::com::DispatchPtr addin = MakeConnectOutlook();
    return std::make_shared<ForwardingObject>(addin,
        std::vector<std::pair<QString, ForwardingObject::Member>> {
            { u"OnConnection"_s, [addin](std::vector<Variant>& args) -> InvokeResult {
                 const platform::com::DispatchPtr app = args.at(0).ToObject();
                 std::vector<Variant> none;
                 // Takes the real namespace from the real application; the wrapper built next
                 // answers SyncObjects with an error and passes on everything else.
                 const platform::com::DispatchPtr space
                     = app->InvokeByName(u"Session"_s, InvokeKind::PropertyGet, none)
                           .value_or(Variant())
                           .ToObject();
                 // The namespace's own Session is the namespace again: the add-in goes through it.
                 auto noSync = std::make_shared<ForwardingObject>(space,
                     std::vector<std::pair<QString, ForwardingObject::Member>> {
                         { u"SyncObjects"_s, [](std::vector<Variant>&) -> InvokeResult {
                              return std::unexpected(platform::com::ComError {
                                  platform::com::kDispEException, u"no send/receive group"_s });
                          } } });
                 // The member is stored inside the very object it returns. A strong pointer here
                 // would make the object own itself and never be freed, so a weak one is held and
                 // locked at each call.
                 std::weak_ptr<ForwardingObject> self = noSync;
                 noSync->Own(u"Session"_s, [self](std::vector<Variant>&) -> InvokeResult {
                     return Variant(platform::com::DispatchPtr(self.lock()));
                 });
                 const platform::com::DispatchPtr wrappedSpace = noSync;
                 // The application is wrapped too, since the add-in reaches the namespace through
                 // its Session and would otherwise get the real one.
                 auto wrapped = std::make_shared<ForwardingObject>(app,
                     std::vector<std::pair<QString, ForwardingObject::Member>> {
                         { u"Session"_s, [wrappedSpace](std::vector<Variant>&) -> InvokeResult {
                              return Variant(wrappedSpace);
                          } } });
                 // Works on a copy with the first argument exchanged, so the host's own argument
                 // list still holds the application it passed.
                 std::vector<Variant> connect = args;
                 connect[0] = Variant(platform::com::DispatchPtr(wrapped));
                 return addin->InvokeByName(u"OnConnection"_s, InvokeKind::Method, connect);
             } } });
}

// Without a usable way to start Send/Receive (at 9 no button 5577 or 5488, later no sync
// object) the add-in falls back to the mail program's key, Alt+F5 at 9 and Alt+F9 later: it
// brings the explorer to the front past an open inspector, whose window would take the key
// for nothing, and the explorer's Send/Receive sends the Outbox's mail once.
TEST_F(OutlookAddinInProcessTest, KeysFallbackRunsSendReceiveInTheActiveExplorer)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    outlook::Account account = store->ReadAccount();
    // The account is pointed at the test's receiver and timed runs are set to 0, so that a mail
    // arriving there comes from the key the add-in sends.
    account.address = QStringLiteral("me@example.test");
    account.smtpHost = QStringLiteral("127.0.0.1");
    account.smtpPort = smtp.Port();
    account.sendReceiveMinutes = 0;
    ASSERT_TRUE(store->WriteAccount(account));
    // An ordinary mail, opened in each round just to put an inspector in front of the explorer.
    outlook::MessageData plain;
    plain.folderId = store->DefaultFolder(outlook::kFolderInbox)->id;
    plain.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
    plain.SetProp(outlook::tags::kSubject, Variant(QStringLiteral("In front")));
    ASSERT_TRUE(store->Save(plain));
    const platform::com::DispatchPtr session = outlook::NewSession();
    std::vector<Variant> none;
    ASSERT_TRUE(session->InvokeByName(QStringLiteral("Logon"), InvokeKind::Method, none));
    const std::int64_t sentItems = store->DefaultFolder(outlook::kFolderSentItems)->id;
    const std::int64_t outbox = store->DefaultFolder(outlook::kFolderOutbox)->id;

    // Each version loses the way it would use first: at 9 the buttons are taken off the bars, at
    // 11 the add-in is connected through AddinWithoutSyncObjects. Both then have nothing left but
    // the key.
    const struct {
        int version;
        bool noSyncObjects; // else the Send/Receive buttons are taken off the bars
    } rows[] = { { 9, false }, { 11, true } };
    // Counts across the rounds, because the store and the receiver are shared: after the second
    // round two mails must be in Sent Items and two at the receiver.
    std::size_t sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        // Must be registered before the host is made, as the add-in is created while the host
        // starts.
        if (row.noSyncObjects)
            platform::com::RegisterFactory(QString::fromLatin1(kConnectOutlookClsid),
                [] { return AddinWithoutSyncObjects(); });
        outlook::OutlookHost host(row.version);
        ASSERT_TRUE(host.Start());
        const platform::com::DispatchPtr app = host.Application();
        if (!row.noSyncObjects) {
            const platform::com::DispatchPtr bars
                = Obj(Obj(app, "ActiveExplorer", {}, InvokeKind::Method), "CommandBars");
            for (const std::int32_t id : { 5577, 5488 }) {
                // Repeats the search until nothing is found, since the same command can stand in
                // more than one bar, and a single one left would be used in place of the key.
                while (const platform::com::DispatchPtr button = Obj(bars, "FindControl",
                           { Variant(std::int32_t(1)), Variant(id) }, InvokeKind::Method))
                    ASSERT_TRUE(
                        button->InvokeByName(QStringLiteral("Delete"), InvokeKind::Method, none));
            }
        }
        std::vector<Variant> id { Variant(plain.entryId) };
        const platform::com::DispatchPtr inspector = outlook::DisplayItem(app,
            session->InvokeByName(QStringLiteral("GetMessageFromID"), InvokeKind::Method, id)
                .value_or(Variant())
                .ToObject());
        ASSERT_TRUE(inspector);
        // The round means something just when the inspector is truly the active window, so this
        // waits for it instead of trusting that opening it was enough.
        ASSERT_TRUE(SpinEventsUntil([] {
            return QApplication::activeWindow()
                && QApplication::activeWindow()->objectName() == u"frmInspector";
        }));

        // Queued after the host has started, so no run at the start can have taken it.
        outlook::MessageData queued;
        queued.folderId = outbox;
        queued.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        queued.SetProp(
            outlook::tags::kDisplayTo, Variant(QStringLiteral("fax=5550102@example.test")));
        queued.props[outlook::kSubmittedKey] = Variant(true);
        ASSERT_TRUE(store->Save(queued));
        const platform::Hwnd window = platform::windows::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kOutlookAddinCaption);
        ASSERT_NE(window, 0);
        EXPECT_EQ(WmCopyDataCommand::SendCommand(window, QStringLiteral("SendReceive")), 0);
        ++sent;
        // A sent mail moves to Sent Items as the last step, so waiting for it there covers the
        // sending too. The receiver's count and the empty Outbox then show that it went once and
        // was moved, not copied.
        EXPECT_TRUE(SpinEventsUntil([&] { return store->ItemIds(sentItems).size() == sent; }));
        EXPECT_EQ(smtp.Mails().size(), sent);
        EXPECT_TRUE(store->ItemIds(outbox).empty());
        // The active window is checked for null before its name is read. It has to be the
        // explorer, which the add-in brought forward so that the key would reach it.
        ASSERT_TRUE(QApplication::activeWindow());
        EXPECT_EQ(QApplication::activeWindow()->objectName(), u"frmExplorer"_s);
        inspector->InvokeByName(QStringLiteral("Close"), InvokeKind::Method, none);
        host.Shutdown();
        // The next row's keys must find only its own explorer.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == u"frmExplorer")
                w->close();
        }
        // Puts the plain add-in back, so the wrapper does not outlast the round that asked for it.
        platform::com::RegisterFactory(
            QString::fromLatin1(kConnectOutlookClsid), [] { return MakeConnectOutlook(); });
    }
}

// The log's lines of this process: its program log, or "Errors.log".
QStringList LogLines(const QString& file)
{
    // The log ends its lines with CR LF; splitting there and dropping empty parts removes the one
    // behind the last line. The result is in the order of writing, so back() is the latest entry.
    return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u'/' + file))
        .split(u"\r\n"_s, Qt::SkipEmptyParts);
}

QString ProgramLogName()
{
    // The program log is named after the running program, which here is the test itself, as the
    // add-in is loaded into this process.
    return platform::ProgramName() + u".log"_s;
}

// Each folder switch of an explorer writes one information line with no text.
TEST_F(OutlookAddinInProcessTest, EachFolderSwitchOfAnExplorerIsLogged)
{
    outlook::OutlookHost host(12);
    ASSERT_TRUE(host.Start());
    const platform::com::DispatchPtr app = host.Application();
    const platform::com::DispatchPtr explorer = Obj(app, "ActiveExplorer", {}, InvokeKind::Method);
    // The pattern is tied to the end of the line, so an entry with a text behind the source would
    // not count. The log is read again at each call.
    const auto switches = [] {
        return LogLines(ProgramLogName())
            .filter(QRegularExpression(u" Inf\\[0\\] in ->Explorer\\.FolderSwitch$"_s))
            .size();
    };
    // The folder on which the explorer opens is no switch and must not have been logged.
    EXPECT_EQ(switches(), 0);
    // The explorer starts on the Inbox, so the Inbox comes last: each of the three steps is then a
    // real change, and three lines are expected.
    for (const std::int32_t kind : { 5, 4, 6 }) {
        std::vector<Variant> to { Variant(
            Obj(Obj(app, "Session"), "GetDefaultFolder", { Variant(kind) }, InvokeKind::Method)) };
        ASSERT_TRUE(explorer->InvokeByName(u"CurrentFolder"_s, InvokeKind::PropertyPut, to));
    }
    EXPECT_EQ(switches(), 3);
    host.Shutdown();
}

// The add-in as the host would connect it, but every explorer it is handed forwarded so that
// the first item of its selection fails on one member.
platform::com::DispatchPtr AddinWhoseFirstSelectedItemFailsOn(const QString& member)
{
    using Members = std::vector<std::pair<QString, ForwardingObject::Member>>;
    // The innermost of four nested wrappers. The application hands out wrapped explorers, these a
    // wrapped selection, and the selection's first item is wrapped so that one member fails. The
    // error text is built from the member's name, which lets a test tell which read was logged.
    const auto failingItem = [member](const platform::com::DispatchPtr& item) {
        return std::make_shared<ForwardingObject>(item,
            Members { { member, [member](std::vector<Variant>&) -> InvokeResult {
                           return std::unexpected(platform::com::ComError {
                               platform::com::kDispEException, member + u" cannot be read"_s });
                       } } });
    };
    // Wraps a selection so that its Item is caught; the count and the rest come from the real one.
    const auto selection = [failingItem](const platform::com::DispatchPtr& inner) {
        return std::make_shared<ForwardingObject>(inner,
            Members {
                { u"Item"_s, [inner, failingItem](std::vector<Variant>& args) -> InvokeResult {
                     auto item = inner->InvokeByName(u"Item"_s, InvokeKind::Method, args);
                     // Just position 1 is changed. A failed call, a call without an index and the
                     // later items are handed back as the real selection gave them.
                     if (!item || args.empty() || args[0].ToInt32().value_or(0) != 1)
                         return item;
                     return Variant(platform::com::DispatchPtr(failingItem(item->ToObject())));
                 } } });
    };
    // The return type is written out because the two returns differ in type. A missing explorer
    // stays null and is not turned into a wrapper around nothing.
    const auto explorer
        = [selection](const platform::com::DispatchPtr& inner) -> platform::com::DispatchPtr {
        if (!inner)
            return nullptr;
        return std::make_shared<ForwardingObject>(inner,
            Members {
                { u"Selection"_s, [inner, selection](std::vector<Variant>& args) -> InvokeResult {
                     auto got = inner->InvokeByName(u"Selection"_s, InvokeKind::PropertyGet, args);
                     // An error or an empty answer is passed on unchanged, so the wrapper adds no
                     // failure besides the one asked for.
                     if (!got || !got->ToObject())
                         return got;
                     return Variant(platform::com::DispatchPtr(selection(got->ToObject())));
                 } } });
    };
    const platform::com::DispatchPtr addin = MakeConnectOutlook();
    return std::make_shared<ForwardingObject>(addin,
        Members {
            { u"OnConnection"_s, [addin, explorer](std::vector<Variant>& args) -> InvokeResult {
                 const platform::com::DispatchPtr app = args.at(0).ToObject();
                 std::vector<Variant> none;
                 const platform::com::DispatchPtr explorers
                     = app->InvokeByName(u"Explorers"_s, InvokeKind::PropertyGet, none)
                           .value_or(Variant())
                           .ToObject();
                 // Explorers can be reached in two ways, by position in the collection and as the
                 // active one. Both are wrapped; an explorer got by an unwrapped way would show
                 // the real item, and the failure would not occur.
                 const platform::com::DispatchPtr wrappedExplorers
                     = std::make_shared<ForwardingObject>(explorers,
                         Members { { u"Item"_s,
                             [explorers, explorer](std::vector<Variant>& a) -> InvokeResult {
                                 auto got
                                     = explorers->InvokeByName(u"Item"_s, InvokeKind::Method, a);
                                 return got ? Variant(explorer(got->ToObject())) : got;
                             } } });
                 const platform::com::DispatchPtr wrapped = std::make_shared<ForwardingObject>(app,
                     Members { { u"Explorers"_s,
                                   [wrappedExplorers](std::vector<Variant>&) -> InvokeResult {
                                       return Variant(wrappedExplorers);
                                   } },
                         { u"ActiveExplorer"_s,
                             [app, explorer](std::vector<Variant>& a) -> InvokeResult {
                                 auto got = app->InvokeByName(
                                     u"ActiveExplorer"_s, InvokeKind::Method, a);
                                 return got ? Variant(explorer(got->ToObject())) : got;
                             } } });
                 // As in the wrapper without sync objects, the host's arguments are copied before
                 // the application in them is exchanged.
                 std::vector<Variant> connect = args;
                 connect[0] = Variant(wrapped);
                 return addin->InvokeByName(u"OnConnection"_s, InvokeKind::Method, connect);
             } } });
}

// The contact items and the fax-item commands follow the selection until a read of the
// selected item fails: that failure is logged and ends the update. The business fax item stops
// at a read that fails and logs it; the home and other ones go on with what they could read.
TEST_F(OutlookAddinInProcessTest, AFailingReadOfTheSelectionIsLoggedWhereTheCommandStops)
{
    // The card has all three numbers, so an item missing from the menu is due to the failing read
    // and not to the card.
    qvil::test::WriteFile(outlook::ContactsFolder() + u"/contacts.vcf"_s,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Arbor\r\nTEL;TYPE=WORK,FAX:5550102\r\n"
        "TEL;TYPE=HOME,FAX:5550103\r\nTEL;TYPE=FAX:5550104\r\nEND:VCARD\r\n");
    // The items are filled in the order business, home, other. A failure at HomeFaxNumber comes
    // after the first is shown, so one item stays; a failure at Class comes before all of them.
    // The name is read at the click, so all three show: the business item stops, the others fax
    // with an empty name, "[,] [,5550103]".
    const struct {
        const char* what;
        const char* failing; // the member of the first selected item that fails
        int click; // the fax menu's item clicked after the selection; 0: none
        const char* items; // the contact items after it ("-": hidden)
        const char* logged; // the error line's source and text; "": none
        const char* core; // the core object's call; "": none
    } rows[] = {
        { "the home number", "HomeFaxNumber", 0, "Fax to 5550102 (business)|-|-",
            "CExplorerMenu.OnExplorerSelectionChange: HomeFaxNumber cannot be read", "" },
        { "the class", "Class", 0, "-|-|-",
            "CExplorerMenu.OnExplorerSelectionChange: Class cannot be read", "" },
        { "the name, business item", "FullName", 1,
            "Fax to 5550102 (business)|Fax to 5550103 (home)|Fax to 5550104 (other)",
            "ConnectOutlook.m_btnFax1_Click: FullName cannot be read", "" },
        { "the name, home item", "FullName", 2,
            "Fax to 5550102 (business)|Fax to 5550103 (home)|Fax to 5550104 (other)", "",
            "ShowFaxCover [,] [,5550103]" },
        { "the name, other item", "FullName", 3,
            "Fax to 5550102 (business)|Fax to 5550103 (home)|Fax to 5550104 (other)", "",
            "ShowFaxCover [,] [,5550104]" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString failing = QString::fromLatin1(row.failing);
        // Each row needs an add-in with another failing member, so the factory is replaced before
        // the row's host starts.
        platform::com::RegisterFactory(QString::fromLatin1(kConnectOutlookClsid),
            [failing] { return AddinWhoseFirstSelectedItemFailsOn(failing); });
        // Removed for each row, so that the lines found are those of this row and can be compared
        // as a complete list.
        QFile::remove(mLogger::GetLogFolder() + u"/Errors.log"_s);
        m_core.clear();
        outlook::OutlookHost host(11);
        ASSERT_TRUE(host.Start());
        const platform::com::DispatchPtr app = host.Application();
        const platform::com::DispatchPtr explorer
            = Obj(app, "ActiveExplorer", {}, InvokeKind::Method);
        std::vector<Variant> to { Variant(Obj(Obj(app, "Session"), "GetDefaultFolder",
            { Variant(std::int32_t(10)) }, InvokeKind::Method)) };
        ASSERT_TRUE(explorer->InvokeByName(u"CurrentFolder"_s, InvokeKind::PropertyPut, to));
        const platform::com::DispatchPtr menuBar
            = Obj(Obj(explorer, "CommandBars"), "Item", { Variant(u"Menu Bar"_s) });
        const platform::com::DispatchPtr menu
            = ControlAt(menuBar, Val(Obj(menuBar, "Controls"), "Count").ToInt32().value_or(0));
        outlook::SelectInExplorer(explorer, { u"ann"_s });
        QStringList items;
        for (int i = 1; i <= 3; ++i) {
            const platform::com::DispatchPtr c = ControlAt(menu, i);
            items << (Val(c, "Visible").ToBool().value_or(false)
                    ? Val(c, "Caption").ToText().value_or(QString())
                    : u"-"_s);
        }
        EXPECT_EQ(items.join(u'|').toStdString(), row.items);
        if (row.click) {
            std::vector<Variant> none;
            ASSERT_TRUE(
                ControlAt(menu, row.click)->InvokeByName(u"Execute"_s, InvokeKind::Method, none));
        }
        const QStringList errors = LogLines(u"Errors.log"_s);
        const QStringList expected
            = *row.logged ? QStringList { QString::fromLatin1(row.logged) } : QStringList();
        QStringList logged;
        // Everything up to the first closing bracket is the line's varying head and is cut off;
        // source and text remain for the comparison.
        for (const QString& line : errors)
            logged << line.section(u')', 1);
        EXPECT_EQ(logged, expected) << qPrintable(errors.join(u'\n'));
        EXPECT_EQ(m_core.join(u'|').toStdString(), row.core);
        host.Shutdown();
    }
    // Puts the plain factory back after the last wrapped one.
    platform::com::RegisterFactory(
        QString::fromLatin1(kConnectOutlookClsid), [] { return MakeConnectOutlook(); });
}

// A core object whose every member fails, as one that cannot start the main program would.
class FailingInit : public platform::com::NamedObject {
public:
    // Takes the same members as RecordingInit without FaxImport, so a command finds its member and
    // fails in the call, not for want of the name.
    FailingInit()
    {
        for (const char* member : { "ShowFaxNew", "ShowFaxCover", "FwdRules", "FaxSender",
                 "FaxCover", "FaxConsole", "FaxConfigure", "FaxHelp", "FaxAbout" }) {
            AddMethod(QString::fromLatin1(member), [](std::vector<Variant>&) -> InvokeResult {
                // The code is COM's general failure, E_FAIL. What the user and the log must show
                // is the text beside it.
                return std::unexpected(platform::com::ComError {
                    static_cast<platform::com::HResult>(0x80004005), u"no main program"_s });
            });
        }
    }
};

// A fax command the core object cannot carry out is not dropped without a word: the user is
// told why in a message, and the log has a line for it under the command's handler.
TEST_F(OutlookAddinInProcessTest, ACommandTheCoreObjectCannotCarryOutIsToldAndLogged)
{
    // Replaces the recording core object set up by the fixture. It has to happen before the host
    // starts and the add-in makes its core object.
    platform::com::RegisterFactory(u"{DFD73925-1C3C-49F2-AD54-6659CFC01787}"_s,
        [] { return platform::com::DispatchPtr(std::make_shared<FailingInit>()); });
    platform::forms::ScriptedDialogs dialogs;
    outlook::OutlookHost host(11);
    ASSERT_TRUE(host.Start());
    const platform::com::DispatchPtr explorer
        = Obj(host.Application(), "ActiveExplorer", {}, InvokeKind::Method);
    const platform::com::DispatchPtr menuBar
        = Obj(Obj(explorer, "CommandBars"), "Item", { Variant(u"Menu Bar"_s) });
    const platform::com::DispatchPtr menu
        = ControlAt(menuBar, Val(Obj(menuBar, "Controls"), "Count").ToInt32().value_or(0));
    // One row takes arguments and two do not, so both ways of calling the core object are covered.
    const struct {
        const char* caption;
        const char* source;
    } rows[] = {
        { "&New Fax...", "ConnectOutlook.m_btnFaxNew_Click" },
        { "Fax &Console", "ConnectOutlook.m_btnFaxConsole_Click" },
        { "&Options...", "ConnectOutlook.m_btnFaxConfigure_Click" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        platform::com::DispatchPtr control;
        // The item is found by its caption, which keeps the test free of positions; the loop ends
        // at the first match, and a missing item stops the test right after.
        const int count = Val(Obj(menu, "Controls"), "Count").ToInt32().value_or(0);
        for (int i = 1; i <= count && !control; ++i) {
            if (Val(ControlAt(menu, i), "Caption").ToText() == QString::fromLatin1(row.caption))
                control = ControlAt(menu, i);
        }
        ASSERT_TRUE(control);
        // The boxes are counted before and after, so each command must show exactly one message,
        // not none and not one per layer that saw the error.
        const qsizetype shown = dialogs.AllShown().size();
        std::vector<Variant> none;
        ASSERT_TRUE(control->InvokeByName(u"Execute"_s, InvokeKind::Method, none));
        ASSERT_EQ(dialogs.AllShown().size(), shown + 1);
        EXPECT_EQ(dialogs.AllShown().back().prompt.toStdString(),
            "The command could not be carried out: no main program");
        // The file is read again for each row and keeps growing, so just its last line is
        // compared. The line must end with the handler's name and the core object's text.
        const QStringList errors = LogLines(u"Errors.log"_s);
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(errors.back().endsWith(QString::fromLatin1(row.source) + u": no main program"))
            << qPrintable(errors.back());
    }
    host.Shutdown();
}

// The window's control named as given, or the one whose text is the caption among those whose
// names start with the prefix; "" unless exactly one is: a window that rebuilt its bars still
// holds the old ones until its events ran.
QString ControlNamed(
    platform::Hwnd window, const QString& name, const QString& prefix, const QString& caption)
{
    // Collects all matches first, because two are as useless as none: with old and new bars both
    // present a click could go to the old one. The caller repeats the call while it runs events.
    QStringList found;
    // A window whose controls cannot be listed gives an empty list and so an empty name, which the
    // caller takes as not ready yet.
    for (const platform::windows::ControlInfo& c : platform::windows::ListControls(window).value_or(
             std::vector<platform::windows::ControlInfo> {})) {
        // With a name given, prefix and caption are ignored. Without one, controls whose names end
        // in ".menu" are passed over, since they would carry the same caption as the control they
        // belong to.
        if (name.isEmpty()
                ? c.name.startsWith(prefix) && !c.name.endsWith(u".menu") && c.text == caption
                : c.name == name)
            found << c.name;
    }
    return found.size() == 1 ? found.front() : QString();
}

// Every command of the add-in's controls, clicked in its window as a user does, reaches the core
// object with its member and arguments: the new-fax controls of the Standard toolbar, of
// File > New, of the fax menu and of the toolbar "Fax" at version 9 with the selected contact,
// the fax menu's contact items and its commands, and the three buttons of an open contact.
TEST_F(OutlookAddinInProcessTest, EveryFaxCommandClickedInItsWindowCallsTheCoreObject)
{
    namespace win = platform::windows;
    // One card with all three numbers makes each of the contact items and buttons visible, so all
    // of them can be clicked.
    qvil::test::WriteFile(outlook::ContactsFolder() + u"/contacts.vcf"_s,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Arbor\r\nTEL;TYPE=WORK,FAX:5550102\r\n"
        "TEL;TYPE=HOME,FAX:5550103\r\nTEL;TYPE=FAX:5550104\r\nEND:VCARD\r\n");
    const QString newFax = u"ShowFaxNew [,Ann Arbor] [,5550102] []"_s;
    const auto cover = [](const char* number) -> QString {
        return u"ShowFaxCover [,Ann Arbor] [,"_s + QLatin1StringView(number) + u']';
    };
    // Rows of one version stand together because a change of version restarts the host. The rows
    // on the contact's window come after the explorer's, as that window stays open once a row has
    // asked for it.
    const struct {
        int version;
        const char* window; // "": the explorer on the contacts, with Ann selected
        const char* name; // the control's name; "": found by its caption in the fax menu
        const char* caption;
        QString core;
    } rows[] = {
        { 11, "", "Standard.7", "", newFax },
        { 11, "", "Menu Bar.1.1.15", "", newFax },
        { 11, "", "", "&New Fax...", newFax },
        { 11, "", "", "Fax to 5550102 (business)", cover("5550102") },
        { 11, "", "", "Fax to 5550103 (home)", cover("5550103") },
        { 11, "", "", "Fax to 5550104 (other)", cover("5550104") },
        { 11, "", "", "&Forwarding Rules...", u"FwdRules"_s },
        { 11, "", "", "&Sender Information...", u"FaxSender"_s },
        { 11, "", "", "&Cover Pages...", u"FaxCover"_s },
        { 11, "", "", "Fax &Console", u"FaxConsole"_s },
        { 11, "", "", "&Options...", u"FaxConfigure"_s },
        { 11, "", "", "QvilOffice &Help", u"FaxHelp"_s },
        { 11, "", "", "&About QvilOffice...", u"FaxAbout"_s },
        { 11, "Ann Arbor - Contact", "Standard.4", "", cover("5550102") },
        { 11, "Ann Arbor - Contact", "Standard.5", "", cover("5550103") },
        { 11, "Ann Arbor - Contact", "Standard.6", "", cover("5550104") },
        { 9, "", "Fax.1", "", newFax },
        { 9, "", "", "&New Fax...", newFax },
    };
    // Kept across the rows, so that a host is started twice and not for each of them; a pointer is
    // needed because the host is replaced inside the loop.
    std::unique_ptr<outlook::OutlookHost> host;
    int hostVersion = 0;
    platform::com::DispatchPtr contact;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + row.caption + " at " + std::to_string(row.version));
        // The old host is shut down before the new one is made, so the lookups by title below
        // cannot find a window of a host still in use.
        if (hostVersion != row.version) {
            if (host)
                host->Shutdown();
            hostVersion = row.version;
            host = std::make_unique<outlook::OutlookHost>(row.version);
            ASSERT_TRUE(host->Start());
            const platform::com::DispatchPtr app = host->Application();
            std::vector<Variant> to { Variant(Obj(Obj(app, "Session"), "GetDefaultFolder",
                { Variant(std::int32_t(10)) }, InvokeKind::Method)) };
            ASSERT_TRUE(Obj(app, "ActiveExplorer", {}, InvokeKind::Method)
                            ->InvokeByName(u"CurrentFolder"_s, InvokeKind::PropertyPut, to));
            // The title follows the folder, so finding this window also proves that the explorer
            // has changed to the contacts. The contact is selected in the list itself, as a user
            // would do it.
            const platform::Hwnd explorer = win::FindWindow(
                QString::fromLatin1(platform::forms::kFormWindowClass), u"Contacts - Mail"_s);
            ASSERT_NE(explorer, 0);
            ASSERT_TRUE(
                win::SelectListRows(explorer, u"lvItems"_s, { u"ann"_s }, win::RowSelect::Only));
            contact = nullptr;
        }
        // Opened by the first row that needs it and then reused. It is reset with each new host,
        // since an inspector of the old one is of no use to the new.
        if (*row.window && !contact) {
            contact = outlook::DisplayItem(host->Application(),
                Obj(Obj(Obj(Obj(host->Application(), "Session"), "GetDefaultFolder",
                            { Variant(std::int32_t(10)) }, InvokeKind::Method),
                        "Items"),
                    "Item", { Variant(std::int32_t(1)) }, InvokeKind::Method));
            ASSERT_TRUE(contact);
        }
        const platform::Hwnd window
            = win::FindWindow(QString::fromLatin1(platform::forms::kFormWindowClass),
                *row.window ? QString::fromLatin1(row.window) : u"Contacts - Mail"_s);
        ASSERT_NE(window, 0);
        // The window shows the bars' changes once its events ran: the explorer's fax menu, the
        // contact items after the selection.
        QString name;
        // All names are worked out afresh in each pass, as a rebuilt bar may number its controls
        // differently. At version 9 the menu is the second control of the toolbar "Fax"; later it
        // is found by its caption in the menu bar.
        EXPECT_TRUE(SpinEventsUntil([&] {
            const QString menu = row.version <= 9
                ? u"Fax.2"_s
                : ControlNamed(window, QString(), u"Menu Bar."_s, u"Fa&x"_s);
            // For rows on the explorer the menu itself must be there exactly once before something
            // inside it is looked for; this holds back the search while old bars are still around.
            if (!*row.window && ControlNamed(window, menu, QString(), QString()).isEmpty())
                return false;
            name = ControlNamed(window, QString::fromLatin1(row.name), menu + u'.',
                QString::fromLatin1(row.caption));
            return !name.isEmpty();
        }));
        ASSERT_FALSE(name.isEmpty());
        // Cleared right before the click, so what is recorded comes from this click alone. The
        // click is carried out by the event loop, hence the wait before the comparison.
        m_core.clear();
        ASSERT_TRUE(win::ClickControl(window, name));
        EXPECT_TRUE(SpinEventsUntil([&] { return !m_core.isEmpty(); }));
        EXPECT_EQ(m_core.join(u'|').toStdString(), row.core.toStdString());
    }
    if (contact) {
        std::vector<Variant> none;
        contact->InvokeByName(u"Close"_s, InvokeKind::Method, none);
    }
    host->Shutdown();
}

// A viewer takes no lock on the image it shows: the clean-up of the next open leaves a file a
// process still holds, and takes it once that process let go.
TEST_F(OutlookAddinInProcessTest, AnImageAViewerStillHoldsIsNotDeletedUnderIt)
{
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    const platform::com::DispatchPtr session = outlook::NewSession();
    std::vector<Variant> none;
    ASSERT_TRUE(session->InvokeByName(QStringLiteral("Logon"), InvokeKind::Method, none));
    outlook::OutlookHost host(12);
    ASSERT_TRUE(host.Start());
    // Saves and opens a new fax and returns the path of the image last shown. Each call opens
    // another mail, because it is the opening of a fax that triggers the clean-up of earlier
    // files.
    auto open = [&](int n) {
        outlook::MessageData mail;
        mail.folderId = store->DefaultFolder(outlook::kFolderInbox)->id;
        mail.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        mail.SetProp(outlook::tags::kSubject, Variant(QStringLiteral("Fax %1").arg(n)));
        mail.props[QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID")]
            = Variant(QStringLiteral("TV'%1").arg(n));
        outlook::AttachmentData a;
        a.displayName = QStringLiteral("Fax");
        a.fileName = QStringLiteral("%1.tif").arg(n);
        a.data = QByteArray("II*\0fax image", 13);
        mail.attachments.push_back(a);
        EXPECT_TRUE(store->Save(mail));
        std::vector<Variant> id { Variant(mail.entryId) };
        outlook::DisplayItem(host.Application(),
            session->InvokeByName(QStringLiteral("GetMessageFromID"), InvokeKind::Method, id)
                .value_or(Variant())
                .ToObject());
        return m_opened.isEmpty() ? QString() : m_opened.back().section(u' ', 1);
    };
    const QString shown = open(1);
    ASSERT_TRUE(QFile::exists(shown));
    QProcess viewer;
    // The shell opens the image as descriptor 3 and then reports with "held". The exec turns the
    // shell itself into sleep, which keeps the descriptor; had sleep been a child, killing the
    // process started here could leave the child holding the file.
    viewer.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("exec 3<\"$1\"; echo held; exec sleep 60"),
            QStringLiteral("sh"), shown });
    // Waits for the word from the shell. Without it the next fax could be opened before the
    // descriptor exists, and the file would rightly be deleted.
    ASSERT_TRUE(viewer.waitForReadyRead(kAddinTimeoutMs));
    open(2);
    EXPECT_TRUE(QFile::exists(shown)) << "still shown by the viewer";
    viewer.kill();
    // Once the process has been waited for, its descriptors are closed, so the following open
    // finds the file free.
    ASSERT_TRUE(viewer.waitForFinished(kAddinTimeoutMs));
    // Nothing is deleted at the moment of letting go; it takes another opening to run the
    // clean-up, which then removes the image and its temporary folder.
    open(3);
    EXPECT_FALSE(QFile::exists(shown));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(shown).path())) << "its folder went with it";
    host.Shutdown();
}

// The store's identifier as the add-in reads it: the entry id of the Inbox's parent.
QString StoreIdentifier()
{
    // Opens the store for each call and gives the id as plain digits, without the semicolons that
    // surround it in "FirstRun".
    return QString::number((*outlook::MailStore::Open())->TopFolder().id);
}

std::optional<QString> StoredFirstRun()
{
    // Keeps a missing value apart from an empty one: a missing key or value gives nullopt, a
    // stored "" gives an empty text. The tests rely on it, as an add-in that could not write must
    // leave the value missing.
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_s))
        return std::nullopt;
    const QString none = u"(none)"_s;
    const QString value = reg.GetString(u"FirstRun"_s, none);
    return value == none ? std::nullopt : std::optional<QString>(value);
}

void ForgetFirstRun()
{
    // Removes just this one value, so that the store counts as new at the next set-up while the
    // add-in's other settings stay.
    CWinReg reg;
    if (reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_s, true))
        reg.DeleteValue(u"FirstRun"_s);
}

// The user hive refuses every write of "FirstRun", as a key the user may not write would.
void RefuseFirstRunWrites(bool refuse)
{
    // Works on the database file behind the user's registry, beside the registry's own code. The
    // refusal therefore meets the add-in as an ordinary failed write, with nothing in the add-in
    // changed.
    sqlite3* db = nullptr;
    const QByteArray hive = QFile::encodeName(
        platform::RootFolderPath(platform::RootFolder::Registry) + u"/user.db"_s);
    ASSERT_EQ(sqlite3_open(hive.constData(), &db), SQLITE_OK);
    // The trigger stops inserts of this one name, in upper case as in the fold column, and lets
    // other values be written. It can be set just once, so it must be taken off before it is set
    // again; taking it off works even when it is not there.
    const char* sql = refuse
        ? "CREATE TRIGGER refuse_first_run BEFORE INSERT ON vals WHEN NEW.fold = 'FIRSTRUN' "
          "BEGIN SELECT RAISE(ABORT, 'denied'); END;"
        : "DROP TRIGGER IF EXISTS refuse_first_run;";
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is copied before SQLite's buffer is freed, and the connection is closed before
    // the check, because a failing ASSERT leaves the function at once.
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text;
}

// "FirstRun" lists the stores already seen: a store not in it is appended and an import asked
// for, once; a list the add-in cannot write asks at every start.
TEST_F(OutlookAddinInProcessTest, FirstRunRecordsEachStoreOnceAndAsksForItsImport)
{
    // Set before a host is made, as the core object gets its members when it is created.
    m_withFaxImport = true;
    const QString id = StoreIdentifier();
    // The search includes the separators. With an id of 7, ";17;" does not count as seen and
    // becomes ";17;;7;", and a bare "7" becomes "7;7;". Stores listed earlier keep their place and
    // case. When the value cannot be written, both starts ask, hence two imports.
    const struct {
        const char* what;
        std::optional<QString> stored;
        bool unwritable;
        std::optional<QString> after; // after two starts of the host
        int imports;
    } rows[] = {
        { "missing", std::nullopt, false, u";"_s + id + u";"_s, 1 },
        { "empty", u""_s, false, u";"_s + id + u";"_s, 1 },
        { "another store before it", u";Abc;"_s, false, u";Abc;;"_s + id + u";"_s, 1 },
        { "seen, among stores in other case", u";ABC;;"_s + id + u";;def;"_s, false,
            u";ABC;;"_s + id + u";;def;"_s, 0 },
        { "a longer identifier that holds it", u";1"_s + id + u";"_s, false,
            u";1"_s + id + u";;"_s + id + u";"_s, 1 },
        { "without its separators", id, false, id + u";"_s + id + u";"_s, 1 },
        { "unwritable", std::nullopt, true, std::nullopt, 2 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        {
            CWinReg reg;
            ASSERT_TRUE(reg.InitForWrite(
                CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_s, true));
            // Deleted first, so the rows without a stored value start with none, whatever the row
            // before has left.
            reg.DeleteValue(u"FirstRun"_s);
            if (row.stored) {
                ASSERT_TRUE(reg.SetString(u"FirstRun"_s, *row.stored));
            }
        }
        // Set after the row's own value has been stored, as the refusal would meet the test's
        // write as well.
        ASSERT_NO_FATAL_FAILURE(RefuseFirstRunWrites(row.unwritable));
        m_core.clear();
        // The second start shows whether the first one recorded the store: if it did, no further
        // import may be asked for.
        for (int start = 0; start < 2; ++start) {
            outlook::OutlookHost host(12);
            ASSERT_TRUE(host.Start());
            host.Shutdown();
        }
        // Lifted before the result is read and the next row stores its value.
        ASSERT_NO_FATAL_FAILURE(RefuseFirstRunWrites(false));
        EXPECT_EQ(StoredFirstRun(), row.after);
        // The count compares whole entries, so it also pins that the import is asked for without
        // arguments.
        EXPECT_EQ(m_core.count(u"FaxImport"_s), row.imports) << qPrintable(m_core.join(u'|'));
    }
}

// The explorers' fax menus: how many of the open explorers end their menu bar with "Fax", and
// whether any has it twice.
QString FaxMenus(const platform::com::DispatchPtr& app)
{
    // Gives a text such as "2/2", the explorers with a fax menu and then all open ones; "2/2
    // twice" means that at least one was built on again. The whole bar is searched, so a second
    // menu is noticed at any place.
    const platform::com::DispatchPtr explorers = Obj(app, "Explorers");
    const int count = Val(explorers, "Count").ToInt32().value_or(0);
    int menus = 0;
    bool twice = false;
    for (int i = 1; i <= count; ++i) {
        const platform::com::DispatchPtr bar
            = Obj(Obj(Obj(explorers, "Item", { Variant(std::int32_t(i)) }, InvokeKind::Method),
                      "CommandBars"),
                "Item", { Variant(u"Menu Bar"_s) });
        const int controls = Val(Obj(bar, "Controls"), "Count").ToInt32().value_or(0);
        int here = 0;
        for (int c = 1; c <= controls; ++c)
            here += Val(ControlAt(bar, c), "Caption").ToText().value_or(QString()) == u"Fa&x";
        menus += here > 0;
        twice = twice || here > 1;
    }
    return u"%1/%2%3"_s.arg(menus).arg(count).arg(twice ? u" twice"_s : QString());
}

// The add-in's life: set up on the first explorer, every explorer with its menu, dormant once
// the last explorer closed (its window stays) and set up again by the next, released at
// shutdown and again, harmlessly, at disconnection.
TEST_F(OutlookAddinInProcessTest, TheLifeCycleFollowsTheExplorers)
{
    m_withFaxImport = true;
    // A folder is fetched from the host's own application, since each row has a host of its own.
    const auto folder = [](const platform::com::DispatchPtr& app, std::int32_t kind) {
        return Obj(Obj(app, "Session"), "GetDefaultFolder", { Variant(kind) }, InvokeKind::Method);
    };
    // Closes the first explorer until there is none. Going up by index would skip some, because
    // those behind a closed one move forward.
    const auto closeAll = [](const platform::com::DispatchPtr& app) {
        std::vector<Variant> none;
        while (const platform::com::DispatchPtr e
            = Obj(Obj(app, "Explorers"), "Item", { Variant(std::int32_t(1)) }, InvokeKind::Method))
            ASSERT_TRUE(e->InvokeByName(u"Close"_s, InvokeKind::Method, none));
    };
    // Tells whether the add-in is set up to receive commands. The window exists from the set-up
    // until the full release, and is looked up by the same class and caption the transport uses.
    const auto window = [] {
        return platform::windows::FindWindow(
                   WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kOutlookAddinCaption)
            != 0;
    };
    // An explorer opened later adds no import even though "FirstRun" was cleared, so it gets its
    // menu without a new set-up. After all were closed the next explorer does set up again, which
    // makes the count 2.
    const struct {
        const char* what;
        std::function<void(outlook::OutlookHost&)> before; // before the start
        std::function<void(outlook::OutlookHost&)> after; // after it
        const char* menus;
        bool window;
        int imports; // with "FirstRun" cleared before each step
        bool answers; // the first explorer's new-fax item reaches the core object
    } rows[] = {
        { "one explorer", {}, {}, "1/1", true, 1, true },
        { "two explorers at start",
            [&](outlook::OutlookHost& h) { h.OpenExplorerWindow(folder(h.Application(), 5)); }, {},
            "2/2", true, 1, true },
        { "a late one", {},
            [&](outlook::OutlookHost& h) {
                ForgetFirstRun();
                h.OpenExplorerWindow(folder(h.Application(), 5));
            },
            "2/2", true, 1, true },
        { "all closed", {}, [&](outlook::OutlookHost& h) { closeAll(h.Application()); }, "0/0",
            true, 1, false },
        { "all closed, then a new one", {},
            [&](outlook::OutlookHost& h) {
                closeAll(h.Application());
                ForgetFirstRun();
                h.OpenExplorerWindow(folder(h.Application(), 6));
            },
            "1/1", true, 2, true },
        // The controls stay where they are, as the mail program keeps them until it closes;
        // they no longer reach anything.
        { "shutdown, then disconnection", {}, [](outlook::OutlookHost& h) { h.Shutdown(); }, "1/1",
            false, 1, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ForgetFirstRun();
        m_core.clear();
        {
            // The inner block destroys the host before the objects are counted; while it lived, it
            // could rightly hold the add-in.
            outlook::OutlookHost host(11);
            if (row.before)
                row.before(host);
            ASSERT_TRUE(host.Start());
            if (row.after)
                row.after(host);
            EXPECT_EQ(FaxMenus(host.Application()), QString::fromLatin1(row.menus));
            EXPECT_EQ(window(), row.window);
            EXPECT_EQ(m_core.count(u"FaxImport"_s), row.imports) << qPrintable(m_core.join(u'|'));
            // With no explorer left the chain of lookups ends in null and there is no item to
            // click, which fits the row that expects no answer.
            const platform::com::DispatchPtr bar
                = Obj(Obj(Obj(Obj(host.Application(), "Explorers"), "Item",
                              { Variant(std::int32_t(1)) }, InvokeKind::Method),
                          "CommandBars"),
                    "Item", { Variant(u"Menu Bar"_s) });
            const platform::com::DispatchPtr newFax = ControlAt(
                ControlAt(bar, Val(Obj(bar, "Controls"), "Count").ToInt32().value_or(0)), 4);
            if (newFax) {
                std::vector<Variant> none;
                // The result is ignored on purpose: after the shutdown the item may refuse the
                // call or do nothing, and what matters is whether the core object heard of it.
                newFax->InvokeByName(u"Execute"_s, InvokeKind::Method, none);
            }
            EXPECT_EQ(m_core.contains(u"ShowFaxNew [] [] []"_s), row.answers)
                << qPrintable(m_core.join(u'|'));
            // Every row ends the same way. For the last one this is a second shutdown, which must
            // be accepted as well.
            closeAll(host.Application());
            host.Shutdown();
            EXPECT_FALSE(window()) << "the full release unloads it";
        }
        // Counts the add-in objects still alive. One left over would mean a reference kept by an
        // event connection, a control or a cycle between the add-in and the host's objects.
        EXPECT_EQ(LiveConnectOutlookObjects(), 0) << "the host let go of the add-in";
    }
}

} // namespace
} // namespace addins
