/*
 * Runs named mutexes, events and mappings through their life across real processes. The
 * QVIL_TEST_CHILD bodies are the child side: some make an object and hold it, others open one the
 * test made, act on it and answer by exit code. HolderChild starts a holding child and waits for
 * its "ready" line, so a test must check IsReady before it relies on the name. A test then ends
 * the child by a kill or by closing its stdin and looks at what became of the object.
 */
#include "platform/kernel/NamedObjects.h"

#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QProcess>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {

using platform::kernel::EventReset;
using platform::kernel::FileMapping;
using platform::kernel::NamedEvent;
using platform::kernel::NamedMutex;
using NamedObjectsTest = qvil::test::WorldRootTest;

// A ceiling, not a delay: a wait given this limit returns as soon as what it waits for happens.
constexpr int kObjectTimeoutMs = 20000;

// Tells the parent that the objects are made, then lives until its stdin closes or it is killed.
int ReportReadyAndHold()
{
    // The flush matters: output to a pipe is buffered, and the parent would wait for a line still
    // sitting in this process.
    std::cout << "ready" << std::endl;
    char c;
    // End of input gives 0 and a failed read gives -1; both end the loop.
    while (::read(0, &c, 1) > 0) { }
    return 0;
}

QVIL_TEST_CHILD(HoldMutex)
{
    std::int32_t error = -1;
    auto mutex = NamedMutex::Create(args.value(0), true, &error);
    // The handle is a local of this body, so it stays open while the call blocks and is closed on
    // the way out. Error 0 demands a new object: with 183 the child exits with 1 and never says
    // "ready".
    return mutex && error == 0 ? ReportReadyAndHold() : 1;
}

QVIL_TEST_CHILD(HoldEvent)
{
    std::int32_t error = -1;
    auto event = NamedEvent::Create(args.value(0), EventReset::Automatic, false, &error);
    return event && error == 0 ? ReportReadyAndHold() : 1;
}

QVIL_TEST_CHILD(SetEvent)
{
    auto event = NamedEvent::Open(args.value(0));
    if (!event)
        return 1;
    // The state is kept in the shared header, so it outlasts this child as long as the parent
    // holds the event.
    event->Set();
    return 0;
}

QVIL_TEST_CHILD(WriteMapping)
{
    std::int32_t error = -1;
    auto mapping = FileMapping::Open(args.value(0), &error);
    // Open is given no size; 32000 has to come from the header the creator wrote.
    if (!mapping || error != 0 || mapping->Size() != 32000)
        return 1;
    const QByteArray text = args.value(1).toUtf8();
    // Copies the text without a terminating zero. The parent can still compare it as a string
    // because the bytes after it are zero from the creation.
    std::memcpy(mapping->Data(), text.constData(), text.size());
    return 0;
}

// Creates one object of a kind (args: kind, name) where the run folder is full and says what
// came of it: the error code and the object files left in the kernel folder.
QVIL_TEST_CHILD(CreateOnAFullDisk)
{
    const QString kind = args.value(0);
    const QString name = args.value(1);
    std::int32_t error = -1;
    bool made = false;
    // Each handle is a temporary, closed at the end of its statement, so a file listed below is
    // not one that this process still holds.
    if (kind == u"mutex")
        made = NamedMutex::Create(name, true, &error) != nullptr;
    else if (kind == u"event")
        made = NamedEvent::Create(name, EventReset::Manual, false, &error) != nullptr;
    else
        made = FileMapping::Create(name, 32000, &error) != nullptr;
    const QString kernel = platform::RootFolderPath(platform::RootFolder::Run) + u"/kernel"_qs;
    std::cout << (made ? "made " : "refused ") << error << '\n'
              << QDir(kernel).entryList({ u"*.obj"_qs }, QDir::Files).join(u' ').toStdString()
              << std::endl;
    // A refusal also exits with 0, since the outcome is in the output; another exit code means the
    // child itself went wrong.
    return 0;
}

// A child of this binary that has reported "ready".
class HolderChild {
public:
    HolderChild(const QString& name, const QStringList& args)
    {
        QStringList command = qvil::test::ChildCommand(name, args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // The list is passed by reference, so start sees it without the program name, whichever
        // argument is evaluated first.
        m_process.start(command.takeFirst(), command);
        // One read may bring only part of a line, hence the loop. It also stops when the child
        // ends or stays silent too long; the comparison then leaves m_ready false.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(kObjectTimeoutMs)) { }
        m_ready = m_process.readLine().trimmed() == "ready";
    }
    // Also runs when an assertion leaves the test early, so no child stays behind holding a name.
    ~HolderChild()
    {
        m_process.kill();
        m_process.waitForFinished(kObjectTimeoutMs);
    }
    bool IsReady() const { return m_ready; }
    // Stands for a crash: the child runs no destructor, so its object file stays while its lock
    // goes. Waiting for the end keeps the test from probing too early.
    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished(kObjectTimeoutMs);
    }
    // Closing the child's stdin ends its read loop, so its handle is destroyed in the ordinary way
    // and tidies up.
    bool EndNormally()
    {
        m_process.closeWriteChannel();
        return m_process.waitForFinished(kObjectTimeoutMs) && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

TEST_F(NamedObjectsTest, MutexOfAKilledHolderIsFreeAgain)
{
    const QString name = QStringLiteral("Korvane.Watchpost.exe");
    HolderChild child(QStringLiteral("HoldMutex"), { name });
    ASSERT_TRUE(child.IsReady());

    std::int32_t error = -1;
    // This handle is closed within the statement. One kept open here would keep the mutex alive
    // after the kill below.
    EXPECT_NE(NamedMutex::Open(name, &error), nullptr);
    EXPECT_EQ(error, 0);
    {
        auto second = NamedMutex::Create(name, true, &error);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(error, platform::kErrorAlreadyExists);
        EXPECT_FALSE(second->Release()) << "an existing mutex is not owned by a second create";
    }

    child.Kill();
    // The killed child's file is still there, but its exclusive lock can be had, so Open removes
    // it and reports 2.
    EXPECT_EQ(NamedMutex::Open(name, &error), nullptr);
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    auto fresh = NamedMutex::Create(name, true, &error);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(fresh->Release());
}

TEST_F(NamedObjectsTest, SecondCreateOfAnEventReportsAlreadyExists)
{
    HolderChild child(QStringLiteral("HoldEvent"), { QStringLiteral("QvilAuto") });
    ASSERT_TRUE(child.IsReady());
    std::int32_t error = -1;
    auto event
        = NamedEvent::Create(QStringLiteral("QvilAuto"), EventReset::Automatic, false, &error);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(error, platform::kErrorAlreadyExists);
    // Names keep their case, as on Windows.
    auto other
        = NamedEvent::Create(QStringLiteral("qvilauto"), EventReset::Automatic, false, &error);
    // The other spelling has its own file. It stays held to the end, so if case were ignored the
    // last create would give 183 instead of 0.
    EXPECT_EQ(error, 0);
    ASSERT_TRUE(child.EndNormally());
    event.reset();
    auto again
        = NamedEvent::Create(QStringLiteral("QvilAuto"), EventReset::Automatic, false, &error);
    EXPECT_EQ(error, 0) << "the event is gone with its last holder";
}

TEST_F(NamedObjectsTest, SetInAnotherProcessReleasesAWaiter)
{
    auto event
        = NamedEvent::Create(QStringLiteral("QvilOutlookSpool"), EventReset::Automatic, false);
    ASSERT_NE(event, nullptr);
    // With a limit of 0 the state is looked at once and the call returns without sleeping.
    EXPECT_EQ(event->Wait(0), platform::kernel::kWaitTimeout);
    ASSERT_EQ(
        qvil::test::RunChild(QStringLiteral("SetEvent"), { QStringLiteral("QvilOutlookSpool") }),
        0);
    // The child has already set the event, so this wait finds the stored 1 at its first look,
    // swaps it to 0 and returns.
    EXPECT_EQ(event->Wait(kObjectTimeoutMs), platform::kernel::kWaitObject0);
    EXPECT_EQ(event->Wait(50), platform::kernel::kWaitTimeout) << "automatic reset";
}

TEST_F(NamedObjectsTest, ResetModesAndTimeouts)
{
    struct Case {
        EventReset reset;
        bool initial;
        platform::kernel::WaitResult first;
        platform::kernel::WaitResult second;
    };
    const Case cases[] = {
        { EventReset::Manual, true, platform::kernel::kWaitObject0,
            platform::kernel::kWaitObject0 },
        { EventReset::Automatic, true, platform::kernel::kWaitObject0,
            platform::kernel::kWaitTimeout },
        { EventReset::Manual, false, platform::kernel::kWaitTimeout,
            platform::kernel::kWaitTimeout },
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(row);
        // The name takes the row number before it is raised: e0, e1, e2. A name of its own keeps a
        // row from opening an earlier event, whose mode and state would win over the arguments.
        auto event = NamedEvent::Create(QStringLiteral("e%1").arg(row++), c.reset, c.initial);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->Wait(20), c.first);
        EXPECT_EQ(event->Wait(20), c.second);
    }
}

TEST_F(NamedObjectsTest, MappingIsZeroFilledSharedAndGoneWithItsLastHolder)
{
    const QString name = QStringLiteral("korvane.qviloffice.IFData");
    std::int32_t error = -1;
    auto mapping = FileMapping::Create(name, 32000, &error);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(error, 0);
    const auto* bytes = static_cast<const unsigned char*>(mapping->Data());
    EXPECT_TRUE(std::all_of(bytes, bytes + 32000, [](unsigned char b) { return b == 0; }));
    ASSERT_EQ(
        qvil::test::RunChild(QStringLiteral("WriteMapping"), { name, QStringLiteral("secret") }),
        0);
    EXPECT_STREQ(static_cast<const char*>(mapping->Data()), "secret");

    // The 100 asked for is ignored: the size comes from the existing header.
    auto second = FileMapping::Create(name, 100, &error);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(error, platform::kErrorAlreadyExists);
    EXPECT_EQ(second->Size(), 32000u);
    // Both handles must go; either one alone would keep the block and its text alive.
    second.reset();
    mapping.reset();
    EXPECT_EQ(FileMapping::Open(name, &error), nullptr);
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    auto fresh = FileMapping::Create(name, 32000, &error);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(static_cast<const char*>(fresh->Data())[0], 0) << "a new block starts zeroed";
}

TEST_F(NamedObjectsTest, BadNamesAndKindsAreRefused)
{
    std::int32_t error = 0;
    EXPECT_EQ(NamedMutex::Create(QString(), false, &error), nullptr);
    EXPECT_EQ(error, platform::kErrorInvalidParameter);
    EXPECT_EQ(FileMapping::Create(QStringLiteral("m"), 0, &error), nullptr);
    EXPECT_EQ(error, platform::kErrorInvalidParameter);

    // The separators are percent-encoded, giving the single file
    // shared%2Fname%5Cwith%3Aodd%2Achars.obj rather than a path into subfolders. The mutex stays
    // open so that the event below meets a live object of another kind.
    auto mutex = NamedMutex::Create(QStringLiteral("shared/name\\with:odd*chars"), false, &error);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(NamedEvent::Create(
                  QStringLiteral("shared/name\\with:odd*chars"), EventReset::Manual, false, &error),
        nullptr);
    EXPECT_EQ(error, platform::kErrorInvalidHandle);
}

TEST_F(NamedObjectsTest, StaleObjectFilesNeverBlock)
{
    // What a crashed holder leaves: files without a lock, one of them garbage.
    qvil::test::WriteFile(RootPath(QStringLiteral("run/kernel/QvilStop.obj")), QByteArray(10, 'x'));
    qvil::test::WriteFile(RootPath(QStringLiteral("run/kernel/.lock")), {});
    std::int32_t error = -1;
    // The lock is free, so the file is removed without its content being read.
    EXPECT_EQ(NamedEvent::Open(QStringLiteral("QvilStop"), &error), nullptr);
    EXPECT_EQ(error, platform::kErrorFileNotFound);
    // At 5000 bytes this one is longer than the 4096-byte header, so its length alone does not
    // give it away.
    qvil::test::WriteFile(
        RootPath(QStringLiteral("run/kernel/QvilStop.obj")), QByteArray(5000, 'x'));
    auto event
        = NamedEvent::Create(QStringLiteral("QvilStop"), EventReset::Automatic, false, &error);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(error, 0);
    // Left-over 'x' bytes would read as signalled; false shows that the header was written anew.
    EXPECT_FALSE(event->IsSignalled());
}

// An object needs room on the disk: on a full one it is refused with the disk's error, not made
// as a hole in a file that the first write into it fills with SIGBUS, and it leaves no file.
TEST_F(NamedObjectsTest, AFullDiskRefusesANewObjectAndLeavesNoFile)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString run = platform::RootFolderPath(platform::RootFolder::Run);
    ASSERT_TRUE(QDir().mkpath(run + u"/kernel"_qs));
    for (const char* kind : { "mutex", "event", "mapping" }) {
        SCOPED_TRACE(kind);
        QProcess child;
        const QStringList command = qvil::test::OnAFullFileSystem(run,
            qvil::test::ChildCommand(
                u"CreateOnAFullDisk"_qs, { QString::fromLatin1(kind), u"QvilSpool.Go.42.1"_qs }));
        child.start(command.first(), command.mid(1));
        ASSERT_TRUE(child.waitForFinished(kObjectTimeoutMs));
        // A SIGBUS in the child shows up here as a crash, so this is checked before the exit code.
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit)
            << "the child died by a signal" << child.readAllStandardError().toStdString();
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const QList<QByteArray> said = child.readAllStandardOutput().split('\n');
        // An empty file list still prints its line end, so a full answer splits into at least two
        // parts and both indexes below exist.
        ASSERT_GE(said.size(), 2);
        EXPECT_EQ(said[0], "refused 112");
        EXPECT_EQ(said[1], "") << "an object file was left behind";
    }
}

} // namespace
