#pragma once

#include "platform/windows/ControlMessages.h"

class QWidget;

/// How the suite's windows answer the standard control messages (see
/// platform/windows/ControlMessages.h for the messages, their arguments and results). Every
/// form window answers them through its window table entry, so tests, the demo and people
/// drive real windows from outside.
namespace platform::forms {

/// Answers one control message for a top-level window and its controls (found by name as
/// FindControl does). Runs on the UI thread. Clicks and closes are queued and run after the
/// answer; everything else is done before it.
windows::ControlReply AnswerControlMessage(QWidget* window, const windows::ControlRequest& request);

} // namespace platform::forms
