#pragma once

#include "platform/windows/ControlMessages.h"

#include <QString>
#include <cstdint>
#include <optional>

class QWidget;

/// How the suite's windows answer the standard control messages (see
/// platform/windows/ControlMessages.h for the messages, their arguments and results). Every
/// form window answers them through its window table entry, so tests, the demo and people
/// drive real windows from outside.
namespace platform::forms {

/// A control the suite draws itself (a skin's button or text) answers for itself: the answering
/// code asks this interface before it looks at the widget's Qt type. Inherit it beside the
/// QWidget.
class SelfAnsweringControl {
public:
    virtual ~SelfAnsweringControl() = default;
    /// What WM_GETTEXT answers and the dump shows: the text or caption as drawn.
    virtual QString AnswerText() const = 0;
    /// What BM_GETCHECK answers (a state as a number); std::nullopt: the control has none.
    virtual std::optional<std::int64_t> AnswerState() const { return std::nullopt; }
    /// Whether BM_CLICK reaches it; AnswerClick runs after the answer.
    virtual bool AnswersClick() const { return false; }
    virtual void AnswerClick() { }
};

/// A left press and release at the centre of the widget, delivered at once as the mouse
/// messages deliver them: what a drawn control's AnswerClick usually does.
void PressAndRelease(QWidget* control);

/// Answers one control message for a top-level window and its controls (found by name as
/// FindControl does). Runs on the UI thread. Clicks and closes are queued and run after the
/// answer; everything else is done before it.
windows::ControlReply AnswerControlMessage(QWidget* window, const windows::ControlRequest& request);

} // namespace platform::forms
