#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>

/// Small helpers over the fax-modem engine that the tray's monitor and the fax console share.
namespace mTelvoxUtils {

/// The tray's engine host is loaded; the fax monitor is loaded.
extern bool g_bTelvoxLoaded;
extern bool g_bTelvoxStatusLoaded;

/// True when the machine's phone transport is the modem engine ("!PhoneFaxAPI" is "TELVOX" in
/// any case); false when the value or its key is missing. Read at each call.
bool IsTelvoxApi();
/// True exactly when the modem engine is not the phone transport.
bool IsMsFaxApi();

/// The engine status code's name ("FAXST_SENDING"); any other code as its decimal number.
QString GetStatusName(std::int32_t code);

/// The files of an engine fax list ("a.tif+b.tif"). With existingOnly, the trimmed names of
/// the files that exist, in order, and the number of the others in *missing; without it the
/// parts as they are. An empty list gives no files.
QStringList GetFaxFiles(const QString& files, bool existingOnly, std::int32_t* missing);

/// The byte count of the list's files; a file that cannot be opened counts 0. A sum above the
/// 32-bit range gives the largest 32-bit count instead of a wrapped one.
std::int32_t GetFaxFilesSize(const QString& files);

/// A single-shot timer that asks an engine which did not answer again later, on the receive
/// side's schedule (mCommon::EngineRetryWaitMs). Its timeout is the next try.
class EngineRetry : public QTimer {
public:
    explicit EngineRetry(QObject* parent);
    /// The engine did not answer: the next try is set unless one waits. True when the engine
    /// answered before (the failure is new, worth a log line).
    bool Again();
    /// The engine answered: no try waits, and the next failure waits 1 s.
    void Reset();
    /// The engine has not answered since the last Reset.
    bool Failing() const { return m_nextMs != 0; }

private:
    int m_nextMs = 0;
};

} // namespace mTelvoxUtils
