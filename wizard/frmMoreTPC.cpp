#include "wizard/frmMoreTPC.h"

#include "foundation/CIniFile.h"
#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "platform/forms/Ui.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

using platform::forms::TwipsRect;

frmMoreTPC::frmMoreTPC(QObject* parent)
    : Form(QStringLiteral("frmMoreTPC"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmMoreTPC::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("TPC coverage"));
    window->setFixedSize(TwipsRect(0, 0, 5400, 3900).size());
    const auto label = [window](const char* name, const QString& text, const QRect& where) {
        auto* l = new QLabel(text, window);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(where);
        return l;
    };
    label("Label1",
        QStringLiteral("Free Internet Fax service only covers the following area and country "
                       "codes: "),
        TwipsRect(240, 120, 4920, 480))
        ->setWordWrap(true);
    label("Label2", QStringLiteral("Area code:"), TwipsRect(240, 780, 1335, 255));
    label("Label5", QStringLiteral("+"), TwipsRect(1620, 780, 180, 255));
    auto* codes = new QComboBox(window);
    codes->setObjectName(QStringLiteral("cboAreaCode"));
    codes->setGeometry(TwipsRect(1800, 720, 3360, 330));
    label("Label3", QStringLiteral("Coutry/Region:"), TwipsRect(240, 1260, 1335, 255));
    auto* country = new QLineEdit(window);
    country->setObjectName(QStringLiteral("txtCountry"));
    country->setReadOnly(true);
    country->setGeometry(TwipsRect(1800, 1200, 3360, 330));
    label("Label4", QStringLiteral("Comments:"), TwipsRect(240, 1680, 1335, 255));
    auto* comments = new QPlainTextEdit(window);
    comments->setObjectName(QStringLiteral("txtComments"));
    comments->setReadOnly(true);
    comments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    comments->setGeometry(TwipsRect(1800, 1680, 3360, 1380));
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setGeometry(TwipsRect(3945, 3300, 1215, 375));
    close->setDefault(true);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    // Any change of the choice shows its entry, whoever made it: a person, the keyboard, or a
    // control message from another program.
    QObject::connect(codes, &QComboBox::currentIndexChanged, this, [this] { cboAreaCode_Click(); });
    QObject::connect(close, &QPushButton::clicked, this, [this] { Unload(); });
}

void frmMoreTPC::OnLoad()
{
    Lang().LocalizeForm(Window());
    m_countries.clear();
    m_comments.clear();
    auto* codes = Control<QComboBox>(QStringLiteral("cboAreaCode"));
    // The entry is shown once the list is whole, not for every item added.
    const QSignalBlocker filling(codes);
    codes->clear();
    CIniFile ini;
    ini.SetFileName(mCommon::GetInstallDir() + QStringLiteral("/TPC.ini"));
    if (const auto sections = ini.GetSections()) {
        for (const QString& section : sections->Items()) {
            const auto keys = ini.GetKeys(section);
            if (!keys)
                continue;
            for (const QString& key : keys->Items()) {
                m_countries << section;
                m_comments << ini.GetString(section, key, QString());
                // Keys carry one leading character before the code.
                codes->addItem(key.mid(1), int(m_countries.size()));
            }
        }
    }
    if (codes->count() == 0) {
        mLogger::LogError(
            380, QStringLiteral("Invalid property value"), QStringLiteral("frmMoreTPC.Form_Load"));
        return;
    }
    codes->setCurrentIndex(0);
    cboAreaCode_Click();
}

void frmMoreTPC::cboAreaCode_Click()
{
    auto* codes = Control<QComboBox>(QStringLiteral("cboAreaCode"));
    const int position = codes->currentData().toInt();
    if (position < 1 || position > m_countries.size()) {
        mLogger::LogError(
            9, QStringLiteral("Subscript out of range"), QStringLiteral("cboAreaCode_Click"));
        return;
    }
    Control<QPlainTextEdit>(QStringLiteral("txtComments"))
        ->setPlainText(m_comments.at(position - 1));
    Control<QLineEdit>(QStringLiteral("txtCountry"))->setText(m_countries.at(position - 1));
}
