// The one-time set-up of a world root, the installer's job: writes the machine values the
// programs read and creates the folders they expect. Safe to run again; prints what it wrote.
#include "cover_editor/CoverPageAssociation.h"
#include "entry/CupsPrinter.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/HiveReport.h"
#include "main_services/mFaxCommon.h"
#include "outside/browser/Browser.h"
#include "outside/imaging/PrintAssociations.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/office/OfficeHost.h"
#include "outside/outlook/ExplorerWindow.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/soap/SoapClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/LineStations.h"
#include "outside/telvox/PrintProcessor.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/com/Com.h"
#include "platform/core/FileVersion.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/DevMode.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"
#include "platform/tray/Autostart.h"
#include "platform/wmi/Wmi.h"
#include "sending_profiles/mSendingProfile.h"
#include "service_library/Init.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTextStream>
#include <cstdio>
#include <pwd.h>
#include <tuple>
#include <unistd.h>

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Korvane\\QvilOffice");

struct Setup {
    QTextStream out { stdout };
    QTextStream err { stderr };
    bool ok = true;

    void WriteString(CWinReg& key, const QString& name, const QString& value)
    {
        if (key.SetString(name, value)) {
            out << "HKEY_LOCAL_MACHINE\\" << kSettingsKey << " \"" << name << "\" = \"" << value
                << "\"\n";
        } else {
            err << "QvilSetup: cannot write \"" << name << "\" under HKEY_LOCAL_MACHINE\\"
                << kSettingsKey << "\n";
            ok = false;
        }
    }

    void WriteMachineString(const QString& path, const QString& name, const QString& value)
    {
        CWinReg key;
        if (key.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, path, true)
            && key.SetString(name, value)) {
            out << "HKEY_LOCAL_MACHINE\\" << path << " \"" << name << "\" = \"" << value << "\"\n";
        } else {
            err << "QvilSetup: cannot write \"" << name << "\" under HKEY_LOCAL_MACHINE\\" << path
                << "\n";
            ok = false;
        }
        key.CloseKey();
    }

    // The fax service's own printer: the driver name tells the suite the service is installed.
    void MakeServicePrinter()
    {
        namespace pp = platform::print;
        pp::PrinterInfo2 info;
        info.printerName = QString::fromLatin1(msfax::kFaxPrinterName);
        info.driverName = QString::fromLatin1(msfax::kFaxDriverName);
        info.portName = QStringLiteral("SHRFAX:");
        info.datatype = QString::fromUtf16(pp::kDatatypeEmf);
        info.attributes = pp::kPrinterAttributeQueued | pp::kPrinterAttributeLocal;
        info.priority = 1;
        info.devMode = pp::FaxDevMode(info.printerName.toUtf8()).ToBytes();
        const std::int32_t error = pp::AddPrinter(info);
        if (error == 0 || error == pp::kErrorPrinterAlreadyExists) {
            out << "Printer \"" << info.printerName << "\" (driver \"" << info.driverName
                << "\")\n";
        } else {
            err << "QvilSetup: cannot set up the printer \"" << info.printerName << "\" (error "
                << error << ")\n";
            ok = false;
        }
    }

    // The fax printers keep each job whole in the spooler, in the EMF data type, and hand it
    // to the print processor "derazoz", whose program is the spool copier.
    void MakeFaxPrinter(const QString& name, const QString& processor)
    {
        namespace pp = platform::print;
        pp::PrinterInfo2 info;
        info.printerName = name;
        info.driverName = QStringLiteral("QvilOutlook");
        info.portName = QStringLiteral("QVIL:");
        info.printProcessor = processor;
        info.datatype = QString::fromUtf16(pp::kDatatypeEmf);
        info.attributes = pp::kPrinterAttributeQueued | pp::kPrinterAttributeDoCompleteFirst
            | pp::kPrinterAttributeLocal;
        info.priority = 1;
        info.defaultPriority = 0;
        info.devMode = pp::FaxDevMode(name.toUtf8()).ToBytes();
        std::int32_t error = pp::AddPrinter(info);
        if (error == pp::kErrorPrinterAlreadyExists) {
            pp::PrinterHandle handle = 0;
            error = pp::OpenPrinter(name, pp::kPrinterAllAccess, &handle);
            pp::PrinterInfo2 current;
            if (error == 0)
                error = pp::GetPrinter(handle, &current);
            if (error == 0) {
                info.status = current.status;
                error = pp::SetPrinter(handle, 2, &info, 0);
            }
            pp::ClosePrinter(handle);
        }
        if (error == 0) {
            out << "Printer \"" << name << "\" (print processor \"" << processor
                << "\", data type \"" << info.datatype << "\")\n";
        } else {
            err << "QvilSetup: cannot set up the printer \"" << name << "\" (error " << error
                << ")\n";
            ok = false;
        }
    }

    void MakePrintProcessor(
        const QString& name, const QString& program, const QString& arguments = {})
    {
        QString command = platform::process::QuoteArgument(program);
        if (!arguments.isEmpty())
            command += u' ' + arguments;
        if (platform::print::AddPrintProcessor(name, command) == 0) {
            out << "Print processor \"" << name << "\" runs " << command << "\n";
        } else {
            err << "QvilSetup: cannot register the print processor \"" << name << "\"\n";
            ok = false;
        }
    }

    void MakeFolder(const QString& path)
    {
        if (QDir().mkpath(path)) {
            out << "Folder " << path << "\n";
        } else {
            err << "QvilSetup: cannot create the folder " << path << "\n";
            ok = false;
        }
    }
};

// The file manager's "Open with" entry of Send To: every printable type and folders.
bool WriteSendToDesktopFile(const QString& target, const QStringList& printable)
{
    QStringList types;
    const QMimeDatabase mimes;
    for (const QString& extension : printable) {
        if (!extension.startsWith(u'.'))
            continue;
        for (const QMimeType& type : mimes.mimeTypesForFileName(u"x" + extension)) {
            if (!types.contains(type.name()))
                types << type.name();
        }
    }
    types << QStringLiteral("inode/directory");
    const QString folder = platform::tray::ApplicationsFolder();
    const QByteArray entry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Fax Recipient\n"
                             "Comment=Fax the files with QvilOffice\n"
                             "Exec="
        + platform::tray::DesktopExecLine(platform::InstallDir() + u"/QvilSendTo", { target })
              .toUtf8()
        + " %F\n"
          "MimeType="
        + types.join(u';').toUtf8()
        + ";\n"
          "NoDisplay=true\n"
          "Terminal=false\n";
    QDir().mkpath(folder);
    return platform::WriteWholeFile(folder + QStringLiteral("/qviloffice-sendto.desktop"), entry)
        .has_value();
}

QString OptionValue(const QStringList& args, const QString& name)
{
    for (const QString& arg : args) {
        if (arg.startsWith(name + u'='))
            return arg.mid(name.size() + 1);
    }
    return {};
}

void SetUpMailStore(Setup& setup, const QStringList& args)
{
    auto store = outlook::MailStore::Open();
    if (!store) {
        setup.err << "QvilSetup: cannot set up the mail store: " << store.error().text << "\n";
        setup.ok = false;
        return;
    }
    setup.out << "Mail store " << (*store)->Dir() << "\n";
    const QString smtp = OptionValue(args, QStringLiteral("--smtp"));
    if (!smtp.isEmpty()) {
        outlook::Account account = (*store)->ReadAccount();
        account.smtpHost = smtp.section(u':', 0, 0);
        account.smtpPort = smtp.contains(u':') ? smtp.section(u':', 1).toInt() : 25;
        account.address = OptionValue(args, QStringLiteral("--mail-address"));
        if (account.address.isEmpty())
            account.address = QStringLiteral("fax@localhost");
        if (account.smtpHost.isEmpty() || account.smtpPort <= 0
            || !(*store)->WriteAccount(account)) {
            setup.err << "QvilSetup: cannot set the outgoing mail server \"" << smtp << "\"\n";
            setup.ok = false;
            return;
        }
        setup.out << "Outgoing mail " << account.address << " through " << account.smtpHost << ":"
                  << account.smtpPort << "\n";
    }
    if (outlook::WriteOutlookRegistration() == 0) {
        setup.out << "Class " << outlook::kSessionProgId << " " << outlook::kSessionClsid << "\n";
        setup.out << "Class " << outlook::kApplicationProgId << " " << outlook::kApplicationClsid
                  << " served by " << outlook::kOutlookHostProgram << "\n";
    } else {
        setup.err << "QvilSetup: cannot register " << outlook::kSessionProgId << "\n";
        setup.ok = false;
    }
    // The mail program's fax add-in writes its own class; the mail program loads what its
    // add-in list names.
    const QString addInProgId = QStringLiteral("qviloffice.ConnectOutlook");
    const platform::com::HResult rc = platform::com::RegisterServer(
        QStringLiteral("QvilOutlookAddin.so"), platform::com::ServerRegistration::Register);
    CWinReg list;
    if (rc == platform::com::kOk
        && list.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, outlook::OutlookAddInsKey() + u'\\' + addInProgId, true)
        && list.SetLong(QStringLiteral("LoadBehavior"), 3)) {
        setup.out << "Add-in " << addInProgId << " (QvilOutlookAddin.so)\n";
    } else {
        setup.err << "QvilSetup: cannot register the add-in " << addInProgId << " (0x"
                  << QString::number(std::uint32_t(rc), 16) << ")\n";
        setup.ok = false;
    }
}

// Printing from other programs of the machine goes through CUPS.
void SetUpCupsQueue(Setup& setup, bool add)
{
    if (!cupsprinter::CupsRunning()) {
        setup.err << "QvilSetup: printing from other programs needs CUPS, which is not running\n";
        setup.ok = false;
        return;
    }
    const passwd* account = ::getpwuid(::getuid());
    const auto done = add ? cupsprinter::RegisterQueue(platform::InstallDir(),
                          account == nullptr ? QString() : QString::fromLocal8Bit(account->pw_name),
                          platform::WorldRoot())
                          : cupsprinter::UnregisterQueue();
    if (done) {
        setup.out << *done << "\n";
    } else {
        setup.err << "QvilSetup: " << done.error() << "\n";
        setup.ok = false;
    }
}

// The location numbers are dialled from: the one asked for, else the one the user chose
// before, else the country of the system's locale. A root without one dials numbers in
// international notation with a guessed prefix, which the set-up says.
void SetUpLocation(Setup& setup, const QString& asked)
{
    QString country = mFaxCommon::KnownLocation(asked);
    QString from = QStringLiteral("asked for");
    if (country.isEmpty()) {
        CWinReg user;
        if (user.InitForRead(CWinReg::HKEY_CURRENT_USER, kSettingsKey))
            country
                = mFaxCommon::KnownLocation(user.GetString(QStringLiteral("CountryISO3166"), {}));
        from = QStringLiteral("kept");
    }
    if (country.isEmpty()) {
        country = mFaxCommon::KnownLocation(
            mFaxCommon::GetLocaleText(mFaxCommon::kLocaleSIso3166CtryName));
        from = QStringLiteral("from the system's locale");
    }
    if (country.isEmpty()) {
        setup.out << "Location: none (the system's locale names no country known to "
                     "InternationalCallPrefixes.ini): numbers in international notation are "
                     "dialled with the prefix "
                  << mFaxCommon::GetInternationalCallPrefix()
                  << " until one is chosen with --location=COUNTRY or in the options\n";
        return;
    }
    if (!mFaxCommon::SetCountryISO3166(country)) {
        setup.err << "QvilSetup: cannot write the location " << country << "\n";
        setup.ok = false;
        return;
    }
    setup.out << "Location " << country << " (" << mFaxCommon::LocationName(country) << ", " << from
              << "), international call prefix " << mFaxCommon::GetInternationalCallPrefix()
              << "\n";
}

const char kUsage[] = R"(Usage: QvilSetup [--help]

Sets up QvilOffice for the current user, as an installation does, in the world root: the
folder $QVIL_ROOT, or ${XDG_DATA_HOME:-~/.local/share}/qviloffice when it is not set. Writes
the machine settings the programs read (the install folder, the spool folder, the version,
the fax engine in use), the fax printers "QvilOutlook" and "QvilOutlook Cover Page" with
their print processor, the print associations of the document types that can be faxed, the
cover page type ".pg" (opened and edited in the cover page editor), the fax-modem engine's
registration, two virtual modems when there are none, a default sending profile when the
user has none, and the desktop fax window's entry in the applications menu. Safe to run
again: it writes its own settings afresh
and keeps the user's modems and profiles. Prints what it wrote; ends with exit code 0 when
everything was written, 1 when something could not be.

The install folder is the folder of this program, or $QVIL_INSTALL_DIR when it is set.

Options:
  -h, --help                 show this text and end without changing anything
  --mail-store               also set up the mail store and register it, so the suite finds
                             a mail program
  --smtp=HOST:PORT           with --mail-store: the server that the store's mail goes out to
  --mail-address=ADDRESS     with --smtp: the sender address of that mail
  --cups                     also let every program of the machine print to the fax printer:
                             installs the backend and the CUPS queue "QvilOutlook", whose jobs
                             go to the fax printer of this world root for this user (needs
                             CUPS running and the rights to administer it)
  --no-cups                  take the CUPS queue "QvilOutlook" and its backend back
  --location=COUNTRY         the country numbers are dialled from, as its two-letter ISO 3166
                             code (US, GB, DE ...): it gives the prefix that numbers written
                             with "+" are dialled with. Without it the set-up keeps the one
                             chosen before, else takes the country of the system's locale
                             ($LC_ALL, $LC_TELEPHONE or $LANG), and says when there is none
)";

} // namespace

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    // Read before anything is written: asking for help must change nothing.
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--mail-store" || argument.startsWith("--smtp=")
            || argument.startsWith("--mail-address=") || argument == "--cups"
            || argument == "--no-cups")
            continue;
        if (argument.startsWith("--location=")) {
            const QString code = QString::fromLocal8Bit(argument.mid(11));
            if (!mFaxCommon::KnownLocation(code).isEmpty())
                continue;
            std::fprintf(stderr,
                "QvilSetup: unknown location \"%s\": give a country's two-letter code as "
                "InternationalCallPrefixes.ini of the install folder lists it\n",
                qPrintable(code));
            return 2;
        }
        std::fprintf(stderr, "QvilSetup: unknown option \"%s\"\n\n%s", argv[i], kUsage);
        return 2;
    }
    if (!platform::InitWorldRootForProgram())
        return 1;
    QCoreApplication app(argc, argv);
    hivereport::Install();
    Setup setup;
    setup.out << "World root " << platform::WorldRoot() << "\n";

    const QString commonAppData
        = platform::SpecialFolderPath(platform::SpecialFolder::CommonAppData);
    if (commonAppData.isEmpty()) {
        setup.err << "QvilSetup: cannot create the world root " << platform::WorldRoot() << "\n";
        return 1;
    }
    const QString spool = commonAppData + QStringLiteral("/Korvane/QvilOffice/QvilSpool/");

    CWinReg machine;
    if (!machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kSettingsKey, true)) {
        setup.err << "QvilSetup: cannot open HKEY_LOCAL_MACHINE\\" << kSettingsKey
                  << " for writing (see the messages above)\n";
        return 1;
    }
    setup.WriteString(machine, QStringLiteral("DestDir"), platform::InstallDir());
    setup.WriteString(machine, QStringLiteral("QvilSpool"), spool);
    setup.WriteString(machine, QStringLiteral("Version"), platform::ProgramVersionText());
    setup.WriteString(machine, QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX"));
    // The cover pages the installation brings are the common ones, shared by every user.
    setup.WriteString(machine, QStringLiteral("CommonCoverPages"),
        platform::InstallDir() + QStringLiteral("/CoverPages"));
    // The internet fax service's hosts: the stand-in on ports free when the root is set up, so
    // that the services of several roots of one machine never meet; a later run keeps them.
    if (interfax_service::PortOfRoot(false) == 0 || interfax_service::PortOfRoot(true) == 0) {
        if (const auto ports = interfax_service::FreeLoopbackPorts(2); !ports) {
            setup.err << "QvilSetup: " << ports.error() << " for the internet fax service\n";
            setup.ok = false;
        } else {
            for (const bool https : { false, true }) {
                setup.WriteString(machine, interfax_service::HostValueName(https),
                    QStringLiteral("127.0.0.1:%1").arg(ports->at(https ? 1 : 0)));
            }
        }
    }
    machine.CloseKey();

    // The stand-in's certificate, made once, and its authority trusted by the SOAP client.
    const QString tls = interfax_service::DataFolder() + QStringLiteral("/tls");
    if (!QFile::exists(tls + QStringLiteral("/ca.pem"))) {
        if (auto made = interfax_service::MakeCertificates(tls); made) {
            setup.out << "Certificate " << tls << "/server.pem\n";
        } else {
            setup.err << "QvilSetup: " << made.error() << "\n";
            setup.ok = false;
        }
    }
    if (soap::WriteSoapClientRegistration(tls + QStringLiteral("/ca.pem")) == 0) {
        setup.out << "Class " << soap::kSoapClientProgId << " " << soap::kSoapClientClsid << "\n";
    } else {
        setup.err << "QvilSetup: cannot register " << soap::kSoapClientProgId << "\n";
        setup.ok = false;
    }

    setup.MakeFolder(spool);
    setup.MakePrintProcessor(
        QStringLiteral("derazoz"), platform::InstallDir() + QStringLiteral("/Jobmirror"));
    setup.MakeFaxPrinter(QStringLiteral("QvilOutlook"), QStringLiteral("derazoz"));
    // Documents printed to the cover page printer become fax images of the engine.
    setup.MakePrintProcessor(QString::fromLatin1(telvox::kPrintProcessorName),
        platform::InstallDir() + u'/' + QString::fromLatin1(telvox::kServerProgram),
        QString::fromLatin1(telvox::kPrintProcessorArgument));
    setup.MakeFaxPrinter(QString::fromLatin1(telvox::kCoverPagePrinter),
        QString::fromLatin1(telvox::kPrintProcessorName));

    // Documents reach the fax printer through their type's "printto" association.
    QStringList printable;
    if (imaging::WritePrintAssociations(platform::InstallDir(), &printable) == 0) {
        setup.out << "Print associations " << printable.join(u' ') << "\n";
    } else {
        setup.err << "QvilSetup: cannot write the print associations\n";
        setup.ok = false;
    }

    // Send To: the drop handler registers itself once the keys it checks exist; the target
    // sits in the Send To folder, and the file manager offers it for the printable types
    // (rewritten at each run, so converters that come or go are followed) and for folders.
    {
        CWinReg approved;
        CWinReg printers;
        const bool keys = approved.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE,
                              QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell "
                                             "Extensions\\Approved"),
                              true)
            && printers.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE,
                QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers"),
                true);
        const platform::com::HResult rc = keys
            ? platform::com::RegisterServer(
                QStringLiteral("Shellmenu.so"), platform::com::ServerRegistration::Register)
            : platform::com::kEAccessDenied;
        const QString target = platform::SpecialFolderPath(platform::SpecialFolder::SendTo)
            + QStringLiteral("/Fax Recipient.Shellmenu");
        QFile targetFile(target);
        const bool placed = rc == platform::com::kOk
            && (targetFile.exists() || targetFile.open(QIODevice::WriteOnly));
        targetFile.close();
        if (placed && WriteSendToDesktopFile(target, printable)) {
            setup.out << "Send To " << target << "\n";
        } else {
            setup.err << "QvilSetup: cannot set up Send To (0x"
                      << QString::number(std::uint32_t(rc), 16) << ")\n";
            setup.ok = false;
        }
    }

    // The browser's fax command: its module registers its class, the browser's extension entry
    // names it, and our links' handler runs it on the page shown.
    {
        const platform::com::HResult rc = platform::com::RegisterServer(
            QStringLiteral("QvilIE.so"), platform::com::ServerRegistration::Register);
        if (rc == platform::com::kOk
            && browser::WriteExtensionEntry(
                QStringLiteral("{413639C6-038E-41EC-8AF0-3D94860E692B}"),
                QStringLiteral("Send Fax"))
            && browser::WriteLinkDesktopFile(platform::InstallDir() + u"/QvilBrowse")) {
            setup.out << "Browser command " << browser::LinkDesktopFilePath() << "\n";
        } else {
            setup.err << "QvilSetup: cannot set up the browser command (0x"
                      << QString::number(std::uint32_t(rc), 16) << ")\n";
            setup.ok = false;
        }
    }

    // Cover pages open in the suite's editor, from the cover page manager as from a file manager.
    if (coverdraft::WriteCoverPageAssociation(platform::InstallDir()) == 0) {
        setup.out << "Cover page association .pg " << coverdraft::kCoverPageClass << "\n";
    } else {
        setup.err << "QvilSetup: cannot write the cover page association\n";
        setup.ok = false;
    }

    // The fax-modem engine: its control's class registration and the root's two virtual
    // modems, so a fax from one reaches the other's number.
    if (telvox::WriteTelvoxRegistration() == 0) {
        setup.out << "Class " << telvox::kTelvoxProgId << " " << telvox::kTelvoxClsid << "\n";
    } else {
        setup.err << "QvilSetup: cannot register " << telvox::kTelvoxProgId << "\n";
        setup.ok = false;
    }
    // The service library's class, which the tray, the add-ins and the desktop program create
    // by its ProgID from the module in the install folder.
    if (qviloffice::WriteInitRegistration() == 0) {
        setup.out << "Class " << qviloffice::kInitProgId << " " << qviloffice::kInitClsid << "\n";
    } else {
        setup.err << "QvilSetup: cannot register " << qviloffice::kInitProgId << "\n";
        setup.ok = false;
    }
    // The system's library-entry runner lives in the system folder, where the suite's programs
    // start it by its full path.
    {
        const QString system = platform::RootFolderPath(platform::RootFolder::System);
        const QString link = system + QStringLiteral("/rundll32");
        QFile::remove(link);
        if (QFile::link(platform::InstallDir() + QStringLiteral("/rundll32"), link)) {
            setup.out << "System program " << link << "\n";
        } else {
            setup.err << "QvilSetup: cannot put rundll32 into " << system << "\n";
            setup.ok = false;
        }
    }
    // The office add-ins write their own classes from their modules; each host loads what its
    // add-in list names.
    const std::tuple<const char*, const char*, office::HostKind> addIns[] = {
        { "QvilWordAddin.so", "QvilWord.ConnectWord", office::HostKind::Word },
        { "QvilExcelAddin.so", "QvilExcel.ConnectExcel", office::HostKind::Excel },
    };
    for (const auto& [module, progId, kind] : addIns) {
        const platform::com::HResult rc = platform::com::RegisterServer(
            QString::fromLatin1(module), platform::com::ServerRegistration::Register);
        CWinReg list;
        const bool listed = rc == platform::com::kOk
            && list.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE,
                office::AddInsKey(kind) + u'\\' + QLatin1StringView(progId), true)
            && list.SetLong(QStringLiteral("LoadBehavior"), 3);
        if (listed) {
            setup.out << "Add-in " << progId << " (" << module << ")\n";
        } else {
            setup.err << "QvilSetup: cannot register the add-in " << progId << " (0x"
                      << QString::number(std::uint32_t(rc), 16) << ")\n";
            setup.ok = false;
        }
    }
    // The management objects through which the main program sets up the fax printer.
    if (platform::wmi::WriteWmiRegistration() == 0) {
        setup.out << "Class " << platform::wmi::kLocatorProgId << "\n";
    } else {
        setup.err << "QvilSetup: cannot register " << platform::wmi::kLocatorProgId << "\n";
        setup.ok = false;
    }
    // The fax service: its classes, its device's number on the virtual line (so a call to it
    // starts the service), its fax printer, its archive and cover page folders.
    if (msfax::WriteFaxServiceRegistration() == 0) {
        setup.out << "Class " << msfax::kServerProgId << " " << msfax::kServerClsid << "\n";
    } else {
        setup.err << "QvilSetup: cannot register " << msfax::kServerProgId << "\n";
        setup.ok = false;
    }
    QString stationError;
    if (telvox::RegisterLineStation(
            { QString::fromLatin1(msfax::kDefaultNumber), QString::fromLatin1(msfax::kSocketName),
                QString::fromLatin1(msfax::kServerProgram) },
            &stationError)) {
        setup.out << "Fax service number " << msfax::kDefaultNumber << "\n";
    } else {
        setup.err << "QvilSetup: cannot put the fax service on the line: " << stationError << "\n";
        setup.ok = false;
    }
    setup.MakeServicePrinter();
    setup.WriteMachineString(QStringLiteral("Software\\Microsoft\\Fax"),
        QStringLiteral("ArchiveFolder"), msfax::ArchiveFolder());
    // The same two archives where the older model and the versions between name them.
    setup.WriteMachineString(QStringLiteral("Software\\Microsoft\\Fax\\Setup\\Original Setup Data"),
        QStringLiteral("Store Directory"), msfax::InboxArchiveFolder());
    setup.WriteMachineString(QStringLiteral("Software\\Microsoft\\Fax"),
        QStringLiteral("ArchiveDirectory"), msfax::SentArchiveFolder());
    setup.WriteMachineString(QStringLiteral("Software\\Microsoft\\Fax\\Inbox"),
        QStringLiteral("Folder"), msfax::InboxArchiveFolder());
    setup.WriteMachineString(QStringLiteral("Software\\Microsoft\\Fax\\SentItems"),
        QStringLiteral("Folder"), msfax::SentArchiveFolder());
    setup.WriteMachineString(QStringLiteral("Software\\Microsoft\\Fax\\Setup"),
        QStringLiteral("ServerCoverPageDir"), QString::fromLatin1(msfax::kServerCoverPageDir));
    const QString sampleCover = msfax::ServerCoverPageFolder() + QStringLiteral("/Generic.cov");
    if (!QFile::exists(sampleCover)) {
        // Written, not copied: a copy would keep the install folder's permissions.
        // Whole or not at all: a part left on a full disk would be taken for the page next time.
        QFile from(platform::InstallDir() + QStringLiteral("/FaxCoverPages/Generic.cov"));
        if (!from.open(QIODevice::ReadOnly)
            || !platform::WriteWholeFile(sampleCover, from.readAll())) {
            setup.err << "QvilSetup: cannot copy the fax service's cover page\n";
            setup.ok = false;
        }
    }
    QString modemError;
    if (telvox::EnsureDefaultModems(&modemError)) {
        setup.out << "Virtual modems " << telvox::ModemsFile() << "\n";
    } else {
        setup.err << "QvilSetup: cannot write the virtual modems: " << modemError << "\n";
        setup.ok = false;
    }
    // A fresh installation can send at once: the user's first sending profile is the default
    // one, through the fax-modem engine. Profiles the user already has are left alone.
    if (mSendingProfile::GetSendingProfilesCount() == 0) {
        Lang().Init(
            platform::InstallDir() + QStringLiteral("/English.lng"), QStringLiteral("qvilwzrd"));
        SendingProfile profile;
        mSendingProfile::NewSendingProfile(profile, true);
        profile.SendBy = 4;
        profile.ProfileName = mSendingProfile::GetProfileAutoname(profile.SendBy);
        if (mSendingProfile::SaveSendingProfile(profile)) {
            setup.out << "Sending profile \"" << profile.ProfileName << "\" (default, fax modem)\n";
        } else {
            setup.err << "QvilSetup: cannot write the default sending profile\n";
            setup.ok = false;
        }
    }
    // The desktop fax window in the user's applications menu, with our icon.
    {
        const QString folder = platform::tray::ApplicationsFolder();
        const QString path = folder + QStringLiteral("/QvilDesktop.desktop");
        const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\n"
                                             "Name=QvilOffice Desktop Fax\n"
                                             "Comment=Dial, add documents and send a fax\nExec=")
            + platform::tray::DesktopExecLine(platform::InstallDir() + u"/QvilDesktop"_qs, {})
            + u"\nIcon="_qs + platform::InstallDir() + u"/Icons/default.png"_qs
            + u"\nTerminal=false\nCategories=Office;\n"_qs;
        QDir().mkpath(folder);
        const auto written = platform::WriteWholeFile(path, entry.toUtf8());
        if (written) {
            setup.out << "Applications menu entry " << path << "\n";
        } else {
            setup.err << "QvilSetup: cannot write the applications menu entry " << path << ": "
                      << written.error() << "\n";
            setup.ok = false;
        }
    }
    // The mail store, on request: "--mail-store", with "--smtp=HOST:PORT" and
    // "--mail-address=ADDRESS" for its outgoing server. Registering it is what tells the
    // suite that the mail program is there.
    const QStringList args = app.arguments().mid(1);
    QString location;
    for (const QString& argument : args) {
        if (argument.startsWith(QStringLiteral("--location=")))
            location = argument.mid(11);
    }
    SetUpLocation(setup, location);
    if (args.contains(QStringLiteral("--mail-store")))
        SetUpMailStore(setup, args);
    if (args.contains(QStringLiteral("--cups")) || args.contains(QStringLiteral("--no-cups")))
        SetUpCupsQueue(setup, args.contains(QStringLiteral("--cups")));
    setup.out.flush();
    return setup.ok ? 0 : 1;
}
