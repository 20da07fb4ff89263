#include "platform/windows/WindowTable.h"

#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>
#include <iostream>
#include <unistd.h>

namespace {

namespace windows = platform::windows;
using WindowTableTest = qvil::test::WorldRootTest;

constexpr int kTableTimeoutMs = 20000;
const QString kClass = QStringLiteral("ThunderRT6FormDC");
const QString kCaption = QStringLiteral("Korvane.QvilOffice.TrayInvisibleForm");

// A receiver: args class, caption, record file, "modal" to serve from inside a nested loop
// as a modal dialog would. Each payload is appended to the record before the handler returns.
QVIL_TEST_CHILD(Receiver)
{
    windows::Window window(args.value(0), args.value(1));
    QEventLoop modal;
    const bool inModal = args.value(3) == u"modal";
    window.SetCopyDataHandler([&](platform::Hwnd, std::uint32_t dwData, const QByteArray& data) {
        QFile record(args.value(2));
        if (record.open(QIODevice::Append))
            record.write(data + '\n');
        record.close();
        if (data == "hang") {
            if (auto release = platform::kernel::NamedEvent::Open(QStringLiteral("release")))
                (void)release->Wait(kTableTimeoutMs);
        }
        if (data == "quit") {
            modal.quit();
            QCoreApplication::exit(0);
        }
        return std::intptr_t(data.size() + 1000 * dwData);
    });
    window.SetMessageHandler([&](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                 const QByteArray& data) {
        QFile record(args.value(2));
        if (record.open(QIODevice::Append))
            record.write(QByteArray::number(message) + ' ' + QByteArray::number(wParam) + ' '
                + QByteArray::number(qint64(lParam)) + ' ' + data.toHex() + '\n');
        record.close();
        if (data == "quit") {
            modal.quit();
            QCoreApplication::exit(0);
        }
    });
    QTimer::singleShot(0, [&] {
        if (inModal) {
            QTimer::singleShot(0, [] { std::cout << "ready" << std::endl; });
            modal.exec();
        } else {
            std::cout << "ready" << std::endl;
        }
    });
    return QCoreApplication::exec();
}

class ReceiverChild {
public:
    explicit ReceiverChild(const QStringList& args)
    {
        QStringList command = qvil::test::ChildCommand(QStringLiteral("Receiver"), args);
        m_process.start(command.takeFirst(), command);
        while (!m_process.canReadLine() && m_process.waitForReadyRead(kTableTimeoutMs)) { }
        m_ready = m_process.readLine().trimmed() == "ready";
    }
    ~ReceiverChild()
    {
        m_process.kill();
        m_process.waitForFinished(kTableTimeoutMs);
    }
    bool IsReady() const { return m_ready; }
    QProcess& Process() { return m_process; }

private:
    QProcess m_process;
    bool m_ready = false;
};

TEST_F(WindowTableTest, SendReturnsAfterTheReceiversHandlerRanAlsoInsideAModalLoop)
{
    for (const char* mode : { "main", "modal" }) {
        SCOPED_TRACE(mode);
        const QString record
            = RootPath(QStringLiteral("record-%1.txt").arg(QLatin1StringView(mode)));
        ReceiverChild child({ kClass, kCaption, record, QLatin1StringView(mode) });
        ASSERT_TRUE(child.IsReady());

        const platform::Hwnd window
            = windows::FindWindow(QStringLiteral("thunderrt6formdc"), kCaption);
        ASSERT_NE(window, 0u);
        const auto info = windows::GetWindowInfo(window);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->process, platform::ProcessId(child.Process().processId()));
        EXPECT_FALSE(info->visible);

        std::intptr_t result = -1;
        ASSERT_EQ(windows::SendCopyData(window, 0, 0, QByteArray("ShowConsole\0", 12), &result), 0);
        EXPECT_EQ(result, 12);
        EXPECT_EQ(qvil::test::ReadFile(record), QByteArray("ShowConsole\0\n", 13))
            << "the handler ran before the send returned";
        ASSERT_EQ(windows::SendCopyData(window, 0, 2, "quit", &result), 0);
        EXPECT_EQ(result, 2004);
        EXPECT_TRUE(child.Process().waitForFinished(kTableTimeoutMs));
        EXPECT_EQ(windows::FindWindow(kClass, kCaption), 0u);
    }
}

TEST_F(WindowTableTest, PostedMessagesReachTheHandlerInOrderAfterThePostReturned)
{
    for (const char* mode : { "main", "modal" }) {
        SCOPED_TRACE(mode);
        const QString record = RootPath(QStringLiteral("post-%1.txt").arg(QLatin1StringView(mode)));
        ReceiverChild child({ kClass, kCaption, record, QLatin1StringView(mode) });
        ASSERT_TRUE(child.IsReady());
        const platform::Hwnd window = windows::FindWindow(kClass, kCaption);
        ASSERT_NE(window, 0u);

        const QByteArray job("\0\x01path\0", 7);
        ASSERT_EQ(windows::PostMessage(window, 2024, 1, -5, job), 0);
        ASSERT_EQ(windows::PostMessage(window, 2024, 7, 0), 0);
        EXPECT_EQ(
            windows::PostMessage(window, 2024, 1, 1, QByteArray(windows::kMaxCopyDataBytes, 'x')),
            platform::kErrorInvalidParameter);
        ASSERT_EQ(windows::PostMessage(window, 99, 0, 0, "quit"), 0);
        ASSERT_TRUE(child.Process().waitForFinished(kTableTimeoutMs));
        EXPECT_EQ(qvil::test::ReadFile(record),
            "2024 1 -5 " + job.toHex() + "\n2024 7 0 \n99 0 0 " + QByteArray("quit").toHex()
                + '\n');
        EXPECT_EQ(windows::PostMessage(window, 2024, 1, 0), windows::kErrorInvalidWindowHandle);
    }
}

TEST_F(WindowTableTest, APostToAWindowOfThisProcessRunsFromTheEventLoop)
{
    windows::Window window(kClass, kCaption);
    QStringList seen;
    window.SetMessageHandler([&](std::uint32_t message, std::uintptr_t wParam, std::intptr_t,
                                 const QByteArray& data) {
        seen << QStringLiteral("%1 %2 %3").arg(message).arg(wParam).arg(QString::fromLatin1(data));
    });
    ASSERT_EQ(windows::PostMessage(window.Handle(), 2024, 1, 1, "record"), 0);
    EXPECT_TRUE(seen.isEmpty()) << "a post never runs inside its caller";
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QStringList { QStringLiteral("2024 1 record") });
}

TEST_F(WindowTableTest, WindowsOfAKilledProcessAreIgnoredAndCleaned)
{
    ReceiverChild child({ kClass, kCaption, RootPath(QStringLiteral("r.txt")) });
    ASSERT_TRUE(child.IsReady());
    const platform::Hwnd window = windows::FindWindow(kClass, kCaption);
    ASSERT_NE(window, 0u);
    child.Process().kill();
    ASSERT_TRUE(child.Process().waitForFinished(kTableTimeoutMs));

    EXPECT_EQ(windows::FindWindow(kClass, kCaption), 0u);
    EXPECT_FALSE(windows::IsWindow(window));
    EXPECT_EQ(windows::SendCopyData(window, 0, 0, "x"), windows::kErrorInvalidWindowHandle);
    EXPECT_FALSE(windows::ShowWindow(window, windows::kSwShow));
    EXPECT_TRUE(QDir(RootPath(QStringLiteral("run/windows")))
                    .entryList({ QStringLiteral("*.win") })
                    .isEmpty());
}

TEST_F(WindowTableTest, AHungReceiverTimesOutAndAMalformedFrameIsRefused)
{
    auto release = platform::kernel::NamedEvent::Create(
        QStringLiteral("release"), platform::kernel::EventReset::Manual, false);
    const QString record = RootPath(QStringLiteral("r.txt"));
    ReceiverChild child({ kClass, kCaption, record });
    ASSERT_TRUE(child.IsReady());
    const platform::Hwnd window = windows::FindWindow(kClass, kCaption);
    ASSERT_NE(window, 0u);

    EXPECT_EQ(windows::SendCopyData(window, 0, 0, "hang", nullptr, 300), platform::kErrorTimeout);
    // A show request is delivered, not waited for: a busy receiver does not hold its sender.
    // The receiver answers nothing until it is released below, so a request that waited for
    // its answer would end at its bound with a time-out, false.
    EXPECT_TRUE(windows::ShowWindow(window, windows::kSwShow));
    EXPECT_TRUE(windows::SetForegroundWindow(window));
    release->Set();

    // Frames a careless or hostile peer could send straight to the socket.
    const QJsonObject entry = QJsonDocument::fromJson(
        qvil::test::ReadFile(
            RootPath(QStringLiteral("run/windows/%1.win").arg(window, 8, 16, QLatin1Char('0')))))
                                  .object();
    const QByteArray header = QByteArray::fromHex("5156575201000000") + QByteArray(12, '\0');
    const QByteArray frames[] = {
        header + QByteArray::fromHex("ffffff7f"), // size far beyond the bound
        QByteArray(40, 'z'), // not our protocol
        header + QByteArray::fromHex("04000000") + "abcdefgh", // more bytes than announced
    };
    for (const QByteArray& frame : frames) {
        SCOPED_TRACE(frame.toHex().toStdString());
        QLocalSocket socket;
        socket.connectToServer(entry[u"socket"].toString());
        ASSERT_TRUE(socket.waitForConnected(kTableTimeoutMs));
        socket.write(frame);
        while (socket.bytesAvailable() < 16 && socket.waitForReadyRead(kTableTimeoutMs)) { }
        const QByteArray reply = socket.readAll();
        ASSERT_GE(reply.size(), 8);
        EXPECT_EQ(reply.mid(4, 4), QByteArray::fromHex("57000000")) << "87";
    }
    std::intptr_t result = 0;
    EXPECT_EQ(windows::SendCopyData(window, 0, 0, "alive", &result), 0) << "the receiver survived";
    EXPECT_EQ(result, 5);
    EXPECT_EQ(qvil::test::ReadFile(record), "hang\nalive\n");
}

// A window "B" whose handler answers what the request asks for:
// 1: send "back" to the sender and answer with the sender's answer (or minus its error);
// 2: answer 7; 3: send 3 back to the sender and answer one more than its answer (0 when it
// failed), without end unless something stops it. "cross" as an argument: once the parent
// signals "go", B sends 2 to the window "A" itself and prints the outcome.
QVIL_TEST_CHILD(Peer)
{
    windows::Window window(kClass, QStringLiteral("B"));
    window.SetCopyDataHandler([&](platform::Hwnd sender, std::uint32_t dwData, const QByteArray&) {
        std::intptr_t answer = 0;
        switch (dwData) {
        case 1: {
            const std::int32_t error
                = windows::SendCopyData(sender, window.Handle(), 0, "back", &answer, 3000);
            return error == 0 ? answer : -std::intptr_t(error);
        }
        case 2:
            return std::intptr_t(7);
        case 3:
            return windows::SendCopyData(
                       sender, window.Handle(), 3, "ping", &answer, kTableTimeoutMs)
                    == 0
                ? answer + 1
                : std::intptr_t(0);
        }
        return std::intptr_t(-1);
    });
    QTimer::singleShot(0, [&] {
        std::cout << "ready" << std::endl;
        if (args.value(0) != u"cross")
            return;
        auto go = platform::kernel::NamedEvent::Open(QStringLiteral("go"));
        if (!go || go->Wait(kTableTimeoutMs) != platform::kernel::kWaitObject0)
            return;
        std::intptr_t answer = 0;
        const std::int32_t error = windows::SendCopyData(windows::FindWindow(kClass, u"A"_qs),
            window.Handle(), 2, "cross", &answer, kTableTimeoutMs);
        std::cout << "sent " << error << ' ' << answer << std::endl;
    });
    return QCoreApplication::exec();
}

class PeerChild {
public:
    explicit PeerChild(const QStringList& args = {})
    {
        QStringList command = qvil::test::ChildCommand(QStringLiteral("Peer"), args);
        m_process.start(command.takeFirst(), command);
        m_ready = ReadLine() == "ready";
    }
    ~PeerChild()
    {
        m_process.kill();
        m_process.waitForFinished(kTableTimeoutMs);
    }
    bool IsReady() const { return m_ready; }
    enum class PumpEvents { No, Yes };
    QByteArray ReadLine(PumpEvents pump = PumpEvents::No)
    {
        const QDeadlineTimer deadline(kTableTimeoutMs);
        while (!m_process.canReadLine() && !deadline.hasExpired()) {
            if (pump == PumpEvents::No) {
                if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                    break;
                continue;
            }
            QEventLoop loop;
            QObject::connect(&m_process, &QProcess::readyRead, &loop, &QEventLoop::quit);
            QTimer::singleShot(int(deadline.remainingTime()), &loop, &QEventLoop::quit);
            loop.exec();
        }
        return m_process.readLine().trimmed();
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

TEST_F(WindowTableTest, AHandlerThatSendsBackToItsSenderIsAnsweredAtOnce)
{
    windows::Window a(kClass, QStringLiteral("A"));
    QByteArray seen;
    a.SetCopyDataHandler([&](platform::Hwnd, std::uint32_t, const QByteArray& data) {
        seen = data;
        return std::intptr_t(42);
    });
    PeerChild b;
    ASSERT_TRUE(b.IsReady());
    const platform::Hwnd peer = windows::FindWindow(kClass, QStringLiteral("B"));
    ASSERT_NE(peer, 0u);

    // This thread runs no event loop: A answers B from inside its own send.
    std::intptr_t result = 0;
    ASSERT_EQ(
        windows::SendCopyData(peer, a.Handle(), 1, "call me back", &result, kTableTimeoutMs), 0);
    EXPECT_EQ(result, 42) << "B's send back to A failed with " << -result;
    EXPECT_EQ(seen, "back");
}

TEST_F(WindowTableTest, TwoProgramsSendingToEachOtherBothComplete)
{
    auto go = platform::kernel::NamedEvent::Create(
        QStringLiteral("go"), platform::kernel::EventReset::Manual, false);
    ASSERT_TRUE(go);
    windows::Window a(kClass, QStringLiteral("A"));
    a.SetCopyDataHandler(
        [](platform::Hwnd, std::uint32_t, const QByteArray&) { return std::intptr_t(42); });
    PeerChild b({ QStringLiteral("cross") });
    ASSERT_TRUE(b.IsReady());
    const platform::Hwnd peer = windows::FindWindow(kClass, QStringLiteral("B"));
    ASSERT_NE(peer, 0u);

    go->Set();
    std::intptr_t result = 0;
    EXPECT_EQ(windows::SendCopyData(peer, a.Handle(), 2, "cross", &result, kTableTimeoutMs), 0);
    EXPECT_EQ(result, 7);
    // B may have answered from inside its own send, before A had its request: A's program goes
    // back to its event loop, as programs do, and answers it there.
    EXPECT_EQ(b.ReadLine(PeerChild::PumpEvents::Yes), "sent 0 42");
}

// A test binary runs one world root a test; a window that outlived the last root (a form of a
// static service) must not keep the windows made in the next root on the last one's socket,
// whose folder went with it.
TEST_F(WindowTableTest, WindowsMadeAfterTheRootChangedAreReachedInTheNewRoot)
{
    windows::Window survivor(kClass, QStringLiteral("Survivor"));
    ASSERT_NE(survivor.Handle(), 0u);
    const auto oldSockets = platform::SocketFolder();
    ASSERT_TRUE(oldSockets);
    const QByteArray oldRoot = qgetenv("QVIL_ROOT");
    const QString newRoot = RootPath(QStringLiteral("next"));
    ASSERT_TRUE(QDir().mkpath(newRoot));
    qputenv("QVIL_ROOT", QFile::encodeName(newRoot));
    const auto restore = qScopeGuard([&] {
        if (const auto sockets = platform::SocketFolder())
            QDir(*sockets).removeRecursively();
        qputenv("QVIL_ROOT", oldRoot);
    });
    ASSERT_TRUE(QDir(*oldSockets).removeRecursively());

    auto go = platform::kernel::NamedEvent::Create(
        QStringLiteral("go"), platform::kernel::EventReset::Manual, false);
    ASSERT_TRUE(go);
    windows::Window a(kClass, QStringLiteral("A"));
    a.SetCopyDataHandler(
        [](platform::Hwnd, std::uint32_t, const QByteArray&) { return std::intptr_t(42); });
    PeerChild b({ QStringLiteral("cross") });
    ASSERT_TRUE(b.IsReady());
    go->Set();
    EXPECT_EQ(b.ReadLine(PeerChild::PumpEvents::Yes), "sent 0 42");
}

TEST_F(WindowTableTest, HandlersThatSendToEachOtherForEverAreStoppedAtABoundedDepth)
{
    windows::Window a(kClass, QStringLiteral("A"));
    int calls = 0;
    a.SetCopyDataHandler([&](platform::Hwnd sender, std::uint32_t, const QByteArray&) {
        ++calls;
        std::intptr_t answer = 0;
        return windows::SendCopyData(sender, a.Handle(), 3, "ping", &answer, kTableTimeoutMs) == 0
            ? answer + 1
            : std::intptr_t(0);
    });
    PeerChild b;
    ASSERT_TRUE(b.IsReady());
    const platform::Hwnd peer = windows::FindWindow(kClass, QStringLiteral("B"));

    std::intptr_t result = 0;
    ASSERT_EQ(windows::SendCopyData(peer, a.Handle(), 3, "ping", &result, kTableTimeoutMs), 0);
    // Each side answered up to its bound of nested requests, then said it was busy.
    EXPECT_GE(result, windows::kMaxSendNesting);
    EXPECT_LE(result, 2 * windows::kMaxSendNesting + 1);
    EXPECT_GE(calls, windows::kMaxSendNesting - 1);
    EXPECT_LE(calls, windows::kMaxSendNesting);
    // Both are still there and answer.
    ASSERT_EQ(windows::SendCopyData(peer, a.Handle(), 2, "alive", &result, kTableTimeoutMs), 0);
    EXPECT_EQ(result, 7);
}

TEST_F(WindowTableTest, SameProcessSendCallsTheHandlerDirectly)
{
    windows::Window window(
        QStringLiteral("Korvane.QvilDesktop.Exe"), QStringLiteral("Korvane.QvilDesktop.Exe"));
    ASSERT_NE(window.Handle(), 0u);
    QByteArray seen;
    window.SetCopyDataHandler([&](platform::Hwnd sender, std::uint32_t, const QByteArray& data) {
        seen = data;
        return std::intptr_t(sender);
    });
    std::intptr_t result = 0;
    // No event loop runs here: a direct call is the only way this can succeed.
    ASSERT_EQ(windows::SendCopyData(window.Handle(), 77, 0, "AddScan,/x.bmp", &result), 0);
    EXPECT_EQ(seen, "AddScan,/x.bmp");
    EXPECT_EQ(result, 77);

    EXPECT_EQ(windows::SendCopyData(
                  window.Handle(), 0, 0, QByteArray(windows::kMaxCopyDataBytes + 1, 'a')),
        platform::kErrorInvalidParameter);
}

TEST_F(WindowTableTest, CaptionVisibilityAndOwnerAreSeenByOthers)
{
    windows::Window owner(kClass, QStringLiteral("owner"), true);
    windows::Window window(kClass, QStringLiteral("before"));
    const platform::Hwnd handle = window.Handle();
    EXPECT_EQ(windows::FindWindow(kClass, QStringLiteral("before")), handle);
    window.SetCaption(QStringLiteral("after"));
    window.SetVisible(true);
    EXPECT_EQ(windows::FindWindow(kClass, QStringLiteral("before")), 0u);
    EXPECT_EQ(windows::FindWindow(QString(), QStringLiteral("AFTER")), handle);
    EXPECT_EQ(windows::FindWindow(kClass, QString()), handle) << "the newest window first";

    EXPECT_EQ(windows::SetWindowOwner(handle, owner.Handle()), 0u);
    EXPECT_EQ(windows::GetWindowOwner(handle), owner.Handle());
    EXPECT_EQ(windows::SetWindowOwner(handle, 0), owner.Handle());
    std::int32_t error = 0;
    EXPECT_EQ(windows::SetWindowOwner(0x1234, 1, &error), 0u);
    EXPECT_EQ(error, windows::kErrorInvalidWindowHandle);
    EXPECT_EQ(windows::EnumWindows().size(), 2u);
}

} // namespace

// A window that changes its caption as fast as it can: prints its handle first and "done" after
// the last change, then lives until its input ends.
QVIL_TEST_CHILD(Retitler)
{
    windows::Window window(kClass, QStringLiteral("0"));
    std::cout << window.Handle() << std::endl;
    for (int i = 1; i <= args.value(0).toInt(); ++i)
        window.SetCaption(QString::number(i));
    std::cout << "done" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

TEST_F(WindowTableTest, AWindowIsNeverMissingWhileItsCaptionChanges)
{
    QStringList command = qvil::test::ChildCommand(QStringLiteral("Retitler"), { u"3000"_qs });
    QProcess child;
    child.start(command.takeFirst(), command);
    while (!child.canReadLine() && child.waitForReadyRead(kTableTimeoutMs)) { }
    const platform::Hwnd handle = child.readLine().trimmed().toUInt();
    ASSERT_NE(handle, 0u);
    int reads = 0;
    int missing = 0;
    QDeadlineTimer bound(kTableTimeoutMs * 3);
    while (!child.canReadLine() && !bound.hasExpired()) {
        const auto info = windows::GetWindowInfo(handle);
        ++reads;
        if (!info || info->caption.isEmpty())
            ++missing;
        child.waitForReadyRead(0);
    }
    EXPECT_EQ(child.readLine().trimmed(), "done");
    child.closeWriteChannel();
    child.waitForFinished(kTableTimeoutMs);
    EXPECT_EQ(missing, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
}

namespace {

const QString kListedCaption = QStringLiteral("listed through its process");

// A window of a process whose run folder has no room left: prints its handle and whether the
// table holds its entry, then takes "show" and "close" from its input, answering each with a
// line; it ends with its input.
QVIL_TEST_CHILD(FullTableWindow)
{
    auto window = std::make_unique<windows::Window>(kClass, kListedCaption);
    window->SetCopyDataHandler([](platform::Hwnd, std::uint32_t, const QByteArray& data) {
        return std::intptr_t(data.size());
    });
    std::cout << window->Handle() << ' ' << window->IsEntered() << std::endl;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[16] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            QCoreApplication::exit(0);
        } else if (QByteArray(line).startsWith("show")) {
            window->SetVisible(true);
            std::cout << "shown" << std::endl;
        } else if (QByteArray(line).startsWith("close")) {
            window.reset();
            std::cout << "closed" << std::endl;
        }
    });
    return QCoreApplication::exec();
}

// The table as a process that sees the same run folder finds it: the handle found, whether it
// is shown, the status and answer of a send of five bytes, its process and how many listings the
// folder holds; one line.
QVIL_TEST_CHILD(TableReader)
{
    const platform::Hwnd found = windows::FindWindow(kClass, kListedCaption);
    const auto info = windows::GetWindowInfo(found);
    std::intptr_t answer = -1;
    const std::int32_t status
        = windows::SendCopyData(found, 0, 0, "hello", &answer, kTableTimeoutMs);
    const qsizetype listings = QDir(platform::WorldRoot() + u"/run/windows"_qs)
                                   .entryList({ u"*.win"_qs }, QDir::Files | QDir::System)
                                   .size();
    std::cout << found << ' ' << (info ? int(info->visible) : -1) << ' ' << status << ' ' << answer
              << ' ' << (info ? info->process : 0) << ' ' << listings << std::endl;
    return 0;
}

// Where the run folder has no room for an entry (a full disk), a window is listed through its
// process all the same: another process finds it, sees it shown once it is, sends to it, and the
// listing goes with the window.
TEST_F(WindowTableTest, AWindowWithNoRoomForItsEntryIsListedThroughItsProcess)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(QDir().mkpath(RootPath(u"run/windows"_qs)));
    QProcess child;
    const QStringList command = qvil::test::OnAFullFileSystem(
        RootPath(u"run"_qs), qvil::test::ChildCommand(u"FullTableWindow"_qs));
    child.start(command.first(), command.mid(1));
    const auto end = qScopeGuard([&] {
        child.kill();
        child.waitForFinished(kTableTimeoutMs);
    });
    const auto line = [&] {
        while (!child.canReadLine() && child.waitForReadyRead(kTableTimeoutMs)) { }
        return QString::fromLatin1(child.readLine().trimmed());
    };
    const QStringList listed = line().split(u' ');
    ASSERT_EQ(listed.size(), 2) << child.readAllStandardError().toStdString();
    const QString handle = listed[0];
    ASSERT_NE(handle, u"0"_qs);
    EXPECT_EQ(listed[1], u"0"_qs) << "the table holds no entry of it";
    const QString pid = QString::number(child.processId());
    const auto look = [&] {
        QProcess reader;
        const QStringList inside = qvil::test::BesideTheFullFileSystem(
            child.processId(), qvil::test::ChildCommand(u"TableReader"_qs));
        reader.start(inside.first(), inside.mid(1));
        EXPECT_TRUE(reader.waitForFinished(kTableTimeoutMs));
        return QString::fromLatin1(reader.readAllStandardOutput().trimmed());
    };
    EXPECT_EQ(look(), handle + u" 0 0 5 "_qs + pid + u" 1"_qs);
    child.write("show\n");
    ASSERT_EQ(line(), u"shown"_qs);
    EXPECT_EQ(look(), handle + u" 1 0 5 "_qs + pid + u" 1"_qs);
    child.write("close\n");
    ASSERT_EQ(line(), u"closed"_qs);
    EXPECT_EQ(look(), u"0 -1 1400 0 0 0"_qs);
}

// A listing through a process that has ended, or whose process has no such window, is no
// window: readers skip it and remove it, and never take it for a live window.
TEST_F(WindowTableTest, AListingWhoseProcessIsGoneOrDoesNotKnowTheWindowIsRemoved)
{
    windows::Window own(kClass, QStringLiteral("own"));
    const QString folder = RootPath(u"run/windows"_qs);
    const auto path = [&folder](platform::Hwnd handle) -> QString {
        return folder + QStringLiteral("/%1.win").arg(handle, 8, 16, QLatin1Char('0'));
    };
    const QString socket = QJsonDocument::fromJson(qvil::test::ReadFile(path(own.Handle())))
                               .object()
                               .value(u"socket")
                               .toString();
    ASSERT_FALSE(socket.isEmpty()) << qvil::test::ReadFile(path(own.Handle())).toStdString()
                                   << QDir(folder).entryList().join(u' ').toStdString();
    const struct {
        const char* what;
        QString socket;
    } rows[] = {
        { "its process has ended", RootPath(u"gone/p1-00000000.sock"_qs) },
        { "its process has no such window", socket },
    };
    constexpr platform::Hwnd kListed = 0x12344;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(::symlink(QFile::encodeName(row.socket).constData(),
                      QFile::encodeName(path(kListed)).constData()),
            0);
        EXPECT_EQ(windows::EnumWindows().size(), 1u);
        EXPECT_FALSE(windows::IsWindow(kListed));
        EXPECT_EQ(windows::SendCopyData(kListed, 0, 0, "x"), windows::kErrorInvalidWindowHandle);
        EXPECT_FALSE(QFileInfo(path(kListed)).isSymLink());
    }
}

} // namespace
