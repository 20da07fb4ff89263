#include "rendering/mPrintPDF.h"

#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/imaging/PdfViewer.h"
#include "outside/imaging/PrintFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "rendering/CPrinterInfo.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {

using PdfPrintTest = qvil::test::WorldRootTest;

// A viewer that is quicker than its follower: its window appears a second after the start
// already showing the document, and a second later the document is printed and closed.
QVIL_TEST_CHILD(quick_viewer)
{
    std::unique_ptr<platform::windows::Window> viewer;
    QTimer::singleShot(1000, [&] {
        viewer = std::make_unique<platform::windows::Window>(
            imaging::kPdfViewerClass, imaging::PdfViewerDocumentCaption(args.value(0)), true);
    });
    QTimer::singleShot(2000, [&] { viewer->SetCaption(imaging::kPdfViewerIdleCaption); });
    QTimer::singleShot(30000, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

// Printing is followed to the document's end also when the viewer had loaded the document
// before its window was first seen: it returns when the viewer is idle again, not at its bound.
TEST_F(PdfPrintTest, AViewerThatWasQuickerThanItsFollowerIsFollowedToTheEnd)
{
    platform::forms::ScriptedDialogs dialogs;
    mPrintPDF::SetWaitLimits(30000, 30000);
    const QString document = RootPath(QStringLiteral("letter.pdf"));
    QProcess child;
    const QStringList command
        = qvil::test::ChildCommand(QStringLiteral("quick_viewer"), { document });
    child.start(command.first(), command.mid(1));
    ASSERT_TRUE(child.waitForStarted(10000));

    CPrinterInfo printer;
    printer.SetDeviceName(QStringLiteral("QvilOutlook"));
    mPrintPDF::PrintPDF(document, 0, printer);
    child.kill();
    child.waitForFinished(10000);

    // Ended by the idle caption: the bound would have logged its end and asked to close the
    // viewer, and a wait that outlived the viewer logs that it found no window.
    EXPECT_EQ(dialogs.AllShown().size(), 0);
    const QByteArray log
        = qvil::test::ReadFile(mLogger::GetLogFolder() + u'/' + platform::ProgramName() + u".log");
    EXPECT_FALSE(log.contains("ExitByTimeOut")) << log.toStdString();
    EXPECT_FALSE(log.contains("[No Acrobat Window]")) << log.toStdString();
    EXPECT_TRUE(log.contains("3. Waiting of unloading printed document from the Acrobat"))
        << log.toStdString();
}

// A viewer window that comes half a second after the start.
QVIL_TEST_CHILD(late_viewer)
{
    std::unique_ptr<platform::windows::Window> viewer;
    QTimer::singleShot(500, [&] {
        viewer = std::make_unique<platform::windows::Window>(
            imaging::kPdfViewerClass, imaging::kPdfViewerIdleCaption, true);
    });
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

// The viewer's start is told by its window: the wait ends when the window comes, long before
// its bound; without a viewer it ends at the bound with an error line.
TEST_F(PdfPrintTest, TheViewersWindowEndsTheWaitForItsStartAndItsAbsenceTheBound)
{
    QProcess child;
    const QStringList command = qvil::test::ChildCommand(QStringLiteral("late_viewer"));
    child.start(command.first(), command.mid(1));
    ASSERT_TRUE(child.waitForStarted(10000));
    QElapsedTimer elapsed;
    elapsed.start();
    const platform::Hwnd viewer = imaging::WaitForPdfViewer(120000);
    const qint64 took = elapsed.elapsed();
    EXPECT_NE(viewer, 0u);
    EXPECT_LT(took, 60000);
    child.kill();
    child.waitForFinished(10000);

    const QString errors = platform::log::LogFolder() + u"/Errors.log";
    EXPECT_FALSE(qvil::test::ReadFile(errors).contains("the viewer did not start in time"));
    elapsed.restart();
    EXPECT_EQ(imaging::WaitForPdfViewer(300), 0u);
    EXPECT_GE(elapsed.elapsed(), 300);
    EXPECT_TRUE(qvil::test::ReadFile(errors).contains("the viewer did not start in time"));
}

// A viewer whose window goes once it has been handed a document.
QVIL_TEST_CHILD(closing_viewer)
{
    auto viewer = std::make_unique<platform::windows::Window>(
        imaging::kPdfViewerClass, imaging::kPdfViewerIdleCaption, true);
    viewer->SetCopyDataHandler([&viewer](platform::Hwnd, std::uint32_t, const QByteArray&) {
        QTimer::singleShot(0, [&viewer] {
            viewer.reset();
            QCoreApplication::quit();
        });
        return std::intptr_t(0);
    });
    QTimer::singleShot(60000, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

// The "printto" program of PDF files here: hands the document to the viewer and notes why it
// could not be printed only a while after the viewer has answered.
QVIL_TEST_CHILD(late_reason)
{
    std::intptr_t answer = 1;
    (void)platform::windows::SendCopyData(
        mPrintPDF::FindAcrobatWindow(), 0, imaging::kPdfViewerPrint, {}, &answer, 20000);
    QThread::msleep(1000);
    imaging::RecordPrintFailure(args.value(0), QStringLiteral("the document is damaged"));
    return 0;
}

// The print is over when the program that handed the document to the viewer has ended: the
// reason it leaves is there for the caller, also when the viewer was done before.
TEST_F(PdfPrintTest, ThePrintEndsWithTheProgramThatHandedTheDocumentOver)
{
    platform::forms::ScriptedDialogs dialogs;
    mPrintPDF::SetWaitLimits(30000, 30000);
    QProcess viewer;
    const QStringList viewerCommand = qvil::test::ChildCommand(QStringLiteral("closing_viewer"));
    viewer.start(viewerCommand.first(), viewerCommand.mid(1));
    ASSERT_TRUE(viewer.waitForStarted(10000));
    ASSERT_NE(imaging::WaitForPdfViewer(30000), 0u);

    QString line;
    for (const QString& part : qvil::test::ChildCommand(QStringLiteral("late_reason")))
        line += platform::process::QuoteArgument(part) + u' ';
    CWinReg classes;
    ASSERT_TRUE(classes.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, QStringLiteral(".pdf"), true));
    classes.SetString(QString(), QStringLiteral("pdftestfile"));
    CWinReg verb;
    ASSERT_TRUE(verb.InitForWrite(
        CWinReg::HKEY_CLASSES_ROOT, QStringLiteral("pdftestfile\\shell\\printto\\command"), true));
    verb.SetString(QString(), line + QStringLiteral("\"%1\" \"%2\""));

    const QString document = RootPath(QStringLiteral("letter.pdf"));
    qvil::test::WriteFile(document, "%PDF-1.4\n");
    CPrinterInfo printer;
    printer.SetDeviceName(QStringLiteral("QvilOutlook"));
    mPrintPDF::PrintPDF(document, 0, printer);
    EXPECT_EQ(imaging::TakePrintFailure(document), QStringLiteral("the document is damaged"));
    EXPECT_EQ(dialogs.AllShown().size(), 0);
    viewer.waitForFinished(10000);
}

} // namespace
