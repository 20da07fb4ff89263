#include "rendering/frmWebPrint.h"

#include "foundation/CWinReg.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "platform/forms/Ui.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"

#include <QEvent>
#include <QTimer>

using platform::forms::TwipsRect;

namespace {

const QString kFilePrefix = QStringLiteral("file:\\\\");

// The "printto" command of the web page type, which the set-up registers only when a program
// that prints web pages is installed; "" without one.
QString WebPagePrintCommand()
{
    CWinReg type;
    if (!type.InitForRead(CWinReg::HKEY_CLASSES_ROOT, QStringLiteral(".htm")))
        return {};
    const QString className = type.GetString(QString(), QString());
    CWinReg command;
    if (className.isEmpty()
        || !command.InitForRead(
            CWinReg::HKEY_CLASSES_ROOT, className + QStringLiteral("\\shell\\printto\\command")))
        return {};
    return command.GetString(QString(), QString());
}

// Fills in one argument of the command in a single pass, so that a "%2" inside the address
// (an escaped character) is never taken for the printer.
QString ExpandArgument(const QString& argument, const QString& location, const QString& printer)
{
    QString result;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        const QChar c = argument[i];
        const QChar code = i + 1 < argument.size() ? argument[i + 1] : QChar();
        if (c == u'%' && (code == u'1' || code == u'L' || code == u'l')) {
            result += location;
            ++i;
        } else if (c == u'%' && code == u'2') {
            result += printer;
            ++i;
        } else if (c == u'%' && code == u'%') {
            result += u'%';
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

// A web address is printed by the web page type's print command, as the shell would print a
// file of that type: the shell itself only prints files.
bool PrintWebAddress(const QString& location, const QString& printer)
{
    const QString source = QStringLiteral("WebBrowserControl::ExecWB");
    const QString command = WebPagePrintCommand();
    if (command.isEmpty()) {
        mLogger::LogError(0, u"no program prints web pages: " + location, source);
        return false;
    }
    QStringList arguments = platform::process::SplitCommandLine(command);
    const QString program = platform::process::ResolveProgram(
        arguments.isEmpty() ? QString() : arguments.takeFirst());
    for (QString& argument : arguments)
        argument = ExpandArgument(argument, location, printer);
    platform::ProcessId pid = 0;
    const std::int32_t error
        = program.isEmpty() ? 2 : platform::process::StartProcess(program, arguments, {}, &pid);
    if (error != 0) {
        mLogger::LogError(
            error, u"cannot start the print of " + location + u" by " + command, source);
        return false;
    }
    return true;
}

} // namespace

WebBrowserControl::WebBrowserControl(QWidget* parent)
    : QWidget(parent)
{
}

void WebBrowserControl::Navigate(const QString& location)
{
    m_location = location;
    m_path = location.startsWith(kFilePrefix) ? location.mid(kFilePrefix.size()) : QString();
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
    QString printer;
    if (platform::print::GetDefaultPrinter(&printer) != 0)
        return false;
    // The page prints on its own while the caller waits for its job.
    if (m_path.isEmpty())
        return PrintWebAddress(m_location, printer);
    platform::ProcessId pid = 0;
    std::int32_t error = 0;
    return platform::shell::ShellExecuteEx(
        0, QStringLiteral("printto"), m_path, u'"' + printer + u'"', QString(), 0, &pid, &error);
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
