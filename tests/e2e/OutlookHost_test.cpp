// The mail program with its fax add-in as a user runs it, driven from this process by control
// messages: faxes the engine received and the import filed appear in the running explorer,
// open as their images, print on a printer of the machine and go to the wizard to be
// forwarded; e-mailed faxes leave on "SendReceive" once the server is there, each once; and
// marked mails another process files in Sent Items go.
#include "addins/outlook/ConnectOutlook.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MailStoreProgram.h"
#include "outside/outlook/MimeMessage.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/com/Com.h"
#include "platform/core/FileLock.h"
#include "platform/core/FileVersion.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/WindowHandles.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/CupsFilePrinter.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

using qvil::test::PumpUntil;
namespace win = platform::windows;
using namespace Qt::StringLiterals;

constexpr int kJourneyTimeoutMs = 60000;
const QString kJourneyProduct = u"Software\\Korvane\\QvilOffice"_s;
const QString kFaxMark = u"{00020329-0000-0000-C000-000000000046}/FaxID"_s;

class OutlookHostJourneyTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (HasFatalFailure())
            return;
        // The add-in's core object would start the tray, which would take the engine's faxes
        // before the import does.
        SetUserValue(kJourneyProduct, u"_RunWatchpost"_s, 0);
        m_script = RootPath(u"dialogs"_s);
        qvil::test::WriteFile(m_script, {});
        // The desktop's opener, as the user's session would start a viewer: it writes down
        // what it was given.
        const QString bin = RootPath(u"bin"_s);
        ASSERT_TRUE(QDir().mkpath(bin));
        qvil::test::WriteFile(bin + u"/xdg-open"_s,
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$QVIL_ROOT/xdg-open.args\"\n");
        ASSERT_TRUE(QFile::setPermissions(
            bin + u"/xdg-open"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void TearDown() override
    {
        // Every program with a window in this root was started here (the host, the store's
        // program, a wizard the add-in started): none outlives the test, whatever step failed.
        for (const win::WindowInfo& w : win::EnumWindows()) {
            if (w.process != platform::ProcessId(::getpid()))
                ::kill(static_cast<pid_t>(w.process), SIGKILL);
        }
        for (QProcess* p : { &m_host, &m_storeProgram }) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        InstalledRootTest::TearDown();
    }

    void SetUpMailStore(int smtpPort)
    {
        QProcess setup;
        setup.start(platform::InstallDir() + u"/QvilSetup"_s,
            { u"--mail-store"_s, u"--smtp=127.0.0.1:%1"_s.arg(smtpPort),
                u"--mail-address=fax@qvil.test"_s });
        ASSERT_TRUE(setup.waitForFinished(kJourneyTimeoutMs));
        ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    }

    // Starts the mail program as the applications menu does and waits for its explorer and the
    // add-in's window.
    platform::Hwnd StartHost(const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert(u"QVIL_DIALOG_SCRIPT"_s, m_script);
        env.insert(u"PATH"_s, RootPath(u"bin"_s) + u':' + env.value(u"PATH"_s));
        env.remove(u"QVIL_NO_DESKTOP_OPEN"_s);
        m_host.setProcessEnvironment(env);
        m_host.setStandardOutputFile(RootPath(u"host.out"_s));
        m_host.setStandardErrorFile(RootPath(u"host.err"_s));
        m_host.start(env.value(u"QVIL_INSTALL_DIR"_s, platform::InstallDir()) + u"/OutlookHost"_s,
            QStringList());
        const auto ended = [this] { return m_host.state() == QProcess::NotRunning; };
        const platform::Hwnd explorer = win::WaitForWindow(
            QString(), u"Inbox - Mail"_s, kJourneyTimeoutMs, win::Visibility::Shown, ended);
        if (explorer == 0)
            return 0;
        m_addinWindow = win::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
            WmCopyDataCommand::kOutlookAddinCaption, kJourneyTimeoutMs, win::Visibility::Any,
            ended);
        return m_addinWindow ? explorer : 0;
    }

    // Starts the store's own program and waits for its window.
    platform::Hwnd StartStoreProgram()
    {
        m_storeProgram.setStandardOutputFile(RootPath(u"store.out"_s));
        m_storeProgram.setStandardErrorFile(RootPath(u"store.err"_s));
        m_storeProgram.start(
            platform::InstallDir() + u'/' + outlook::kMailStoreProgram, QStringList());
        return win::WaitForWindow(outlook::kMailStoreWindowClass, outlook::kMailStoreCaption,
            kJourneyTimeoutMs, win::Visibility::Any,
            [this] { return m_storeProgram.state() == QProcess::NotRunning; });
    }

    // The rows of the explorer's item list by key, with their subjects.
    static std::map<QString, QString> Rows(platform::Hwnd explorer)
    {
        std::map<QString, QString> out;
        for (const win::ListRowInfo& row :
            win::GetListRows(explorer, u"lvItems"_s).value_or(std::vector<win::ListRowInfo> {}))
            out[row.key] = row.cells.value(1);
        return out;
    }

    // Opens an item of the list as a person does: a double click on its row. The list is the
    // suite's report view in the default font, laid out here as in the mail program: a view of
    // the same columns and size gives the row's place. (Probing with clicks cannot tell a miss
    // from a click not yet delivered.)
    static bool DoubleClickRow(platform::Hwnd explorer, const QString& key)
    {
        const auto rows = win::GetListRows(explorer, u"lvItems"_s);
        const auto controls = win::ListControls(explorer);
        if (!rows || !controls)
            return false;
        QSize size;
        for (const win::ControlInfo& c : *controls) {
            if (c.name == u"lvItems")
                size = c.geometry.size();
        }
        platform::forms::ReportListView mirror;
        mirror.SetColumns({ { u"From"_s, u"From"_s, 2000 }, { u"Subject"_s, u"Subject"_s, 2800 },
            { u"Received"_s, u"Received"_s, 2400 } });
        QList<platform::forms::ReportListView::RowData> mirrored;
        for (const win::ListRowInfo& row : *rows)
            mirrored.push_back({ row.key, row.cells, QString(), {}, {} });
        mirror.AddRows(mirrored);
        mirror.resize(size);
        mirror.show();
        const int row = mirror.FindRow(key);
        if (row < 0 || size.isEmpty())
            return false;
        const QRect cell = mirror.visualRect(mirror.model()->index(row, 0));
        const QPoint at = mirror.viewport()->mapTo(&mirror, cell.center());
        return bool(qvil::test::DoubleClick(explorer, u"lvItems"_s, at));
    }

    // What the desktop's opener was given so far, a line per start.
    QStringList Opened() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(RootPath(u"xdg-open.args"_s)))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // The engine's first modem sends a one-page fax to the second; the mark makes each image
    // its own.
    static void SendEngineFax(
        const platform::com::DispatchPtr& engine, const QString& file, int mark)
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 300;
        page.bits.fill('\0', page.BytesPerRow() * page.height);
        page.bits[mark] = '\xFF';
        QString error;
        ASSERT_TRUE(telvox::WriteFaxPages(file, { page }, &error)) << error.toStdString();
        ASSERT_TRUE(engine->Put(3, file).has_value());
        ASSERT_TRUE(engine->Put(5, u"555-0102"_s).has_value());
        ASSERT_TRUE(engine->Call(42).has_value());
    }

    static int EngineCount(const platform::com::DispatchPtr& engine, std::int16_t log)
    {
        if (!engine->Put(31, log))
            return -1;
        return engine->Get(32).value_or(platform::com::Variant()).ToInt32().value_or(-1);
    }

    static void RunImport()
    {
        QProcess program;
        program.start(platform::InstallDir() + u"/QvilWzrd"_s, { u"import"_s });
        ASSERT_TRUE(
            PumpUntil([&] { return program.state() == QProcess::NotRunning; }, kJourneyTimeoutMs))
            << "the import run did not end";
        EXPECT_EQ(program.exitCode(), 0);
    }

    // Whether a log of the root holds the text.
    static bool LogsContain(const QString& text)
    {
        const QDir folder(mLogger::GetLogFolder());
        for (const QString& name : folder.entryList({ u"*.log"_s }, QDir::Files)) {
            if (QString::fromUtf8(qvil::test::ReadFile(folder.filePath(name))).contains(text))
                return true;
        }
        return false;
    }

    static QString ErrorsLog()
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }

    // An install folder of the test's own with the add-in registered from it: the staged
    // folder's files, linked, where the test may put programs of its own in their place.
    void MakeOwnInstallFolder(QString* install)
    {
        *install = RootPath(u"install"_s);
        ASSERT_TRUE(QDir().mkpath(*install));
        const QDir staged(platform::InstallDir());
        for (const QString& entry : staged.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            ASSERT_TRUE(QFile::link(staged.filePath(entry), *install + u'/' + entry));
        }
        ASSERT_EQ(platform::com::WriteClassRegistration(
                      QString::fromLatin1(addins::kConnectOutlookProgId),
                      QString::fromLatin1(addins::kConnectOutlookClsid),
                      *install + u"/QvilOutlookAddin.so"_s),
            0);
    }

    // A received fax in the Inbox, its image a one-page fax.
    void StoreFax(outlook::MessageData* fax, QByteArray* image)
    {
        auto store = outlook::MailStore::Open();
        ASSERT_TRUE(store);
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 300;
        page.bits.fill('\xFF', page.BytesPerRow() * page.height);
        const QString file = RootPath(u"fax.tif"_s);
        QString error;
        ASSERT_TRUE(telvox::WriteFaxPages(file, { page }, &error)) << error.toStdString();
        *image = qvil::test::ReadFile(file);
        fax->folderId = (*store)->DefaultFolder(outlook::kFolderInbox)->id;
        fax->SetProp(outlook::tags::kMessageClass, platform::com::Variant(u"IPM.Note"_s));
        fax->SetProp(outlook::tags::kSubject, platform::com::Variant(u"Fax from 5550101"_s));
        fax->props[kFaxMark] = platform::com::Variant(u"TV'1"_s);
        outlook::AttachmentData attachment;
        attachment.displayName = u"Fax from 555"_s;
        attachment.fileName = u"0101.tif"_s;
        attachment.data = *image;
        fax->attachments.push_back(attachment);
        ASSERT_TRUE((*store)->Save(*fax));
    }

    // Starts the mail program on the test's install folder and selects the fax, its Inbox's
    // only item.
    void StartHostOnFax(
        const QProcessEnvironment& env, const QString& entryId, platform::Hwnd* explorer)
    {
        *explorer = StartHost(env);
        ASSERT_NE(*explorer, 0u) << ErrorsLog().toStdString();
        ASSERT_TRUE(PumpUntil([&] { return Rows(*explorer).size() == 1; }, kJourneyTimeoutMs));
        ASSERT_TRUE(
            win::SelectListRows(*explorer, u"lvItems"_s, { entryId }, win::RowSelect::Only));
    }

    // Clicks the fax menu's print item once it is enabled for the selected fax (at 12 it is
    // the menu's tenth item).
    static void ClickPrintFax(platform::Hwnd explorer)
    {
        QString print;
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const win::ControlInfo& c :
                    win::ListControls(explorer).value_or(std::vector<win::ControlInfo> {})) {
                    if (c.name.startsWith(u"Menu Bar.") && c.name.endsWith(u".10")
                        && c.text.startsWith(u"&Print Fax") && c.enabled)
                        print = c.name;
                }
                return !print.isEmpty();
            },
            kJourneyTimeoutMs));
        ASSERT_TRUE(win::ClickControl(explorer, print));
    }

    // The lines of a file of the root, a line a record.
    QStringList Lines(const QString& name) const
    {
        return QString::fromUtf8(qvil::test::ReadFile(RootPath(name)))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    QString m_script;
    QProcess m_host;
    QProcess m_storeProgram;
    platform::Hwnd m_addinWindow = 0;
};

// The wizard's cover page lists the documents in lvAttaches.
QStringList ListedDocuments(platform::Hwnd page)
{
    for (const win::ControlInfo& control :
        win::ListControls(page).value_or(std::vector<win::ControlInfo> {})) {
        if (control.name == u"lvAttaches")
            return control.items;
    }
    return {};
}

TEST_F(OutlookHostJourneyTest, ReceivedFaxesOpenPrintAndForwardFromTheRunningMailProgram)
{
    ASSERT_NO_FATAL_FAILURE(SetUpMailStore(9));
    mConfig::SetImport2OutlookEnabled(true);
    mConfig::SetImport2DiskEnabled(true);
    mConfig::SetFaxInboxPath(RootPath(u"FaxInbox"_s));
    mConfig::SetFaxSentPath(RootPath(u"FaxSent"_s));
    // A printer of the machine as the default, when CUPS can be tested here.
    UseMachineCups();
    std::unique_ptr<qvil::test::CupsFilePrinter> printer;
    if (qvil::test::CupsUnavailableReason().isEmpty()) {
        QString error;
        printer
            = qvil::test::CupsFilePrinter::Add(u"QvilTest%1Mail"_s.arg(::getpid()), {}, {}, &error);
        ASSERT_TRUE(printer) << error.toStdString();
        ASSERT_TRUE(platform::print::EnumPrinterNames().contains(printer->Name()));
        ASSERT_EQ(platform::print::SetDefaultPrinter(printer->Name()), 0);
    }

    const platform::Hwnd explorer = StartHost();
    ASSERT_NE(explorer, 0u) << ErrorsLog().toStdString();
    EXPECT_TRUE(Rows(explorer).empty());

    // Two faxes from 555-0101 reach 555-0102 and wait at the engine; the import files them.
    telvox::RegisterTelvoxClasses();
    auto made = platform::com::CreateObject(u"TelvoxCtrl.Telvox"_s);
    ASSERT_TRUE(made.has_value());
    const platform::com::DispatchPtr engine = *made;
    ASSERT_NO_FATAL_FAILURE(SendEngineFax(engine, RootPath(u"first.tif"_s), 1000));
    ASSERT_TRUE(PumpUntil([&] { return EngineCount(engine, 4) == 1; }, kJourneyTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(SendEngineFax(engine, RootPath(u"second.tif"_s), 2000));
    ASSERT_TRUE(PumpUntil([&] { return EngineCount(engine, 4) == 2; }, kJourneyTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(RunImport());

    // The running explorer lists both, from the store's change log.
    ASSERT_TRUE(PumpUntil([&] { return Rows(explorer).size() == 2; }, kJourneyTimeoutMs))
        << Rows(explorer).size() << ' ' << ErrorsLog().toStdString();
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    QStringList faxes; // entry ids
    for (const QString& id :
        (*store)->ItemIds((*store)->DefaultFolder(outlook::kFolderInbox)->id)) {
        auto item = (*store)->Load(id);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->props.contains(kFaxMark)) << "filed as a fax";
        ASSERT_FALSE(item->attachments.empty());
        faxes << id;
    }
    ASSERT_EQ(faxes.size(), 2);
    // A double click opens the first as its image: the desktop's opener gets the saved copy,
    // and no mail form shows.
    ASSERT_TRUE(DoubleClickRow(explorer, faxes[0]));
    ASSERT_TRUE(PumpUntil([&] { return Opened().size() == 1; }, kJourneyTimeoutMs))
        << ErrorsLog().toStdString();
    const QString shown = Opened().front();
    EXPECT_TRUE(QFileInfo(shown).dir().dirName().startsWith(u"ZQO")) << shown.toStdString();
    EXPECT_EQ(qvil::test::ReadFile(shown), (*store)->Load(faxes[0])->attachments.back().data);
    // Named as the image is ("Fax 2026-12-14 22-18.tif"), not after its caption as well.
    EXPECT_EQ(QFileInfo(shown).fileName(), (*store)->Load(faxes[0])->attachments.back().fileName);
    EXPECT_EQ(qvil::test::ReadFile(m_script + u".shown"), QByteArray());

    // The fax menu ends the menu bar; at 12 print, subject and forward are its items 10 to 12.
    const auto controls = win::ListControls(explorer);
    ASSERT_TRUE(controls);
    QString menu;
    for (const win::ControlInfo& c : *controls) {
        if (c.name.startsWith(u"Menu Bar.") && c.name.count(u'.') == 1 && c.text == u"Fa&x")
            menu = c.name;
    }
    ASSERT_FALSE(menu.isEmpty());

    if (printer) {
        ASSERT_TRUE(win::ClickControl(explorer, menu + u".10"_s));
        EXPECT_EQ(printer->WaitForPdfPages(kJourneyTimeoutMs), 1) << ErrorsLog().toStdString();
        EXPECT_EQ(qvil::test::ReadFile(m_script + u".shown"), QByteArray());
    } else {
        std::cout << "[ SKIPPED  ] printing: " << qvil::test::CupsUnavailableReason().toStdString()
                  << '\n';
    }

    // Forward: the wizard opens with the fax image as its document.
    ASSERT_TRUE(win::ClickControl(explorer, menu + u".12"_s));
    const platform::Hwnd cover = win::WaitForWindow(
        QString(), u"New Fax Wizard - Cover Page"_s, kJourneyTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(cover, 0u) << ErrorsLog().toStdString();
    const QStringList listed = ListedDocuments(cover);
    ASSERT_EQ(listed.size(), 1) << listed.join(u' ').toStdString();
    const QString forwarded = listed.front();
    EXPECT_EQ(qvil::test::ReadFile(forwarded), (*store)->Load(faxes[0])->attachments.back().data);

    // Opening the other fax cleans up the earlier copies, but not the one the wizard lists.
    ASSERT_TRUE(DoubleClickRow(explorer, faxes[1]));
    ASSERT_TRUE(PumpUntil([&] { return Opened().size() == 2; }, kJourneyTimeoutMs));
    EXPECT_EQ(
        qvil::test::ReadFile(Opened().back()), (*store)->Load(faxes[1])->attachments.back().data);
    EXPECT_FALSE(QFileInfo::exists(shown)) << "the first copy went";
    EXPECT_TRUE(QFileInfo::exists(forwarded)) << "the wizard's copy stays";
    EXPECT_EQ(ListedDocuments(cover), listed);

    ASSERT_TRUE(win::ClickControl(cover, u"btnCancel"_s));
    EXPECT_TRUE(win::WaitForWindowEnd(cover, kJourneyTimeoutMs));
    ASSERT_TRUE(win::CloseWindow(explorer));
    ASSERT_TRUE(
        m_host.state() == QProcess::NotRunning || m_host.waitForFinished(kJourneyTimeoutMs));
    EXPECT_EQ(m_host.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(forwarded)) << "the full release removes it";
}

// A fax forwarded from the mail program goes out whole, sent or received: its words (whom it went
// to or came from, its pages) under the forward's head, which gives when it was sent or when it
// was received, never the placeholder of its preview picture, and its image attached.
TEST_F(OutlookHostJourneyTest, AFaxForwardedFromTheMailProgramGoesOutWithItsWordsAndItsImage)
{
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    ASSERT_NO_FATAL_FAILURE(SetUpMailStore(smtp.Port()));
    mConfig::SetImport2OutlookEnabled(true);
    mConfig::SetImport2DiskEnabled(false);
    telvox::RegisterTelvoxClasses();
    auto made = platform::com::CreateObject(u"TelvoxCtrl.Telvox"_s);
    ASSERT_TRUE(made.has_value());
    const platform::com::DispatchPtr engine = *made;
    ASSERT_NO_FATAL_FAILURE(SendEngineFax(engine, RootPath(u"fax.tif"_s), 1000));
    ASSERT_TRUE(
        PumpUntil([&] { return EngineCount(engine, 4) == 1 && EngineCount(engine, 2) == 1; },
            kJourneyTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(RunImport());
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);

    const platform::Hwnd explorer = StartHost();
    ASSERT_NE(explorer, 0u) << ErrorsLog().toStdString();
    QString forward;
    for (const win::ControlInfo& c :
        win::ListControls(explorer).value_or(std::vector<win::ControlInfo> {})) {
        if (c.type == u"QAction" && QString(c.text).remove(u'&') == u"Forward")
            forward = c.name;
    }
    ASSERT_FALSE(forward.isEmpty());
    const struct {
        const char* what;
        int folder;
        const char* words; // what the forward's text says of the fax
        const char* when; // the head's line of its time
        const char* notWhen;
    } rows[] = {
        { "a sent fax", outlook::kFolderSentItems,
            "A fax was sent.\n\nTo: (fax 555-0102)\nPages: 1", "\nSent: ", "Received:" },
        { "a received fax", outlook::kFolderInbox, "A fax was received.", "\nReceived: ", "Sent:" },
    };
    std::size_t mailed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::int64_t folder = (*store)->DefaultFolder(row.folder)->id;
        const std::vector<QString> ids = (*store)->ItemIds(folder);
        ASSERT_EQ(ids.size(), 1U) << ErrorsLog().toStdString();
        const auto fax = (*store)->Load(ids.front());
        ASSERT_TRUE(fax);
        ASSERT_FALSE(fax->attachments.empty());
        const QString subject = fax->Prop(outlook::tags::kSubject).ToText().value_or(QString());
        ASSERT_TRUE(win::SelectTreeNode(explorer, u"tvFolders"_s, QString::number(folder)));
        ASSERT_TRUE(
            PumpUntil([&] { return Rows(explorer).contains(ids.front()); }, kJourneyTimeoutMs));
        ASSERT_TRUE(
            win::SelectListRows(explorer, u"lvItems"_s, { ids.front() }, win::RowSelect::Only));
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (const win::ControlInfo& c :
                    win::ListControls(explorer).value_or(std::vector<win::ControlInfo> {})) {
                    if (c.name == forward)
                        return c.enabled;
                }
                return false;
            },
            kJourneyTimeoutMs));
        ASSERT_TRUE(win::ClickControl(explorer, forward));
        const platform::Hwnd draft = win::WaitForWindow(QString(),
            u"FW: "_s + subject + u" - Message"_s, kJourneyTimeoutMs, win::Visibility::Shown);
        ASSERT_NE(draft, 0u) << ErrorsLog().toStdString();
        ASSERT_TRUE(win::SetControlText(draft, u"txtTo"_s, u"bob@example.test"_s));
        ASSERT_TRUE(win::ClickControl(draft, u"cmdSend"_s));
        ASSERT_TRUE(smtp.WaitForMails(++mailed, kJourneyTimeoutMs)) << ErrorsLog().toStdString();

        const auto sent = outlook::ParseMime(smtp.Mails().back().data);
        ASSERT_TRUE(sent);
        const QString text = QString(sent->plainBody).replace(u"\r\n"_s, u"\n"_s);
        EXPECT_FALSE(text.contains(QChar::ObjectReplacementCharacter)) << text.toStdString();
        const qsizetype head = text.indexOf(u"-----Original Message-----"_s);
        ASSERT_GE(head, 0) << text.toStdString();
        EXPECT_TRUE(text.mid(head).contains(QString::fromUtf8(row.words))) << text.toStdString();
        const QString original = text.mid(head, text.indexOf(u"\n\n"_s, head) - head);
        EXPECT_TRUE(original.contains(QString::fromUtf8(row.when))) << original.toStdString();
        EXPECT_FALSE(original.contains(QString::fromUtf8(row.notWhen))) << original.toStdString();
        bool image = false;
        for (const outlook::AttachmentData& a : sent->attachments)
            image = image || a.data == fax->attachments.back().data;
        EXPECT_TRUE(image) << "the fax image is not attached";
    }
}

// The mail waits in the Outbox while the server is down; once it is up and the mail's next try
// has come, the next "SendReceive" to the add-in sends it. The store's program, asked while the
// add-in's run still holds the server, sends nothing twice; a later fax goes at once, each mail
// once.
TEST_F(OutlookHostJourneyTest, AnEMailedFaxWaitsForTheServerAndArrivesOnce)
{
    int port = 0;
    {
        qvil::test::SmtpReceiver gone;
        port = gone.Port();
    }
    ASSERT_GT(port, 0);
    ASSERT_NO_FATAL_FAILURE(SetUpMailStore(port));
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    {
        auto account = (*store)->ReadAccount();
        account.sendReceiveMinutes = 0;
        ASSERT_TRUE((*store)->WriteAccount(account));
    }
    const std::int64_t outbox = (*store)->DefaultFolder(outlook::kFolderOutbox)->id;
    const std::int64_t sent = (*store)->DefaultFolder(outlook::kFolderSentItems)->id;
    SetUserValue(kJourneyProduct, u"frmSendnowFirstTime.Show"_s, platform::ProgramVersionText());
    SetUserValue(DefaultProfilePath(), u"SendBy"_s, 2);
    SetUserValue(DefaultProfilePath(), u"EFaxProvider"_s, 3);
    const platform::Hwnd explorer = StartHost();
    ASSERT_NE(explorer, 0u) << ErrorsLog().toStdString();
    const platform::Hwnd storeWindow = StartStoreProgram();
    ASSERT_NE(storeWindow, 0u);
    const auto askStoreProgram = [&] {
        std::intptr_t answer = 0;
        EXPECT_EQ(win::SendCopyData(
                      storeWindow, 0, 0, outlook::kSendReceiveCommand.toUtf8() + '\0', &answer),
            0);
    };
    const auto sendNow = [&](const QString& name) {
        const QString document = RootPath(name + u".txt"_s);
        qvil::test::WriteFile(document, "Dear Carol,\r\nthis fax travels as mail.\r\n");
        QProcess wizard;
        qvil::test::StartMainProgram(
            wizard, u"sendnow;;Carol#;+44 20 7946 0000#;"_s + document + u'#', m_script);
        ASSERT_TRUE(wizard.waitForFinished(kJourneyTimeoutMs));
        EXPECT_EQ(wizard.exitCode(), 0);
        // The add-in's window took the transport's "SendReceive": the user is not told to wait.
        EXPECT_EQ(qvil::test::ReadFile(m_script + u".shown"), QByteArray());
    };
    // Whoever was sending has ended once the send lock is free: later runs find no mail.
    const auto sendersDone = [&] {
        const platform::FileLock senders((*store)->Dir() + u"/send.lock"_s);
        EXPECT_TRUE(senders.IsHeld());
    };

    ASSERT_NO_FATAL_FAILURE(sendNow(u"first"_s));
    // The sender logs the failure before it keeps the next try with the mail: the test moves
    // that try once the sender has ended, or the sender's save would put it back.
    ASSERT_TRUE(PumpUntil(
        [&] { return LogsContain(u"stays in the Outbox"_s) && !(*store)->SenderOnTurn(); },
        kJourneyTimeoutMs))
        << ErrorsLog().toStdString();
    EXPECT_EQ((*store)->ItemIds(outbox).size(), 1U);

    // The server is back, and keeps the add-in's connection open after taking the mail.
    qvil::test::SmtpReceiver smtp(port);
    ASSERT_EQ(smtp.Port(), port);
    smtp.HoldQuit(true);
    // The test moves the mail's next try to now, as the minutes passing would.
    {
        auto waiting = (*store)->Load((*store)->ItemIds(outbox).front());
        ASSERT_TRUE(waiting);
        waiting->props[outlook::kSendRetryKey]
            = platform::com::Variant(QDateTime::currentDateTimeUtc().addSecs(-1));
        ASSERT_TRUE((*store)->Save(*waiting));
    }
    EXPECT_EQ(WmCopyDataCommand::SendCommand(m_addinWindow, u"SendReceive"_s), 0);
    ASSERT_TRUE(smtp.WaitForHeldQuits(1, kJourneyTimeoutMs)) << Logs();
    EXPECT_EQ(smtp.Mails().size(), 1U);
    EXPECT_EQ(smtp.Mails().front().recipients, QStringList { u"442079460000@fax3.example"_s });
    askStoreProgram();
    smtp.HoldQuit(false);
    ASSERT_TRUE(PumpUntil(
        [&] { return (*store)->ItemIds(outbox).empty() && (*store)->ItemIds(sent).size() == 1; },
        kJourneyTimeoutMs));
    sendersDone();
    EXPECT_EQ(smtp.Mails().size(), 1U) << "each mail once";

    // With the server there, the next fax leaves at once, asked for by the transport.
    ASSERT_NO_FATAL_FAILURE(sendNow(u"second"_s));
    askStoreProgram();
    ASSERT_TRUE(smtp.WaitForMails(2, kJourneyTimeoutMs)) << ErrorsLog().toStdString();
    ASSERT_TRUE(PumpUntil(
        [&] { return (*store)->ItemIds(outbox).empty() && (*store)->ItemIds(sent).size() == 2; },
        kJourneyTimeoutMs));
    sendersDone();
    EXPECT_EQ(smtp.Mails().size(), 2U) << "each mail once";
}

// A printer of this root's spooler with a blank in its name, made the default.
void UseDefaultPrinter(const QString& name)
{
    platform::print::PrinterInfo2 printer;
    printer.printerName = name;
    printer.portName = u"LPT1:"_s;
    printer.driverName = u"Generic"_s;
    ASSERT_EQ(platform::print::AddPrinter(printer), 0);
    ASSERT_EQ(platform::print::SetDefaultPrinter(name), 0);
}

int PrinterJobs(const QString& name)
{
    platform::print::PrinterHandle handle = 0;
    std::vector<platform::print::JobInfo1> jobs;
    if (platform::print::OpenPrinter(name, 0, &handle) != 0)
        return -1;
    const bool read = platform::print::EnumJobs(handle, 0, 100, &jobs) == 0;
    platform::print::ClosePrinter(handle);
    return read ? int(jobs.size()) : -1;
}

// Puts a program in front of a file: it writes down its name, the show state it was started
// with and its exact command line, then runs the real program with its arguments.
void RecordStartsOf(const QString& file, const QString& name, const QString& real)
{
    QFile::remove(file);
    qvil::test::WriteFile(file,
        ("#!/bin/sh\nprintf '%s|%s|%s\\n' " + name.toUtf8()
            + " \"${QVIL_SHOW_WINDOW-none}\" \"$QVIL_CMDLINE\" >> \"$QVIL_ROOT/starts\"\nexec '"
            + real.toUtf8() + "' \"$@\"\n"));
    ASSERT_TRUE(
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Puts a program in front of a file that writes down its command line in "held", then holds
// the real program back until the file "gate" is there (or the root goes), as a loaded machine
// may; "ended" gets its exit code.
void HoldStartsOf(const QString& file, const QString& real)
{
    QFile::remove(file);
    qvil::test::WriteFile(file,
        "#!/bin/sh\nprintf '%s\\n' \"$QVIL_CMDLINE\" >> \"$QVIL_ROOT/held\"\n"
        "while [ ! -e \"$QVIL_ROOT/gate\" ] && [ -d \"$QVIL_ROOT\" ]; do sleep 0.05; done\n'"
            + real.toUtf8() + "' \"$@\"\necho $? >> \"$QVIL_ROOT/ended\"\n");
    ASSERT_TRUE(
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Print starts its helper minimised with the focus and without waiting: from Windows XP on the
// image viewer's print entry of the system folder, before it the install folder's imaging
// program with the image before "/pt". Either prints the fax, its saved copy's path holding
// blanks, on the default printer.
TEST_F(OutlookHostJourneyTest, PrintStartsItsHelperMinimisedWithTheFocusOnEveryWindows)
{
    ASSERT_NO_FATAL_FAILURE(SetUpMailStore(9));
    const QString printer = u"Office Desk"_s;
    ASSERT_NO_FATAL_FAILURE(UseDefaultPrinter(printer));

    // The imaging program of the test's own install folder is recorded; the system folder's
    // library runner is recorded too.
    QString install;
    ASSERT_NO_FATAL_FAILURE(MakeOwnInstallFolder(&install));
    const QDir staged(platform::InstallDir());
    ASSERT_NO_FATAL_FAILURE(
        RecordStartsOf(install + u"/console"_s, u"console"_s, staged.filePath(u"console"_s)));
    const QString system = platform::SpecialFolderPath(platform::SpecialFolder::System);
    ASSERT_NO_FATAL_FAILURE(
        RecordStartsOf(system + u"/rundll32"_s, u"rundll32"_s, staged.filePath(u"rundll32"_s)));
    outlook::MessageData fax;
    QByteArray image;
    ASSERT_NO_FATAL_FAILURE(StoreFax(&fax, &image));

    const QString copy = u"(\"[^\"]+/ZQO[^/\"]+/0101\\.tif\")"_s;
    const struct {
        const char* what;
        const char* winver;
        QString started; // the first start the print made, as a pattern
    } rows[] = {
        { "Windows 2000", "5.0.2195", u"console\\|2\\|"_s + copy + u" /pt \"Office Desk\""_s },
        { "Windows XP", "5.1.2600",
            u"rundll32\\|2\\|"_s + QRegularExpression::escape(system)
                + u"/shimgvw\\.dll,ImageView_PrintTo /pt "_s + copy + u" \"Office Desk\""_s },
    };
    int printed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(RootPath(u"starts"_s));
        QProcessEnvironment env;
        env.insert(u"QVIL_INSTALL_DIR"_s, install);
        env.insert(u"QVIL_WINVER"_s, QString::fromLatin1(row.winver));
        platform::Hwnd explorer = 0;
        ASSERT_NO_FATAL_FAILURE(StartHostOnFax(env, fax.entryId, &explorer));
        ASSERT_NO_FATAL_FAILURE(ClickPrintFax(explorer));
        ++printed;
        ASSERT_TRUE(PumpUntil([&] { return PrinterJobs(printer) == printed; }, kJourneyTimeoutMs))
            << Logs() << "\nstarts:\n"
            << qvil::test::ReadFile(RootPath(u"starts"_s)).toStdString()
            << "jobs: " << PrinterJobs(printer);
        const QStringList starts = QString::fromUtf8(qvil::test::ReadFile(RootPath(u"starts"_s)))
                                       .split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(starts.isEmpty());
        const auto match = QRegularExpression(u'^' + row.started + u'$').match(starts.front());
        EXPECT_TRUE(match.hasMatch()) << starts.join(u'\n').toStdString();
        if (match.hasMatch()) {
            EXPECT_EQ(qvil::test::ReadFile(match.captured(1).mid(1).chopped(1)), image)
                << "the saved copy";
        }
        ASSERT_TRUE(win::CloseWindow(explorer));
        ASSERT_TRUE(m_host.waitForFinished(kJourneyTimeoutMs));
    }
}

// A print's copy stays until its helper is done with it: the helper reads the image some time
// after its start, and a close of the mail program or a second print meanwhile took the copy
// and lost the print. Once the helpers are done, the copies go with the mail program.
TEST_F(OutlookHostJourneyTest, PrintKeepsItsCopyUntilItsHelperIsDone)
{
    ASSERT_NO_FATAL_FAILURE(SetUpMailStore(9));
    const QString printer = u"Office Desk"_s;
    ASSERT_NO_FATAL_FAILURE(UseDefaultPrinter(printer));
    QString install;
    ASSERT_NO_FATAL_FAILURE(MakeOwnInstallFolder(&install));
    ASSERT_NO_FATAL_FAILURE(
        HoldStartsOf(install + u"/console"_s, QDir(platform::InstallDir()).filePath(u"console"_s)));
    outlook::MessageData fax;
    QByteArray image;
    ASSERT_NO_FATAL_FAILURE(StoreFax(&fax, &image));

    enum class Then { CloseTheMailProgram, PrintAgain };
    const struct {
        const char* what;
        Then then;
        int helpers;
    } rows[] = {
        { "the mail program closes", Then::CloseTheMailProgram, 1 },
        { "a second print", Then::PrintAgain, 2 },
    };
    int printed = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const QString& name : { u"held"_s, u"gate"_s, u"ended"_s })
            QFile::remove(RootPath(name));
        QProcessEnvironment env;
        env.insert(u"QVIL_INSTALL_DIR"_s, install);
        // Before Windows XP the add-in starts the imaging program itself.
        env.insert(u"QVIL_WINVER"_s, u"5.0.2195"_s);
        platform::Hwnd explorer = 0;
        ASSERT_NO_FATAL_FAILURE(StartHostOnFax(env, fax.entryId, &explorer));
        // Each print's helper is held before it reads anything.
        const auto print = [&](qsizetype held) {
            ASSERT_NO_FATAL_FAILURE(ClickPrintFax(explorer));
            ASSERT_TRUE(
                PumpUntil([&] { return Lines(u"held"_s).size() == held; }, kJourneyTimeoutMs))
                << Logs();
        };
        ASSERT_NO_FATAL_FAILURE(print(1));
        if (row.then == Then::CloseTheMailProgram) {
            ASSERT_TRUE(win::CloseWindow(explorer));
            ASSERT_TRUE(m_host.waitForFinished(kJourneyTimeoutMs));
        } else {
            // The second click clears the copies before it starts its helper.
            ASSERT_NO_FATAL_FAILURE(print(2));
        }
        qvil::test::WriteFile(RootPath(u"gate"_s), {});
        ASSERT_TRUE(
            PumpUntil([&] { return Lines(u"ended"_s).size() == row.helpers; }, kJourneyTimeoutMs));
        printed += row.helpers;
        EXPECT_EQ(Lines(u"ended"_s).join(u' ').toStdString(),
            QStringList(row.helpers, u"0"_s).join(u' ').toStdString())
            << "the helpers' exit codes\n"
            << Logs();
        EXPECT_EQ(PrinterJobs(printer), printed);
        if (row.then == Then::PrintAgain) {
            ASSERT_TRUE(win::CloseWindow(explorer));
            ASSERT_TRUE(m_host.waitForFinished(kJourneyTimeoutMs));
            for (const QString& held : Lines(u"held"_s)) {
                const QString copy
                    = platform::process::SplitCommandLine(u"console "_s + held).value(1);
                EXPECT_FALSE(copy.isEmpty() || QFileInfo::exists(copy)) << held.toStdString();
            }
        }
    }
}

// Next Item in a mail's window opens the next item as a double click does: with the fax
// add-in, a fax shows as its image and no window of the mail program; the window stepped from
// goes.
TEST_F(OutlookHostJourneyTest, NextItemOntoAFaxShowsItsImageAsOpeningItDoes)
{
    ASSERT_NO_FATAL_FAILURE(SetUpMailStore(9));
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const std::int64_t inbox = (*store)->DefaultFolder(outlook::kFolderInbox)->id;
    outlook::MessageData mail;
    mail.folderId = inbox;
    mail.SetProp(outlook::tags::kMessageClass, platform::com::Variant(u"IPM.Note"_s));
    mail.SetProp(outlook::tags::kSubject, platform::com::Variant(u"Lunch"_s));
    ASSERT_TRUE((*store)->Save(mail));
    outlook::MessageData fax = mail;
    fax.entryId.clear();
    fax.SetProp(outlook::tags::kSubject, platform::com::Variant(u"Fax from 5550101"_s));
    fax.props[kFaxMark] = platform::com::Variant(u"TV'1"_s);
    outlook::AttachmentData image;
    image.displayName = u"Fax from 555"_s;
    image.fileName = u"0101.tif"_s;
    image.data = QByteArray("II*\0the fax's pages", 19);
    fax.attachments.push_back(image);
    ASSERT_TRUE((*store)->Save(fax));

    const platform::Hwnd explorer = StartHost();
    ASSERT_NE(explorer, 0u) << ErrorsLog().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Rows(explorer).size() == 2; }, kJourneyTimeoutMs));
    ASSERT_TRUE(
        win::SelectListRows(explorer, u"lvItems"_s, { mail.entryId }, win::RowSelect::Only));
    ASSERT_TRUE(qvil::test::Key(explorer, u"lvItems"_s, u"Return"_s));
    const platform::Hwnd window = win::WaitForWindow(
        QString(), u"Lunch - Message"_s, kJourneyTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(window, 0u) << ErrorsLog().toStdString();
    QString next;
    for (const win::ControlInfo& c :
        win::ListControls(window).value_or(std::vector<win::ControlInfo> {})) {
        if (c.type == u"QAction" && c.text == u"Next Item" && c.enabled)
            next = c.name;
    }
    ASSERT_FALSE(next.isEmpty());
    ASSERT_TRUE(win::ClickControl(window, next));
    ASSERT_TRUE(PumpUntil([&] { return Opened().size() == 1; }, kJourneyTimeoutMs))
        << ErrorsLog().toStdString();
    EXPECT_EQ(qvil::test::ReadFile(Opened().front()), image.data);
    EXPECT_TRUE(win::WaitForWindowEnd(window, kJourneyTimeoutMs));
    // The add-in cancelled the open before any window of it could show.
    for (const win::WindowInfo& w : win::EnumWindows())
        EXPECT_FALSE(w.caption.startsWith(u"Fax from"_s)) << w.caption.toStdString();
    ASSERT_TRUE(win::CloseWindow(explorer));
    ASSERT_TRUE(
        m_host.state() == QProcess::NotRunning || m_host.waitForFinished(kJourneyTimeoutMs));
    EXPECT_EQ(m_host.exitCode(), 0);
}

// Marked mails that another process files in Sent Items are deleted by the add-in; the rest
// stay.
TEST_F(OutlookHostJourneyTest, MarkedMailsAnotherProcessFilesInSentItemsAreDeleted)
{
    ASSERT_NO_FATAL_FAILURE(SetUpMailStore(9));
    const platform::Hwnd explorer = StartHost();
    ASSERT_NE(explorer, 0u) << ErrorsLog().toStdString();
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const std::int64_t sent = (*store)->DefaultFolder(outlook::kFolderSentItems)->id;
    const struct {
        const char* what;
        const char* subject;
        bool html;
        bool attachment;
        bool faxToEFax;
        bool stays;
    } rows[] = {
        { "the marker subject without attachment", "QvilKorvane", true, false, false, true },
        { "the marker subject, HTML and attachment", "QvilKorvane", true, true, false, false },
        { "the marker subject in other case", "qvilkorvane", true, true, false, true },
        { "an ordinary sent mail", "Fax to Bob", true, true, false, true },
        { "marked for the e-mail transport", "Fax to Carol", false, false, true, false },
    };
    std::vector<QString> kept;
    std::vector<QString> deleted;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        outlook::MessageData mail;
        mail.folderId = sent;
        mail.SetProp(outlook::tags::kMessageClass, platform::com::Variant(u"IPM.Note"_s));
        mail.SetProp(
            outlook::tags::kSubject, platform::com::Variant(QString::fromUtf8(row.subject)));
        if (row.html)
            mail.SetProp(outlook::tags::kHtml, platform::com::Variant(u"<p>fax</p>"_s));
        if (row.attachment) {
            outlook::AttachmentData a;
            a.displayName = u"Fax"_s;
            a.fileName = u"fax.tif"_s;
            a.data = QByteArray("II*\0fax image", 13);
            mail.attachments.push_back(a);
        }
        if (row.faxToEFax)
            mail.props[u"{00020329-0000-0000-C000-000000000046}/FaxToEFax"_s]
                = platform::com::Variant(QString());
        ASSERT_TRUE((*store)->Save(mail));
        (row.stays ? kept : deleted).push_back(mail.entryId);
    }
    // The items come to the add-in in the order they were filed: once the last marked one
    // went, every earlier one was seen.
    ASSERT_TRUE(
        PumpUntil([&] { return (*store)->ItemIds(sent).size() == kept.size(); }, kJourneyTimeoutMs))
        << ErrorsLog().toStdString();
    std::vector<QString> left = (*store)->ItemIds(sent);
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
}

} // namespace
