#include "rendering/frmWebPrint.h"

#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "outside/imaging/PrintFile.h"
#include "platform/forms/Ui.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"

#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QUrl>

using platform::forms::TwipsRect;

namespace {

const QString kFilePrefix = QStringLiteral("file:\\\\");

} // namespace

WebBrowserControl::WebBrowserControl(QWidget* parent)
    : QWidget(parent)
{
}

void WebBrowserControl::Navigate(const QString& location)
{
    m_location = location;
    // A file is printed as the file it is, whether named "file:\\" and its path or by a file
    // address.
    if (location.startsWith(kFilePrefix))
        m_path = location.mid(kFilePrefix.size());
    else if (location.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
        m_path = QUrl(location).toLocalFile();
    else
        m_path.clear();
    // Loading ends on a later turn of the event loop, as a browser's does.
    QTimer::singleShot(0, this, [this, location] {
        if (location == m_location)
            Q_EMIT DocumentComplete(location);
    });
}

bool WebBrowserControl::ExecWB(int command, int option)
{
    if (command != OLECMDID_PRINT || option != OLECMDEXECOPT_DONTPROMPTUSER || m_location.isEmpty())
        return false;
    m_printProgram = 0;
    m_failure.clear();
    QString printer;
    if (platform::print::GetDefaultPrinter(&printer) != 0) {
        m_failure = QStringLiteral("there is no default printer to print %1 to").arg(m_location);
        return false;
    }
    // The page prints on its own while the caller waits for it: a file through its type's
    // print command, an address through its scheme's. A helper that fails leaves a note of
    // why under what it printed, so the caller need not wait for a job that never comes.
    const QString target = m_path.isEmpty() ? m_location : m_path;
    m_printed = target;
    (void)imaging::TakePrintFailure(target); // a note of an earlier print is not this one's
    platform::ProcessId pid = 0;
    std::int32_t error = 0;
    const bool started = platform::shell::ShellExecuteEx(0, QStringLiteral("printto"), target,
        platform::process::QuoteArgument(printer), QString(), 0, &pid, &error);
    if (started) {
        m_printProgram = pid;
        return true;
    }
    if (error == platform::shell::kErrorNoAssociation) {
        m_failure = u"no program prints web pages: " + target;
        mLogger::LogError(0, m_failure, QStringLiteral("WebBrowserControl::ExecWB"));
    } else {
        m_failure = u"cannot start the print of " + target;
        mLogger::LogError(error, m_failure, QStringLiteral("WebBrowserControl::ExecWB"));
    }
    return false;
}

QString WebBrowserControl::PrintFailure()
{
    if (m_failure.isEmpty() && !m_printed.isEmpty())
        m_failure = imaging::TakePrintFailure(m_printed).simplified();
    return m_failure;
}

frmWebPrint::frmWebPrint(QObject* parent)
    : Form(QStringLiteral("frmWebPrint"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmWebPrint::Build(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Form1"));
    window->resize(TwipsRect(0, 0, 3675, 1890).size());
    auto* browser = new WebBrowserControl(window);
    browser->setObjectName(QStringLiteral("WebBrowser1"));
    browser->setGeometry(TwipsRect(0, 0, 3735, 1935));
    QObject::connect(browser, &WebBrowserControl::DocumentComplete, this,
        [this](const QString&) { OnDocumentComplete(); });
}

bool frmWebPrint::eventFilter(QObject* watched, QEvent* event)
{
    if (IsLoaded() && watched == Window() && event->type() == QEvent::WindowActivate)
        bWebLoad = false;
    return Form::eventFilter(watched, event);
}

void frmWebPrint::PrintPage(const QString& location)
{
    bWebLoad = false;
    auto* browser = Control<WebBrowserControl>(QStringLiteral("WebBrowser1"));
    if (!browser)
        return;
    browser->Navigate(mFileUtils::FileExists(location) ? kFilePrefix + location : location);
}

platform::ProcessId frmWebPrint::PrintProgram()
{
    const auto* browser = Control<WebBrowserControl>(QStringLiteral("WebBrowser1"));
    return browser ? browser->PrintProgram() : 0;
}

QString frmWebPrint::PrintFailure()
{
    auto* browser = Control<WebBrowserControl>(QStringLiteral("WebBrowser1"));
    return browser ? browser->PrintFailure() : QString();
}

void frmWebPrint::OnDocumentComplete()
{
    // Frames complete too; the page is printed once.
    if (bWebLoad)
        return;
    if (auto* browser = Control<WebBrowserControl>(QStringLiteral("WebBrowser1")))
        browser->ExecWB(
            WebBrowserControl::OLECMDID_PRINT, WebBrowserControl::OLECMDEXECOPT_DONTPROMPTUSER);
    bWebLoad = true;
}
