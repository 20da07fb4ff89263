#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mMisc.h"
#include "platform/forms/Dialogs.h"
#include "transports/mFaxWizard.h"

namespace mFaxWizard {

namespace {

CInterfaxAccounts::AccountPtr AccountOf(const QString& key)
{
    CInterfaxAccounts accounts;
    return key.isEmpty() ? nullptr : accounts.Item(key);
}

// Asks for an account starting at key; the chosen one, or nullptr when cancelled. needed: why
// the account must be chosen ("the InterFax account 'dora' has no saved password"). Where nobody
// can answer the window, the fax fails with that reason instead of waiting for good.
CInterfaxAccounts::AccountPtr Choose(SendingProfile& profile, const QString& key,
    bool saveAccountKey, platform::Hwnd owner, const QString& needed)
{
    if (const QString why = platform::forms::WhyNobodyCanAnswer(); !why.isEmpty()) {
        const QString text = QStringLiteral("The fax could not be sent: %1, and the window "
                                            "'InterFax Account' that asks for the account cannot "
                                            "open: %2. %3")
                                 .arg(needed, why, platform::forms::NobodyCanAnswerAdvice());
        mLogger::LogError(0, text, QStringLiteral("mFaxWizard.ChooseInterfaxAccount"));
        mMisc::RunFailed(text);
        return nullptr;
    }
    // Holding the list keeps the shared block of unremembered passwords alive across the
    // chooser: with no tray running, a password typed there would be gone before the send.
    CInterfaxAccounts holder;
    QString chosen = key;
    if (!Services().ChooseInterfaxAccount(chosen, owner) || chosen.isEmpty())
        return nullptr;
    profile.AccountKey = chosen;
    if (saveAccountKey)
        mSendingProfile::SaveSendingProfileIFAccount(profile.Key, chosen);
    holder.Load();
    return holder.Item(chosen);
}

} // namespace

mInterFax::InterfaxSendArgs MakeInterfaxSendArgs(const FaxJob& job, const SendingProfile& profile,
    const CoverChoice& cover, const QStringList& names, const QStringList& numbers,
    const QDateTime& postpone)
{
    mInterFax::InterfaxSendArgs args;
    args.faxNumbers = numbers;
    args.recipientNames = names;
    args.files = QStringList { QString(), job.PreviewTiff };
    args.subject = cover.Subject;
    args.postponeTime = postpone;
    args.highResolution = profile.Quality == 0;
    PrintOutcomeSettings(profile, args.printerName, args.pagesToPrint);
    args.imageToPrint = job.PreviewTiff;
    return args;
}

CInterfaxAccounts::AccountPtr SettleInterfaxAccount(
    SendingProfile& profile, bool saveAccountKey, platform::Hwnd owner)
{
    auto account = AccountOf(profile.AccountKey);
    if (account && !account->Username().isEmpty() && !account->Password().isEmpty())
        return account;
    const QString needed = !account
        ? QStringLiteral("the sending profile names no InterFax account")
        : account->Username().isEmpty()
        ? QStringLiteral("the InterFax account of the sending profile has no user name")
        : QStringLiteral("the InterFax account '%1' has no saved password")
              .arg(account->Username());
    return Choose(profile, profile.AccountKey, saveAccountKey, owner, needed);
}

bool SendByInterfax(const QString& source, SendingProfile& profile, bool saveAccountKey,
    platform::Hwnd owner, CInterfaxAccounts::AccountPtr account, mInterFax::InterfaxSendArgs& args)
{
    QString failure;
    QString cause; // why the service could not be reached, for the log
    bool sent = false;
    while (account) {
        CWebrelay relay;
        auto session = relay.NewSession(account->Username(), account->Password(), account->Https());
        if (!session) {
            failure = Lang().Item(QStringLiteral("LID_CANT_CREATE_INTERFAX_SESSION"));
            cause = CWebrelay::LastFault();
            break;
        }
        if (session->Outbound_CheckPassword().value_or(-1) != 0) {
            args.session = session.get();
            sent = Services().SendInterFax(args);
            args.session = nullptr;
            failure = args.errorText;
            break;
        }
        account = Choose(profile, account->Key(), saveAccountKey, owner,
            QStringLiteral("the InterFax service refused the password of the account '%1'")
                .arg(account->Username()));
        if (!account)
            return false;
    }
    if (!account)
        return false;
    if (sent) {
        NotifyTray(source,
            WmCopyDataCommand::kReloadOutbox + QStringLiteral(",Interfax,") + account->Username());
        return true;
    }
    // A failure without a text of its own (the service could not be reached, say) must still
    // tell the user that the fax did not go.
    const QString shown
        = failure.isEmpty() ? Lang().Item(QStringLiteral("LID_FAX_SEND_FAILED")) : failure;
    mSetWindowStyle::MsgBoxEx(shown, platform::forms::kMbOk | platform::forms::kMbIconExclamation,
        Lang().Item(QStringLiteral("LID_INTERFAX_SEND_FAILED_TITLE")), owner);
    mMisc::FailureShown(shown);
    QString where = source + QStringLiteral(".SendInterfax");
    if (!args.failingStep.isEmpty())
        where += u'.' + args.failingStep;
    mLogger::LogError(args.errorCode, cause.isEmpty() ? failure : failure + u": " + cause, where);
    return false;
}

} // namespace mFaxWizard
