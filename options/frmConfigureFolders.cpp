#include "options/frmConfigureFolders.h"

#include "foundation/CLang.h"
#include "foundation/CLibKorvane.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;
using platform::forms::TwipsRect;

namespace {

const QString kFoldersSource = QStringLiteral("frmConfigureFolders");
const QString kOutlookProgId = QStringLiteral("Outlook.Application");

// A property or method of an Outlook object by name; an empty value when it fails.
Variant OutlookMember(
    const DispatchPtr& object, const char* name, InvokeKind kind, std::vector<Variant> args = {})
{
    if (!object)
        return {};
    auto result = object->InvokeByName(QLatin1StringView(name), kind, args);
    return result ? *result : Variant();
}

} // namespace

frmConfigureFolders::frmConfigureFolders()
    : Form(QStringLiteral("frmConfigureFolders"))
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmConfigureFolders::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Configure Fax folders"));
    window->setFixedSize(TwipsRect(0, 0, 6975, 4380).size());
    auto* intro = new QLabel(
        QStringLiteral("Your incoming fax messages are always stored both in  Windows and Outlook "
                       "folder. You can change default storage folders below:"),
        window);
    intro->setObjectName(u"lblIntro"_qs);
    intro->setWordWrap(true);
    intro->setGeometry(TwipsRect(120, 120, 6735, 495));

    auto frame = [&](const char* name, const char* caption, int top) {
        auto* box = new QGroupBox(QLatin1StringView(caption), window);
        box->setObjectName(QLatin1StringView(name));
        box->setGeometry(TwipsRect(120, top, 6735, 1455));
        return box;
    };
    auto row = [&](QWidget* parent, const char* label, const char* caption, const char* box,
                   const char* browse, int top, void (frmConfigureFolders::*handler)(const char*)) {
        auto* l = new QLabel(QLatin1StringView(caption), parent);
        l->setObjectName(QLatin1StringView(label));
        l->setGeometry(TwipsRect(120, top, 6375, 255));
        auto* t = new QLineEdit(parent);
        t->setObjectName(QLatin1StringView(box));
        t->setGeometry(TwipsRect(120, top + 255, 6015, 315));
        auto* b = new QPushButton(QStringLiteral("..."), parent);
        b->setObjectName(QLatin1StringView(browse));
        b->setGeometry(TwipsRect(6180, top + 255, 375, 315));
        connect(b, &QPushButton::clicked, this, [this, box, handler] { (this->*handler)(box); });
    };
    auto* disk = frame("fraWindowsFolders", "Windows folders", 720);
    row(disk, "Label1", "Incoming Fax messages folder:", "txtIncomingFld", "btnBrwsIncomingFld",
        240, &frmConfigureFolders::BrowseDisk);
    row(disk, "Label2", "Outgoing Fax messages folder:", "txtOutgoingFld", "btnBrwsOutgoingFld",
        840, &frmConfigureFolders::BrowseDisk);
    auto* outlook = frame("fraOutlookFolders", "Outlook folders", 2280);
    row(outlook, "Label3", "Incoming Fax messages folder:", "txtIncomingOutlookFld",
        "btnBrwsIncomingOutlookFld", 240, &frmConfigureFolders::BrowseOutlook);
    row(outlook, "Label4", "Outgoing Fax messages folder:", "txtOutgoingOutlookFld",
        "btnBrwsOutgoingOutlookFld", 840, &frmConfigureFolders::BrowseOutlook);

    auto button = [&](const char* name, const char* caption, int left, int width) {
        auto* b = new QPushButton(QLatin1StringView(caption), window);
        b->setObjectName(QLatin1StringView(name));
        b->setGeometry(TwipsRect(left, 3885, width, 375));
        return b;
    };
    auto* help = button("btnHelp", "Help", 120, 1095);
    auto* reset = button("btnResetFolders", "Reset to defaults", 1320, 1815);
    auto* ok = button("btnOK", "OK", 4560, 1095);
    ok->setDefault(true);
    auto* cancel = button("btnCancel", "Cancel", 5760, 1095);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(help, &QPushButton::clicked, this, [] {
        (void)CLibKorvaneWrapper::Instance().ShowContextHelp(
            QStringLiteral("QvilOffice_Options.htm"));
    });
    connect(reset, &QPushButton::clicked, this, [this] { btnResetFolders_Click(); });
    connect(ok, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    connect(cancel, &QPushButton::clicked, this, [this] { Unload(); });

    auto* documents = new QLabel(QStringLiteral("My Documents"), window);
    documents->setObjectName(u"lblMyDocuments_"_qs);
    documents->hide();
}

void frmConfigureFolders::OnLoad()
{
    try {
        Lang().LocalizeForm(Window());
        m_outlookInstalled = mMailFuncs::IsOutlookInstalled();
        Control<QLineEdit>(u"txtIncomingFld"_qs)
            ->setText(ToDisplayPath(mConfig::GetFaxInboxPath()));
        Control<QLineEdit>(u"txtOutgoingFld"_qs)->setText(ToDisplayPath(mConfig::GetFaxSentPath()));
        if (m_outlookInstalled) {
            auto* in = Control<QLineEdit>(u"txtIncomingOutlookFld"_qs);
            auto* out = Control<QLineEdit>(u"txtOutgoingOutlookFld"_qs);
            in->setText(mConfig::GetOtlkInboxPath());
            out->setText(mConfig::GetOtlkSentPath());
            if (in->text().isEmpty() || out->text().isEmpty())
                FillDefaultOutlookFolders(in->text().isEmpty(), out->text().isEmpty());
        } else {
            for (const char* name :
                { "Label3", "Label4", "txtIncomingOutlookFld", "txtOutgoingOutlookFld",
                    "btnBrwsIncomingOutlookFld", "btnBrwsOutgoingOutlookFld" })
                Control<QWidget>(QLatin1StringView(name))->setEnabled(false);
        }
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kFoldersSource + u".Form_Load");
    }
}

QString frmConfigureFolders::ReplacePrefix(
    const QString& text, const QString& prefix, const QString& replacement)
{
    if (!prefix.isEmpty() && text.startsWith(prefix, Qt::CaseSensitive))
        return replacement + text.mid(prefix.size());
    return text;
}

QString frmConfigureFolders::ToDisplayPath(const QString& path)
{
    const QString documents = mCommon::GetMyDocumentsPath();
    if (documents.isEmpty())
        return path;
    return ReplacePrefix(path, documents, Control<QLabel>(u"lblMyDocuments_"_qs)->text());
}

QString frmConfigureFolders::FromDisplayPath(const QString& text)
{
    const QString documents = mCommon::GetMyDocumentsPath();
    if (documents.isEmpty())
        return text;
    return ReplacePrefix(text, Control<QLabel>(u"lblMyDocuments_"_qs)->text(), documents);
}

bool frmConfigureFolders::ValidateFolders()
{
    struct Box {
        const char* name;
        const char* empty;
        const char* missing;
    };
    const Box boxes[] = {
        { "txtIncomingFld", "LID_INBOX_DISK_FOLDER_EMPTY", "LID_INBOX_DISK_FOLDER_NOT_EXISTS" },
        { "txtOutgoingFld", "LID_SENT_DISK_FOLDER_EMPTY", "LID_SENT_DISK_FOLDER_NOT_EXISTS" },
    };
    for (const Box& b : boxes) {
        auto* box = Control<QLineEdit>(QLatin1StringView(b.name));
        const QString path = FromDisplayPath(box->text().trimmed());
        // An emptied box is refused, not taken as "keep the old folder": that folder would
        // show again next time as if the user's choice had been lost.
        const char* message = path.isEmpty() ? b.empty
            : mFileUtils::DirExists(path)    ? nullptr
                                             : b.missing;
        if (!message)
            continue;
        box->setFocus();
        mSetWindowStyle::MsgBoxEx(
            Lang().Item(QLatin1StringView(message)), platform::forms::kMbOk, QString(), HWnd());
        return false;
    }
    return true;
}

DispatchPtr frmConfigureFolders::GetOutlookApp()
{
    if (auto running = platform::com::GetObject(kOutlookProgId); running && *running)
        return *running;
    if (auto created = platform::com::CreateObject(kOutlookProgId); created && *created)
        return *created;
    return nullptr;
}

QString frmConfigureFolders::GetOutlookFolderPath(const DispatchPtr& folder)
{
    QString path;
    DispatchPtr current = folder;
    // A store's folders nest a few levels; the bound only keeps a looping parent chain finite.
    for (int depth = 0; current && depth < 256; ++depth) {
        const auto kind = OutlookMember(current, "Class", InvokeKind::PropertyGet).ToInt32();
        if (!kind || *kind != 2)
            break;
        const QString name
            = OutlookMember(current, "Name", InvokeKind::PropertyGet).ToText().value_or(QString());
        path = path.isEmpty() ? name : name + u'\\' + path;
        current = OutlookMember(current, "Parent", InvokeKind::PropertyGet).ToObject();
    }
    return path;
}

void frmConfigureFolders::FillDefaultOutlookFolders(bool incoming, bool outgoing)
{
    const DispatchPtr outlook = GetOutlookApp();
    if (!outlook)
        return;
    const DispatchPtr session
        = OutlookMember(outlook, "Session", InvokeKind::PropertyGet).ToObject();
    auto folderPath = [&](std::int16_t which) {
        return GetOutlookFolderPath(
            OutlookMember(session, "GetDefaultFolder", InvokeKind::Method, { Variant(which) })
                .ToObject());
    };
    if (incoming)
        Control<QLineEdit>(u"txtIncomingOutlookFld"_qs)->setText(folderPath(6));
    if (outgoing)
        Control<QLineEdit>(u"txtOutgoingOutlookFld"_qs)->setText(folderPath(5));
}

bool frmConfigureFolders::PickOutlookFolder(QString& path)
{
    const DispatchPtr outlook = GetOutlookApp();
    if (!outlook)
        return false;
    const DispatchPtr session
        = OutlookMember(outlook, "Session", InvokeKind::PropertyGet).ToObject();
    const DispatchPtr chosen = OutlookMember(session, "PickFolder", InvokeKind::Method).ToObject();
    if (!chosen)
        return false;
    path = GetOutlookFolderPath(chosen);
    return true;
}

void frmConfigureFolders::BrowseDisk(const char* box)
{
    auto* text = Control<QLineEdit>(QLatin1StringView(box));
    QString path = FromDisplayPath(text->text());
    if (mFileUtils::BrowseForFolder(path, HWnd()))
        text->setText(ToDisplayPath(path));
}

void frmConfigureFolders::BrowseOutlook(const char* box)
{
    auto* text = Control<QLineEdit>(QLatin1StringView(box));
    QString path = text->text();
    if (PickOutlookFolder(path))
        text->setText(path);
}

void frmConfigureFolders::btnResetFolders_Click()
{
    Control<QLineEdit>(u"txtIncomingFld"_qs)
        ->setText(ToDisplayPath(mConfig::GetDefaultInboxPath(true)));
    Control<QLineEdit>(u"txtOutgoingFld"_qs)
        ->setText(ToDisplayPath(mConfig::GetDefaultSentPath(true)));
    FillDefaultOutlookFolders(true, true);
}

void frmConfigureFolders::btnOK_Click()
{
    if (!ValidateFolders())
        return;
    // Stored as checked, trimmed: a blank typed before the path must not become a new folder.
    mConfig::SetFaxInboxPath(
        FromDisplayPath(Control<QLineEdit>(u"txtIncomingFld"_qs)->text().trimmed()));
    mConfig::SetFaxSentPath(
        FromDisplayPath(Control<QLineEdit>(u"txtOutgoingFld"_qs)->text().trimmed()));
    if (m_outlookInstalled) {
        mConfig::SetOtlkInboxPath(Control<QLineEdit>(u"txtIncomingOutlookFld"_qs)->text());
        mConfig::SetOtlkSentPath(Control<QLineEdit>(u"txtOutgoingOutlookFld"_qs)->text());
    }
    Unload();
}
