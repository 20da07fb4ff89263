#include "transports/mEFax.h"

#include "foundation/CIniFile.h"
#include "foundation/CLang.h"
#include "foundation/ComCall.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "platform/core/WinError.h"
#include "platform/forms/Dialogs.h"
#include "platform/windows/WindowTable.h"
#include "transports/frmTPCBadNumber.h"
#include "transports/mFaxWizard.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRandomGenerator>

namespace mEFax {

namespace {

using platform::com::DispatchPtr;
using platform::com::Variant;

// The services' mail domains. These are placeholders of this build: a site that uses a real
// service puts its domains here.
const char* const kProviderDomains[] = {
    "tpc.fax.example", // 0: TPC, behind the number: "remote-printer.Name@<digits>.<domain>"
    "fax1.example",
    "fax2.example",
    "fax3.example",
    "fax4.example",
    "fax5.example",
};

// The local part of TPC's address: a name may carry anything, and an address line splits at
// ";" and ",", so only what an address keeps unquoted stays.
QString LocalPart(const QString& name)
{
    QString out;
    for (const QChar c : name.trimmed()) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
            || (u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'_';
        out += keep ? c : QChar(u'_');
    }
    return out;
}

using comcall::Call;
using comcall::Put;
using CallFailed = comcall::ComCallFailed;

void Message(const QString& text)
{
    mSetWindowStyle::MsgBoxEx(text, platform::forms::kMbOk, QString(), 0);
}

// Why the last send failed, for the run's message.
QString& LastFailure()
{
    static auto* text = new QString;
    return *text;
}

} // namespace

QString EFaxRecipient(const QString& name, const QString& address)
{
    QString shown;
    for (const QChar c : name) {
        const bool special
            = c.category() == QChar::Other_Control || QStringView(u"<>;,\"@:()[]\\").contains(c);
        shown += special ? QChar(u' ') : c;
    }
    shown = shown.simplified();
    return shown.isEmpty() ? address : shown + u" <" + address + u'>';
}

QString SendEFaxFailure()
{
    return LastFailure();
}

QString DigitsOnly(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            out += c;
    }
    return out;
}

QString EFaxAddress(std::int32_t provider, const QString& number, const QString& name)
{
    if (provider < 0 || provider >= std::int32_t(std::size(kProviderDomains)))
        return {};
    bool converted = false;
    const QString international = mFaxCommon::Convert2InternationalNotation(number, converted);
    const QString digits
        = DigitsOnly(mFaxCommon::StripInternationalPrefix(converted ? international : number));
    if (digits.isEmpty())
        return {};
    const QString domain = QString::fromLatin1(kProviderDomains[provider]);
    if (provider != 0)
        return digits + u'@' + domain;
    QString local = LocalPart(name);
    if (local.isEmpty())
        local = digits;
    return QStringLiteral("remote-printer.") + local + u'@' + digits + u'.' + domain;
}

bool SendEFax(std::int32_t provider, const QStringList& numbers, const QStringList& names,
    const QString& subject, const QStringList& files, const QString& faxImage,
    const QString& printerName, std::int32_t pages)
{
    const QString source = QStringLiteral("mEFax::SendEFax");
    LastFailure().clear();
    bool handedOver = false;
    QString handOver;
    try {
        QStringList addresses;
        for (qsizetype i = 1; i < numbers.size(); ++i) {
            if (provider < 0 || provider >= std::int32_t(std::size(kProviderDomains)))
                throw CallFailed { 0,
                    QStringLiteral("Invalid provider - ") + QString::number(provider) };
            const QString address = EFaxAddress(provider, numbers.at(i), names.value(i));
            if (address.isEmpty())
                throw CallFailed { 0, u"no digits in the fax number \"" + numbers.at(i) + u'"' };
            addresses << EFaxRecipient(names.value(i), address);
        }
        if (addresses.isEmpty())
            throw CallFailed { 0, QStringLiteral("no fax number") };
        const DispatchPtr session = mMailFuncs::GetRDOSession();
        if (!session) {
            // The mail store's own words: a store held by another program is not a mail
            // program that is not there.
            const QString why = mMailFuncs::RDOSessionFailure();
            LastFailure() = why.isEmpty() ? QStringLiteral("the mail program cannot be reached")
                                          : u"the mail store cannot be opened: " + why;
            return false;
        }
        const DispatchPtr outbox
            = Call(session, QStringLiteral("GetDefaultFolder"), { mMailFuncs::kOutbox }).ToObject();
        const DispatchPtr items = comcall::GetObj(outbox, QStringLiteral("Items"));
        const DispatchPtr item
            = Call(items, QStringLiteral("Add"), { QStringLiteral("IPM.Note") }).ToObject();
        // The fax's subject names the mail in the Outbox, the Sent Items and the tray's notices.
        Put(item, QStringLiteral("Subject"), subject);
        Put(item, QStringLiteral("To"), addresses.join(QStringLiteral("; ")));
        const DispatchPtr attachments = comcall::GetObj(item, QStringLiteral("Attachments"));
        for (qsizetype i = 1; i < files.size(); ++i)
            Call(attachments, QStringLiteral("Add"),
                { files.at(i), std::int32_t(1), std::int32_t(1), QStringLiteral("FaxImage") });
        Call(item, QStringLiteral("Save"));
        handOver
            = SpoolJobs::HandOverStarts(SpoolJobs::kEMail, QString(), SpoolJobs::kEveryRecipient);
        Call(item, QStringLiteral("Send"));
        handedOver = true;
        mMisc::SendStepReached("Submitted");
        SpoolJobs::HandOverEnds(handOver, SpoolJobs::HandOver::Accepted);

        if (QFile::exists(faxImage)) {
            const QString base = NewEFaxFileName();
            if (!printerName.isEmpty())
                mFaxWizard::PrintAfterSending(faxImage, printerName, pages);
            const QString sentPath = mConfig::GetFaxSentPath();
            if (!sentPath.isEmpty()) {
                const QString folder = sentPath + QStringLiteral("/EFaxes");
                QDir().mkpath(folder);
                const QString copy = folder + u'/' + base + QStringLiteral(".tiff");
                if (!QFile::exists(copy) && !QFile::copy(faxImage, copy))
                    mLogger::LogError(0, QStringLiteral("cannot keep a copy in ") + copy, source);
            }
        } else {
            mLogger::LogError(567, QStringLiteral("File not found: ") + faxImage, source);
        }
        if (!NotifyOutlookAddin(QStringLiteral("SendReceive")))
            Message(Lang().Item(QStringLiteral("LID_EFAX_CREATED_IN_OUTLOOK")));
    } catch (const CallFailed& failed) {
        mLogger::LogError(failed.code, failed.description, source);
        if (!handedOver)
            LastFailure() = QStringLiteral("the mail program did not take the fax's mail: ")
                + failed.description;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
        if (!handedOver)
            LastFailure() = QStringLiteral("the mail program did not take the fax's mail: ")
                + QString::fromUtf8(e.what());
    }
    // A send the mail program did not take is told as failed; a job it was made of is offered
    // again to its recipients.
    if (!handedOver)
        SpoolJobs::HandOverEnds(handOver, SpoolJobs::HandOver::Refused);
    return handedOver;
}

bool NotifyOutlookAddin(const QString& command)
{
    const QString source = QStringLiteral("mEFax.NotifyOutlookAddin");
    try {
        const platform::Hwnd window = platform::windows::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kOutlookAddinCaption);
        if (window == 0)
            return false;
        // The mail is on its way already (the store sends what is queued); a mail program that
        // does not answer costs the run no more than the tray would, and gets the command all
        // the same.
        const std::int32_t error = mFaxCommon::SendToCompanion(window, command, source,
            QStringLiteral("the mail program OutlookHost did not answer within %1 seconds; it "
                           "may not show the fax's mail until it answers again"));
        if (error != 0 && error != platform::kErrorTimeout) {
            mLogger::LogError(
                error, QStringLiteral("the command could not be sent"), source, command);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
        return false;
    }
}

QString NewEFaxFileName()
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 days = QDate(1899, 12, 30).daysTo(now.date());
    const int seconds = now.time().msecsSinceStartOfDay() / 1000;
    QString name = QStringLiteral("%1%2")
                       .arg(days, 5, 10, QLatin1Char('0'))
                       .arg(seconds, 5, 10, QLatin1Char('0'));
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 5; ++i)
        name += QLatin1Char(kHex[QRandomGenerator::global()->bounded(16)]);
    return name;
}

bool IsTPCCoveraged(const QString& number, bool showMessages)
{
    try {
        const QString trimmed = number.trimmed();
        if (!mFaxCommon::IsInternationalNumber(trimmed)) {
            if (showMessages)
                Message(Lang().Item(QStringLiteral("LID_TPC_COVERAGED_WRN1")));
            return false;
        }
        const QString digits = DigitsOnly(mFaxCommon::StripInternationalPrefix(trimmed));
        if (digits.isEmpty()) {
            if (showMessages)
                Message(Lang().Item(QStringLiteral("LID_TPC_COVERAGED_WRN2")));
            return false;
        }
        CIniFile table;
        table.SetFileName(mCommon::GetInstallDir() + QStringLiteral("/TPC.ini"));
        if (const auto sections = table.GetSections()) {
            for (const QString& section : sections->Items()) {
                const auto keys = table.GetKeys(section);
                if (!keys)
                    continue;
                for (const QString& key : keys->Items()) {
                    if (digits.startsWith(DigitsOnly(key)))
                        return true;
                }
            }
        }
        if (showMessages) {
            frmTPCBadNumber window;
            window.Load();
            const QString caption
                = window.Window()->windowTitle().replace(QStringLiteral("%s"), number);
            window.Window()->setWindowTitle(caption);
            // A run without a person answers the window as it answers a message box.
            platform::forms::MessageBoxRequest notice;
            notice.title = caption;
            notice.prompt = caption + QStringLiteral("\n\n")
                + window.Control<QLabel>(QStringLiteral("Label1"))->text().simplified();
            notice.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
            (void)platform::forms::Dialogs().Notice(
                notice, [&window] { window.Show(platform::forms::Form::Modality::Modal); });
        }
        return false;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), QStringLiteral("mEFax.IsTPCCoveraged"));
        return false;
    }
}

} // namespace mEFax
