#include "wizard/frmMorePhone.h"

#include "foundation/CLang.h"
#include "platform/forms/Ui.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using platform::forms::TwipsRect;

frmMorePhone::frmMorePhone(QObject* parent)
    : Form(QStringLiteral("frmMorePhone"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmMorePhone::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("To Send or Receive a Fax via Phone Line:"));
    window->setFixedSize(TwipsRect(0, 0, 5820, 2760).size());
    auto* frame = new QGroupBox(window);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(TwipsRect(120, 60, 5580, 2040));
    auto* text = new QLabel(QStringLiteral("If you are using a DSL, cable or WiFi Internet "
                                           "connection please make sure to connect a phone cable "
                                           "to your PC. \r\nIn case if you are using a dial-up "
                                           "Internet connection, please disconect from the "
                                           "Internet without unplugging a phone cable from your "
                                           "PC."),
        frame);
    text->setObjectName(QStringLiteral("Label1"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setGeometry(TwipsRect(120, 180, 5340, 1740));
    auto* close = new QPushButton(QStringLiteral("&Close"), window);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setGeometry(TwipsRect(4485, 2220, 1215, 375));
    close->setDefault(true);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(close, &QPushButton::clicked, this, [this] { Unload(); });
}

void frmMorePhone::OnLoad()
{
    Lang().LocalizeForm(Window());
}
