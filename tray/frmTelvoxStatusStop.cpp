#include "tray/frmTelvoxStatusStop.h"

#include "foundation/CLang.h"
#include "platform/forms/Ui.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

using platform::forms::TwipsRect;

frmTelvoxStatusStop::frmTelvoxStatusStop(QObject* parent)
    : Form(QStringLiteral("frmTelvoxStatusStop"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmTelvoxStatusStop::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("QvilOffice - Stop"));
    window->setFixedSize(TwipsRect(0, 0, 5505, 1620).size());

    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("lblText"));
    label->setWordWrap(true);
    label->setText(
        QStringLiteral("QvilOffice is currently sending a fax. Do you want to terminate?"));
    label->setGeometry(TwipsRect(240, 180, 5025, 615));

    struct Button {
        const char* name;
        const char* caption;
        int left;
        int result;
    };
    const Button buttons[] = {
        { "btnAbort", "Terminate All", 240, kTerminateAll },
        { "btnYes", "Terminate This One", 2040, kTerminateThisOne },
        { "btnCancel", "Cancel", 3840, kCancel },
    };
    for (const Button& b : buttons) {
        auto* button = new QPushButton(window);
        button->setObjectName(QLatin1StringView(b.name));
        button->setText(QLatin1StringView(b.caption));
        button->setGeometry(TwipsRect(b.left, 960, 1665 - (b.result == kCancel ? 240 : 0), 375));
        const int result = b.result;
        QObject::connect(button, &QPushButton::clicked, this, [this, result] { Answer(result); });
        if (b.result == kCancel) {
            button->setShortcut(Qt::Key_Escape);
            button->setDefault(true);
        }
    }
}

void frmTelvoxStatusStop::OnLoad()
{
    Lang().LocalizeForm(Window());
    // Only a button stops anything: a dialog closed without one is Cancel.
    m_result = kCancel;
}

bool frmTelvoxStatusStop::eventFilter(QObject* watched, QEvent* event)
{
    // Esc is Cancel wherever the focus is.
    if (IsLoaded() && watched == Window() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Answer(kCancel);
        return true;
    }
    return Form::eventFilter(watched, event);
}

bool frmTelvoxStatusStop::OnQueryUnload(UnloadMode mode)
{
    if (mode == UnloadMode::UserClose) {
        // The close box answers Cancel and keeps the form for the caller to read.
        Answer(kCancel);
        return false;
    }
    return true;
}

void frmTelvoxStatusStop::Answer(int result)
{
    m_result = result;
    Hide();
}
