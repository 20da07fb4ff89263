#include "desktop/CHiddenWnd.h"

#include "app_log/CAppLog.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/core/Text.h"
#include "platform/windows/WindowTable.h"

namespace desktop {

CHiddenWnd::CHiddenWnd() = default;

CHiddenWnd::~CHiddenWnd() = default;

bool CHiddenWnd::Create(CHiddenWndOwner* owner, platform::Hwnd ownerHandle)
{
    m_owner = owner;
    const QString name = QString::fromUtf16(kName);
    m_window = std::make_unique<platform::windows::Window>(name, name, false, ownerHandle);
    m_window->SetCopyDataHandler(
        [this](platform::Hwnd, std::uint32_t, const QByteArray& data) { return OnCopyData(data); });
    return m_window->Handle() != 0;
}

void CHiddenWnd::Destroy()
{
    m_window.reset();
    m_owner = nullptr;
}

platform::Hwnd CHiddenWnd::Handle() const
{
    return m_window ? m_window->Handle() : 0;
}

std::intptr_t CHiddenWnd::OnCopyData(const QByteArray& data)
{
    if (data.isEmpty())
        return 0;
    // The suite's bound for a command: a longer one is no command of any sender.
    if (data.size() > WmCopyDataCommand::kMaxCommandBytes) {
        AppLog().Log(1, QStringLiteral("CHiddenWnd.OnCopyData"),
            QStringLiteral("Command refused: %1 bytes, more than %2")
                .arg(data.size())
                .arg(WmCopyDataCommand::kMaxCommandBytes));
        return 0;
    }
    const qsizetype end = data.indexOf('\0');
    const QString text = platform::FromAnsi(end < 0 ? data : data.left(end));
    const qsizetype comma = text.indexOf(u',');
    const QString word = comma < 0 ? text : text.left(comma);
    const bool hasArgument = comma >= 0;
    const QString argument = hasArgument ? text.mid(comma + 1) : QString();
    const auto is = [&](const char* name) {
        return word.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0;
    };
    if (m_owner == nullptr)
        return 1;
    if (is("AddScan"))
        m_owner->AddScan(argument);
    else if (is("SetRecipientNumber"))
        m_owner->SetRecipientNumber(argument);
    else if (is("SetRecipientName"))
        m_owner->SetRecipientName(argument);
    else if (is("OnFaxReceived") || is("OnDerOroualReceived"))
        m_owner->OnFaxReceived(argument);
    else if (is("OnShowReceivedFax"))
        m_owner->OnShowReceivedFax();
    else if (is("ClosePleaseWait"))
        m_owner->ClosePleaseWait(!(hasArgument && argument.startsWith(u'0')));
    else
        AppLog().Log(2, QStringLiteral("CHiddenWnd.OnCopyData"),
            QStringLiteral("Unknown function(%1)").arg(word));
    return 1;
}

} // namespace desktop
