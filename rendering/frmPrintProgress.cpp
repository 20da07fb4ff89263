#include "rendering/frmPrintProgress.h"

#include "foundation/frmStatus.h"
#include "foundation/mCommon.h"

#include <QLabel>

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
    frmStatus::BuildStatusDesign(window);
    window->setWindowTitle(QStringLiteral("Form1"));
}

void frmPrintProgress::OnLoad()
{
    frmStatus::LoadStatusDesign(*this);
}
