/*
 * Gives a window's Qt objects a name-based view: a recursive walk gathers named widgets and
 * actions, lookups filter that list, and small accessors read or change one property of the object
 * found. The walk runs anew for each lookup, so no list has to be kept in step as controls come
 * and go. Accessors pick the Qt class by qobject_cast and report one they don't handle through
 * std::nullopt or false. The pointers handed out stay owned by Qt's object tree.
 */
#include "platform/forms/Controls.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPixmap>
#include <QWidget>
#include <algorithm>

namespace platform::forms {

namespace {

constexpr char kUserControlProperty[] = "qvilUserControl";

bool IsControlName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(u"qt_");
}

// A top-level window other than a popup menu: a form, not a control.
bool IsFormWindow(const QObject* object)
{
    // A null object fails the cast and gives false. Menus are windows to Qt too, so without the
    // exclusion Collect would skip them and their entries.
    auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->isWindow() && !qobject_cast<const QMenu*>(widget);
}

bool IsUserControl(const QObject* object)
{
    // An unmarked object has no such property, and the invalid QVariant it returns converts to
    // false.
    return object->property(kUserControlProperty).toBool();
}

// The root itself is not tested for the user control mark, which lets Controls list the inside of
// a user control when called on one.
void Collect(const QObject* parent, QList<QObject*>& out)
{
    for (QObject* child : parent->children()) {
        if (!qobject_cast<QWidget*>(child) && !qobject_cast<QAction*>(child))
            continue;
        // Another top-level window (an owned form) is not a control of this one.
        if (IsFormWindow(child))
            continue;
        // The name decides listing, not descent: an unnamed frame is left out while named buttons
        // in it are still found. A user control is listed if named, but not entered.
        if (IsControlName(child->objectName()))
            out.append(child);
        if (!IsUserControl(child))
            Collect(child, out);
    }
}

// The suite's texts break lines with CR LF; Qt's widgets break them with LF alone.
QString QtLineBreaks(const QString& text)
{
    return QString(text).replace(u"\r\n"_qs, u"\n"_qs);
}

} // namespace

QString ArrayElementName(const QString& name, int index)
{
    return name + u'(' + QString::number(index) + u')';
}

ControlName SplitControlName(const QString& objectName)
{
    // For "optMode(2)", open is 7 and the size 10, so mid(8, 1) yields "2" and left(7) yields
    // "optMode". With open at 0, as in "(2)", no name precedes the index and the text stays whole.
    const qsizetype open = objectName.indexOf(u'(');
    if (open <= 0 || !objectName.endsWith(u')'))
        return { objectName, std::nullopt };
    bool ok = false;
    const int index = objectName.mid(open + 1, objectName.size() - open - 2).toInt(&ok);
    if (!ok)
        return { objectName, std::nullopt };
    return { objectName.left(open), index };
}

void MarkUserControl(QWidget* widget)
{
    widget->setProperty(kUserControlProperty, true);
}

QList<QObject*> Controls(QWidget* window)
{
    QList<QObject*> controls;
    if (window)
        Collect(window, controls);
    return controls;
}

QObject* FindControl(QWidget* window, const QString& name)
{
    for (QObject* control : Controls(window)) {
        // The whole objectName is compared, so "optMode" does not match "optMode(2)", whereas the
        // full element name does. Of duplicates, the first in walk order wins.
        if (control->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return control;
    }
    return nullptr;
}

QList<QObject*> FindControlArray(QWidget* window, const QString& name)
{
    QList<std::pair<int, QObject*>> elements;
    for (QObject* control : Controls(window)) {
        const ControlName split = SplitControlName(control->objectName());
        if (split.index && split.name.compare(name, Qt::CaseInsensitive) == 0)
            elements.append({ *split.index, control });
    }
    // Indexes sort as numbers: elements met as 10, 2, 0 come out as 0, 2, 10. The stable sort
    // keeps equal indexes in walk order, so FindArrayElement returns the first of them.
    std::stable_sort(elements.begin(), elements.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QObject*> result;
    for (const auto& element : elements)
        result.append(element.second);
    return result;
}

std::expected<QObject*, QString> FindArrayElement(QWidget* window, const QString& name, int index)
{
    const QList<QObject*> elements = FindControlArray(window, name);
    if (elements.isEmpty())
        return std::unexpected(u"'" + name + u"' is not a control array");
    for (QObject* element : elements) {
        if (SplitControlName(element->objectName()).index == index)
            return element;
    }
    return std::unexpected(
        u"Control array element '" + QString::number(index) + u"' doesn't exist");
}

QString TypeName(const QObject* control)
{
    return QString::fromLatin1(control->metaObject()->className());
}

std::optional<QString> Caption(const QObject* control)
{
    // Tested ahead of the concrete classes, so a label shown as a top-level window answers with
    // its window title. A true result also proves the object is a QWidget, which the static_cast
    // relies on.
    if (IsFormWindow(control))
        return static_cast<const QWidget*>(control)->windowTitle();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    if (auto* menu = qobject_cast<const QMenu*>(control))
        return menu->title();
    if (auto* dock = qobject_cast<const QDockWidget*>(control))
        return dock->windowTitle();
    // A document's window inside a program's main window is told by its title.
    if (auto* document = qobject_cast<const QMdiSubWindow*>(control))
        return document->windowTitle();
    if (auto* action = qobject_cast<const QAction*>(control))
        return action->text();
    return std::nullopt;
}

bool SetCaption(QObject* control, const QString& windowsText)
{
    const QString text = QtLineBreaks(windowsText);
    // A QLabel holds either text or a picture, so setting its text drops a pixmap that LoadPicture
    // put there.
    if (IsFormWindow(control))
        static_cast<QWidget*>(control)->setWindowTitle(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
    else if (auto* menu = qobject_cast<QMenu*>(control))
        menu->setTitle(text);
    else if (auto* dock = qobject_cast<QDockWidget*>(control))
        dock->setWindowTitle(text);
    else if (auto* action = qobject_cast<QAction*>(control))
        action->setText(text);
    else
        return false;
    return true;
}

std::optional<QString> ToolTip(const QObject* control)
{
    if (auto* widget = qobject_cast<const QWidget*>(control))
        return widget->toolTip();
    if (auto* action = qobject_cast<const QAction*>(control))
        return action->toolTip() == action->text() ? QString() : action->toolTip();
    return std::nullopt;
}

bool SetToolTip(QObject* control, const QString& windowsText)
{
    const QString text = QtLineBreaks(windowsText);
    if (auto* widget = qobject_cast<QWidget*>(control))
        widget->setToolTip(text);
    else if (auto* action = qobject_cast<QAction*>(control))
        action->setToolTip(text);
    else
        return false;
    return true;
}

std::optional<QRect> Geometry(const QObject* control)
{
    auto* widget = qobject_cast<const QWidget*>(control);
    if (!widget)
        return std::nullopt;
    return widget->geometry();
}

bool SetGeometryPart(QObject* control, GeometryPart part, int value)
{
    auto* widget = qobject_cast<QWidget*>(control);
    if (!widget)
        return false;
    QRect rect = widget->geometry();
    switch (part) {
    case GeometryPart::Left:
        // moveLeft keeps the size: left 10, width 50 moved to 30 is still 50 wide, where
        // setLeft(30) would hold the right edge and shrink it to 30.
        rect.moveLeft(value);
        break;
    case GeometryPart::Top:
        rect.moveTop(value);
        break;
    case GeometryPart::Width:
        rect.setWidth(std::max(0, value));
        break;
    case GeometryPart::Height:
        rect.setHeight(std::max(0, value));
        break;
    }
    // Qt bounds the size by the widget's minimum and maximum, so the resulting width or height can
    // differ from the value asked for.
    widget->setGeometry(rect);
    return true;
}

std::optional<QPixmap> Picture(const QObject* control)
{
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        QPixmap pixmap = label->pixmap();
        if (!pixmap.isNull())
            return pixmap;
    } else if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        if (!button->icon().isNull())
            return button->icon().pixmap(button->iconSize());
    }
    return std::nullopt;
}

bool LoadPicture(QObject* control, const QString& path)
{
    auto* label = qobject_cast<QLabel*>(control);
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!label && !button)
        return false;
    // The image is decoded before the control is touched, so an unreadable file leaves the old
    // picture in place.
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    if (label)
        label->setPixmap(QPixmap::fromImage(image));
    else
        button->setIcon(QIcon(QPixmap::fromImage(image)));
    return true;
}

} // namespace platform::forms
