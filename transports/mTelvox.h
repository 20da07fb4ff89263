#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

/// The argument record of a send through the fax-modem engine. Numbers and Names are indexed
/// from 1 (element 0 is empty).
struct TelvoxSendJob {
    QString Document;
    QString CoverFile;
    QStringList Numbers { QString() };
    QStringList Names { QString() };
    QString Prop12Text;
    QString Note;
    std::int32_t Priority = 1;
    QDateTime ScheduleTime;
    std::int32_t ScheduleType = 0;
    QString Subject;
    bool Fine = true;
    std::int32_t Retries = 0;
    std::int32_t RetryInterval = 0;
    QString Prop20Text;
    QString SenderName;
    QString SenderCompany;
    QString SenderVoice;
    QString SenderFax;
    QString TSID;
    std::int32_t Prop18Number = -1;
    std::int32_t Prop19Number = -1;
    bool CopyToOutbox = true;
    QString Printer;
    std::int32_t MaxPages = 0;
    QString PrintTiff;
};

/// Sending through the fax-modem engine and the engine's settings.
namespace mTelvox {

/// Submits one engine fax per recipient; true when every one was submitted. Failures are
/// logged under "mTelvox.SendTelvox"; faxes submitted before a failure stay queued.
bool SendTelvox(const TelvoxSendJob& job);
/// A new copy of source in the outbox folder, made through the engine's ImportFiles; "" and
/// a log line when none was made.
QString SendTelvox_CopyToOutbox(
    const QString& source, const QString& prefix, const QString& extension);

QString GetTSID();
void SetTSID(const QString& tsid);
bool GetRetry();
void SetRetry(bool on);
std::int32_t GetRetries();
void SetRetries(std::int32_t retries);
std::int32_t GetRetryInterval();
void SetRetryInterval(std::int32_t seconds);
std::int32_t GetManualReceiveDefaultPort();
void SetManualReceiveDefaultPort(std::int32_t port);
/// The engine's automatic reception; false and a log line when the engine cannot be asked.
bool GetAutoReceive();
/// Sets the engine's option and the settings key's copy; false when the engine refused (the
/// settings copy is then not written).
bool SetAutoReceive(bool on);
QString GetReceiveID();
void SetReceiveID(const QString& id);
QString GetReceivePath();
/// The outbox folder, created when missing; no trailing separator.
QString GetOutboxFolder();

} // namespace mTelvox
