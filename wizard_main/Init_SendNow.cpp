#include "foundation/CLang.h"
#include "foundation/FaxNumber.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "platform/forms/Dialogs.h"
#include "platform/windows/WindowTable.h"
#include "rendering/FaxJob.h"
#include "sending_profiles/mSendingProfile.h"
#include "transports/mEFax.h"
#include "transports/mFaxWizard.h"
#include "transports/mTelvox.h"
#include "wizard/RecipientList.h"
#include "wizard/mForms.h"
#include "wizard_main/Init.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <exception>
#include <stdexcept>

namespace {

// Tells the user why the fax was not sent, with the warning icon every refusal has.
void Message(const char* key,
    std::uint32_t style = platform::forms::kMbOk | platform::forms::kMbIconExclamation)
{
    const QString text = Lang().Item(QLatin1StringView(key));
    mSetWindowStyle::MsgBoxEx(text, style, QString(), 0);
    mMisc::FailureShown(text);
}

// The failure's box unless a step already told the user about it, with the reason the run's
// line on standard error gives, where there is one.
void FailedMessage(const char* key, int told, platform::Hwnd owner, const QString& reason = {})
{
    if (mMisc::FailuresShown() != told)
        return;
    const QString text = reason.isEmpty()
        ? Lang().Item(QLatin1StringView(key))
        : Lang().Item(QLatin1StringView(key) + QStringLiteral("_BECAUSE"), reason);
    mSetWindowStyle::MsgBoxEx(
        text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), owner);
    mMisc::FailureShown(text);
}

QString JoinList(const QStringList& list)
{
    QString text;
    for (qsizetype i = 1; i < list.size(); ++i) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += list.at(i);
    }
    return text;
}

FaxJob BuildJob(const SendingProfile& profile, const CoverChoice& cover, const QStringList& names,
    const QStringList& numbers, const QStringList& files)
{
    FaxJob job;
    job.SendBy = profile.SendBy;
    job.IsEmf = IsEmfInput;
    job.Attachments = QStringList { QString() } + files.mid(1);
    job.Quality = 0;
    job.CoverpageType = cover.CoverpageType;
    job.CoverpageFile = cover.CoverpageFile;
    job.RecipientNames = JoinList(names);
    job.RecipientNumbers = JoinList(numbers);
    job.RecipientCount = std::int32_t(numbers.size() - 1);
    job.Subject = cover.Subject;
    job.Note = cover.Note;
    job.DateText = QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    job.Sender = profile.SenderInformation;
    return job;
}

// A failure that ends a member through its error handler.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

void Init::FaxPreview(
    const QStringList& names, const QStringList& numbers, const QStringList& files)
{
    const QString source = QStringLiteral("Init::FaxPreview");
    const int told = mMisc::FailuresShown();
    try {
        QString key = mSendingProfile::GetDefaultProfileKey();
        SendingProfile profile;
        if (!key.isEmpty() && !mSendingProfile::LoadSendingProfile(profile, key))
            key.clear();
        if (key.isEmpty()) {
            Message("LID_NO_DEFAULT_PROFILE");
            return;
        }
        CoverChoice cover;
        mSendingProfile::LoadCoverpageData(
            cover, profile.DefCoverpageType, profile.DefCoverpageFile);
        if (files.size() <= 1 && cover.CoverpageType == 0) {
            Message("LID_NOTHING_TO_PRINT");
            return;
        }
        FaxJob job = BuildJob(profile, cover, names, numbers, files);
        if (!mFaxWizard::Services().PrintDocuments(job, true, CallerWindow))
            throw Failure("PrintDocuments failed");
        if (!job.PreviewTiff.isEmpty())
            mCommon::TiffShellOpen(job.PreviewTiff);
        mMisc::CleanSpoolFolder(true);
        return;
    } catch (const std::exception& e) {
        mLogger::LogError(13, QString::fromUtf8(e.what()), source);
        mMisc::RunFailed(QString::fromUtf8(e.what()));
    } catch (...) {
        mLogger::LogError(13, QStringLiteral("unknown failure"), source);
    }
    mMisc::CleanSpoolFolder(false);
    FailedMessage("LID_PREVIEW_FAILED", told, 0);
}

bool Init::SendNow_ValidateArgs(const QStringList& names, const QStringList& numbers,
    const QStringList& files, bool showNothingToPrint, bool& nothingToPrint)
{
    nothingToPrint = false;
    SendingProfile profile;
    if (!mSendingProfile::GetDefaultSendingProfile(profile)) {
        mLogger::LogError(13, QStringLiteral("Cant load default profile"),
            QStringLiteral("Init.SendNow_ValidateArgs"));
        return false;
    }
    CoverChoice cover;
    mSendingProfile::LoadCoverpageData(cover, profile.DefCoverpageType, profile.DefCoverpageFile);
    if (numbers.size() <= 1) {
        Message("LID_NO_RECIPIENT_FAXNUMBER");
        return false;
    }
    // A number that is empty, no fax number at all or longer than a phone network carries would
    // be dialled as it stands. The message names the recipient and the number, as the wizard's
    // pages do, so that one of several is found.
    for (qsizetype i = 1; i < numbers.size(); ++i) {
        if (!mFaxWizard::IsValidFaxNumber(numbers.at(i))) {
            const QString number = numbers.at(i);
            mLogger::LogError(13,
                u"not a fax number: \"" + faxnumber::Shown(number) + u"\" ("
                    + QString::number(number.size()) + u" characters)",
                QStringLiteral("Init.SendNow_ValidateArgs"));
            const QString text = RecipientList::NumberRefusal(names.value(i), number, i);
            RecipientList::ShowRefusal(text, CallerWindow);
            mMisc::FailureShown(text);
            return false;
        }
    }
    if (profile.SendBy == mFaxCommon::kSendByEFax
        || profile.SendBy == mFaxCommon::kSendByInterfax) {
        for (qsizetype i = 1; i < numbers.size(); ++i) {
            bool converted = false;
            const QString number
                = mFaxCommon::Convert2InternationalNotation(numbers.at(i), converted);
            if (mFaxCommon::IsInternationalNumber(number))
                continue;
            if (profile.SendBy == mFaxCommon::kSendByEFax) {
                Message("LID_INTERNATIONAL_NUMBER_REQUIRED");
                return false;
            }
            if (mSetWindowStyle::MsgBoxEx(
                    Lang().Item(QStringLiteral("LID_INTERNATIONAL_NUMBER_RECOMENDED")),
                    platform::forms::kMbYesNo, QString(), 0)
                != platform::forms::kIdYes)
                return false;
            break;
        }
    }
    if (profile.SendBy == mFaxCommon::kSendByEFax) {
        for (qsizetype i = 1; i < numbers.size(); ++i) {
            bool converted = false;
            const QString number
                = mFaxCommon::Convert2InternationalNotation(numbers.at(i), converted);
            if (mEFax::IsTPCCoveraged(number, true))
                continue;
            // The window said why; the run fails with that reason, not as a cancelled one.
            mLogger::LogError(0, u"the e-mail to fax service does not cover " + number,
                QStringLiteral("Init.SendNow_ValidateArgs"));
            mMisc::RunFailed(Lang().Item(QStringLiteral("LID_TPC_NOT_COVERED"), number));
            return false;
        }
    }
    if (cover.CoverpageType != 0 && cover.Subject.isEmpty() && cover.Note.isEmpty()) {
        nothingToPrint = true;
        if (showNothingToPrint)
            Message("LID_ENTER_CP_SUBJECT_OR_NOTE");
        return false;
    }
    if (files.size() > 1 || cover.CoverpageType != 0)
        return true;
    nothingToPrint = true;
    if (showNothingToPrint)
        Message("LID_NOTHING_TO_PRINT");
    return false;
}

void Init::SendNow(
    const QStringList& listedNames, const QStringList& listedNumbers, const QStringList& files)
{
    const QString source = QStringLiteral("init.SendNow");
    const int told = mMisc::FailuresShown();
    try {
        SendingProfile profile;
        if (!mSendingProfile::GetDefaultSendingProfile(profile))
            throw Failure("the default sending profile cannot be read");
        CoverChoice cover;
        mSendingProfile::LoadCoverpageData(
            cover, profile.DefCoverpageType, profile.DefCoverpageFile);
        bool nothingToPrint = false;
        if (!SendNow_ValidateArgs(listedNames, listedNumbers, files, true, nothingToPrint)) {
            mMisc::exitApp(true);
            return;
        }
        // One person listed twice is one recipient, as in the wizard: a script never means two
        // faxes to one machine. Colleagues at one number are each a recipient of their own.
        QStringList names = listedNames;
        QStringList numbers = listedNumbers;
        if (const QString repeats = mFaxWizard::WithoutRepeats(names, numbers); !repeats.isEmpty())
            mMisc::TellCaller(repeats);
        // The account is settled before anything is rendered; cancelling ends the run quietly.
        CInterfaxAccounts::AccountPtr account;
        if (profile.SendBy == mFaxCommon::kSendByInterfax) {
            account = mFaxWizard::SettleInterfaxAccount(profile, true, CallerWindow);
            if (!account) {
                mMisc::exitApp(true);
                return;
            }
        }
        // A document that is not there would fail deep in the printing; say so at once.
        for (qsizetype i = 1; i < files.size(); ++i) {
            if (!QFileInfo(files.at(i)).isFile())
                throw Failure("no such document: " + files.at(i).toStdString());
        }
        FaxJob job = BuildJob(profile, cover, names, numbers, files);
        if (!mFaxWizard::Services().PrintDocuments(job, profile.PrintOutcomes, CallerWindow))
            throw Failure("the fax's pages could not be made");
        // The documents' programs may have taken the front while they printed.
        if (CallerWindow != 0)
            platform::windows::SetForegroundWindow(CallerWindow);
        // A transport that failed: the box says why, and who has the fax or may have it when
        // the transport took it (or may have) for some recipients; the run's line on standard
        // error says the same (TellSendFailure).
        const auto transportFailed = [&](const char* fallback) {
            const QString why = mFaxWizard::SendFailureReason(profile.SendBy);
            const QString reason = why.isEmpty() ? QString::fromLatin1(fallback) : why;
            const QString told = mFaxWizard::TellSendFailure(
                profile.SendBy, mFaxWizard::SendRoad::SendNow, CallerWindow, false);
            if (!told.isEmpty())
                mMisc::FailureShown(told);
            return Failure(reason.toStdString());
        };
        // Records whom the fax goes to and what each transport took, for the box of a failure.
        SpoolJobs::ForgetOwnSends();
        SpoolJobs::SendStarts(names, numbers);
        switch (profile.SendBy) {
        case mFaxCommon::kSendByTelvox: {
            if (!mFaxWizard::Services().SendTelvox(mFaxWizard::MakeTelvoxSendJob(
                    job, profile, cover, names, numbers, files, 0, QDateTime::currentDateTime())))
                throw transportFailed("SendTelvox failed");
            mFaxWizard::NotifyTray(
                source, WmCopyDataCommand::kReloadOutbox + QStringLiteral(",Phone"));
            break;
        }
        case mFaxCommon::kSendByInterfax: {
            mInterFax::InterfaxSendArgs args = mFaxWizard::MakeInterfaxSendArgs(
                job, profile, cover, names, numbers, QDateTime::currentDateTime());
            // The transport has told the user and the log why it failed, or the user chose not
            // to send.
            if (!mFaxWizard::SendByInterfax(
                    QStringLiteral("Init::SendNow"), profile, true, CallerWindow, account, args)) {
                mMisc::exitApp(true);
                return;
            }
            break;
        }
        case mFaxCommon::kSendByEFax:
            if (!mFaxWizard::SendEFaxJob(job, profile, cover, names, numbers))
                throw transportFailed("SendEFax failed");
            break;
        case mFaxCommon::kSendByMsfax: {
            if (!mFaxWizard::Services().SendMsfax(mFaxWizard::MakeMsfaxSendJob(
                    job, profile, cover, names, numbers, files, 0, QDateTime::currentDateTime())))
                throw transportFailed("SendMsfax failed");
            mFaxWizard::NotifyTray(
                source, WmCopyDataCommand::kReloadOutbox + QStringLiteral(",Phone"));
            break;
        }
        default:
            throw Failure("sendby assert");
        }
        // The fax is queued: from here on nothing may report a failure.
        try {
            mSendingProfile::UpdateProfileUsage(profile.Key);
        } catch (...) {
            mLogger::LogError(13, QStringLiteral("UpdateProfileUsage failed"), source);
        }
        mFaxWizard::AfterSuccessfulSend(source, cover, names, numbers, files);
        mMisc::exitApp(true);
        return;
    } catch (const std::exception& e) {
        mLogger::LogError(13, QString::fromUtf8(e.what()), source);
        mMisc::RunFailed(QString::fromUtf8(e.what()));
    } catch (...) {
        mLogger::LogError(13, QStringLiteral("unknown failure"), source);
    }
    FailedMessage("LID_FAX_SEND_FAILED", told, CallerWindow, mMisc::RunFailureReason());
    mMisc::exitApp(true);
}

bool Init::SendNowVerb()
{
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(WmCopyDataCommand::kClosePleaseWait + QStringLiteral(",0"));
    if (RefuseUnusableDocuments(m_command.files))
        return false;
    // The wizard takes over where the verb cannot send on its own (no sending profile, nothing
    // to print): one nobody can answer would wait for good.
    const auto wizard = [this] {
        if (RefuseWizardNobodyCanAnswer())
            return false;
        return ShowFaxNew(m_command.names, m_command.numbers, m_command.files, false, true);
    };
    if (!mSendingProfile::HasDefaultSendingProfile())
        return wizard();
    bool nothingToPrint = false;
    if (SendNow_ValidateArgs(
            m_command.names, m_command.numbers, m_command.files, false, nothingToPrint)) {
        switch (mForms::ShowSendnowFirstTime()) {
        case 1:
            SendNow(m_command.names, m_command.numbers, m_command.files);
            return false;
        case 2:
            return wizard();
        default:
            return false;
        }
    }
    return nothingToPrint && wizard();
}

void Init::PreviewVerb()
{
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(WmCopyDataCommand::kClosePleaseWait + QStringLiteral(",0"));
    if (RefuseUnusableDocuments(m_command.files))
        return;
    // The preview is a window of the desktop's image viewer: nothing is rendered for one nobody
    // could look at.
    if (RefuseWindowNobodyCanAnswer(QStringLiteral("preview")))
        return;
    FaxPreview(m_command.names, m_command.numbers, m_command.files);
}
