#pragma once

#include "platform/core/Types.h"

#include <QString>

/// The tray's help pages.
namespace mHtmlHelp {

/// Opens the help at the topic's page; a help that cannot be shown is logged.
void ShowContextHelp(const QString& topic, platform::Hwnd owner, const QString& windowName);

} // namespace mHtmlHelp
