#include "foundation/mCommon.h"

#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCommonKey = QStringLiteral("Software\\Korvane\\QvilOffice");

class mCommonTest : public qvil::test::WorldRootTest {
protected:
    static QByteArray ErrorsLog()
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    }
    static void SetMachineText(const QString& name, const QString& text)
    {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kCommonKey, true));
        ASSERT_TRUE(reg.SetString(name, text));
    }
};

TEST_F(mCommonTest, SpoolFolderFromTheMachineValueOrTheDefault)
{
    const QString spool = RootPath(QStringLiteral("spool/fax"));
    ASSERT_TRUE(QDir().mkpath(spool));
    const QString fallback = mLogger::GetCommonAppDataFolder() + u"/Korvane/QvilOffice/QvilSpool/";
    struct Case {
        QString value;
        QString expected;
        bool logged;
    };
    const Case cases[] = {
        { QString(), fallback, true },
        { RootPath(QStringLiteral("missing")), fallback, true },
        { QString(spool).replace(u'/', QStringLiteral("//")), spool + u'/', false },
        { spool + u'/', spool + u'/', false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        QFile::remove(mLogger::GetLogFolder() + u"/Errors.log");
        if (!c.value.isNull())
            SetMachineText(QStringLiteral("QvilSpool"), c.value);
        EXPECT_EQ(mCommon::GetSpoolFolder(), c.expected);
        EXPECT_EQ(
            ErrorsLog().contains("cant read QvilSpool from HKLM\\Software\\Korvane\\QvilOffice"),
            c.logged);
    }
    EXPECT_EQ(mCommon::GetSpoolTempFolder(), spool + u"/Temp/");
}

TEST_F(mCommonTest, NewScanFileTakesTheFirstFreeNumber)
{
    const QString folder = mCommon::GetScanFolder(true);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(folder, mCommon::GetAppDataPath() + u"/Korvane/QvilOffice/FaxScan");
    for (int n : { 1, 2, 4 })
        qvil::test::WriteFile(folder + QStringLiteral("/FaxScan%1.bmp").arg(n), "BM");
    EXPECT_EQ(mCommon::GetNewScanFilename(), folder + u"/FaxScan3.bmp");
}

TEST_F(mCommonTest, CleanupKeepsOnlyTheLastDesktopFaxsScans)
{
    const QString folder = mCommon::GetScanFolder(true);
    const QStringList names
        = { "FaxScan1.bmp", "faxscan2.BMP", "FaxScan3.bmp", "FaxScan1.jpg", "Other.bmp" };
    for (const QString& name : names)
        qvil::test::WriteFile(folder + u'/' + name, "BM");
    QFile(folder + u"/FaxScan3.bmp").setPermissions(QFileDevice::ReadOwner);

    mCommon::CleanupScanFolder();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
        (QStringList { "FaxScan1.jpg", "Other.bmp" }))
        << "without the last desktop fax every scan file goes";

    for (const QString& name : names)
        qvil::test::WriteFile(folder + u'/' + name, "BM");
    {
        CWinReg reg;
        ASSERT_TRUE(
            reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kCommonKey + u"\\LastDesktopFax", true));
        reg.SetLong(QStringLiteral("Attachments.Count"), 2);
        reg.SetString(QStringLiteral("Attachment1"), (folder + u"/FAXSCAN2.bmp").toUpper());
        reg.SetString(QStringLiteral("Attachment2"), (folder + u"/faxscan2.bmp").toLower());
    }
    // Both stored paths name "faxscan2.BMP", in other cases than the file's own.
    mCommon::CleanupScanFolder();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
        (QStringList { "FaxScan1.jpg", "Other.bmp", "faxscan2.BMP" }));
}

TEST_F(mCommonTest, TiffShellOpenFallsBackToTheImagingProgramAndLogsFailures)
{
    qputenv("QVIL_NO_DESKTOP_OPEN", "1");
    mCommon::TiffShellOpen(QString());
    EXPECT_TRUE(ErrorsLog().contains("ShellExecute returned 0"));

    // An imaging program that records its command line.
    const QString install = RootPath(QStringLiteral("install"));
    const QString record = RootPath(QStringLiteral("console-args"));
    qvil::test::WriteFile(install + u"/console",
        "#!/bin/sh\nprintf '%s' \"$1\" > \"" + QFile::encodeName(record) + "\"\n");
    QFile(install + u"/console").setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
    const int fifo = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    const QByteArray previous = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(install));
    const QString fax = RootPath(QStringLiteral("a fax.tif"));
    qvil::test::WriteFile(fax, "II*");
    mCommon::TiffShellOpen(fax);
    qputenv("QVIL_INSTALL_DIR", previous);
    qunsetenv("QVIL_NO_DESKTOP_OPEN");
    // The imaging program is detached; its record is a FIFO, so reading it waits for it.
    pollfd reader { fifo, POLLIN, 0 };
    ASSERT_EQ(::poll(&reader, 1, 20000), 1);
    char buffer[4096];
    const ssize_t got = ::read(fifo, buffer, sizeof buffer);
    ::close(fifo);
    EXPECT_EQ(QByteArray(buffer, std::max<ssize_t>(got, 0)), QFile::encodeName(fax));
    EXPECT_EQ(ErrorsLog().count("ShellExecute returned"), 1);
}

TEST_F(mCommonTest, TimeZoneBiasCountsDaylightSavingTime)
{
    const QByteArray previous = qgetenv("TZ");
    struct Case {
        const char* tz;
        int bias;
    };
    const Case cases[] = {
        { "UTC", 0 },
        { "XST-1", -60 }, // one hour east, no daylight saving
        { "XST-1XDT,J1/0,J365/24", -120 }, // daylight saving all year
        { "XST5", 300 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tz);
        qputenv("TZ", c.tz);
        ::tzset();
        EXPECT_EQ(mCommon::GetTimeZoneBias(), c.bias);
    }
    if (previous.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    ::tzset();
}

TEST_F(mCommonTest, WindowsVersionQueries)
{
    struct Case {
        const char* version;
        bool xp;
        bool vista;
        const char* text;
    };
    const Case cases[] = {
        { "", true, true, "Windows NT Win version: 6.0 Build:  6002" },
        { "5.1.2600.2", true, false, "Windows NT Win version: 5.1 Build:  2600" },
        { "5.0.2195.2", false, false, "Windows NT Win version: 5.0 Build:  2195" },
        { "4.10.1998.1", false, false, "Windows 95/98 Win version: 4.10 Build:  1998" },
        { "6.1.7601.7", true, true, " Win version: 6.1 Build:  7601" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        qputenv("QVIL_WINVER", c.version);
        EXPECT_EQ(mCommon::IsWinXPOrLater(), c.xp);
        EXPECT_EQ(mCommon::IsVistaOrLater(), c.vista);
        EXPECT_EQ(mCommon::GetOSVersionText(), QString::fromLatin1(c.text));
    }
    qunsetenv("QVIL_WINVER");
}

TEST_F(mCommonTest, CopyStringArrayKeepsTheOneBasedConvention)
{
    struct Case {
        QStringList source;
        QStringList expected;
    };
    const Case cases[] = {
        { { "", "a", "b", "c" }, { "", "a", "b", "c" } },
        { { "" }, { "" } },
        { {}, { "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.join(u'|').toStdString());
        QStringList destination { "old", "stuff", "here", "and", "more" };
        mCommon::CopyStringArray(destination, c.source, 1, 1);
        EXPECT_EQ(destination, c.expected);
    }
}

TEST_F(mCommonTest, OwnerOfAWindow)
{
    platform::windows::Window caller(QStringLiteral("ThunderRT6FormDC"), QStringLiteral("caller"));
    platform::windows::Window form(QStringLiteral("ThunderRT6FormDC"), QStringLiteral("form"));
    EXPECT_EQ(mCommon::GetOwnerWindow(form.Handle()), 0u);
    EXPECT_EQ(mCommon::SetFormOwnerWindow(form.Handle(), caller.Handle()), 0u);
    EXPECT_EQ(mCommon::GetOwnerWindow(form.Handle()), caller.Handle());
    EXPECT_EQ(mCommon::SetFormOwnerWindow(form.Handle(), 0), caller.Handle());
}

TEST_F(mCommonTest, FormWindowsTakeTheCallersWindowAsOwner)
{
    platform::windows::Window caller(QStringLiteral("ThunderRT6FormDC"), QStringLiteral("caller"));
    QWidget window;
    const platform::Hwnd handle = platform::forms::HandleOf(&window);
    CallerWindow = 0;
    mCommon::SetFormOwner(&window);
    EXPECT_EQ(mCommon::GetOwnerWindow(handle), 0u);
    CallerWindow = caller.Handle();
    mCommon::SetFormOwner(&window);
    CallerWindow = 0;
    // Seen through the window table, as another process sees it.
    EXPECT_EQ(mCommon::GetOwnerWindow(handle), caller.Handle());
    EXPECT_EQ(platform::forms::OwnerOf(&window), caller.Handle());
    EXPECT_EQ(mCommon::SetFormOwnerWindow(handle, 0), caller.Handle());
    EXPECT_EQ(mCommon::GetOwnerWindow(handle), 0u);
}

TEST_F(mCommonTest, FoldersAndNames)
{
    EXPECT_EQ(mCommon::GetAppDataPath(), Root() + u"/appdata");
    EXPECT_EQ(GetMyDocumentsPath(), Root() + u"/documents");
    EXPECT_FALSE(mCommon::GetLocalComputerName().isEmpty());
    EXPECT_EQ(mCommon::GetLocalComputerName(), mCommon::GetLocalComputerName().trimmed());
    EXPECT_EQ(mCommon::GetProductVersion(), QString());
    SetMachineText(QStringLiteral("Version"), QStringLiteral("1.0.0"));
    EXPECT_EQ(mCommon::GetProductVersion(), u"1.0.0");
}

} // namespace
