/*
 * Adds real CUPS printers that print into files, reads back what arrived and removes them again,
 * all by running command-line tools through Run. The object that Add returns owns both the queue
 * and its output folder, and its destructor undoes both. MachineCupsTest keeps these objects in
 * m_printers and drops them in TearDown while the machine's CUPS is still selected.
 */
#include "tests/support/CupsFilePrinter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <unistd.h>

namespace qvil::test {

namespace {

// A raw queue that writes into a file completes its jobs without writing anything; a PDF
// printer's driver (cups-filters, which CUPS needs) passes the document through whole.
constexpr char kPdfModel[] = "lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd";

} // namespace

QString CupsUnavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("adding CUPS printers needs an administrator; run as root");
    QString output;
    // The text is checked as well as the exit code, so a command that succeeds while reporting a
    // stopped scheduler does not pass.
    if (!CupsFilePrinter::Run(QStringLiteral("lpstat"), { QStringLiteral("-r") }, &output)
        || !output.contains(QStringLiteral("scheduler is running")))
        return QStringLiteral("CUPS is not running here (the test command starts cupsd as root)");
    return {};
}

bool CupsFilePrinter::Run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    // Merging the channels puts a tool's error messages into the text that callers show as the
    // reason.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(60000);
    const QString text = QString::fromUtf8(process.readAll());
    if (output)
        *output = text;
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::unique_ptr<CupsFilePrinter> CupsFilePrinter::Add(
    const QString& name, const QString& description, const QString& location, QString* error)
{
    // The constructor is private, so make_unique cannot be used. From here on an early return also
    // runs the destructor, which uses the name and folder set next.
    std::unique_ptr<CupsFilePrinter> printer(new CupsFilePrinter);
    printer->m_name = name;
    // The scheduler writes the file; a folder of its own outside the test's private root.
    printer->m_folder = QDir::tempPath() + QStringLiteral("/qvil-cups-") + name;
    // A file left by an earlier run would otherwise be taken for this printer's output.
    QDir(printer->m_folder).removeRecursively();
    if (!QDir().mkpath(printer->m_folder)) {
        *error = QStringLiteral("cannot make %1").arg(printer->m_folder);
        return nullptr;
    }
    QFile::setPermissions(printer->m_folder,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther
            | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
    printer->m_output = printer->m_folder + QStringLiteral("/printed.pdf");
    QString output;
    // The -E must follow -p: there it enables the queue and accepts jobs, while before it lpadmin
    // reads it as a request for encryption.
    if (!Run(QStringLiteral("lpadmin"),
            { QStringLiteral("-p"), name, QStringLiteral("-v"), u"file:" + printer->m_output,
                QStringLiteral("-m"), QString::fromLatin1(kPdfModel), QStringLiteral("-D"),
                description, QStringLiteral("-L"), location, QStringLiteral("-E") },
            &output)) {
        *error = QStringLiteral("CUPS did not add the printer %1: %2").arg(name, output.trimmed());
        QDir(printer->m_folder).removeRecursively();
        return nullptr;
    }
    return printer;
}

CupsFilePrinter::~CupsFilePrinter()
{
    Run(QStringLiteral("lpadmin"), { QStringLiteral("-x"), m_name });
    QDir(m_folder).removeRecursively();
}

int CupsFilePrinter::WaitForPdfPages(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    // The file is looked at once even with a time-out of 0. A PDF that is still being written
    // makes pdfinfo fail, which just leads to another try. A line such as "Pages:   3" gives 3.
    do {
        QString info;
        if (QFile::exists(m_output) && Run(QStringLiteral("pdfinfo"), { m_output }, &info)) {
            for (const QString& line : info.split(u'\n'))
                if (line.startsWith(u"Pages:"))
                    return line.mid(6).trimmed().toInt();
        }
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return -1;
}

void MachineCupsTest::SetUp()
{
    WorldRootTest::SetUp();
    UseMachineCups();
    const QString reason = CupsUnavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
}

void MachineCupsTest::TearDown()
{
    // Clearing the list runs lpadmin in the destructors, so it needs the machine's CUPS and comes
    // before the base class tears its world down.
    UseMachineCups();
    m_printers.clear();
    WorldRootTest::TearDown();
}

CupsFilePrinter* MachineCupsTest::AddDestination(
    const QString& suffix, const QString& description, const QString& location)
{
    QString error;
    auto printer = CupsFilePrinter::Add(
        QStringLiteral("QvilTest%1%2").arg(::getpid()).arg(suffix), description, location, &error);
    if (!printer) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    m_printers.push_back(std::move(printer));
    // The pointer stays valid when the vector grows, because only the unique_ptrs move; it ends
    // with TearDown.
    return m_printers.back().get();
}

} // namespace qvil::test
