// The yardstick of bench/startup.sh: a Qt Core program that starts and ends at once, built by
// the same compiler, flags and link options as the suite's programs.
#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
