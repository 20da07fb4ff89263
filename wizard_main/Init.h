#pragma once

#include "wizard_main/MainCommandLine.h"

/// The worker of one run of the main program: one member per verb of the command line.
/// Verbs whose windows and services are not part of this build have no member yet; the verb
/// table in mMisc reports them.
class Init {
public:
    explicit Init(const MainCommandLine& command)
        : m_command(command)
    {
    }

    /// "faxconsole": shows the fax console, starting the tray program when it is not running.
    void FaxConsole();

private:
    const MainCommandLine& m_command;
};
