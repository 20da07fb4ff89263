#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <cstdint>

/// The fax-modem engine's receive handlers on the hidden engine window: every state of a fax
/// announced to the tray, received faxes repaired, recorded, copied to disk, filed as mail
/// items with forwarding, sent faxes filed and recorded.
namespace frmTelvoxReceive {

/// Sets the control's list query and log, and handles its events from now on in this
/// process. False, logged, when the engine control cannot be had.
bool Form_Load();
/// Stops handling the events (the window is unloaded or reloaded).
void Form_Unload();

void OnFaxPending(const platform::com::DispatchPtr& fax);
void OnFaxSending(const platform::com::DispatchPtr& fax);
void OnFaxSent(const platform::com::DispatchPtr& fax);
void OnFaxSentFailed(const platform::com::DispatchPtr& fax);
void OnFaxReceived(const platform::com::DispatchPtr& fax);
void OnFaxReceivedFailed(const platform::com::DispatchPtr& fax);

/// Records the fax in the fax record base; false, logged, when it was not recorded.
bool ResetBaseTelvoxFax(
    std::int32_t id, std::int32_t folder, std::int32_t change, std::int32_t fixed);
/// The user's sender name and fax number; both empty when they cannot be read.
void GetOwnNameAndNumber(QString& name, QString& number);

/// The texts the engine's events are logged with.
QString CompletionStatusText(std::int32_t code);
QString FaxStatusText(std::int32_t state);

} // namespace frmTelvoxReceive
