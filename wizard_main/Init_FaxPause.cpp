#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "platform/forms/Dialogs.h"
#include "platform/kernel/NamedObjects.h"
#include "transports/mMSFax.h"
#include "wizard_main/Init.h"

#include <memory>

namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

constexpr std::int32_t kStatusPending = 1;
constexpr std::int32_t kStatusPaused = 16;
constexpr std::int32_t kOperationPause = 2;
constexpr std::int32_t kOperationResume = 4;
// SetStatus of the Windows 2000 model's job: 1 deletes it.
constexpr std::int32_t kJobDelete = 1;

void Show(const char* key)
{
    mSetWindowStyle::MsgBoxEx(
        Lang().Item(QLatin1StringView(key)), platform::forms::kMbOk, QString(), 0);
}

// Tells the user why the verb could not be carried out; the run then ends with a failure.
void ShowFailure(const char* key)
{
    const QString text = Lang().Item(QLatin1StringView(key));
    mSetWindowStyle::MsgBoxEx(
        text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
    mMisc::FailureShown(text);
}

void DesktopNotice()
{
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait"));
}

// The verb's named event: a second run of the same verb finds it and does nothing while the
// first is still busy. Nothing when the event existed already or cannot be made.
std::unique_ptr<platform::kernel::NamedEvent> Guard(const char* name)
{
    std::int32_t error = 0;
    auto event = platform::kernel::NamedEvent::Create(
        QLatin1StringView(name), platform::kernel::EventReset::Automatic, true, &error);
    if (!event || error != 0)
        return nullptr;
    return event;
}

// A late-bound step whose failure counts as "nothing there": every step is tried on its own.
Variant Step(const DispatchPtr& o, const char* name, InvokeKind kind = InvokeKind::Method,
    std::vector<Variant> args = {})
{
    if (!o)
        return {};
    auto result = o->InvokeByName(QLatin1StringView(name), kind, args);
    return result ? *result : Variant();
}

DispatchPtr Child(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    return Step(o, name, InvokeKind::Method, std::move(args)).ToObject();
}

std::vector<DispatchPtr> Jobs(const DispatchPtr& server, const char* queue)
{
    std::vector<DispatchPtr> out;
    const DispatchPtr jobs = Child(Child(Child(server, "Folders"), queue), "GetJobs");
    const int count = Step(jobs, "Count", InvokeKind::PropertyGet).ToInt32().value_or(0);
    for (int i = 1; i <= count; ++i)
        if (DispatchPtr job = Child(jobs, "Item", { i }))
            out.push_back(job);
    return out;
}

std::int32_t Int(const DispatchPtr& job, const char* name)
{
    return Step(job, name, InvokeKind::PropertyGet).ToInt32().value_or(0);
}

} // namespace

void Init::FaxPause()
{
    if (mFaxCommon::GetDefaultPhoneFax() == mFaxCommon::kSendByTelvox) {
        ShowFailure("LID_METHOD_NOT_SUPPORTED");
        return;
    }
    const auto guard = Guard("QvilPause");
    if (!guard)
        return;
    const DispatchPtr server = mMSFax::SetMsfaxServer();
    if (!server)
        return;
    if (!mCommon::IsWinXPOrLater()) {
        const bool paused
            = Step(server, "PauseServerQueue", InvokeKind::PropertyGet).ToBool().value_or(false);
        Step(server, "PauseServerQueue", InvokeKind::PropertyPut, { !paused });
        Show(paused ? "LID_FAX_RESUMES" : "LID_FAX_STOPPED");
        mMSFax::ReleaseMsfaxServer();
        return;
    }
    // Only the outgoing queue is paused and resumed: cancelling a job of the incoming queue
    // would lose the fax being received.
    for (const DispatchPtr& job : Jobs(server, "OutgoingQueue")) {
        const std::int32_t status = Int(job, "Status");
        const std::int32_t operations = Int(job, "AvailableOperations");
        if (status == kStatusPaused && (operations & kOperationResume)) {
            Step(job, "Resume");
            Show("LID_FAX_RESUMES");
            break;
        }
        if (status != kStatusPending && (operations & kOperationPause)) {
            Step(job, "Pause");
            Show("LID_FAX_STOPPED");
            break;
        }
    }
    mMSFax::ReleaseMsfaxServer();
}

void Init::FaxStop()
{
    const auto guard = Guard("QvilStop");
    if (!guard)
        return;
    if (mFaxCommon::GetDefaultPhoneFax() == mFaxCommon::kSendByTelvox) {
        FaxStop_Telvox();
        return;
    }
    const DispatchPtr server = mMSFax::SetMsfaxServer();
    DesktopNotice();
    if (!server) {
        ShowFailure("LID_CANT_CREATE_FAXSERVER");
        return;
    }
    if (!mCommon::IsWinXPOrLater()) {
        // The Windows 2000 server's one queue: the first job under way is deleted.
        const DispatchPtr jobs = Child(server, "GetJobs");
        const int count = Step(jobs, "Count", InvokeKind::PropertyGet).ToInt32().value_or(0);
        for (int i = 1; i <= count; ++i) {
            const DispatchPtr job = Child(jobs, "Item", { i });
            if (!job
                || Step(job, "QueueStatus", InvokeKind::PropertyGet).ToText().value_or(QString())
                    == u"Pending")
                continue;
            Step(job, "SetStatus", InvokeKind::Method, { std::int32_t { kJobDelete } });
            Show("LID_FAX_STOPPED");
            break;
        }
        mMSFax::ReleaseMsfaxServer();
        return;
    }
    for (const char* queue : { "IncomingQueue", "OutgoingQueue" }) {
        for (const DispatchPtr& job : Jobs(server, queue)) {
            if (Int(job, "Status") == kStatusPending)
                continue;
            Step(job, "Cancel");
            Show("LID_FAX_STOPPED");
            mMSFax::ReleaseMsfaxServer();
            return;
        }
    }
    mMSFax::ReleaseMsfaxServer();
}

void Init::FaxStop_Telvox()
{
    try {
        DesktopNotice();
        if (!mFaxCommon::NotifyFaxConsole(QStringLiteral("StopTelvox")))
            mFaxCommon::RunAndNotifyFaxConsole(QStringLiteral("StopTelvox"));
    } catch (const std::exception& e) {
        mLogger::LogError(13, QString::fromUtf8(e.what()), QStringLiteral("Init.FaxStop_Telvox"));
    }
}
