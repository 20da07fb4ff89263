// The yardstick of bench/desktop.sh: a minimal Qt Widgets program showing one image of the
// desktop window's size and a line edit, in the window table so the bench drives it as it
// drives the desktop program.
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("frmMinimal"));
    window.setWindowTitle(QStringLiteral("Minimal"));
    QImage image(300, 472, QImage::Format_RGB32);
    image.fill(QColor(40, 48, 64));
    auto* picture = new QLabel;
    picture->setPixmap(QPixmap::fromImage(image));
    auto* number = new QLineEdit;
    number->setObjectName(QStringLiteral("txtNumber"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(number);
    layout->addWidget(picture);
    (void)platform::forms::HandleOf(&window);
    window.show();
    number->setFocus();
    return app.exec();
}
