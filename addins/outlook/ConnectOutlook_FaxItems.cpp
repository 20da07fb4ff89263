// Received fax items in the mail program: the fax mark, opening a fax as its image, printing,
// forwarding and re-titling it, new faxes to selected contacts, and the Sent Items watch.
#include "addins/outlook/ConnectOutlookObj.h"
#include "addins/outlook/mCommon.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "platform/forms/Dialogs.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"

#include <QFile>
#include <QFileInfo>

namespace addins::outlook_addin {

// A fax item carries the fax key in the named property FaxID of the public strings.
bool ConnectOutlookObj::IsFaxItem(const DispatchPtr& item, QString& faxKey)
{
    if (auto utils = platform::com::CreateObject(QStringLiteral("Redemption.MAPIUtils")))
        m_mapiUtils = *utils;
    const std::int32_t tag
        = OlInvoke(m_mapiUtils, QStringLiteral("GetIDsFromNames"), InvokeKind::Method,
            { Variant(item), Variant(QStringLiteral("{00020329-0000-0000-C000-000000000046}")),
                Variant(QStringLiteral("FaxID")) })
              .value_or(Variant())
              .ToInt32()
              .value_or(0);
    if (tag != 0) {
        if (auto value = OlInvoke(m_mapiUtils, QStringLiteral("HrGetOneProp"), InvokeKind::Method,
                { Variant(item), Variant(tag) }))
            faxKey = value->ToText().value_or(faxKey);
    }
    return !faxKey.isEmpty();
}

void ConnectOutlookObj::MailItemOpen(bool& cancel)
{
    CWinReg reg;
    if (reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kOlProductKey)
        && reg.GetString(QStringLiteral("MailItemOpen"), QString()) == u"1")
        return;
    const QString start = OlText(m_mailItem, QStringLiteral("Subject")).left(3).toUpper();
    if (start == u"FW:" || start == u"RE:")
        return;
    QString faxKey;
    if (!IsFaxItem(m_mailItem, faxKey))
        return;
    const DispatchPtr attachments = OlObject(m_mailItem, QStringLiteral("Attachments"));
    const int count = OlInt(attachments, QStringLiteral("Count"));
    const DispatchPtr last = OlItem(attachments, count);
    if (ViewAttach(last))
        cancel = true;
}

// The copy has the image's own name, its display name only where it has none: the display
// name is a caption ("Fax image"), which before the file name made one that the viewer showed
// and nobody had given. The name comes from the message: only its last part is kept, so no
// separator and no ".." leads the copy out of its own folder; an unusable name saves nothing.
QString ConnectOutlookObj::SaveAttachment(const DispatchPtr& attachment)
{
    auto text = [&](const char* name) { return OlText(attachment, QString::fromLatin1(name)); };
    QString name = text("FileName");
    if (name.trimmed().isEmpty())
        name = text("DisplayName");
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1).trimmed();
    if (name.isEmpty() || name == u"." || name == u"..")
        return QString();
    const QString folder = mCommon::GetTempDir(QStringLiteral("ZQO"));
    if (folder.isEmpty())
        return QString();
    m_tempFiles << folder;
    const QString path = (folder.endsWith(u'/') ? folder : folder + u'/') + name;
    if (!OlInvoke(attachment, QStringLiteral("SaveAsFile"), InvokeKind::Method, { Variant(path) }))
        return QString();
    m_tempFiles << path;
    return path;
}

// Only a fax image is opened: anything else is left to the mail program's own form.
bool ConnectOutlookObj::ViewAttach(const DispatchPtr& attachment)
{
    DeleteTempFiles();
    const QString path = SaveAttachment(attachment);
    if (path.isEmpty())
        return false;
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(4) : QByteArray();
    if (head != QByteArray("II*\0", 4) && head != QByteArray("MM\0*", 4))
        return false;
    const std::int32_t rc
        = platform::shell::ShellExecute(0, QStringLiteral("open"), path, QString(), QString(), 1);
    if (rc <= 32) {
        mLogger::LogError(rc, u"the fax image cannot be opened: " + path,
            QStringLiteral("ConnectOutlook.viewAttach"));
        return false;
    }
    return true;
}

// Marked mails that other components leave in Sent Items go at once.
void ConnectOutlookObj::SentItemAdd(const DispatchPtr& item)
{
    if (!item)
        return;
    auto text = [&](const char* name) { return OlText(item, QString::fromLatin1(name)); };
    const int attachments
        = OlInt(OlObject(item, QStringLiteral("Attachments")), QStringLiteral("Count"));
    if (text("Subject") == u"QvilKorvane" && !text("HTMLBody").isEmpty() && attachments > 0) {
        OlInvoke(item, QStringLiteral("Delete"), InvokeKind::Method);
        return;
    }
    const auto found = OlInvoke(OlObject(item, QStringLiteral("UserProperties")),
        QStringLiteral("Find"), InvokeKind::Method, { Variant(QStringLiteral("FaxToEFax")) });
    if (found && found->ToObject())
        OlInvoke(item, QStringLiteral("Delete"), InvokeKind::Method);
}

void ConnectOutlookObj::FillFaxContact(QStringList& names, QStringList& numbers)
{
    names = { QString() };
    numbers = { QString() };
    const DispatchPtr selection = OlObject(
        OlCall(m_outlook, QStringLiteral("ActiveExplorer")), QStringLiteral("Selection"));
    const int count = OlInt(selection, QStringLiteral("Count"));
    for (int i = 1; i <= count; ++i) {
        const DispatchPtr item = OlItem(selection, i);
        if (OlInt(item, QStringLiteral("Class")) != 40)
            continue;
        QString number;
        for (const char* field : { "BusinessFaxNumber", "HomeFaxNumber", "OtherFaxNumber" }) {
            if (number.isEmpty())
                number = OlText(item, QString::fromLatin1(field));
        }
        if (number.isEmpty())
            continue;
        names << OlText(item, QStringLiteral("FullName"));
        numbers << number;
    }
}

void ConnectOutlookObj::Jobcatch(const DispatchPtr& attachment)
{
    QString printer;
    if (platform::print::GetDefaultPrinter(&printer) != 0
        || printer.compare(QStringLiteral("QvilOutlook"), Qt::CaseInsensitive) == 0) {
        platform::forms::Dialogs().MessageBox(
            { m_lang ? m_lang->Item(QStringLiteral("LID_CHANGE_DEF_PRINTER")) : QString(),
                QString(), platform::forms::kMbOk, 0 });
        return;
    }
    const QString path = SaveAttachment(attachment);
    if (path.isEmpty())
        return;
    // The helper's path is quoted: a folder with blanks would cut its name short.
    QString command;
    if (::mCommon::IsWinXPOrLater()) {
        const QString system = mCommon::GetSystemDir();
        command = u'"' + system + QStringLiteral("rundll32.exe\" ") + system
            + QStringLiteral("shimgvw.dll,ImageView_PrintTo /pt \"") + path
            + QStringLiteral("\" \"") + printer + u'"';
    } else {
        command = u'"' + mCommon::GetInstallDir() + QStringLiteral("/Console.exe\" \"") + path
            + QStringLiteral("\" /pt \"") + printer + u'"';
    }
    platform::ProcessId pid = 0;
    platform::process::StartOptions options;
    options.showWindow = platform::windows::kSwShowMinimized;
    options.applyShowWindow = true;
    if (const std::int32_t rc = platform::process::StartCommandLine(command, options, &pid);
        rc != 0) {
        mLogger::LogError(
            rc, u"cannot start " + command, QStringLiteral("ConnectOutlook.jobcatch"));
        return;
    }
    m_printing.emplace_back(path, std::make_unique<platform::process::ProcessWatch>(pid));
}

// The copy the wizard lists stays until the full release: the clean-ups of later opens and
// prints would pull it from under the wizard.
void ConnectOutlookObj::ForwardFax(const DispatchPtr& attachment)
{
    const QString path = SaveAttachment(attachment);
    if (path.isEmpty())
        return;
    m_keptForWizard << path << QFileInfo(path).path() + u'/';
    const platform::com::VariantArray none { Variant(QString()) };
    const platform::com::VariantArray files { Variant(QString()), Variant(path) };
    if (auto r = OlInvoke(m_core, QStringLiteral("ShowFaxNew"), InvokeKind::Method,
            { Variant(none), Variant(none), Variant(files) });
        !r)
        mLogger::LogError(
            r.error().code, r.error().description, QStringLiteral("ConnectOutlook.ForwardFax"));
}

// The delivery time is written back as it was read: as text it lost its seconds, and some
// locales swapped day and month.
void ConnectOutlookObj::ChangeFaxSubject(const DispatchPtr& item)
{
    const QString current = OlText(item, QStringLiteral("Subject"));
    platform::forms::InputBoxRequest request;
    request.prompt = m_lang ? m_lang->Item(QStringLiteral("LID_INPUT_SUBJECT_PROMPT")) : QString();
    request.title = m_lang ? m_lang->Item(QStringLiteral("LID_INPUT_SUBJECT_TITLE")) : QString();
    request.defaultText = current;
    const QString answer = platform::forms::Dialogs().InputBox(request).value_or(QString());
    if (answer.isEmpty())
        return;
    const DispatchPtr utils
        = platform::com::CreateObject(QStringLiteral("Redemption.MAPIUtils")).value_or(nullptr);
    constexpr std::int32_t kDeliveryTime = 0x0E060040;
    Variant time = OlInvoke(utils, QStringLiteral("HrGetOneProp"), InvokeKind::Method,
        { Variant(item), Variant(kDeliveryTime) })
                       .value_or(Variant());
    if (!std::holds_alternative<QDateTime>(time.Raw()))
        time = OlInvoke(item, QStringLiteral("ReceivedTime"), InvokeKind::PropertyGet)
                   .value_or(Variant());
    OlInvoke(item, QStringLiteral("Subject"), InvokeKind::PropertyPut, { Variant(answer) });
    OlInvoke(item, QStringLiteral("Save"), InvokeKind::Method);
    if (std::holds_alternative<QDateTime>(time.Raw()))
        OlInvoke(utils, QStringLiteral("HrSetOneProp"), InvokeKind::Method,
            { Variant(OlObject(item, QStringLiteral("MAPIOBJECT"))), Variant(kDeliveryTime), time,
                Variant(true) });
}

} // namespace addins::outlook_addin
