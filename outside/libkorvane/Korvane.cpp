#include "outside/libkorvane/Korvane.h"

#include "outside/libkorvane/frmAbout.h"
#include "outside/libkorvane/frmHelp.h"
#include "outside/libkorvane/frmReport.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace korvane {

namespace {

constexpr char kStartPage[] = "index.htm";
// More than any report of the suite's logs; a bigger file is shown cut, and saved whole.
constexpr qint64 kShownReportBytes = 16 * 1024 * 1024;

struct Session {
    bool initialised = false;
    std::uint32_t module = 0;
    LibKorvaneReportCallback onReport = nullptr;
    LibKorvaneLangIdCallback onGetLangId = nullptr;
    LibKorvaneVersionInfoCallback onGetVersionInfo = nullptr;
};

Session& TheSession()
{
    static Session session;
    return session;
}

// The windows are single: a second call while one is open brings it to the front.
QPointer<frmAbout>& OpenAbout()
{
    static QPointer<frmAbout> form;
    return form;
}

QPointer<frmHelp>& OpenHelp()
{
    static QPointer<frmHelp> form;
    return form;
}

QPointer<frmReport>& OpenReport()
{
    static QPointer<frmReport> form;
    return form;
}

// Why no window can be shown now, or 0.
std::int32_t Unavailable()
{
    if (!TheSession().initialised)
        return libkorvane::kNotInitialised;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return libkorvane::kNoApplication;
    return libkorvane::kOk;
}

// Takes an OLE text over: its content, and the text released.
QString TakeOleText(char16_t* text)
{
    if (!text)
        return {};
    QString result = QString::fromUtf16(text);
    std::free(text);
    return result;
}

void Raise(platform::forms::Form& form)
{
    form.Window()->raise();
    form.Window()->activateWindow();
}

// Shows a window modal and forgets it once closed.
template <typename FormT> void ShowModal(QPointer<FormT>& slot, std::unique_ptr<FormT> form)
{
    slot = form.get();
    form->Show(platform::forms::Form::Modality::Modal);
    form->Unload();
    slot = nullptr;
}

void TellReportFailed(const QString& reason)
{
    namespace pf = platform::forms;
    LogProblem(u"problem report: " + reason);
    pf::Dialogs().MessageBox({ u"The problem report could not be made: " + reason,
        QStringLiteral("Problem report"), pf::kMbOk | pf::kMbIconExclamation, 0 });
}

} // namespace

void LogProblem(const QString& text)
{
    platform::log::Write(platform::log::Kind::Warning, 0, QStringLiteral("LibKorvane"), text);
}

std::int32_t InitEx(std::uint32_t module, const LibKorvaneInitRecord* record)
{
    if (!record || record->size != sizeof(LibKorvaneInitRecord))
        return libkorvane::kNotInitialised;
    Session& session = TheSession();
    session.initialised = true;
    session.module = module;
    session.onReport = record->onReport;
    session.onGetLangId = record->onGetLangId;
    session.onGetVersionInfo = record->onGetVersionInfo;
    return libkorvane::kOk;
}

std::int32_t ShowAbout(std::uint32_t)
{
    try {
        if (const std::int32_t error = Unavailable())
            return error;
        if (OpenAbout()) {
            Raise(*OpenAbout());
            return libkorvane::kOk;
        }
        LibKorvaneVersionInfo info {};
        LibKorvaneVersionInfo* filled = &info;
        if (TheSession().onGetVersionInfo)
            filled = TheSession().onGetVersionInfo(&info);
        if (!filled)
            filled = &info;
        // The caller's module carries the suite's version, as every program of it does.
        const frmAbout::Texts texts { TakeOleText(filled->FileDescription),
            TakeOleText(filled->Comments), TakeOleText(filled->LegalCopyright),
            platform::ProgramVersionText() };
        ShowModal(OpenAbout(), std::make_unique<frmAbout>(texts));
        return libkorvane::kOk;
    } catch (const std::exception& e) {
        LogProblem(QString::fromUtf8(e.what()));
        return libkorvane::kFailed;
    }
}

QString HelpFolder()
{
    return platform::InstallDir() + QStringLiteral("/Help");
}

QString HelpPage(const char* topic)
{
    const QDir folder(HelpFolder());
    const QString startPage = folder.filePath(QLatin1StringView(kStartPage));
    const QString name = topic ? QString::fromUtf8(topic) : QString();
    if (name.isEmpty())
        return startPage;
    // A topic names a page; it never leads out of the help folder.
    if (name.contains(u'/') || name.contains(u'\\') || name == u"." || name == u"..") {
        LogProblem(u"help: \"" + name + u"\" is not a page of the help");
        return startPage;
    }
    if (QFileInfo(folder.filePath(name)).isFile())
        return folder.filePath(name);
    for (const QString& entry : folder.entryList(QDir::Files)) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    }
    LogProblem(u"help: there is no page \"" + name + u"\"; the start page is shown");
    return startPage;
}

std::int32_t ShowContextHelp(std::uint32_t, const char* topic)
{
    try {
        if (const std::int32_t error = Unavailable())
            return error;
        const QString page = HelpPage(topic);
        if (OpenHelp()) {
            OpenHelp()->Open(page);
            Raise(*OpenHelp());
            return libkorvane::kOk;
        }
        auto form = std::make_unique<frmHelp>();
        form->Open(page);
        ShowModal(OpenHelp(), std::move(form));
        return libkorvane::kOk;
    } catch (const std::exception& e) {
        LogProblem(QString::fromUtf8(e.what()));
        return libkorvane::kFailed;
    }
}

std::int32_t ReportProblem(std::uint32_t)
{
    try {
        if (const std::int32_t error = Unavailable())
            return error;
        if (OpenReport()) {
            Raise(*OpenReport());
            return libkorvane::kOk;
        }
        if (!TheSession().onReport) {
            TellReportFailed(QStringLiteral("the program offers no report."));
            return libkorvane::kFailed;
        }
        char buffer[LIBKORVANE_REPORT_BUFFER] = {};
        const std::int32_t result = TheSession().onReport(buffer);
        // The callback may fill the buffer to its end: the path stops there.
        buffer[sizeof buffer - 1] = '\0';
        const QString path = QString::fromUtf8(buffer, qsizetype(std::strlen(buffer)));
        if (result != 0 || path.isEmpty()) {
            // A program that could not write its report says why in the buffer.
            TellReportFailed(result != 0 && !path.isEmpty()
                    ? path + (path.endsWith(u'.') ? QString() : QStringLiteral("."))
                    : QStringLiteral("the program could not write it."));
            return libkorvane::kFailed;
        }
        // Nobody would see the report's window, and it would wait for good: the report is
        // written, and its caller is told where.
        if (!platform::forms::WhyNobodyCanAnswer().isEmpty()) {
            platform::process::SayOnStandardError(
                u"The problem report was written to '" + path + u"'.");
            return libkorvane::kOk;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            TellReportFailed(path + u" cannot be read (" + file.errorString() + u").");
            return libkorvane::kFailed;
        }
        QString text = QString::fromUtf8(file.read(kShownReportBytes));
        if (!file.atEnd())
            text += QStringLiteral("\n[... the rest is in the file]");
        ShowModal(OpenReport(), std::make_unique<frmReport>(path, text));
        return libkorvane::kOk;
    } catch (const std::exception& e) {
        LogProblem(QString::fromUtf8(e.what()));
        return libkorvane::kFailed;
    }
}

} // namespace korvane
