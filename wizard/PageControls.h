#pragma once

#include <QRect>
#include <QString>
#include <cstdint>

class QLabel;
class QPushButton;
class QWidget;

// The plain controls the wizard's pages lay out by name and place.
QLabel* PageLabel(const QString& name, const QString& text, QWidget* parent, const QRect& rect);
QLabel* PageBoldLabel(const QString& name, const QString& text, QWidget* parent, const QRect& rect);
QPushButton* PageButton(const QString& name, const QString& text, const QString& toolTip,
    QWidget* parent, const QRect& rect);

// A message box with the text of the language file's key (an OK box unless style says
// otherwise); the button the user chose.
int PageMessage(const char* key, std::uint32_t style = 0);
