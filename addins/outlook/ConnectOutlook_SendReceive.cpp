// The hidden command window "Korvane.QvilOffice.OlAddinWindow" and the Send/Receive that its
// "SendReceive" starts, the way each version of the host allows.
#include "addins/outlook/ConnectOutlookObj.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/forms/SendKeys.h"

namespace addins::outlook_addin {

InvisibleWindow::InvisibleWindow()
    : m_window(WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kOutlookAddinCaption)
{
    m_tmr.setSingleShot(true);
    m_tmr.setInterval(1);
    QObject::connect(&m_tmr, &QTimer::timeout, [] {
        if (g_connectOutlook)
            g_connectOutlook->SendReceiveNow();
    });
    m_window.SetCopyDataHandler([this](platform::Hwnd, std::uint32_t, const QByteArray& data) {
        if (IsSendReceiveCommand(data))
            m_tmr.start();
        return std::intptr_t(-1);
    });
}

InvisibleWindow::~InvisibleWindow()
{
    m_tmr.stop();
}

// One Send/Receive the way the host's version allows: at 9 its button, later its sync object,
// and keystrokes to the explorer when neither is there.
void ConnectOutlookObj::SendReceiveNow()
{
    const QString source = QStringLiteral("CSyncObject.SendNow");
    const QString version = OlText(m_outlook, QStringLiteral("Version"));
    if (version.section(u'.', 0, 0) == u"9") {
        const DispatchPtr bars = OlObject(
            OlCall(m_outlook, QStringLiteral("ActiveExplorer")), QStringLiteral("CommandBars"));
        DispatchPtr button;
        for (const std::int32_t id : { 5577, 5488 }) {
            if (!button)
                button = OlCall(
                    bars, QStringLiteral("FindControl"), { Variant(std::int32_t(1)), Variant(id) });
        }
        if (!button) {
            SendKeysToExplorer(QStringLiteral("%{F5}"));
            return;
        }
        mLogger::LogInfo(source + QStringLiteral(".BtnExecute"), QStringLiteral("{"));
        OlInvoke(button, QStringLiteral("Execute"), InvokeKind::Method);
        mLogger::LogInfo(source + QStringLiteral(".BtnExecute"), QStringLiteral("}"));
        return;
    }
    const DispatchPtr space
        = OlObject(OlObject(m_outlook, QStringLiteral("Session")), QStringLiteral("Session"));
    const DispatchPtr sync = OlItem(OlObject(space, QStringLiteral("SyncObjects")), 1);
    if (!sync) {
        SendKeysToExplorer(QStringLiteral("%{F9}"));
        return;
    }
    mLogger::LogInfo(source + QStringLiteral(".Start"), QStringLiteral("{"));
    if (auto r = OlInvoke(sync, QStringLiteral("Start"), InvokeKind::Method); !r)
        mLogger::LogError(r.error().code, r.error().description, source);
    mLogger::LogInfo(source + QStringLiteral(".Start"), QStringLiteral("}"));
}

// The explorer comes to the front first: the keys go to the active window once the event loop
// runs, and only to a window of the mail program's own process.
void ConnectOutlookObj::SendKeysToExplorer(const QString& keys)
{
    OlInvoke(OlCall(m_outlook, QStringLiteral("ActiveExplorer")), QStringLiteral("Activate"),
        InvokeKind::Method);
    mLogger::LogInfo(QStringLiteral("CSyncObject.SendNow.SendKeys"), QStringLiteral("{"));
    if (const std::int32_t error = platform::forms::SendKeys(keys); error != 0)
        mLogger::LogError(
            error, u"SendKeys " + keys, QStringLiteral("CSyncObject.SendNow.SendKeys"));
    mLogger::LogInfo(QStringLiteral("CSyncObject.SendNow.SendKeys"), u"} " + keys);
}

} // namespace addins::outlook_addin

namespace addins {

bool IsSendReceiveCommand(const QByteArray& data)
{
    if (data.size() <= 1)
        return false;
    QByteArray text = data.left(data.size() - 1);
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const QString first = QString::fromLatin1(text).section(u',', 0, 0);
    return first.compare(QStringLiteral("SendReceive"), Qt::CaseInsensitive) == 0;
}

} // namespace addins
