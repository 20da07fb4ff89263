#pragma once

#include "platform/core/Types.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

/// The engine's client library as applications call it: an application registers a window
/// under a name and subscribes; when a document printed to the engine's fax printer of that
/// name has become a fax image, the engine posts kWmFaxAppNotify to the window (through the
/// window table) with wParam kFaxAppJobConverted and the job record as the message's data.
namespace telvox {

inline constexpr std::uint32_t kWmFaxAppNotify = 2024;
inline constexpr std::uintptr_t kFaxAppJobConverted = 1;

/// The job record: at kJobRecordPathOffset the converted fax image's path (UTF-8, ended by
/// NUL), at kJobRecordErrorOffset a 16-bit little-endian error code (0: converted). The rest
/// is zero.
inline constexpr int kJobRecordPathOffset = 10;
inline constexpr int kJobRecordErrorOffset = 140;
inline constexpr int kJobRecordSize = 142;
/// The longest path a record carries, in bytes, without its NUL.
inline constexpr int kJobRecordMaxPath = kJobRecordErrorOffset - kJobRecordPathOffset - 1;

/// Error codes of a job record.
enum JobError : std::int16_t {
    kJobConverted = 0,
    kJobNotConverted = 1, ///< the job's pages could not be rendered or stored
    kJobPathTooLong = 2, ///< the fax image's path does not fit the record
};

/// A job record; a path longer than kJobRecordMaxPath gives kJobPathTooLong and no path,
/// never a cut one.
QByteArray MakeJobRecord(const QString& path, std::int16_t error);

/// Registers the window under the application name with the world root's engine server,
/// starting the server when none runs. The registration handle, or 0 when the name is empty,
/// there is no window or the server cannot be reached (nothing is registered then). A
/// registration ends with FaxUnregisterApp or when this process's connection to the server
/// ends.
std::uint32_t FaxRegisterApp(const QByteArray& appName, platform::Hwnd window);
/// Asks for the notifications of the registration; nothing for an unknown handle.
void FaxSubscribe(std::uint32_t handle, std::uint32_t flags);
/// Ends a registration; nothing for 0 or an unknown handle.
void FaxUnregisterApp(std::uint32_t handle);

} // namespace telvox
