/*
 * Shows a set of command bars in a Qt main window as one menu bar plus docked toolbars, and keeps
 * them in step with the set. A change notice only schedules work; Rebuild then replaces the
 * widgets wholesale and records each new toolbar with its wanted area, row and offset in
 * m_toolBars. Layout turns those records into rows that fit the window, and m_rows remembers the
 * last arrangement so that a resize moves toolbars only when the rows differ. Clicks travel the
 * other way, from a QAction to the control it was made from.
 */
#include "outside/office/CommandBarView.h"

#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <limits>
#include <tuple>

namespace office {

namespace {

// Works on an ARGB copy, because clearing pixels needs an alpha channel and the caller's face must
// stay as it is.
QImage Masked(const QImage& face, const QImage& mask)
{
    QImage out = face.convertToFormat(QImage::Format_ARGB32);
    // Without a mask of exactly the face's size the face is returned whole; the loop below reads
    // both images at the same coordinates.
    if (mask.isNull() || mask.size() != face.size())
        return out;
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            // Light mask pixels become transparent and dark ones keep the face: a grey of 128
            // clears the pixel, 127 leaves it.
            if (qGray(mask.pixel(x, y)) > 127)
                out.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    }
    return out;
}

// Drawn in the 16 by 16 coordinates of BuiltInFace. The outline cuts the top right corner from
// (10, 1) to (13, 4), and the two lines afterwards close that cut into a folded corner.
void DrawPage(QPainter& p)
{
    p.setPen(QColor(70, 70, 70));
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygon({ QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14) }));
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
}

// A menu with nothing to show would open empty: it is left out until a control shows in it.
bool ShowsAnything(const CommandBarControl& control)
{
    if (!control.Visible())
        return false;
    // A plain control counts as soon as it is visible. A popup counts only if something inside it
    // does, at any depth, so a submenu holding only hidden items also hides the menu around it.
    if (!control.PopupBar())
        return true;
    const auto& inner = control.PopupBar()->Controls();
    return std::any_of(inner.cbegin(), inner.cend(),
        [](const CommandBarControlPtr& c) { return ShowsAnything(*c); });
}

} // namespace

CommandBarView::CommandBarView(std::shared_ptr<CommandBars> bars, QMainWindow* window)
    : QObject(window)
    , m_bars(std::move(bars))
    , m_window(window)
{
    // The callback is held by the bars, not by this object, so it goes through a guarded pointer
    // and does nothing once the view is gone.
    QPointer<CommandBarView> self(this);
    m_following = m_bars->FollowChanges([self] {
        if (self)
            self->Schedule();
    });
    window->installEventFilter(this);
    // The first build runs directly, so the window has its bars when the constructor returns
    // instead of after the next pass of the event loop.
    Rebuild();
}

CommandBarView::~CommandBarView()
{
    m_bars->StopFollowing(m_following);
}

// Folds a burst of changes into one rebuild: ten notices before the event loop runs again start
// one timer. With this object as the timer's context, a pending rebuild is dropped if the view is
// destroyed first.
void CommandBarView::Schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] { Rebuild(); });
}

void CommandBarView::Rebuild()
{
    // Cleared before any work, so a change reported while the bars are being read schedules a
    // further pass instead of being lost.
    m_scheduled = false;
    if (!m_window)
        return;
    // Old menus and actions go later: this may run inside one of their signals.
    QMenuBar* oldMenuBar = m_window->menuBar();
    auto* menuBar = new QMenuBar(m_window);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    if (auto bar = m_bars->ActiveMenuBar()) {
        const auto& controls = bar->Controls();
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const auto& c = controls[i];
            if (!ShowsAnything(*c))
                continue;
            // Names use the control's position among all controls, hidden ones included, counted
            // from 1. If the second control of bar "A" is hidden, the third is still "A.3", so
            // names don't shift as others come and go.
            const QString name = bar->Name() + u'.' + QString::number(i + 1);
            if (c->PopupBar()) {
                auto* menu = menuBar->addMenu(c->Caption());
                menu->setObjectName(name + QStringLiteral(".menu"));
                menu->menuAction()->setObjectName(name);
                FillMenu(menu, *c->PopupBar(), name);
            } else {
                menuBar->addAction(ActionFor(c, name, menuBar));
            }
        }
    }
    m_window->setMenuBar(menuBar);
    // The old bars leave the window at once, though they are deleted later (a click on one of
    // them may be what rebuilds): until then they would still be listed among its controls.
    if (oldMenuBar && oldMenuBar != menuBar) {
        oldMenuBar->hide();
        oldMenuBar->setParent(nullptr);
        oldMenuBar->deleteLater();
    }
    for (const auto& old : m_toolBars) {
        if (!old.toolBar)
            continue;
        m_window->removeToolBar(old.toolBar);
        old.toolBar->hide();
        old.toolBar->setParent(nullptr);
        old.toolBar->deleteLater();
    }
    m_toolBars.clear();
    // The old rows point at toolbars that are about to be deleted. Emptying the list drops those
    // pointers and makes Layout place the new toolbars, since their plan then differs from the
    // stored one.
    m_rows.clear();
    for (const auto& bar : m_bars->Bars()) {
        if (bar->BarType() == kMsoBarTypeMenuBar || !bar->Visible())
            continue;
        auto* toolBar = new QToolBar(bar->Name(), m_window);
        toolBar->setObjectName(bar->Name());
        toolBar->setIconSize(QSize(16, 16));
        toolBar->setMovable(false);
        // Filled before Layout runs, because the row plan depends on the toolbar's size hint.
        FillToolBar(toolBar, *bar);
        // A floating bar is docked on top: the window keeps no loose toolbars.
        const Qt::ToolBarArea area = bar->Position() == kMsoBarLeft ? Qt::LeftToolBarArea
            : bar->Position() == kMsoBarRight                       ? Qt::RightToolBarArea
            : bar->Position() == kMsoBarBottom                      ? Qt::BottomToolBarArea
                                                                    : Qt::TopToolBarArea;
        // RowIndex -1 asks for the last row.
        const std::int32_t row
            = bar->RowIndex() < 0 ? std::numeric_limits<std::int32_t>::max() : bar->RowIndex();
        // The offset along a row is Left for bars at the top or bottom, and Top for bars at the
        // sides, where rows run downwards.
        const bool across = area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
        m_toolBars.push_back({ toolBar, area, row, across ? bar->Left() : bar->Top() });
    }
    Layout();
}

// Sorts the live toolbars by area, row and offset, then fills rows greedily. Only the plan is made
// here; the window is not touched.
CommandBarView::Rows CommandBarView::PlanRows() const
{
    std::vector<const Docked*> order;
    for (const Docked& d : m_toolBars) {
        if (d.toolBar)
            order.push_back(&d);
    }
    // The sort is stable, so bars that ask for the same place keep the order in which the set
    // lists them.
    std::stable_sort(order.begin(), order.end(), [](const Docked* a, const Docked* b) {
        return std::tie(a->area, a->row, a->left) < std::tie(b->area, b->row, b->left);
    });
    Rows rows;
    std::int32_t rowIndex = 0;
    int used = 0;
    for (const Docked* d : order) {
        const bool across = d->area == Qt::TopToolBarArea || d->area == Qt::BottomToolBarArea;
        const int room = across ? m_window->width() : m_window->height();
        const QSize hint = d->toolBar->sizeHint();
        const int extent = across ? hint.width() : hint.height();
        // A new row starts at a new area, at a new requested row, or when the bar no longer fits.
        // In a window 800 wide, three bars of 300 on one row give 300, then 600, then 900, so the
        // third wraps. A bar wider than the window still gets a row, since it is appended after
        // the break either way.
        if (rows.isEmpty() || rows.back().first != d->area || d->row != rowIndex
            || used + extent > room) {
            rows.append(std::pair(d->area, QList<QToolBar*>()));
            rowIndex = d->row;
            used = 0;
        }
        rows.back().second.append(d->toolBar);
        used += extent;
    }
    return rows;
}

void CommandBarView::Layout()
{
    if (!m_window)
        return;
    Rows rows = PlanRows();
    // Resize events come in quick succession; while the plan stays the same, the toolbars are left
    // alone.
    if (rows == m_rows)
        return;
    // Every toolbar is taken out before any is added, so the window's order comes from the plan
    // alone. Removing a toolbar also hides it, hence the show() below.
    for (const Docked& d : m_toolBars) {
        if (d.toolBar)
            m_window->removeToolBar(d.toolBar);
    }
    for (std::size_t i = 0; i < std::size_t(rows.size()); ++i) {
        const auto& [area, bars] = rows[qsizetype(i)];
        // A break is needed only between two rows of the same area; the first row of an area
        // starts at its edge anyway.
        if (i > 0 && rows[qsizetype(i) - 1].first == area)
            m_window->addToolBarBreak(area);
        for (QToolBar* toolBar : bars) {
            m_window->addToolBar(area, toolBar);
            toolBar->show();
        }
    }
    m_rows = std::move(rows);
}

// Reports the rows as last laid out, by object name, which Rebuild sets to the bar's name.
QList<QStringList> CommandBarView::ToolBarRows() const
{
    QList<QStringList> out;
    for (const auto& [area, bars] : m_rows) {
        QStringList names;
        for (QToolBar* toolBar : bars)
            names << toolBar->objectName();
        out << names;
    }
    return out;
}

bool CommandBarView::eventFilter(QObject* watched, QEvent* event)
{
    // A wider or narrower window fits other bars side by side. The type is asked first: a
    // window being destroyed is no longer a main window, which the pointer's cast must not see.
    if (event->type() == QEvent::Resize && watched == m_window)
        Layout();
    // The event is only observed: the base class returns false, so the window still handles its
    // own resize.
    return QObject::eventFilter(watched, event);
}

// Calls itself for submenus and extends the prefix with each level, so the first item in the menu
// of "A.2" is named "A.2.1".
void CommandBarView::FillMenu(QMenu* menu, const CommandBar& bar, const QString& prefix)
{
    const auto& controls = bar.Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& c = controls[i];
        if (!ShowsAnything(*c))
            continue;
        // Asks whether the menu has entries yet, not for the index, so hidden items at the start
        // don't leave a separator on top.
        if (c->BeginGroup() && !menu->isEmpty())
            menu->addSeparator();
        const QString name = prefix + u'.' + QString::number(i + 1);
        if (c->PopupBar()) {
            auto* sub = menu->addMenu(c->Caption());
            sub->menuAction()->setObjectName(name);
            FillMenu(sub, *c->PopupBar(), name);
            continue;
        }
        menu->addAction(ActionFor(c, name, menu));
    }
}

void CommandBarView::FillToolBar(QToolBar* toolBar, const CommandBar& bar)
{
    const auto& controls = bar.Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& c = controls[i];
        if (!ShowsAnything(*c))
            continue;
        if (c->BeginGroup() && i > 0)
            toolBar->addSeparator();
        const QString name = bar.Name() + u'.' + QString::number(i + 1);
        QAction* action = ActionFor(c, name, toolBar);
        if (c->PopupBar()) {
            // QAction::setMenu does not take ownership, so the toolbar is made the menu's parent
            // and both go together.
            auto* menu = new QMenu(toolBar);
            FillMenu(menu, *c->PopupBar(), name);
            action->setMenu(menu);
        }
        toolBar->addAction(action);
        // The button exists only once the action has been added, so its mode and style are set
        // after addAction.
        if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action))) {
            // A popup on a toolbar opens its menu wherever it is clicked, as a menu bar's does.
            if (c->PopupBar())
                button->setPopupMode(QToolButton::InstantPopup);
            // Buttons show their icon unless their style asks for the caption.
            const std::int32_t style = c->Style();
            // A control without an icon falls back to its caption whatever its style, as it would
            // otherwise be a blank button.
            button->setToolButtonStyle(style == kMsoButtonCaption || action->icon().isNull()
                    ? Qt::ToolButtonTextOnly
                    : style == kMsoButtonIconAndCaption ? Qt::ToolButtonTextBesideIcon
                                                        : Qt::ToolButtonIconOnly);
        }
    }
}

QAction* CommandBarView::ActionFor(
    const CommandBarControlPtr& control, const QString& name, QObject* parent)
{
    auto* action = new QAction(control->Caption(), parent);
    action->setObjectName(name);
    action->setEnabled(control->Enabled());
    // A pressed button (State -1) shows as checked.
    action->setCheckable(control->State() == -1);
    // Setting the check mark emits toggled, not triggered, so showing a pressed state never clicks
    // the control.
    action->setChecked(control->State() == -1);
    if (control->Style() != kMsoButtonCaption)
        action->setIcon(FaceOf(*control));
    action->setToolTip(
        control->TooltipText().isEmpty() ? control->Caption() : control->TooltipText());
    // A menu item with the caption only shows no face either.
    action->setIconVisibleInMenu(control->Style() != kMsoButtonCaption);
    // The action may outlive its control, so it holds a weak pointer. Locking it also keeps the
    // control alive until Click returns, even if the click removes it from its bar.
    std::weak_ptr<CommandBarControl> weak = control;
    connect(action, &QAction::triggered, this, [weak] {
        if (auto c = weak.lock())
            c->Click();
    });
    return action;
}

// Tries three sources in order: a pasted face without a mask, then the control's own face with
// whatever mask it has, then a drawing chosen by face id. If none gives a picture, the icon is
// empty.
QIcon CommandBarView::FaceOf(const CommandBarControl& control)
{
    if (control.FacePasted() && control.FaceMask().isNull()) {
        // A pasted face has no mask: its background is the button grey of the old hosts,
        // which their toolbars showed through.
        QImage out = control.Face().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                // The alpha byte is left out of the comparison, and only the exact grey matches:
                // 192, 192, 192 is cleared, while 191, 192, 192 stays.
                if ((out.pixel(x, y) & 0xffffff) == (qRgb(192, 192, 192) & 0xffffff))
                    out.setPixel(x, y, qRgba(0, 0, 0, 0));
            }
        }
        return QIcon(QPixmap::fromImage(out));
    }
    if (!control.Face().isNull())
        return QIcon(QPixmap::fromImage(Masked(control.Face(), control.FaceMask())));
    const QImage face = BuiltInFace(control.FaceId());
    return face.isNull() ? QIcon() : QIcon(QPixmap::fromImage(face));
}

QImage CommandBarView::BuiltInFace(std::int32_t faceId)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    switch (faceId) {
    case kIdNew:
        DrawPage(p);
        break;
    case kIdOpen:
        p.setPen(QColor(120, 90, 20));
        p.setBrush(QColor(240, 200, 80));
        p.drawRect(1, 4, 13, 9);
        p.drawRect(1, 3, 5, 1);
        break;
    case kIdSave:
        p.setPen(QColor(30, 40, 90));
        p.setBrush(QColor(60, 90, 170));
        // With a one pixel pen, drawRect covers one pixel more than the size given: from 1 with
        // size 13 it reaches 14, leaving a margin of one pixel on each side.
        p.drawRect(1, 1, 13, 13);
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 7, 5);
        break;
    case kIdPrint:
    case 4:
        p.setPen(QColor(60, 60, 60));
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 7, 5);
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(1, 6, 13, 6);
        p.setBrush(Qt::white);
        p.drawRect(4, 10, 7, 4);
        break;
    case kIdPrintPreview:
        DrawPage(p);
        p.setPen(QPen(QColor(40, 40, 40), 2));
        // Without a brush the page drawn first stays visible inside the ring.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPoint(7, 8), 3, 3);
        p.drawLine(9, 10, 13, 14);
        break;
    case 1707: // the fax face that add-ins ask for by number
        p.setPen(QColor(50, 50, 50));
        p.setBrush(QColor(230, 230, 230));
        p.drawRect(1, 6, 14, 8);
        // Later shapes cover earlier ones: the white sheet is drawn after the body so that it
        // overlaps the body's top edge.
        p.setBrush(Qt::white);
        p.drawRect(4, 1, 8, 6);
        p.setPen(QColor(20, 110, 200));
        p.drawLine(5, 3, 10, 3);
        p.drawLine(5, 5, 10, 5);
        p.setPen(QColor(50, 50, 50));
        p.setBrush(QColor(20, 110, 200));
        p.drawRect(3, 9, 3, 3);
        break;
    case 459: // help
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 90, 190));
        p.drawEllipse(1, 1, 14, 14);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Liberation Sans"), 8, QFont::Bold));
        p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        break;
    default:
        // An unknown id gives a null image, not a blank one, which lets FaceOf return an empty
        // icon and the toolbar show the caption.
        return {};
    }
    return image;
}

} // namespace office
