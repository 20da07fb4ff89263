#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <expected>
#include <optional>

class QWidget;
class QPixmap;

/// How the suite's windows name their controls, and uniform access to the properties that
/// localisation, dumps and tests use.
///
/// Conventions:
/// - A window's objectName is its form name ("frmStatus"); a control's objectName is its name
///   in the suite ("btnNext", "lblStatus"). Controls are widgets and actions (menu entries).
/// - An element of a control array is named "name(index)" ("optMode(2)"); the array is every
///   control of the window named "name(n)". A control named plainly is not an array.
/// - Names compare without regard to case. Objects without a name and Qt's internal children
///   (names beginning with "qt_") are not controls.
/// - A widget marked as a user control (MarkUserControl) is one control of its window; the
///   controls inside it belong to its own collection (Controls of the user control).
namespace platform::forms {

/// "name(index)".
QString ArrayElementName(const QString& name, int index);

struct ControlName {
    QString name; ///< the control's name without index
    std::optional<int> index; ///< the array index of an element
};
/// Splits an objectName into name and array index; a malformed index ("a(x)") is no index.
ControlName SplitControlName(const QString& objectName);

/// Marks a widget as a user control (see above).
void MarkUserControl(QWidget* widget);

/// The controls of a window or user control, in creation order, depth first: also those inside
/// frames and containers, not those inside a user control.
QList<QObject*> Controls(QWidget* window);

/// The control of that plain name (no array element); nullptr when none.
QObject* FindControl(QWidget* window, const QString& name);
/// The elements of the control array, ordered by index; empty when there is no such array.
QList<QObject*> FindControlArray(QWidget* window, const QString& name);
/// One element; an error text when the array or the element does not exist.
std::expected<QObject*, QString> FindArrayElement(QWidget* window, const QString& name, int index);

/// The control's class name ("QPushButton"), as dumps write it.
QString TypeName(const QObject* control);

/// The caption: a window's title, a button's or label's text, a group box's or menu's title,
/// an action's text. std::nullopt for a control that has no caption (a text box, a list).
std::optional<QString> Caption(const QObject* control);
/// False (and nothing changed) for a control without a caption. CR LF line breaks become
/// the LF that Qt's widgets break lines at (so do tool tips).
bool SetCaption(QObject* control, const QString& text);

/// std::nullopt for an object without a tool tip.
std::optional<QString> ToolTip(const QObject* control);
bool SetToolTip(QObject* control, const QString& text);

/// Position and size in pixels, relative to the parent (a window: on the screen);
/// std::nullopt for a control that is not a widget (an action).
std::optional<QRect> Geometry(const QObject* control);
enum class GeometryPart { Left, Top, Width, Height };
/// Changes one part; false for a control without geometry.
bool SetGeometryPart(QObject* control, GeometryPart part, int value);

/// The picture of a label or button (a button's icon at its icon size); std::nullopt when
/// the control has none or cannot have one.
std::optional<QPixmap> Picture(const QObject* control);
/// Loads the picture file into a label or button; false when the file cannot be read as an
/// image or the control cannot show a picture (then nothing changes).
bool LoadPicture(QObject* control, const QString& path);

} // namespace platform::forms
