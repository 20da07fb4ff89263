#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The plain controls the wizard's pages lay out by name and place.
QLabel* PageLabel(const QString& name, const QString& text, QWidget* parent, const QRect& rect);
QLabel* PageBoldLabel(const QString& name, const QString& text, QWidget* parent, const QRect& rect);
QPushButton* PageButton(const QString& name, const QString& text, const QString& toolTip,
    QWidget* parent, const QRect& rect);
