/*
 * Starts an Xvfb server, if asked with the trayer panel in it, and looks at or acts on the display
 * through short-lived xcb connections. The constructor goes through server, text resolution and
 * panel in that order, and sets the display's name only after the last. A stage that fails leaves
 * a reason and ends the processes already started. ShownPopups and MovePointer do nothing while
 * the name is empty.
 */
#include "tests/support/VirtualDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <cstdint>
#include <cstdlib>
#include <xcb/xcb.h>

namespace qvil::test {

namespace {

// True once the screen's notification area has an owner (the tray protocol's selection).
bool TrayOwned(const QString& display)
{
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // separately and the object is released on both paths.
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    // The 0 has the server create the atom if nobody has used it yet, so a reply comes before the
    // panel runs as well. The length leaves out the terminating zero that sizeof counts. "S0"
    // stands for screen 0, the one the server is started with.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    bool owned = false;
    if (atom != nullptr) {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        // Replies are allocated by xcb and freed by the caller; free accepts the null of a failed
        // request.
        owned = owner != nullptr && owner->owner != XCB_NONE;
        free(owner);
        free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

// Puts the resource on the display's root window as a session's settings do ("xrdb -merge"):
// the display keeps it, as it does not reset when its last client leaves.
bool SetResource(const QString& display, const QByteArray& resource)
{
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    bool set = false;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        // The checked request lets xcb_request_check wait for the server's verdict, so the
        // property is in place before the connection closes. REPLACE drops whatever the property
        // held before.
        const xcb_void_cookie_t cookie = xcb_change_property_checked(connection,
            XCB_PROP_MODE_REPLACE, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
            std::uint32_t(resource.size()), resource.constData());
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        set = error == nullptr;
        free(error);
    }
    xcb_disconnect(connection);
    return set;
}

// Asks first, so that the X server can remove its socket and lock file, and kills after 5 seconds.
// A process that is not running is left alone, which lets the failure paths call this freely.
void End(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

// The display's name stays empty until the whole start has succeeded; the reason is set only when
// it has not.
struct VirtualDisplay::Impl {
    QProcess server;
    QProcess panel;
    QString display;
    QString why;
};

VirtualDisplay::VirtualDisplay(Tray tray, QSize screen, int dpi)
    : m_impl(std::make_unique<Impl>())
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        m_impl->why = QStringLiteral("Xvfb is not installed");
        return;
    }
    // The server must not reset when its last client leaves (a look at the panel's progress is a
    // client): a program connecting at that moment is refused. The low display numbers are the
    // machine's own (and stale sockets of ended servers stay there): the server takes a free one
    // from a number of this process's, and writes it when it accepts connections.
    QDeadlineTimer deadline(30000);
    QByteArray number;
    // A number counts only with its newline: a first piece "70" may be the beginning of "701". The
    // 30 seconds are shared by all attempts and by the panel's start further down.
    for (int attempt = 0; attempt < 20 && !number.contains('\n') && !deadline.hasExpired();
         ++attempt) {
        // Candidates lie between 300 and 899. Process 1000 begins at 300 + 7000 % 600 = 700 and
        // goes on with 701; process 1001 begins at 707, so neighbours that run at the same time
        // seldom try the same number.
        const int candidate = 300 + int((QCoreApplication::applicationPid() * 7 + attempt) % 600);
        m_impl->server.start(xvfb,
            { u':' + QString::number(candidate), QStringLiteral("-displayfd"), QStringLiteral("1"),
                QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                QStringLiteral("-dpi"), QString::number(dpi), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset") });
        // Drops an unfinished piece left by the attempt before.
        number.clear();
        while (!number.contains('\n') && m_impl->server.state() != QProcess::NotRunning
            && !deadline.hasExpired()) {
            // At least 1 ms, as the deadline may pass between the loop's check and this call.
            m_impl->server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            number += m_impl->server.readAllStandardOutput();
        }
        // The same QProcess is started again by the next attempt, which needs the old process
        // gone.
        if (!number.contains('\n'))
            End(m_impl->server);
    }
    if (!number.contains('\n')) {
        m_impl->why = QStringLiteral("Xvfb did not start: ")
            + QString::fromLocal8Bit(m_impl->server.readAllStandardError());
        End(m_impl->server);
        return;
    }
    const QString display = u':' + QString::fromLatin1(number.trimmed());
    // "-dpi" changes only the size the server reports for its screen, while toolkits take their
    // text resolution from Xft.dpi. For 144 the resource reads "Xft.dpi:", a tab and "144". At the
    // default nothing is set.
    if (dpi != kDefaultDpi
        && !SetResource(display, "Xft.dpi:\t" + QByteArray::number(dpi) + '\n')) {
        m_impl->why = QStringLiteral("the display's resource Xft.dpi could not be set");
        End(m_impl->server);
        return;
    }
    if (tray == Tray::Panel) {
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (trayer.isEmpty()) {
            m_impl->why = QStringLiteral("trayer is not installed");
            End(m_impl->server);
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        m_impl->panel.setProcessEnvironment(environment);
        m_impl->panel.start(trayer,
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                QStringLiteral("24") });
        // The panel says nothing when it is ready; its ownership of the area is the sign.
        // Waiting on the panel's end also notices it when it fails.
        while (!TrayOwned(display) && m_impl->panel.state() != QProcess::NotRunning
            && !deadline.hasExpired())
            m_impl->panel.waitForFinished(20);
        // The loop also ends when the panel has exited or the time is up, so the owner is looked
        // up once more.
        if (!TrayOwned(display)) {
            m_impl->why = QStringLiteral("trayer did not take the notification area (exit %1): ")
                              .arg(m_impl->panel.exitCode())
                + QString::fromLocal8Bit(
                    m_impl->panel.readAllStandardError() + m_impl->panel.readAllStandardOutput());
            End(m_impl->panel);
            End(m_impl->server);
            return;
        }
    }
    m_impl->display = display;
}

VirtualDisplay::~VirtualDisplay()
{
    // The panel is a client of the server and goes first; the other way round it would lose its
    // display while running.
    End(m_impl->panel);
    End(m_impl->server);
}

QString VirtualDisplay::Display() const
{
    return m_impl->display;
}

QString VirtualDisplay::Why() const
{
    return m_impl->why;
}

// Popups are taken to be the root's direct children that are viewable and have override_redirect
// set, the flag by which menus and tooltips bypass a window manager. Being children of the root,
// they have positions in screen coordinates. The list follows the server's stacking order, bottom
// first.
QList<QRect> VirtualDisplay::ShownPopups() const
{
    QList<QRect> popups;
    if (m_impl->display.isEmpty())
        return popups;
    xcb_connection_t* connection = xcb_connect(m_impl->display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_query_tree_reply_t* tree
            = xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
        const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
            // A window may vanish after the tree was read; its reply is then null and it is passed
            // over, here and for the geometry.
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
                && attributes->override_redirect) {
                xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
                    connection, xcb_get_geometry(connection, children[i]), nullptr);
                if (geometry)
                    popups << QRect(geometry->x, geometry->y, geometry->width, geometry->height);
                free(geometry);
            }
            free(attributes);
        }
        free(tree);
    }
    xcb_disconnect(connection);
    return popups;
}

void VirtualDisplay::MovePointer(const QPoint& to) const
{
    if (m_impl->display.isEmpty())
        return;
    xcb_connection_t* connection = xcb_connect(m_impl->display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        // No source window means no condition on where the pointer is now, and the root as
        // destination makes the coordinates absolute. The request has no reply of its own, hence
        // the round trip after it.
        xcb_warp_pointer(connection, XCB_NONE, screen->root, 0, 0, 0, 0, std::int16_t(to.x()),
            std::int16_t(to.y()));
        // Answered once the server has moved it.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
}

// Ends the server without the chance to clean up that End() gives, so its clients see their
// connection break as in a crash. Display() keeps naming the dead display.
void VirtualDisplay::Kill()
{
    if (m_impl->server.state() == QProcess::NotRunning)
        return;
    m_impl->server.kill();
    m_impl->server.waitForFinished(30000);
}

// The platform is set explicitly because TestMain usually puts "offscreen" into this process's
// environment, and a child that inherited it would never open a window on the display.
QProcessEnvironment VirtualDisplay::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_impl->display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

} // namespace qvil::test
