#pragma once

#include <QPointer>
#include <QString>
#include <cstdint>
#include <vector>

class QAction;
class QToolBar;

/// A drawing tool button at the end of the main window's toolbar: line, rectangle or text
/// box. The view presses one when its tool is chosen and releases them all when the object
/// is drawn or the right button is pressed.
class LytButton {
public:
    LytButton(std::int16_t typeCode, QString picture);

    /// Line (type 4), rectangle (3), text box (5): command ids 32800 + index.
    static std::vector<LytButton>& Buttons();

    /// Appends the button to the toolbar with the command id; the action reports the command
    /// to the receiver's OnCommand(int).
    bool Init(QToolBar* toolbar, int commandId, QObject* receiver);
    int GetCommandId() const { return m_commandId; }
    /// Shows the button pressed; returns the type code its tool draws.
    std::int16_t Select();
    void Enable(bool on);
    void Release();
    QAction* Action() const { return m_action; }

private:
    int m_commandId = 0;
    std::int16_t m_typeCode;
    QString m_picture;
    QPointer<QAction> m_action;
};
