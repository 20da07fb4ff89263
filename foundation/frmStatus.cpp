#include "foundation/frmStatus.h"

#include "foundation/CLang.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Ui.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

using platform::forms::TwipsRect;

frmStatus::frmStatus(QObject* parent)
    : Form(QStringLiteral("frmStatus"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmStatus::BuildStatusDesign(QWidget* window)
{
    // A tool window has no taskbar button.
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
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

void frmStatus::LoadStatusDesign(platform::forms::Form& form)
{
    // The disabled button over the whole window is its raised background.
    form.Control<QPushButton>(QStringLiteral("Command1"))->setGeometry(form.Window()->rect());
    form.Control<QFrame>(QStringLiteral("Picture1"))->setFrameShape(QFrame::NoFrame);
    mSetWindowStyle::SetNotTopMost(form.HWnd());
}

void frmStatus::Build(QWidget* window)
{
    BuildStatusDesign(window);
}

void frmStatus::OnLoad()
{
    Lang().LocalizeForm(Window());
    LoadStatusDesign(*this);
}
