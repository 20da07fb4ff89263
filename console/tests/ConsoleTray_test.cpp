// The console of the real tray program: its first window on a screen of its own, and kills in
// the middle of what it writes (a delete killed at each of its steps leaves each fax whole or
// gone, and no fax file on disk without the record that names it; a kill right after the column
// chooser's OK leaves the old layout or the new one).
#include "console/ConsoleColumns.h"
#include "console/tests/TrayRootTest.h"
#include "foundation/CLang.h"
#include "foundation/mAppSettings.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/CBase.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mTelvox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <functional>

namespace {

namespace win = platform::windows;
using platform::com::Variant;

constexpr int kDeleteTimeoutMs = qvil::test::TrayRootTest::kTrayTimeoutMs;

// Files a fax's preview as the receive side does: a work folder with the image and its picture.
QVIL_TEST_CHILD(MakePreview)
{
    mMailFuncs::GenerateFaxHtmlBody(nullptr, args.value(0));
    return 0;
}

// While it lives, the programs a test starts carry the library that stops the tray at the
// named step of a delete (preloaded; a sanitizer build lets it come before its runtime).
class PausedAt {
public:
    explicit PausedAt(const char* step)
        : m_preload(qgetenv("LD_PRELOAD"))
        , m_asan(qgetenv("ASAN_OPTIONS"))
    {
        qputenv("LD_PRELOAD", QByteArray(QVIL_DELETE_STEP_PAUSE));
        qputenv("ASAN_OPTIONS",
            m_asan.isEmpty() ? QByteArray("verify_asan_link_order=0")
                             : m_asan + ":verify_asan_link_order=0");
        qputenv("QVIL_TEST_PAUSE_AT", step);
    }
    ~PausedAt()
    {
        Restore("LD_PRELOAD", m_preload);
        Restore("ASAN_OPTIONS", m_asan);
        qunsetenv("QVIL_TEST_PAUSE_AT");
    }
    PausedAt(const PausedAt&) = delete;
    PausedAt& operator=(const PausedAt&) = delete;

private:
    static void Restore(const char* name, const QByteArray& value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QByteArray m_preload;
    QByteArray m_asan;
};

class ConsoleTrayTest : public qvil::test::TrayRootTest {
protected:
    ConsoleTrayTest()
        : TrayRootTest(u"Watchpost"_qs)
    {
    }

    void SetUp() override
    {
        TrayRootTest::SetUp();
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 200;
        page.bits = QByteArray(page.BytesPerRow() * page.height, '\0');
        page.bits[page.BytesPerRow() * 100 + 50] = char(0xff);
        QString error;
        ASSERT_TRUE(telvox::WriteFaxPages(RootPath(u"doc.tif"_qs), { page }, &error))
            << error.toStdString();
    }

    void TearDown() override
    {
        EndTray();
        m_engine.reset();
        TrayRootTest::TearDown();
    }

    telvox::TelvoxControl& Engine()
    {
        if (!m_engine)
            m_engine = std::make_shared<telvox::TelvoxControl>();
        return *m_engine;
    }

    std::vector<int> Received() { return Listed(telvox::kLogReceived); }

    // The ids of the engine's list of faxes received or sent.
    std::vector<int> Listed(telvox::FaxLog log)
    {
        telvox::TelvoxControl& c = Engine();
        (void)c.Put(31, std::int16_t(log));
        std::vector<int> ids;
        const int n = c.Get(32).value().ToInt32().value();
        for (int i = 0; i < n; ++i)
            ids.push_back(c.Get(63, { Variant(std::int32_t { i }) }).value().ToInt32().value());
        return ids;
    }

    // A fax from the first modem to the second: its received copy's id and image.
    std::pair<int, QString> ReceiveFax()
    {
        const std::size_t before = Received().size();
        telvox::TelvoxControl& c = Engine();
        EXPECT_TRUE(c.Put(3, RootPath(u"doc.tif"_qs)).has_value());
        EXPECT_TRUE(c.Put(5, u"5550102"_qs).has_value());
        EXPECT_TRUE(c.Put(8, std::int32_t { 0 }).has_value());
        EXPECT_TRUE(c.Call(42).has_value());
        if (!WaitUntil([&] { return Received().size() > before; }))
            return {};
        const int id = Received().back();
        const auto fax = c.Get(48, { Variant(std::int32_t { id }) });
        const platform::com::DispatchPtr object = fax ? fax->ToObject() : nullptr;
        const auto files = object ? object->Get(7) : std::unexpected(platform::com::ComError {});
        return { id, files ? files->ToText().value_or(QString()) : QString() };
    }

    // The tray with its console shown, the row listed in the inbox.
    platform::Hwnd ConsoleWith(const QString& key)
    {
        mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
        platform::Hwnd console = 0;
        const bool listed = WaitUntil([&] {
            console = 0;
            for (const win::WindowInfo& info : win::EnumWindows()) {
                if (info.caption.startsWith(u"QvilOffice - Fax Console") && info.visible)
                    console = info.handle;
            }
            if (console == 0)
                return false;
            (void)win::SelectTreeNode(console, u"treFolders"_qs, u"INBOX"_qs);
            const auto rows = win::GetListRows(console, u"lvItems(0)"_qs);
            return rows && std::any_of(rows->begin(), rows->end(), [&](const auto& row) {
                return row.key == key;
            });
        });
        return listed ? console : 0;
    }

    // Deletes the rows with their files through the menu and the warning's Yes.
    static void DeleteFromDisk(platform::Hwnd console, const QStringList& keys)
    {
        ASSERT_TRUE(win::SelectListRows(console, u"lvItems(0)"_qs, keys, win::RowSelect::Only));
        ASSERT_TRUE(win::ClickControl(console, u"mnuDeleteFax"_qs));
        const platform::Hwnd warning = win::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
            u"Fax Console"_qs, kDeleteTimeoutMs, win::Visibility::Shown);
        ASSERT_NE(warning, 0u);
        ASSERT_TRUE(win::SetControlCheck(warning, u"chkDelFromDisk"_qs, win::kBstChecked));
        ASSERT_TRUE(win::ClickControl(warning, u"btnYes"_qs));
    }

    static platform::Hwnd ShownConsole()
    {
        return qvil::test::ShownWindowCaptioned(u"QvilOffice - Fax Console"_qs);
    }

    // The log folder's files, for a failure's message.
    static std::string Logs() { return qvil::test::FilesText(mLogger::GetLogFolder()); }

    // The record base's folder, for a failure's message.
    static std::string BaseText()
    {
        CBase base;
        return base.Init() ? qvil::test::FilesText(QFileInfo(base.FileName()).path()) : "";
    }

    // Whether "faxes.base" holds the item of a row's fax (the engine's "TV", by hand "TJ").
    static bool InFaxBase(const QString& key)
    {
        CBase base;
        EXPECT_TRUE(base.Init());
        const auto found = base.Find(key.mid(2), key.startsWith(u"TV") ? 2 : 4);
        EXPECT_TRUE(found.has_value());
        return found && found->has_value();
    }

    // Makes the viewer the "open" command of fax images: a script of the test that notes each
    // copy it is given in <root>/viewer/starts and then does what its body says, with "$1" the
    // copy and "$marks" the folder of its notes.
    void UseViewer(const QString& body)
    {
        const QString marks = RootPath(u"viewer"_qs);
        ASSERT_TRUE(QDir().mkpath(marks));
        const QString script = marks + u"/view.sh"_qs;
        qvil::test::WriteFile(script,
            (u"#!/bin/sh\nmarks='"_qs + marks + u"'\necho \"$1\" >> \"$marks/starts\"\n"_qs + body
                + u'\n')
                .toUtf8());
        ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));
        ASSERT_NO_FATAL_FAILURE(
            SetTiffOpenCommand(u"QvilTestViewer"_qs, u'"' + script + u"\" \"%1\""_qs));
    }

    // The copies the viewer was given, in order.
    QStringList ViewerStarts() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(RootPath(u"viewer/starts"_qs)))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // The id of the viewer process that left a note of that kind ("read", "ended"); 0 until then.
    platform::ProcessId ViewerNoted(const char* kind) const
    {
        for (const QString& name : QDir(RootPath(u"viewer"_qs)).entryList(QDir::Files)) {
            if (name.startsWith(QLatin1StringView(kind) + u'-'))
                return name.section(u'-', 1).toUInt();
        }
        return 0;
    }

    std::shared_ptr<telvox::TelvoxControl> m_engine;
};

// What a viewer does with the copy it is given (its script's body): an image viewer reads the
// image, closes it and keeps its window; a viewer that cannot show it ends without reading it.
constexpr const char* kReadsAndStays = "cat \"$1\" > \"$marks/read.part\"\n"
                                       "mv \"$marks/read.part\" \"$marks/read-$$\"\n"
                                       "exec sleep 600";
constexpr const char* kEndsUnread = ": > \"$marks/ended-$$\"\nexit 1";

// Every stored value of the outbox's columns, by name.
QMap<QString, QString> OutboxLayout()
{
    QMap<QString, QString> values;
    for (const QString& key : ConsoleColumns::FolderKeys(u"OUTBOX"_qs)) {
        for (const char* suffix : { ".Width", ".Position", ".Visible" }) {
            const QString name = u"OUTBOX."_qs + key + QLatin1StringView(suffix);
            values.insert(name,
                mAppSettings::GetSetting(u"QvilOffice"_qs, u"Watchpost"_qs, name, u"<none>"_qs));
        }
    }
    return values;
}

TEST_F(ConsoleTrayTest, TheFirstWindowShowsEveryDefaultColumnOfEachFolder)
{
    // A screen of a common size; the tray starts on it with nothing stored.
    const QString screen = RootPath(u"screen.json"_qs);
    qvil::test::WriteFile(screen,
        R"({"screens": [{"name": "wide", "x": 0, "y": 0, "width": 1600, "height": 900,
            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screen));
    mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
    qputenv("QT_QPA_PLATFORM", platform);
    ASSERT_TRUE(WaitUntil([] { return ShownConsole() != 0; }));
    const platform::Hwnd console = ShownConsole();
    const QStringList folders { u"INBOX"_qs, u"SENTITEMS"_qs, u"OUTBOX"_qs };
    for (int i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(folders[i].toStdString());
        ASSERT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, folders[i]));
        const QString name = QStringLiteral("lvItems(%1)").arg(i);
        const auto columns = win::GetListColumns(console, name);
        ASSERT_TRUE(columns.has_value());
        double twips = 0;
        for (const win::ListColumnInfo& column : *columns)
            twips += column.widthTwips;
        const auto controls = win::ListControls(console);
        ASSERT_TRUE(controls.has_value());
        const auto list = std::find_if(controls->begin(), controls->end(),
            [&](const win::ControlInfo& info) { return info.name == name; });
        ASSERT_NE(list, controls->end());
        EXPECT_GE(list->geometry.width() * 15, twips) << "the list is " << list->geometry.width()
                                                      << " pixels wide, its columns " << twips / 15;
    }
}

// A delete of several faxes killed at each of its steps: at the next look each fax is whole
// (listed, its image there) or gone (neither listed nor recorded, its image removed), and no
// file is ever left without the record that names it.
TEST_F(ConsoleTrayTest, AKillInADeleteLeavesEachFaxWholeOrGone)
{
    const QString receiveFolder = mTelvox::GetReceivePath();
    ASSERT_TRUE(QDir().mkpath(receiveFolder));
    struct Fax {
        QString key;
        QString image;
        std::function<bool()> recorded;
    };
    int handMade = 0;
    // A fax received by hand, in the manual reception's store.
    const auto byHand = [&]() -> Fax {
        const QString image = receiveFolder + QStringLiteral("/byhand-%1.tif").arg(++handMade);
        EXPECT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), image));
        CManualReceivedFaxes store;
        store.Load();
        const auto added = store.Add(QDateTime::currentDateTime(), 10, u"5550199"_qs, 1, true,
            QString(), image, QString(), 1, 0, 9600);
        EXPECT_TRUE(added.has_value());
        if (!added)
            return {};
        return { u"TJ"_qs + added->ID(), image, [id = added->ID()] {
                    CManualReceivedFaxes again;
                    again.Load();
                    return again.ItemByID(id).has_value();
                } };
    };
    // A fax the engine received.
    const auto byEngine = [&]() -> Fax {
        const auto [id, file] = ReceiveFax();
        EXPECT_NE(id, 0);
        return { u"TV"_qs + QString::number(id), file, [this, id] {
                    const std::vector<int> ids = Received();
                    return std::find(ids.begin(), ids.end(), id) != ids.end();
                } };
    };
    for (const char* step : { "FilesRemoved", "RecordRemoved", "Marked" }) {
        SCOPED_TRACE(std::string("killed at ") + step);
        const std::vector<Fax> faxes { byEngine(), byHand(), byEngine(), byHand() };
        const Fax kept = byHand();
        QStringList keys;
        for (const Fax& fax : faxes) {
            ASSERT_FALSE(fax.key.isEmpty());
            ASSERT_TRUE(QFileInfo::exists(fax.image)) << fax.image.toStdString();
            ASSERT_TRUE(fax.recorded());
            keys << fax.key;
        }

        platform::Hwnd console = 0;
        {
            const PausedAt pause(step);
            console = ConsoleWith(kept.key);
        }
        ASSERT_NE(console, 0u);
        // The tray's catch-up records them from its event loop, perhaps after the first fill.
        ASSERT_TRUE(WaitUntil([&] {
            return std::all_of(
                keys.begin(), keys.end(), [](const QString& key) { return InFaxBase(key); });
        })) << Logs();
        ASSERT_NO_FATAL_FAILURE(DeleteFromDisk(console, keys));
        const QString marker = platform::RootFolderPath(platform::RootFolder::Run) + u"/paused-"_qs
            + QLatin1StringView(step);
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(marker); })) << Logs();
        EndTray();
        QFile::remove(marker);
        for (const Fax& fax : faxes) {
            SCOPED_TRACE(fax.key.toStdString());
            EXPECT_FALSE(QFileInfo::exists(fax.image) && !fax.recorded())
                << "the file is left with no record to remove it";
        }

        // The next look: each fax listed whole, or gone for good.
        const platform::Hwnd again = ConsoleWith(kept.key);
        ASSERT_NE(again, 0u) << Logs();
        const auto rows = win::GetListRows(again, u"lvItems(0)"_qs);
        ASSERT_TRUE(rows.has_value());
        for (const Fax& fax : faxes) {
            SCOPED_TRACE(fax.key.toStdString());
            const bool listed = std::any_of(
                rows->begin(), rows->end(), [&](const auto& row) { return row.key == fax.key; });
            if (listed) {
                EXPECT_TRUE(QFileInfo::exists(fax.image)) << "listed, its image gone";
                EXPECT_TRUE(fax.recorded());
                EXPECT_TRUE(InFaxBase(fax.key));
            } else {
                EXPECT_FALSE(fax.recorded()) << "not listed, still recorded";
                EXPECT_FALSE(QFileInfo::exists(fax.image)) << "not listed, its image left";
                EXPECT_FALSE(InFaxBase(fax.key))
                    << "not listed, its item left in faxes.base" << Logs() << BaseText();
            }
        }
        EXPECT_TRUE(kept.recorded());
        EXPECT_TRUE(InFaxBase(kept.key));
        EXPECT_TRUE(QFileInfo::exists(kept.image)) << "a fax not chosen is left as it was";
        EndTray();
    }
}

// A delete that runs through takes the faxes' items out of "faxes.base" at once, as a delete
// finished at the next look does: nothing is left for a later import to sweep.
TEST_F(ConsoleTrayTest, ADeleteTakesTheFaxesOutOfTheRecordBase)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(Tray(), 0u);
    const auto [first, firstImage] = ReceiveFax();
    const auto [second, secondImage] = ReceiveFax();
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    const QStringList keys { u"TV"_qs + QString::number(first),
        u"TV"_qs + QString::number(second) };
    // Recorded by the running tray's receive side.
    ASSERT_TRUE(WaitUntil([&] { return InFaxBase(keys[0]) && InFaxBase(keys[1]); })) << Logs();
    const platform::Hwnd console = ConsoleWith(keys[1]);
    ASSERT_NE(console, 0u);
    ASSERT_NO_FATAL_FAILURE(DeleteFromDisk(console, keys));
    ASSERT_TRUE(WaitUntil([&] { return Received().empty(); })) << Logs();
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(WaitUntil([&] { return !InFaxBase(key); })) << Logs();
    }
}

// The engine stopped (as "kill -STOP" stops it) while the console is open: the folder chosen
// meanwhile shows none of the engine's faxes, and the status bar says why; once the engine goes
// on, the folder shows them without the user leaving it, and the status bar has no more to say.
TEST_F(ConsoleTrayTest, AnEngineThatDoesNotAnswerIsSaidInTheStatusBarAndItsFaxesShowOnceItDoes)
{
    const auto [received, image] = ReceiveFax();
    ASSERT_NE(received, 0);
    ASSERT_TRUE(WaitUntil([&] { return !Listed(telvox::kLogSent).empty(); }));
    const QString sent = u"TV"_qs + QString::number(Listed(telvox::kLogSent).front());
    const platform::Hwnd console = ConsoleWith(u"TV"_qs + QString::number(received));
    ASSERT_NE(console, 0u) << Logs();
    telvox::EngineClient client;
    ASSERT_TRUE(client.Connect(telvox::EngineClient::StartServer::No, kTrayTimeoutMs));
    const auto ping = client.Request({ { u"op"_qs, u"ping"_qs } });
    ASSERT_TRUE(ping.has_value());
    const auto engine = static_cast<pid_t>(ping->value(u"pid"_qs).toInteger());
    ASSERT_EQ(::kill(engine, SIGSTOP), 0);
    auto continueEngine = qScopeGuard([engine] { ::kill(engine, SIGCONT); });

    const auto said
        = [&] { return win::GetControlText(console, u"ctlStatus_ENGINE"_qs).value_or(QString()); };
    const auto rows = [&] {
        return win::GetListRows(console, u"lvItems(1)"_qs)
            .value_or(std::vector<win::ListRowInfo> {});
    };
    ASSERT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, u"SENTITEMS"_qs));
    const QString stopped
        = u"The fax engine does not answer: its process %1 is stopped"_qs.arg(engine);
    EXPECT_TRUE(WaitUntil([&] { return said() == stopped; }))
        << "the status bar says \"" << said().toStdString() << '"';
    EXPECT_TRUE(rows().empty());

    ASSERT_EQ(::kill(engine, SIGCONT), 0);
    continueEngine.dismiss();
    EXPECT_TRUE(WaitUntil([&] {
        const auto shown = rows();
        return said().isEmpty() && shown.size() == 1 && shown.front().key == sent;
    })) << "the status bar says \""
        << said().toStdString() << "\", " << rows().size() << " row(s)\n"
        << Logs();
}

// The test's pause step set in a user's environment, without the test's preloaded library:
// the program never reads it, and the delete is done whole.
TEST_F(ConsoleTrayTest, ADeleteStepSeamInAUsersEnvironmentStopsNothing)
{
    const auto [id, image] = ReceiveFax();
    ASSERT_NE(id, 0);
    const QString key = u"TV"_qs + QString::number(id);
    qputenv("QVIL_TEST_PAUSE_AT", "FilesRemoved");
    const platform::Hwnd console = ConsoleWith(key);
    qunsetenv("QVIL_TEST_PAUSE_AT");
    ASSERT_NE(console, 0u);
    ASSERT_NO_FATAL_FAILURE(DeleteFromDisk(console, { key }));
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<int> ids = Received();
        return std::find(ids.begin(), ids.end(), id) == ids.end();
    })) << Logs();
    EXPECT_FALSE(QFileInfo::exists(image));
    EXPECT_FALSE(QFileInfo::exists(
        platform::RootFolderPath(platform::RootFolder::Run) + u"/paused-FilesRemoved"_qs));
    EXPECT_FALSE(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Watchpost.log"_qs)
                     .contains("QVIL_TEST_PAUSE_AT"))
        << Logs();
}

// View again once the viewer has read its copy and closed it, or has ended without it: the fax
// is shown again at once, from a new copy, however soon after the first View.
TEST_F(ConsoleTrayTest, ViewAgainShowsTheFaxOnceItsViewerReadItsCopyOrEnded)
{
    const auto [id, image] = ReceiveFax();
    ASSERT_NE(id, 0);
    const QString key = u"TV"_qs + QString::number(id);
    const platform::Hwnd console = ConsoleWith(key);
    ASSERT_NE(console, 0u) << Logs();
    const auto view = [&] {
        ASSERT_TRUE(win::SelectListRows(console, u"lvItems(0)"_qs, { key }, win::RowSelect::Only));
        ASSERT_TRUE(qvil::test::Key(console, u"lvItems(0)"_qs, u"Return"_qs));
    };
    const struct {
        const char* viewer;
        const char* body;
        // Holds once the viewer has done what it does with its copy.
        std::function<bool()> done;
    } cases[] = {
        { "reads its copy, closes it and stays", kReadsAndStays,
            [this] { return ViewerNoted("read") != 0; } },
        { "ends without reading its copy", kEndsUnread,
            [this] {
                const platform::ProcessId pid = ViewerNoted("ended");
                return pid != 0
                    && platform::process::ProcessWatch(pid).Wait(0)
                    == platform::process::kWaitObject0;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewer);
        ASSERT_TRUE(QDir(RootPath(u"viewer"_qs)).removeRecursively());
        ASSERT_NO_FATAL_FAILURE(UseViewer(QString::fromLatin1(c.body)));
        ASSERT_NO_FATAL_FAILURE(view());
        ASSERT_TRUE(WaitUntil([&] { return c.done(); })) << Logs();
        ASSERT_EQ(ViewerStarts().size(), 1);
        ASSERT_NO_FATAL_FAILURE(view());
        EXPECT_TRUE(WaitUntil([&] { return ViewerStarts().size() == 2; }))
            << "View again did nothing: " << Logs();
        const QStringList copies = ViewerStarts();
        ASSERT_EQ(copies.size(), 2);
        EXPECT_NE(copies[0], copies[1]) << "a new copy";
        EXPECT_EQ(qvil::test::ReadFile(copies[1]), qvil::test::ReadFile(image));
    }
}

// The tray killed after a View, and a filing process killed while it made a fax's preview:
// the next start of the tray removes the View's copy and the preview's folder, by the names
// their programs wrote, without the console being opened.
TEST_F(ConsoleTrayTest, WhatKilledProgramsLeftInTheTemporaryFolderGoesAtTheNextStart)
{
    const auto [id, image] = ReceiveFax();
    ASSERT_NE(id, 0);
    const QString key = u"TV"_qs + QString::number(id);
    ASSERT_NO_FATAL_FAILURE(UseViewer(QString::fromLatin1(kReadsAndStays)));
    const platform::Hwnd console = ConsoleWith(key);
    ASSERT_NE(console, 0u) << Logs();
    ASSERT_TRUE(win::SelectListRows(console, u"lvItems(0)"_qs, { key }, win::RowSelect::Only));
    ASSERT_TRUE(qvil::test::Key(console, u"lvItems(0)"_qs, u"Return"_qs));
    ASSERT_TRUE(WaitUntil([&] { return ViewerNoted("read") != 0; })) << Logs();
    const QString copy = ViewerStarts().value(0);

    // A filing process whose imaging program hangs while it makes the preview's picture; it
    // names the folder it works in (the tray may be filing a preview of its own meanwhile).
    const QString install = RootPath(u"hanging"_qs);
    const QString named = RootPath(u"preview-folder"_qs);
    qvil::test::WriteFile(install + u"/console"_qs,
        (u"#!/bin/sh\nprintf jpg > Fax.jpg\npwd -P > '"_qs + named + u".part'\nmv '"_qs + named
            + u".part' '"_qs + named + u"'\nexec sleep 600\n"_qs)
            .toUtf8());
    ASSERT_TRUE(
        QFile::setPermissions(install + u"/console"_qs, QFile::ReadOwner | QFile::ExeOwner));
    QProcess filer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QVIL_INSTALL_DIR"_qs, install);
    filer.setProcessEnvironment(environment);
    const QStringList command = qvil::test::ChildCommand(u"MakePreview"_qs, { image });
    filer.start(command.first(), command.mid(1));
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(named); }));
    const QString preview = QString::fromUtf8(qvil::test::ReadFile(named)).trimmed();
    ASSERT_TRUE(QFileInfo(preview).fileName().startsWith(u"Qviltmp-")) << preview.toStdString();
    ::kill(static_cast<pid_t>(filer.processId()), SIGKILL);
    ASSERT_TRUE(filer.waitForFinished(kDeleteTimeoutMs));

    EndTray(SIGKILL);
    ASSERT_TRUE(QFile::exists(copy)) << "the tray died with its copy";
    ASSERT_TRUE(QFile::exists(preview + u"/Fax.tiff"_qs)) << "the filer died with its preview";
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(Tray(), 0u);
    const QString copyFolder = QFileInfo(copy).path();
    WaitUntil([&] {
        return !QFileInfo::exists(copy) && !QFileInfo::exists(copyFolder)
            && !QFileInfo::exists(preview);
    });
    EXPECT_FALSE(QFileInfo::exists(copy)) << Logs();
    EXPECT_FALSE(QFileInfo::exists(copyFolder));
    EXPECT_FALSE(QFileInfo::exists(preview)) << qvil::test::FilesText(preview);
    EXPECT_EQ(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"_qs), QByteArray());
}

TEST_F(ConsoleTrayTest, AKillRightAfterTheColumnChoosersOkLeavesTheOldLayoutOrTheNew)
{
    // The outbox's chooser, the first shown column taken out when asked, then OK.
    const auto choose = [&](bool removeFirst) {
        mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
        ASSERT_TRUE(WaitUntil([] { return ShownConsole() != 0; })) << Logs();
        const platform::Hwnd console = ShownConsole();
        ASSERT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, u"OUTBOX"_qs));
        ASSERT_TRUE(win::ClickControl(console, u"mnuConfigColumns"_qs));
        const platform::Hwnd chooser = win::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
            u"Add/Remove Columns"_qs, kDeleteTimeoutMs, win::Visibility::Shown);
        ASSERT_NE(chooser, 0u);
        if (removeFirst) {
            ASSERT_TRUE(win::SetItemSelected(chooser, u"lstVisible"_qs, 0, true));
            ASSERT_TRUE(win::ClickControl(chooser, u"btnHide"_qs));
        }
        ASSERT_TRUE(win::ClickControl(chooser, u"btnOK"_qs));
    };
    const QString first = u"OUTBOX.SubmissionTime.Visible"_qs;
    const auto shown
        = [&] { return mAppSettings::GetSetting(u"QvilOffice"_qs, u"Watchpost"_qs, first); };

    // The old layout: the defaults, stored by an OK and the tray's orderly end.
    ASSERT_NO_FATAL_FAILURE(choose(false));
    EndTray(SIGTERM);
    const QMap<QString, QString> before = OutboxLayout();
    ASSERT_EQ(before.value(first), u"1");

    // The kill comes as soon as the first value of the new layout is in the hive.
    ASSERT_NO_FATAL_FAILURE(choose(true));
    const QDeadlineTimer deadline(kDeleteTimeoutMs);
    while (shown() != u"0" && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    EndTray(SIGKILL);
    const QMap<QString, QString> killed = OutboxLayout();
    ASSERT_EQ(killed.value(first), u"0");

    // The same choice from the same old layout, left to end: the whole new layout.
    QList<mAppSettings::Setting> old;
    for (auto it = before.begin(); it != before.end(); ++it)
        old.append({ it.key(), it.value() });
    ASSERT_TRUE(mAppSettings::SaveSettings(u"QvilOffice"_qs, u"Watchpost"_qs, old));
    ASSERT_NO_FATAL_FAILURE(choose(true));
    EndTray(SIGTERM);
    const QMap<QString, QString> after = OutboxLayout();
    ASSERT_NE(after, before);
    QStringList stale;
    int changed = 0;
    for (auto it = after.begin(); it != after.end(); ++it) {
        changed += before.value(it.key()) != it.value() ? 1 : 0;
        if (killed.value(it.key()) != it.value())
            stale << it.key() + u'=' + killed.value(it.key());
    }
    EXPECT_TRUE(stale.isEmpty()) << stale.size() << " of the " << changed
                                 << " changed values still old: "
                                 << stale.join(u", ").toStdString();
}

} // namespace
