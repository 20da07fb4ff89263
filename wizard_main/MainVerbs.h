#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

/// The start-up steps and verbs of the main program that reach the support library or the fax
/// printer: the program's shell, called by mMisc::Main.
namespace mMisc {

/// A failure that ends the run through mMisc::Main's failure handling, with its number.
class RunFailure : public std::runtime_error {
public:
    RunFailure(std::int32_t number, const QString& description);
    std::int32_t Number() const { return m_number; }
    QString Description() const { return QString::fromUtf8(what()); }

private:
    std::int32_t m_number;
};

/// Hands the support library the program's callbacks (the current folder is kept whatever the
/// library does with it) and sets the program's help file. Throws RunFailure when the library
/// or its export is missing.
void InitSupportLibrary();
/// The program's help: the start page of the install folder's Help pages, set by
/// InitSupportLibrary.
QString AppHelpFile();

/// "firstrun": brings the setting "AutoReceive" in line with the answering device, then
/// forces the fax printer's settings, with the printer-settings command (not waited for) and
/// through the management objects. With the fax-modem engine the answer mode is read again a
/// second later, and twice more, a second apart, after the printer.
void FirstRun();
/// "help": the help at the topic's page (the argument), its start page without one or for a
/// topic that is no page of it. Throws RunFailure when the library cannot be called.
void ShowHelp(const QString& topic);
/// "bugreport": the support library's problem report. Throws RunFailure likewise; a report
/// the library could not make (it showed why) fails the run.
void ReportProblem();

} // namespace mMisc
