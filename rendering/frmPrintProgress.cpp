#include "rendering/frmPrintProgress.h"

#include "foundation/mCommon.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Ui.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

using platform::forms::TwipsRect;

frmPrintProgress::frmPrintProgress(QObject* parent)
    : Form(QStringLiteral("frmPrintProgress"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmPrintProgress::SetParent(platform::Hwnd owner)
{
    m_owner = owner;
    if (IsLoaded())
        mCommon::SetFormOwnerWindow(HWnd(), owner);
}

void frmPrintProgress::SetStatus(const QString& text)
{
    if (auto* label = Control<QLabel>(QStringLiteral("lblStatus")))
        label->setText(text);
}

void frmPrintProgress::Build(QWidget* window)
{
    // A tool window has no taskbar button.
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window->setWindowTitle(QStringLiteral("Form1"));
    window->setFixedSize(TwipsRect(0, 0, 4260, 885).size());

    auto* command = new QPushButton(window);
    command->setObjectName(QStringLiteral("Command1"));
    command->setEnabled(false);
    command->setGeometry(TwipsRect(0, 0, 4215, 855));

    auto* picture = new QFrame(window);
    picture->setObjectName(QStringLiteral("Picture1"));
    picture->setFrameShape(QFrame::Box);
    picture->setGeometry(TwipsRect(120, 120, 3975, 615));

    auto* label = new QLabel(picture);
    label->setObjectName(QStringLiteral("lblStatus"));
    label->setGeometry(TwipsRect(120, 120, 3615, 375));
}

void frmPrintProgress::OnLoad()
{
    QWidget* window = Window();
    // The disabled button over the whole window is its raised frame.
    Control<QPushButton>(QStringLiteral("Command1"))->setGeometry(window->rect());
    Control<QFrame>(QStringLiteral("Picture1"))->setFrameShape(QFrame::NoFrame);
    mSetWindowStyle::SetNotTopMost(HWnd());
}
