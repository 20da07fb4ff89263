#pragma once

#include "platform/forms/Form.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace qvil::test {

// Answers the uncovered-number window whenever it shows modally: notes its caption and
// whether its link lies on its text, then presses Close, as a person would.
class BadNumberWindowCloser {
public:
    BadNumberWindowCloser()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (platform::forms::Form* form : platform::forms::Form::LoadedForms()) {
                if (form->Name() != u"frmTPCBadNumber" || !form->IsVisible())
                    continue;
                captions << form->Window()->windowTitle();
                const QWidget* text = form->Control<QLabel>(QStringLiteral("Label1"));
                const QWidget* link = form->Control<QPushButton>(QStringLiteral("lblLink"));
                linkOnText = text && link && text->geometry().contains(link->geometry());
                form->Control<QPushButton>(QStringLiteral("btnClose"))->click();
            }
        });
        m_timer.start();
    }

    QStringList captions;
    bool linkOnText = false;

private:
    QTimer m_timer;
};

} // namespace qvil::test
