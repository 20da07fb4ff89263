#pragma once

#include "outside/office/CommandBars.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

namespace office {

/// Shows a host's command bars in its main window: the active menu bar as the window's menu
/// bar and every other visible bar as a toolbar; a menu with no visible control in it is left
/// out until one shows. Each control is a QAction named
/// "<bar>.<position>" (a popup's items "<bar>.<position>.<position>"), so the control messages
/// find, read and click it; a click reaches the control's Click sinks. The view follows the
/// model's changes on the next turn of the event loop (a click may delete its own control).
/// Toolbars dock on their bar's side in rows, as the hosts lay them out: ordered by RowIndex
/// and Left, a bar of another RowIndex starts a new row and so does one that no longer fits
/// beside the bars before it, so no bar hides behind another's overflow.
class CommandBarView : public QObject {
    Q_OBJECT

public:
    CommandBarView(std::shared_ptr<CommandBars> bars, QMainWindow* window);
    ~CommandBarView() override;

    /// Builds the menus and toolbars now.
    void Rebuild();
    /// The toolbars' rows for the window's size now; a row is the toolbars' object names.
    QList<QStringList> ToolBarRows() const;

    /// The face of a control: its picture (with its mask: white is transparent; a pasted one
    /// without mask: its button grey 192,192,192 is), else the drawn face of its FaceId; a
    /// null icon for a face number we do not draw.
    static QIcon FaceOf(const CommandBarControl& control);
    /// The faces the hosts draw for their built-in face numbers, 16 × 16.
    static QImage BuiltInFace(std::int32_t faceId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Docked {
        QPointer<QToolBar> toolBar;
        Qt::ToolBarArea area;
        std::int32_t row;
        std::int32_t left;
    };
    using Rows = QList<std::pair<Qt::ToolBarArea, QList<QToolBar*>>>;

    void Schedule();
    Rows PlanRows() const;
    void Layout();
    void FillMenu(QMenu* menu, const CommandBar& bar, const QString& prefix);
    void FillToolBar(QToolBar* toolBar, const CommandBar& bar);
    QAction* ActionFor(const CommandBarControlPtr& control, const QString& name, QObject* parent);

    std::shared_ptr<CommandBars> m_bars;
    QPointer<QMainWindow> m_window;
    std::vector<Docked> m_toolBars;
    Rows m_rows;
    bool m_scheduled = false;
    int m_following = 0;
};

} // namespace office
