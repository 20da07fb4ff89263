#pragma once

#include "platform/windows/ControlMessages.h"

#include <optional>

class QObject;

/// The keyed views' part of the control messages (report lists, keyed trees, list boxes of
/// several selected items), kept apart from the standard messages' answers.
namespace platform::forms {

/// The answer to a keyed view's message; std::nullopt for a message this part does not
/// handle (the standard answers take it).
std::optional<windows::ControlReply> AnswerViewMessage(
    QObject* control, const windows::ControlRequest& request);

} // namespace platform::forms
