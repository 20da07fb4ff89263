#include "transports/frmManualReceiveOK.h"

#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "platform/forms/Ui.h"

#include <QLabel>
#include <QPushButton>

using platform::forms::TwipsRect;

frmManualReceiveOK::frmManualReceiveOK(QObject* parent)
    : Form(QStringLiteral("frmManualReceiveOK"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmManualReceiveOK::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("QvilOffice"));
    window->setFixedSize(TwipsRect(0, 0, 3555, 1365).size());

    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAlignment(Qt::AlignCenter);
    label->setText(QStringLiteral("Fax received succesfully."));
    label->setGeometry(TwipsRect(360, 360, 2895, 195));

    auto* open = new QPushButton(window);
    open->setObjectName(QStringLiteral("btnOpen"));
    open->setText(QStringLiteral("Open Document"));
    open->setGeometry(TwipsRect(360, 780, 1575, 375));
    QObject::connect(open, &QPushButton::clicked, this, [this] {
        mCommon::TiffShellOpen(m_sFilename);
        Unload();
    });

    auto* close = new QPushButton(window);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setText(QStringLiteral("Close"));
    close->setGeometry(TwipsRect(2040, 780, 1215, 375));
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(close, &QPushButton::clicked, this, [this] { Unload(); });
}

void frmManualReceiveOK::OnLoad()
{
    Lang().LocalizeForm(Window());
}
