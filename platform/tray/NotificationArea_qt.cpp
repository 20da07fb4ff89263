#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/tray/NotificationArea.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMouseEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>

namespace platform::tray {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

void Record(const QString& line)
{
    QFile file(RecordPath());
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

bool NotificationServiceAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    return bus.interface()->isServiceRegistered(kService).value();
}

// The notification service's urgency for the balloon's icon kind.
uchar Urgency(int flags)
{
    return flags == 3 ? 2 : 1;
}

// Receives the notification service's signal for the click on a balloon.
class BalloonClicks : public QObject {
    Q_OBJECT
public:
    std::function<void(uint)> onClick;
public Q_SLOTS:
    void OnActionInvoked(uint id, const QString&)
    {
        if (onClick)
            onClick(id);
    }
};

} // namespace

QString RecordPath()
{
    return RootFolderPath(RootFolder::Run) + u"/NotificationArea.txt";
}

bool NotificationArea::TrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

struct NotificationArea::Impl : QObject {
    std::function<void(int)> onEvent;
    std::unique_ptr<QSystemTrayIcon> icon; // only where the desktop has a tray
    bool present = false;
    QIcon picture;
    QString tip;
    uint balloonId = 0; // the notification on show, 0 for none
    QPointer<QSystemTrayIcon> leaving; // a removed icon until its deferred deletion

    void OnActivated(QSystemTrayIcon::ActivationReason reason)
    {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            onEvent(kLeftButtonDown);
            onEvent(kLeftButtonUp);
            break;
        case QSystemTrayIcon::DoubleClick:
            onEvent(kLeftDoubleClick);
            break;
        case QSystemTrayIcon::Context:
            onEvent(kRightButtonUp);
            break;
        default:
            break;
        }
    }
    BalloonClicks clicks;
};

NotificationArea::NotificationArea(std::function<void(int code)> onEvent)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->onEvent = std::move(onEvent);
    m_impl->clicks.onClick = [impl = m_impl.get()](uint id) {
        if (id != 0 && id == impl->balloonId)
            impl->onEvent(kBalloonClicked);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), &m_impl->clicks,
            SLOT(OnActionInvoked(uint, QString)));
}

NotificationArea::~NotificationArea()
{
    Remove();
    // The owner is gone, so no click can be running on the icon any more.
    delete m_impl->leaving.data();
}

void NotificationArea::Add()
{
    if (m_impl->present)
        return;
    m_impl->present = true;
    if (!TrayAvailable()) {
        Record(QStringLiteral("add"));
        return;
    }
    m_impl->icon = std::make_unique<QSystemTrayIcon>(m_impl->picture);
    m_impl->icon->setToolTip(m_impl->tip);
    QObject::connect(m_impl->icon.get(), &QSystemTrayIcon::activated, m_impl.get(),
        [impl = m_impl.get()](
            QSystemTrayIcon::ActivationReason reason) { impl->OnActivated(reason); });
    // Where the balloon is the tray's own message, its click is the balloon click.
    QObject::connect(m_impl->icon.get(), &QSystemTrayIcon::messageClicked, m_impl.get(),
        [impl = m_impl.get()] { impl->onEvent(kBalloonClicked); });
    m_impl->icon->show();
}

void NotificationArea::Remove()
{
    if (!m_impl->present)
        return;
    if (m_impl->balloonId != 0)
        HideBalloon();
    m_impl->present = false;
    if (m_impl->icon) {
        // Removal often comes from the icon's own click (its menu): the icon, and the window the
        // tray embeds for it, go once that click's handling has returned, never under it.
        m_impl->icon->hide();
        QObject::disconnect(m_impl->icon.get(), nullptr, m_impl.get(), nullptr);
        delete m_impl->leaving.data();
        m_impl->leaving = m_impl->icon.release();
        m_impl->leaving->deleteLater();
    } else {
        Record(QStringLiteral("remove"));
    }
}

bool NotificationArea::IsPresent() const
{
    return m_impl->present;
}

bool NotificationArea::SetIcon(const QString& file)
{
    if (!SetAnimationFrame(file))
        return false;
    if (!m_impl->icon)
        Record(u"icon " + QFileInfo(file).fileName());
    return true;
}

bool NotificationArea::SetAnimationFrame(const QString& file)
{
    const QIcon picture(file);
    if (!QFileInfo::exists(file) || picture.availableSizes().isEmpty()) {
        platform::log::Write(platform::log::Kind::Warning, 0,
            QStringLiteral("NotificationArea.SetIcon"),
            QStringLiteral("the icon file cannot be read: ") + file);
        return false;
    }
    m_impl->picture = picture;
    if (m_impl->icon)
        m_impl->icon->setIcon(picture);
    return true;
}

void NotificationArea::SetToolTip(const QString& text)
{
    m_impl->tip = text;
    if (m_impl->icon)
        m_impl->icon->setToolTip(text);
    else
        Record(u"tip " + text);
}

void NotificationArea::ShowBalloon(const QString& title, const QString& text, int flags)
{
    if (NotificationServiceAvailable()) {
        const QVariantMap hints { { QStringLiteral("urgency"),
            QVariant::fromValue(Urgency(flags)) } };
        const QString iconName = flags == 3 ? QStringLiteral("dialog-error")
            : flags == 2                    ? QStringLiteral("dialog-warning")
                                            : QStringLiteral("dialog-information");
        // The default action is the balloon's click.
        // A plain message: an interface object would first ask the service to describe itself,
        // and wait for that.
        QDBusMessage notify
            = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        notify << QStringLiteral("QvilOffice") << m_impl->balloonId << iconName << title << text
               << QStringList { QStringLiteral("default"), title } << hints << 10000;
        QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(notify);
        auto* watcher = new QDBusPendingCallWatcher(call, m_impl.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_impl.get(),
            [impl = m_impl.get(), title, text, flags](QDBusPendingCallWatcher* done) {
                QDBusPendingReply<uint> reply = *done;
                done->deleteLater();
                if (reply.isError()) {
                    platform::log::Write(platform::log::Kind::Warning, 0,
                        QStringLiteral("NotificationArea.ShowBalloon"), reply.error().message());
                    Record(u"balloon " + QString::number(flags) + u' ' + title + u'|' + text);
                    return;
                }
                impl->balloonId = reply.value();
            });
        return;
    }
    if (m_impl->icon && m_impl->icon->supportsMessages()) {
        const auto kind = flags == 3 ? QSystemTrayIcon::Critical
            : flags == 2             ? QSystemTrayIcon::Warning
                                     : QSystemTrayIcon::Information;
        m_impl->icon->showMessage(title, text, kind, 10000);
        return;
    }
    Record(u"balloon " + QString::number(flags) + u' ' + title + u'|' + text);
}

void NotificationArea::HideBalloon()
{
    if (m_impl->balloonId != 0) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            kService, kPath, kService, QStringLiteral("CloseNotification"));
        close << m_impl->balloonId;
        QDBusConnection::sessionBus().asyncCall(close);
        m_impl->balloonId = 0;
        return;
    }
    if (!m_impl->icon)
        Record(QStringLiteral("hide-balloon"));
}

void NotificationArea::DeliverClick(int code)
{
    if (!m_impl->icon) {
        m_impl->onEvent(code);
        return;
    }
    QWidget* own = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->inherits("QSystemTrayIconSys") && window->isVisible())
            own = window;
    if (own != nullptr && own->windowHandle() != nullptr
        && (code == kRightButtonUp || code == kLeftButtonUp)) {
        // The embedded icon acts on the press; it reaches the icon through its window, as the
        // display server's press does.
        const Qt::MouseButton button = code == kRightButtonUp ? Qt::RightButton : Qt::LeftButton;
        const QPointF at(own->width() / 2.0, own->height() / 2.0);
        QMouseEvent press(
            QEvent::MouseButtonPress, at, at, own->mapToGlobal(at), button, button, Qt::NoModifier);
        QGuiApplication::sendEvent(own->windowHandle(), &press);
        return;
    }
    switch (code) {
    case kRightButtonUp:
        Q_EMIT m_impl->icon->activated(QSystemTrayIcon::Context);
        break;
    case kLeftButtonUp:
        Q_EMIT m_impl->icon->activated(QSystemTrayIcon::Trigger);
        break;
    case kLeftDoubleClick:
        Q_EMIT m_impl->icon->activated(QSystemTrayIcon::DoubleClick);
        break;
    default:
        m_impl->onEvent(code);
        break;
    }
}

} // namespace platform::tray

#include "NotificationArea_qt.moc"
