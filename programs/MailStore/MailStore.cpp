// The mail store's program: keeps the store open and delivers what waits in its Outbox.
#include "outside/outlook/MailStoreProgram.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return outlook::RunMailStoreProgram();
}
