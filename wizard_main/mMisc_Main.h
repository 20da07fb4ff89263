#pragma once

#include <QByteArray>
#include <QString>

/// The main program's shell: the run's start, its verb table and its end. It sits above every
/// subsystem a verb starts; the services the subsystems share are in common/mMisc.h.
namespace mMisc {

/// One run of the main program: logs its start, loads the language section "qvilwzrd", splits
/// the command line (the text after the program name, byte for byte) into its six fields and
/// dispatches the verb; ends the run through exitApp unless the verb left a window open.
/// Never throws: a failure is logged with the whole command line.
void Main(const QString& commandLine);
/// Writes the run's closing line; the program calls it as its process ends.
void EndRun();
/// The program's help: the command line's form and each verb with what it does.
QByteArray HelpText();

} // namespace mMisc
