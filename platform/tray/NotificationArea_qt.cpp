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
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>
#include <algorithm>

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

// Receives the notification service's signals for the click on a balloon and its end.
class BalloonClicks : public QObject {
    Q_OBJECT
public:
    std::function<void(uint)> onClick;
    std::function<void(uint)> onClosed;
public Q_SLOTS:
    void OnActionInvoked(uint id, const QString&)
    {
        if (onClick)
            onClick(id);
    }
    void OnNotificationClosed(uint id, uint)
    {
        if (onClosed)
            onClosed(id);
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
    // The balloons on show, oldest first: our number and the service's id (0 until it answers,
    // and where there is no service).
    struct Balloon {
        std::uint32_t number = 0;
        uint serviceId = 0;
        Stay stay = Stay::UntilHidden;
        bool serviced = false; // shown by the service, not the tray's own message
    };
    QList<Balloon> balloons;
    // Balloons of the service hidden or replaced before it answered with their ids: each is
    // closed once its id comes, or it would stay on show for its whole time.
    QSet<std::uint32_t> closeWhenAnswered;
    std::uint32_t lastNumber = 0;
    std::uint32_t clicked = 0;
    // Without a service: the tray's own balloons after the one on show, and that one's time.
    struct Own {
        std::uint32_t number = 0;
        QString title;
        QString text;
        int flags = 1;
        Stay stay = Stay::UntilHidden;
        std::function<void()> onShown;
    };
    QList<Own> waiting;
    QTimer shownTime;
    bool ownRecorded = false; // the own balloon on show went to the record
    int balloonMs = kBalloonMs;

    // One of the tray's own balloons on show, for its time.
    void ShowOwn(const Own& own)
    {
        balloons = { { own.number, 0, own.stay } };
        if (icon && icon->supportsMessages()) {
            const auto kind = own.flags == 3 ? QSystemTrayIcon::Critical
                : own.flags == 2             ? QSystemTrayIcon::Warning
                                             : QSystemTrayIcon::Information;
            icon->showMessage(own.title, own.text, kind, balloonMs);
            ownRecorded = false;
        } else {
            Record(u"balloon " + QString::number(own.flags) + u' ' + own.title + u'|' + own.text);
            ownRecorded = true;
        }
        shownTime.start(balloonMs);
        if (own.onShown)
            own.onShown();
    }

    // The time of the own balloon on show is over: it goes, whatever the pointer does (the
    // tray's message would stay for good under a resting pointer), and the next one shows.
    void OwnTimeOver()
    {
        CloseOwn();
        // The record says the balloon went at its time, so what follows it is seen to come
        // after, not in its place.
        if (ownRecorded)
            Record(QStringLiteral("end-balloon"));
        balloons.clear();
        if (!waiting.isEmpty())
            ShowOwn(waiting.takeFirst());
    }

    void CloseOwn()
    {
        shownTime.stop();
        if (icon && icon->supportsMessages())
            icon->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
    }

    // Closes the balloons on show (all, or all but those that stay their time); the first one
    // waiting its turn then shows, as none of them has been seen.
    void Hide(bool all)
    {
        const auto goes
            = [all](const Balloon& balloon) { return all || balloon.stay == Stay::UntilHidden; };
        // The own balloon on show is the first; one that stays keeps the others waiting.
        const bool ownStays
            = shownTime.isActive() && !balloons.isEmpty() && !goes(balloons.first());
        if (shownTime.isActive() && !ownStays)
            CloseOwn();
        bool closed = false;
        for (const Balloon& balloon : std::as_const(balloons)) {
            if (!balloon.serviced || !goes(balloon))
                continue;
            closed = true;
            if (balloon.serviceId == 0)
                closeWhenAnswered.insert(balloon.number);
            else
                Close(balloon.serviceId);
        }
        balloons.removeIf(goes);
        if (!closed && !icon && !ownStays)
            Record(QStringLiteral("hide-balloon"));
        // One waiting its turn was never seen: a hide must not take a fax's announcement with it.
        if (!waiting.isEmpty() && !ownStays)
            ShowOwn(waiting.takeFirst());
    }

    static void Close(uint serviceId)
    {
        QDBusMessage close = QDBusMessage::createMethodCall(
            kService, kPath, kService, QStringLiteral("CloseNotification"));
        close << serviceId;
        QDBusConnection::sessionBus().asyncCall(close);
    }

    void DeliverBalloonClick(std::uint32_t number)
    {
        clicked = number;
        onEvent(kBalloonClicked);
        clicked = 0;
    }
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

NotificationArea::NotificationArea(std::function<void(int code)> onEvent, int balloonMs)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->onEvent = std::move(onEvent);
    m_impl->balloonMs = balloonMs;
    m_impl->shownTime.setSingleShot(true);
    QObject::connect(&m_impl->shownTime, &QTimer::timeout, m_impl.get(),
        [impl = m_impl.get()] { impl->OwnTimeOver(); });
    // Only the clicks on balloons of this icon count: the service tells every client.
    m_impl->clicks.onClick = [impl = m_impl.get()](uint id) {
        for (const Impl::Balloon& balloon : impl->balloons) {
            if (id != 0 && balloon.serviceId == id) {
                impl->DeliverBalloonClick(balloon.number);
                return;
            }
        }
    };
    m_impl->clicks.onClosed = [impl = m_impl.get()](uint id) {
        impl->balloons.removeIf(
            [id](const Impl::Balloon& balloon) { return id != 0 && balloon.serviceId == id; });
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), &m_impl->clicks,
            SLOT(OnActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"),
            &m_impl->clicks, SLOT(OnNotificationClosed(uint, uint)));
    }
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
    QObject::connect(
        m_impl->icon.get(), &QSystemTrayIcon::messageClicked, m_impl.get(), [impl = m_impl.get()] {
            impl->DeliverBalloonClick(impl->balloons.isEmpty() ? 0 : impl->balloons.last().number);
        });
    // An icon without a picture is shown once it has one (SetIcon): the panel has nothing to
    // draw before.
    if (!m_impl->picture.isNull())
        m_impl->icon->show();
}

void NotificationArea::Remove()
{
    if (!m_impl->present)
        return;
    // Without the icon nothing waits for a turn, and nothing stays.
    m_impl->waiting.clear();
    if (!m_impl->balloons.isEmpty())
        m_impl->Hide(true);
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
    if (m_impl->icon) {
        m_impl->icon->setIcon(picture);
        if (!m_impl->icon->isVisible())
            m_impl->icon->show();
    }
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

std::uint32_t NotificationArea::ShowBalloon(const QString& title, const QString& text, int flags,
    Place place, Stay stay, std::function<void()> onShown)
{
    const std::uint32_t number = ++m_impl->lastNumber;
    const bool serviced = NotificationServiceAvailable();
    if (!serviced) {
        // One at a time: beside the one on show, a balloon waits its turn; in place of the last
        // one, it takes that one's place in the turn, unless that one stays its time.
        const Impl::Own own { number, title, text, flags, stay, std::move(onShown) };
        const bool lastStays = !m_impl->waiting.isEmpty()
            ? m_impl->waiting.last().stay == Stay::ItsTime
            : !m_impl->balloons.isEmpty() && m_impl->balloons.last().stay == Stay::ItsTime;
        if (m_impl->balloons.isEmpty())
            m_impl->ShowOwn(own);
        else if (place == Place::Beside || lastStays)
            m_impl->waiting.append(own);
        else if (!m_impl->waiting.isEmpty())
            m_impl->waiting.last() = own;
        else
            m_impl->ShowOwn(own);
        return number;
    }
    uint replaces = 0;
    if (place == Place::Replace && !m_impl->balloons.isEmpty()
        && m_impl->balloons.last().stay == Stay::UntilHidden) {
        const Impl::Balloon replaced = m_impl->balloons.takeLast();
        replaces = replaced.serviceId;
        if (replaced.serviced && replaced.serviceId == 0)
            m_impl->closeWhenAnswered.insert(replaced.number);
    }
    m_impl->balloons.append({ number, 0, stay, true });
    const QVariantMap hints { { QStringLiteral("urgency"), QVariant::fromValue(Urgency(flags)) } };
    const QString iconName = flags == 3 ? QStringLiteral("dialog-error")
        : flags == 2                    ? QStringLiteral("dialog-warning")
                                        : QStringLiteral("dialog-information");
    // The default action is the balloon's click.
    // A plain message: an interface object would first ask the service to describe itself,
    // and wait for that.
    QDBusMessage notify
        = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    notify << QStringLiteral("QvilOffice") << replaces << iconName << title << text
           << QStringList { QStringLiteral("default"), title } << hints << m_impl->balloonMs;
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(notify);
    auto* watcher = new QDBusPendingCallWatcher(call, m_impl.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_impl.get(),
        [impl = m_impl.get(), title, text, flags, number, onShown = std::move(onShown)](
            QDBusPendingCallWatcher* done) {
            QDBusPendingReply<uint> reply = *done;
            done->deleteLater();
            if (reply.isError()) {
                impl->closeWhenAnswered.remove(number);
                platform::log::Write(platform::log::Kind::Warning, 0,
                    QStringLiteral("NotificationArea.ShowBalloon"), reply.error().message());
                Record(u"balloon " + QString::number(flags) + u' ' + title + u'|' + text);
                if (onShown)
                    onShown();
                return;
            }
            // A balloon hidden or replaced before the answer came is no longer on show here, and
            // goes from the service now.
            if (impl->closeWhenAnswered.remove(number)) {
                Impl::Close(reply.value());
                return;
            }
            for (Impl::Balloon& balloon : impl->balloons) {
                if (balloon.number == number)
                    balloon.serviceId = reply.value();
            }
            if (onShown)
                onShown();
        });
    return number;
}

bool NotificationArea::IsBalloonShown(std::uint32_t number) const
{
    for (const Impl::Balloon& balloon : m_impl->balloons) {
        if (balloon.number == number)
            return true;
    }
    for (const Impl::Own& own : m_impl->waiting) {
        if (own.number == number)
            return true;
    }
    return false;
}

bool NotificationArea::IsBalloonWaiting(std::uint32_t number) const
{
    return std::any_of(m_impl->waiting.cbegin(), m_impl->waiting.cend(),
        [number](const Impl::Own& own) { return own.number == number; });
}

bool NotificationArea::ChangeWaitingBalloon(
    std::uint32_t number, const QString& title, const QString& text)
{
    for (Impl::Own& own : m_impl->waiting) {
        if (own.number == number) {
            own.title = title;
            own.text = text;
            return true;
        }
    }
    return false;
}

std::uint32_t NotificationArea::ClickedBalloon() const
{
    return m_impl->clicked;
}

void NotificationArea::HideBalloon()
{
    m_impl->Hide(false);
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
