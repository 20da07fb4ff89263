#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "main_services/mMisc.h"
#include "platform/forms/Form.h"
#include "platform/process/StandardStreams.h"
#include "platform/windows/WindowTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <exception>
#include <vector>

bool FromZedOvizeza = false;
bool IsEmfInput = false;

namespace mMisc {

namespace {

struct RunEndStep {
    QString name;
    std::function<void()> step;
};

std::vector<RunEndStep>& RunEndSteps()
{
    static std::vector<RunEndStep> steps;
    return steps;
}

void RunEndStepsInOrder()
{
    // A copy: a step may register another one while it runs.
    const std::vector<RunEndStep> steps = RunEndSteps();
    for (const RunEndStep& s : steps) {
        try {
            if (s.step)
                s.step();
        } catch (const std::exception& e) {
            mLogger::LogError(
                0, s.name + u": " + QString::fromUtf8(e.what()), QStringLiteral("mMisc.exitApp"));
        } catch (...) {
            mLogger::LogError(0, s.name + u": unknown failure", QStringLiteral("mMisc.exitApp"));
        }
    }
}

} // namespace

void SetRunEndStep(const QString& name, std::function<void()> step)
{
    for (RunEndStep& s : RunEndSteps()) {
        if (s.name == name) {
            s.step = std::move(step);
            return;
        }
    }
    RunEndSteps().push_back({ name, std::move(step) });
}

namespace {

QString& FailureReason()
{
    static QString reason;
    return reason;
}

int& FailureCount()
{
    static int count = 0;
    return count;
}

} // namespace

void RunFailed(const QString& reason)
{
    if (FailureReason().isEmpty())
        FailureReason() = reason.isEmpty() ? QStringLiteral("the run failed") : reason;
}

QString RunFailureReason()
{
    return FailureReason();
}

void RunTriesAgain()
{
    if (!FailureReason().isEmpty())
        mLogger::LogInfo(QStringLiteral("mMisc.RunTriesAgain"),
            u"the run tries again after: " + FailureReason());
    FailureReason().clear();
}

void TellCaller(const QString& text)
{
    platform::process::SayOnStandardError(text);
}

void FailureShown(const QString& text)
{
    RunFailed(text);
    ++FailureCount();
}

int FailuresShown()
{
    return FailureCount();
}

void SendStepReached(const char* step)
{
    using StepHook = void (*)(const char*);
    static const auto hook = reinterpret_cast<StepHook>(::dlsym(RTLD_DEFAULT, "QvilSendStep"));
    if (hook)
        hook(step);
}

void exitApp(bool cleanSpool)
{
    mLogger::LogInfo(
        cleanSpool ? QStringLiteral("exitApp(CleanSpool)") : QStringLiteral("exitApp()"),
        QStringLiteral("->"));
    SendStepReached("ExitApp");
    RunEndStepsInOrder();
    // The wizard ends the run this way when the user cancelled it (a print job a transport
    // accepted is done already): a print job it showed is done. Any other end leaves the job
    // waiting for the print watcher.
    if (cleanSpool)
        SpoolJobs::FinishClaimedJobs();
    if (cleanSpool)
        CleanSpoolFolder(false);
    UnloadAllForms();
    DumpLoadedForms();
    mMailFuncs::ReleaseRDOSession();
    if (FromZedOvizeza && CallerWindow != 0)
        platform::windows::SetForegroundWindow(CallerWindow);
}

void CleanSpoolFolder(bool emfOnly)
{
    const QString folder = mCommon::GetSpoolFolder();
    QDir dir(folder);
    // Only the last level is made: a missing parent means there is nothing to clean.
    if (!dir.exists()) {
        QDir().mkdir(folder);
        return;
    }
    SpoolFolderLock::WhenUnused(folder, [&] {
        // Print jobs have homes of their own below the folder; its files are runs' pages, but
        // for an older version's job that could not be given its home yet.
        const QStringList kept = SpoolJobs::Settle(folder);
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo& file : files) {
            if (emfOnly && file.suffix().compare(u"emf", Qt::CaseInsensitive) != 0)
                continue;
            if (kept.contains(file.fileName()))
                continue;
            // Read-only files go too; one that cannot be deleted stays and the walk goes on.
            QFile::setPermissions(file.filePath(), file.permissions() | QFileDevice::WriteOwner);
            QFile::remove(file.filePath());
        }
    });
}

void UnloadAllForms()
{
    const QList<platform::forms::Form*> forms = platform::forms::Form::LoadedForms();
    for (qsizetype i = forms.size() - 1; i >= 0; --i) {
        // A form unloaded by another one's unload is gone from the list by now.
        if (platform::forms::Form::LoadedForms().contains(forms.at(i)))
            forms.at(i)->Unload();
    }
}

void DumpLoadedForms()
{
    QStringList names;
    for (const platform::forms::Form* form : platform::forms::Form::LoadedForms())
        names << form->Name();
    if (!names.isEmpty())
        mLogger::LogInfo(QStringLiteral("DumpLoadedForms"), names.join(u';'));
}

} // namespace mMisc
