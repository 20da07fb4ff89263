// The console's Re-Send and Restart: a new fax from a sent one through its own transport, and a
// failed fax of the outbox sent again.
#include "console/ConsoleResend.h"
#include "console/frmConsole.h"
#include "console/frmConsoleParts.h"
#include "foundation/CLang.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxSession.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "transports/mTelvox.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QFile>

using platform::com::DispatchPtr;
using platform::com::Variant;
using platform::forms::ReportListView;

void frmConsole::mnuResendRestartFax_Click()
{
    if (m_sFolder == u"SENTITEMS") {
        ResendFax();
    } else if (m_sFolder == u"OUTBOX") {
        ReportListView* list = GetListView(m_sFolder);
        const QStringList keys = list ? list->SelectedKeys() : QStringList();
        if (!keys.isEmpty() && keys.last().startsWith(u"IF"))
            ResendFax();
        else
            RestartFax();
    }
}

void frmConsole::ResendFax()
{
    const QString source = QStringLiteral("frmConsole.ResendFax");
    ReportListView* list = GetListView(m_sFolder);
    const QStringList keys = list ? list->SelectedKeys() : QStringList();
    if (keys.isEmpty()) {
        mLogger::LogError(91, QStringLiteral("no row is selected"), source);
        return;
    }
    const QString key = keys.last();
    if (key.startsWith(u"IF") && (m_sFolder == u"SENTITEMS" || m_sFolder == u"OUTBOX")) {
        bool ok = false;
        const std::int32_t id = key.mid(2).toInt(&ok);
        if (!ok) {
            mLogger::LogError(13, QStringLiteral("Invalid key"), source, key);
            return;
        }
        platform::forms::InputBoxRequest ask;
        ask.prompt = Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_PROMPT"));
        ask.title = Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_TITLE"));
        ask.owner = HWnd();
        const auto number = platform::forms::Dialogs().InputBox(ask);
        // A blank number is no number: nothing is sent.
        if (!number || number->trimmed().isEmpty())
            return;
        QString error = Lang().Item(QStringLiteral("LID_OPERATION_NOT_AVAILABLE"));
        if (ResendFax_Interfax(id, number->trimmed(), error))
            ShowMessage(Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_OK")));
        else
            ShowMessage(error, Lang().Item(QStringLiteral("LID_RESEND_INTERFAX_ERR_TITLE")));
    } else if (key.startsWith(u"TV") && m_sFolder == u"SENTITEMS") {
        bool ok = false;
        const std::int32_t id = key.mid(2).toInt(&ok);
        std::int32_t newId = 0;
        if (ok && ResendFax_Telvox(id, newId))
            SelectItem(QStringLiteral("OUTBOX"), u"TV"_qs + QString::number(newId));
    } else if (key.startsWith(u"MS") && m_sFolder == u"SENTITEMS") {
        // The fax service takes a copy of the sent fax as the new fax's document.
        const QString copy = ItemSaveInTemp(key, QStringLiteral("SENTITEMS"));
        QString newJobId;
        const bool sent = !copy.isEmpty()
            && (mMain::IsWinXPOrLater() ? ResendFax_MsfaxXP(key.mid(2), copy, newJobId)
                                        : ResendFax_Msfax2K(key.mid(2), copy, newJobId));
        if (sent)
            SelectItem(QStringLiteral("OUTBOX"), u"MS"_qs + newJobId);
    }
}

bool frmConsole::ResendFax_Interfax(
    std::int32_t transactionId, const QString& number, QString& error)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Interfax");
    const auto session = InterfaxSessionWithPassword();
    if (!session)
        return false;
    const auto result = session->Outbound_ReSendFax(transactionId, number);
    if (!result) {
        mLogger::LogError(result.error().code, result.error().description, source);
        return false;
    }
    if (*result >= 1)
        return true;
    error = session->Outbound_GetErrDesc(*result);
    if (*result == -1003)
        session->SetPassword(QString());
    return false;
}

bool frmConsole::ResendFax_Telvox(std::int32_t id, std::int32_t& newId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Telvox");
    const DispatchPtr fax = EngineFax(id);
    if (!fax) {
        mLogger::LogError(0, QStringLiteral("fax %1 is not in the engine").arg(id), source);
        return false;
    }
    if (consoleparts::ReadNumber(fax, 27).value_or(0) != 2)
        return false;
    const QString cover = consoleparts::ReadText(fax, 4).value_or(QString());
    if (!cover.isEmpty() && !mFileUtils::FileExists(cover)) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_COVER_NOT_EXISTS")));
        return false;
    }
    std::int32_t missing = 0;
    const QStringList files = mTelvoxUtils::GetFaxFiles(
        consoleparts::ReadText(fax, 7).value_or(QString()), true, &missing);
    if ((missing > 0 && files.isEmpty()) || (files.isEmpty() && cover.isEmpty())) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_NO_FILES_EXISTS")));
        return false;
    }
    if (missing > 0) {
        ShowMessage(Lang().Item(QStringLiteral("LID_TELVOX_SOME_FILES_NOT_EXISTS")));
        return false;
    }
    // Each copy is checked: a fax must never be queued without its pages.
    QString error;
    const auto copies = ConsoleResend::CopyBeside(files, &error);
    if (!copies) {
        mLogger::LogError(0, error, source);
        ShowMessage(Lang().Item(QStringLiteral("LID_OPERATION_FAILED")));
        return false;
    }
    if (!SubmitTelvoxCopy(fax, copies->join(u'+'), newId)) {
        for (const QString& copy : *copies)
            QFile::remove(copy);
        ShowMessage(Lang().Item(QStringLiteral("LID_OPERATION_FAILED")));
        return false;
    }
    return true;
}

bool frmConsole::SubmitTelvoxCopy(const DispatchPtr& fax, const QString& files, std::int32_t& newId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Telvox");
    const DispatchPtr ctl = EngineControl();
    if (!ctl)
        return false;
    const QString userData = consoleparts::ReadText(fax, 24).value_or(QString());
    QString voice;
    QString faxNumber;
    mTelvox::ExtactPropFromStr(userData, u".UserVoiceNumber"_qs, u"\r\n"_qs, voice);
    mTelvox::ExtactPropFromStr(userData, u".UserFaxNumber"_qs, u"\r\n"_qs, faxNumber);
    const QDateTime now = QDateTime::currentDateTime();
    const auto text = [&](int id) { return consoleparts::ReadText(fax, id).value_or(QString()); };
    std::vector<std::pair<int, Variant>> puts = { { 3, Variant(files) }, { 21, Variant(text(4)) },
        { 7, Variant(std::int16_t(consoleparts::ReadNumber(fax, 30).value_or(0))) } };
    if (mTelvox::GetRetry()) {
        puts.emplace_back(8, Variant(mTelvox::GetRetries()));
        puts.emplace_back(9, Variant(mTelvox::GetRetryInterval()));
    } else {
        puts.emplace_back(8, Variant(std::int32_t { 0 }));
    }
    puts.emplace_back(2, Variant(now.toString(u"MM-dd-yyyy"_qs)));
    puts.emplace_back(11, Variant(now.toString(u"HH:mm"_qs)));
    puts.emplace_back(17, Variant(std::int16_t(consoleparts::ReadNumber(fax, 28).value_or(0))));
    puts.emplace_back(20, Variant(QString()));
    puts.emplace_back(10, Variant(text(20)));
    puts.emplace_back(1, Variant(text(2)));
    puts.emplace_back(25, Variant(text(8)));
    puts.emplace_back(23, Variant(text(3)));
    puts.emplace_back(26, Variant(voice));
    puts.emplace_back(24, Variant(faxNumber));
    puts.emplace_back(6, Variant(text(23)));
    puts.emplace_back(5, Variant(text(11)));
    puts.emplace_back(12, Variant(text(22)));
    puts.emplace_back(22, Variant(mTelvox::GetTSID()));
    puts.emplace_back(
        13, Variant(mMain::SetDatePropToStr(userData, u".SubmissionTime"_qs, u"\r\n"_qs, now)));
    for (const auto& [id, value] : puts) {
        if (auto put = ctl->Put(id, value); !put) {
            mLogger::LogError(put.error().code, put.error().description, source,
                QStringLiteral("property %1").arg(id));
            return false;
        }
    }
    const auto submitted = ctl->Call(42);
    if (!submitted) {
        mLogger::LogError(submitted.error().code, submitted.error().description, source);
        return false;
    }
    const auto id = ctl->Get(4);
    newId = id ? id->ToInt32().value_or(0) : 0;
    return true;
}

void frmConsole::RestartFax()
{
    const QString source = QStringLiteral("frmConsole.RestartFax");
    if (m_sFolder != u"OUTBOX")
        return;
    ReportListView* list = GetListView(m_sFolder);
    const QStringList keys = list ? list->SelectedKeys() : QStringList();
    if (keys.isEmpty())
        return;
    const QString key = keys.last();
    if (key.startsWith(u"TV")) {
        bool ok = false;
        const std::int32_t id = key.mid(2).toInt(&ok);
        const DispatchPtr fax = ok ? EngineFax(id) : nullptr;
        std::int32_t newId = 0;
        // The same documents go again; the old entry goes without its files.
        if (!fax
            || !SubmitTelvoxCopy(fax, consoleparts::ReadText(fax, 7).value_or(QString()), newId)) {
            mLogger::LogError(0, u"cannot restart "_qs + key, source);
            return;
        }
        DeleteFax_Telvox(m_sFolder, key, false);
        FillFolder(m_sFolder, false);
    } else if (key.startsWith(u"MS") && !mMain::IsWinXPOrLater()) {
        // The older model restarts a job with its status 3.
        const DispatchPtr job = Msfax2KJob(key.mid(2));
        if (!job
            || !consoleparts::Member(job, QStringLiteral("SetStatus"),
                { Variant(std::int32_t { 3 }) }, platform::com::InvokeKind::Method))
            mLogger::LogError(0, u"cannot restart "_qs + key, source);
        FillFolder(m_sFolder, false);
    } else if (key.startsWith(u"MS")) {
        if (!RestartFax_MsfaxXP(key.mid(2)))
            mLogger::LogError(0, u"cannot restart "_qs + key, source);
        FillFolder(m_sFolder, false);
    }
}

bool frmConsole::RestartFax_MsfaxXP(const QString& id)
{
    const auto folders = consoleparts::Member(m_oFaxServer, QStringLiteral("Folders"));
    const DispatchPtr job = folders
        ? consoleparts::MsfaxXpItem(folders->ToObject(), QStringLiteral("OUTBOX"), id)
        : nullptr;
    return job
        && consoleparts::Member(
            job, QStringLiteral("Restart"), {}, platform::com::InvokeKind::Method);
}

bool frmConsole::ResendFax_MsfaxXP(const QString& id, const QString& copy, QString& newJobId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_MsfaxXP");
    newJobId.clear();
    const auto folders = consoleparts::Member(m_oFaxServer, QStringLiteral("Folders"));
    const DispatchPtr message = folders
        ? consoleparts::MsfaxXpItem(folders->ToObject(), QStringLiteral("SENTITEMS"), id)
        : nullptr;
    auto made = platform::com::CreateObject(QStringLiteral("FAXCOMEX.FaxDocument"));
    if (!message || !made) {
        mLogger::LogError(0, u"the sent fax cannot be read: "_qs + id, source);
        return false;
    }
    const DispatchPtr document = *made;
    const auto put = [&](const DispatchPtr& object, const QString& name, const Variant& value) {
        return consoleparts::Member(object, name, { value }, platform::com::InvokeKind::PropertyPut)
            .has_value();
    };
    const auto get = [&](const DispatchPtr& object, const QString& name) {
        return consoleparts::Member(object, name).value_or(Variant(QString()));
    };
    const auto recipient = consoleparts::Member(message, QStringLiteral("Recipient"));
    const DispatchPtr to = recipient ? recipient->ToObject() : nullptr;
    const auto recipients = consoleparts::Member(document, QStringLiteral("Recipients"));
    bool ok = put(document, QStringLiteral("Note"), Variant(QString()))
        && put(document, QStringLiteral("Priority"), get(message, QStringLiteral("Priority")))
        && recipients
        && consoleparts::Member(recipients->ToObject(), QStringLiteral("Add"),
            { get(to, QStringLiteral("FaxNumber")), get(to, QStringLiteral("Name")) },
            platform::com::InvokeKind::Method)
        && put(document, QStringLiteral("ScheduleTime"), Variant(QDateTime::currentDateTime()))
        && put(document, QStringLiteral("ScheduleType"), Variant(std::int32_t { 0 }))
        && put(document, QStringLiteral("CoverPageType"), Variant(std::int32_t { 0 }))
        && put(document, QStringLiteral("Body"), Variant(copy))
        && put(document, QStringLiteral("Subject"), get(message, QStringLiteral("Subject")))
        && put(
            document, QStringLiteral("DocumentName"), get(message, QStringLiteral("DocumentName")));
    const auto fromMessage = consoleparts::Member(message, QStringLiteral("Sender"));
    const auto fromDocument = consoleparts::Member(document, QStringLiteral("Sender"));
    if (ok && fromMessage && fromDocument) {
        for (const char* field : { "BillingCode", "City", "Company", "Country", "Department",
                 "Email", "FaxNumber", "HomePhone", "Name", "OfficeLocation", "OfficePhone",
                 "State", "Title", "TSID", "ZipCode", "StreetAddress" })
            (void)put(fromDocument->ToObject(), QLatin1StringView(field),
                get(fromMessage->ToObject(), QLatin1StringView(field)));
    }
    const auto ids = ok ? consoleparts::Member(document, QStringLiteral("ConnectedSubmit"),
                         { Variant(m_oFaxServer) }, platform::com::InvokeKind::Method)
                        : std::nullopt;
    if (!ids || !ids->Array() || ids->Array()->empty()) {
        mLogger::LogError(0, u"the fax service did not take the fax again: "_qs + id, source);
        return false;
    }
    newJobId = ids->Array()->front().ToText().value_or(QString());
    // The queue lists jobs by their hexadecimal id.
    bool number = false;
    const qint64 wide = newJobId.toLongLong(&number);
    if (number)
        newJobId = QString::number(static_cast<quint64>(wide), 16);
    return true;
}

bool frmConsole::ResendFax_Msfax2K(const QString& id, const QString& copy, QString& newJobId)
{
    const QString source = QStringLiteral("frmConsole.ResendFax_Msfax2K");
    newJobId.clear();
    auto made = platform::com::CreateObject(QStringLiteral("FaxTiff.FaxTiff"));
    const DispatchPtr reader = made ? *made : nullptr;
    const auto document = consoleparts::Member(m_oFaxServer, QStringLiteral("CreateDocument"),
        { Variant(copy) }, platform::com::InvokeKind::Method);
    if (!reader || !document
        || !consoleparts::Member(reader, QStringLiteral("Image"), { Variant(copy) },
            platform::com::InvokeKind::PropertyPut)) {
        mLogger::LogError(0, u"the sent fax cannot be read: "_qs + id, source);
        return false;
    }
    const DispatchPtr doc = document->ToObject();
    const auto text = [&](const char* member) {
        return consoleparts::Member(reader, QLatin1StringView(member)).value_or(Variant(QString()));
    };
    const auto put = [&](const char* name, const Variant& value) {
        return consoleparts::Member(
            doc, QLatin1StringView(name), { value }, platform::com::InvokeKind::PropertyPut)
            .has_value();
    };
    const bool ok = put("RecipientName", text("RecipientName"))
        && put("FaxNumber", text("RecipientNumber")) && put("SenderName", text("SenderName"))
        && put("SendCoverpage", Variant(false)) && put("CoverpageSubject", Variant(QString()))
        && put("CoverpageNote", Variant(QString()));
    const auto job = ok
        ? consoleparts::Member(doc, QStringLiteral("Send"), {}, platform::com::InvokeKind::Method)
        : std::nullopt;
    if (!job) {
        mLogger::LogError(0, u"the fax service did not take the fax again: "_qs + id, source);
        return false;
    }
    newJobId = job->ToText().value_or(QString());
    return !newJobId.isEmpty();
}
