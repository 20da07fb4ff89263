#pragma once

#include <QRect>
#include <QString>

class QPushButton;
class QWidget;

/// A link label of the wizard's windows: blue, underlined text with a hand cursor that acts
/// when clicked. It is a flat button, so that the keyboard-less control messages can click it
/// like any button; it takes no focus, as a label does not.
QPushButton* MakeLinkLabel(
    QWidget* parent, const QString& name, const QString& text, const QRect& geometry);

/// Makes a link label exactly as wide as its (localised) text needs, keeping its left edge.
void FitLinkLabel(QWidget* link);

/// Opens the address held by a language text with the shell's "open" verb (no owner, shown
/// normally); failures are ignored.
void OpenLinkText(const QString& textKey);
