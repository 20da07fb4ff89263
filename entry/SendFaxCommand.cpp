#include "entry/SendFaxCommand.h"

#include "main_services/MainCommandLine.h"
#include "platform/com/NamedObject.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/log/Log.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/windows/WindowTable.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace iecommand {

using platform::com::DispatchPtr;
using platform::com::HResult;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;
namespace reg = platform::registry;

namespace {

constexpr HResult kSelfRegEClass = static_cast<HResult>(0x80040201);
constexpr std::int32_t kErrorFileNotFound = 2;
constexpr int kShowNormal = 5; // SW_SHOW
constexpr int kWatchSliceMs = 100;
const QString kErrorTitle = QStringLiteral("QvilIE");

std::atomic<int> g_sendFaxLive { 0 };

void SendFaxLog(const QString& source, const QString& text)
{
    platform::log::Write(platform::log::Kind::Error, 0, source, text);
}

QString SendFaxDestDir()
{
    reg::Key k = 0;
    if (reg::OpenKey(reg::kLocalMachine, QStringLiteral("Software\\Korvane\\QvilOffice"),
            reg::kKeyQueryValue, &k)
        != 0)
        return {};
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    QString text;
    // The size first: a read into a smaller buffer fails.
    QByteArray data;
    if (reg::QueryValue(k, QStringLiteral("DestDir"), &type, nullptr, &size) == 0
        && reg::QueryValue(k, QStringLiteral("DestDir"), &type, &data, &size) == 0)
        text = reg::TextFromData(data);
    reg::CloseKey(k);
    return text;
}

// The box the user sees while the main program converts the page: the user cannot close it,
// it goes when that program ends.
class WaitBox : public platform::forms::Form {
public:
    WaitBox()
        : Form(QStringLiteral("frmIEWait"))
    {
        SetStartUpPosition(StartUpPosition::CentreScreen);
    }

protected:
    QWidget* CreateWindow() override
    {
        auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window->setWindowTitle(kErrorTitle);
        return window;
    }
    void Build(QWidget* window) override
    {
        auto* layout = new QVBoxLayout(window);
        auto* label = new QLabel(kWaitText, window);
        label->setObjectName(QStringLiteral("lblWait"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    // The box's 138 by 39 dialog units in the dialog font, set before it is placed on the
    // screen's centre; never narrower than its text.
    void OnLoad() override
    {
        QWidget* window = Window();
        const QFontMetrics metrics(window->font());
        const int unitX = metrics.averageCharWidth();
        const int unitY = metrics.height();
        const int textWidth = metrics.horizontalAdvance(kWaitText) + 2 * unitX;
        window->setFixedSize(std::max(138 * unitX / 4, textWidth), 39 * unitY / 8);
    }
    bool OnQueryUnload(UnloadMode mode) override { return mode == UnloadMode::Code; }
};

// One run of the command: its own watch and its own box, so a second run neither closes the
// first's box nor loses the watch on its program.
class WizardRun : public QObject {
public:
    // front: the window of ours that was in the foreground when the command began, if any.
    WizardRun(platform::ProcessId pid, QWidget* front)
        : m_pid(pid)
        , m_watch(pid)
        , m_front(front)
    {
        ++g_sendFaxLive;
        m_box.Show();
        m_timer.setInterval(kWatchSliceMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start();
        Poll();
    }
    ~WizardRun() override { --g_sendFaxLive; }

    // The browser lets the command go: the box and the watch go at once; the main program
    // runs on, and nothing is brought to the front.
    void End()
    {
        m_timer.stop();
        m_box.Unload();
        deleteLater();
    }

private:
    void Poll()
    {
        if (m_watch.Wait(0) == platform::process::kWaitTimeout) {
            // Once the program shows a window of its own (the wizard, or a message that says
            // why there is none) the page is converted: a box still saying so would be untrue.
            if (m_box.IsLoaded() && ShowsAWindow())
                m_box.Unload();
            return;
        }
        End();
        // Only a window of ours comes back: another program's front window is not ours to take.
        if (m_front && m_front->isVisible()) {
            m_front->raise();
            m_front->activateWindow();
        }
    }

    bool ShowsAWindow() const
    {
        for (const platform::windows::WindowInfo& window : platform::windows::EnumWindows())
            if (window.process == m_pid && window.visible)
                return true;
        return false;
    }

    platform::ProcessId m_pid;
    platform::process::ProcessWatch m_watch;
    QPointer<QWidget> m_front;
    WaitBox m_box;
    QTimer m_timer;
};

class SendFaxCommand : public platform::com::NamedObject {
public:
    SendFaxCommand()
    {
        ++g_sendFaxLive;
        AddMethod(QStringLiteral("SetSite"),
            [this](std::vector<Variant>& args) { return InvokeResult(Variant(SetSite(args))); });
        AddMethod(QStringLiteral("GetSite"), [this](std::vector<Variant>&) {
            return m_browser ? InvokeResult(Variant(m_browser))
                             : InvokeResult(std::unexpected(platform::com::ComError {
                                 platform::com::kEFail, QStringLiteral("no site") }));
        });
        AddMethod(QStringLiteral("QueryStatus"),
            [](std::vector<Variant>& args) { return InvokeResult(Variant(QueryStatus(args))); });
        AddMethod(QStringLiteral("Exec"),
            [this](std::vector<Variant>&) { return InvokeResult(Variant(Exec())); });
    }
    ~SendFaxCommand() override { --g_sendFaxLive; }

private:
    // (site): the browser object the site's service provider answers, or nothing.
    HResult SetSite(std::vector<Variant>& args)
    {
        const DispatchPtr site = args.empty() ? nullptr : args[0].ToObject();
        if (!site) {
            // The browser's window goes: so do the wait boxes over it and their watches.
            if (m_browser) {
                for (const QPointer<WizardRun>& run : std::exchange(m_runs, {}))
                    if (run)
                        run->End();
            }
            m_browser.reset();
            return platform::com::kOk;
        }
        std::vector<Variant> service { Variant(kSidWebBrowserApp) };
        auto browser
            = site->InvokeByName(QStringLiteral("QueryService"), InvokeKind::Method, service);
        if (!browser) {
            // No service provider: the kept browser goes; another failure keeps it.
            const HResult code = browser.error().code;
            if (code != platform::com::kDispEUnknownName
                && code != platform::com::kDispEMemberNotFound)
                return code;
            m_browser.reset();
            return platform::com::kEPointer;
        }
        m_browser = browser->ToObject();
        return m_browser ? platform::com::kOk : platform::com::kENoInterface;
    }

    // (group, count, commands by reference, text): the first two commands are enabled.
    static HResult QueryStatus(std::vector<Variant>& args)
    {
        if (args.size() < 3 || !args[2].Array())
            return platform::com::kEPointer;
        const std::int32_t count = args.size() > 1 ? args[1].ToInt32().value_or(0) : 0;
        platform::com::VariantArray flags = *args[2].Array();
        for (std::size_t i = 0; i < flags.size() && i < 2 && std::int32_t(i) < count; ++i)
            flags[i] = Variant(kOleCmdfEnabled);
        args[2] = Variant(std::move(flags));
        return platform::com::kOk;
    }

    HResult Exec()
    {
        const QString source = QStringLiteral("CSendFaxCommand::Exec");
        // The program's own active window: the browser's window, when the browser is ours.
        QWidget* front = QApplication::activeWindow();
        if (!m_browser)
            return Fail(source, platform::com::kEPointer, QStringLiteral("no browser is kept"));
        std::vector<Variant> none;
        auto url
            = m_browser->InvokeByName(QStringLiteral("LocationURL"), InvokeKind::PropertyGet, none);
        if (!url)
            return Fail(
                source, url.error().code, QStringLiteral("the page's address cannot be read"));
        // A page of a file named from the browser's folder is named whole for the wizard, which
        // works in another.
        const QString address
            = platform::shell::WholeDocumentName(url->ToText().value_or(QString()));
        QString dest = SendFaxDestDir();
        if (dest.isEmpty())
            return Fail(source, kErrorFileNotFound,
                QStringLiteral("DestDir is not set: no wizard can be started"));
        if (!dest.endsWith(u'/') && !dest.endsWith(u'\\'))
            dest += u'/';
        // Escaped as a list item, so ";", "#" and "&" of the address arrive whole.
        const QString parameters = QStringLiteral("new;2;;;")
            + MainCommandLine::EncodeListItem(address) + QStringLiteral("#;");
        platform::ProcessId pid = 0;
        std::int32_t error = 0;
        // The wizard runs on for as long as the user takes: in the session's folder, never in the
        // install folder.
        if (!platform::shell::ShellExecuteEx(0, QStringLiteral("open"),
                dest + QStringLiteral("QvilWzrd.exe"), parameters,
                platform::process::SessionFolder(), kShowNormal, &pid, &error))
            return Fail(source, error ? error : kErrorFileNotFound,
                QStringLiteral("the main program cannot be started"));
        if (pid != 0) {
            std::erase_if(m_runs, [](const QPointer<WizardRun>& run) { return run.isNull(); });
            m_runs.emplace_back(new WizardRun(pid, front));
        }
        return platform::com::kOk;
    }

    static HResult Fail(const QString& source, std::int32_t code, const QString& why)
    {
        SendFaxLog(
            source, why + QStringLiteral(" (0x") + QString::number(std::uint32_t(code), 16) + u')');
        QString text = platform::print::SystemMessage(code);
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        if (text.isEmpty())
            text = QStringLiteral("Unknown error 0x") + QString::number(std::uint32_t(code), 16);
        platform::forms::MessageBoxRequest box;
        box.prompt = text;
        box.title = kErrorTitle;
        box.style = platform::forms::kMbOk | platform::forms::kMbIconCritical;
        (void)platform::forms::Dialogs().MessageBox(box);
        return platform::com::kEFail;
    }

    DispatchPtr m_browser;
    // The runs this command started whose wizard still runs.
    std::vector<QPointer<WizardRun>> m_runs;
};

} // namespace

DispatchPtr MakeSendFaxCommand()
{
    return std::make_shared<SendFaxCommand>();
}

int LiveSendFaxObjects()
{
    return g_sendFaxLive.load();
}

HResult SendFaxRegisterServer(const QString& modulePath)
{
    const QString classKey = u"CLSID\\" + kSendFaxClsid;
    const std::pair<QString, QString> values[] = {
        { classKey, kSendFaxDescription },
        { classKey + u"\\InprocServer32", modulePath },
    };
    for (const auto& [key, value] : values) {
        reg::Key k = 0;
        if (reg::CreateKey(reg::kClassesRoot, key, reg::kKeySetValue, &k) != 0)
            return kSelfRegEClass;
        const std::int32_t rc = reg::SetValue(k, QString(), reg::kRegSz, reg::TextData(value));
        reg::CloseKey(k);
        if (rc != 0)
            return kSelfRegEClass;
    }
    return platform::com::kOk;
}

HResult SendFaxUnregisterServer()
{
    const QString classKey = u"CLSID\\" + kSendFaxClsid;
    for (const QString& key : { QString(classKey + u"\\InprocServer32"), classKey }) {
        const std::int32_t rc = reg::DeleteKey(reg::kClassesRoot, key);
        if (rc != 0 && rc != 2)
            return kSelfRegEClass;
    }
    return platform::com::kOk;
}

} // namespace iecommand
