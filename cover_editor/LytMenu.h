#pragma once

#include "cover_editor/LytObj.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class LytProps;
class ObjColl;
class QMenu;
class QWidget;

/// The context menu of one object type with a property dialog: its item in the "Objects"
/// menu, its popup on a right click, and the property command for the selected objects of
/// its type.
class LytMenu {
public:
    LytMenu(QString className, QString caption);
    virtual ~LytMenu();

    /// Background, line, rectangle, text: command ids 32900 + index.
    static const std::vector<LytMenu*>& Menus();

    QString GetClassName() const { return m_className; }
    int GetCommandId() const { return m_commandId; }
    QString GetCaption() const { return m_caption; }
    /// Appends a separator and the item to the "Objects" menu and makes the popup.
    bool AppendToMenus(QMenu* objectsMenu, int commandId, QWidget* commandTarget);
    /// Shows the popup at the screen point; the chosen item reaches the command target.
    void TrackPopup(QPoint screen);
    /// Opens the type's dialog with the attributes the selected objects of the type share
    /// (or the defaults) and gives the chosen ones to all of them, or stores them as the
    /// defaults when none is selected. 1 when an object changed.
    int ShowProperties(ObjColl& collection, const std::vector<std::unique_ptr<LytProps>>& dialogs);

private:
    QString m_className;
    int m_commandId = 0;
    QString m_caption;
    std::unique_ptr<QMenu> m_popup;
};

/// The "Insert Text Object" popup: a text box holding one merge-field code.
class InsertTextMenu {
public:
    InsertTextMenu();
    ~InsertTextMenu();

    static InsertTextMenu& Instance();

    QString GetClassName() const { return QStringLiteral("LytText"); }
    /// Every id of the insert range is its own.
    bool OwnsCommand(int) const { return true; }
    bool AppendToMenu(QMenu* insertMenu, QWidget* commandTarget);
    /// Remembers the page point for the next insertion and shows the popup.
    void TrackPopup(QPoint screen, int pageX, int pageY);
    /// Adds the text box of command id (33100 "%d" ... 33113 "%h"; any other id an empty
    /// text) at the remembered point, or at (10, 10) without one. Returns 1.
    int OnCommand(int id, const TextAttributes& defaults, LytViewContext* context);
    QPoint InsertionPoint() const { return m_point; }

private:
    std::unique_ptr<QMenu> m_popup;
    QPoint m_point;
};
