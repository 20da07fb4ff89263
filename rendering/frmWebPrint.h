#pragma once

#include "platform/core/Types.h"
#include "platform/forms/Form.h"

#include <QWidget>
#include <memory>

/// The web browser control of frmWebPrint: loads a location and raises DocumentComplete once
/// it is loaded; ExecWB with the print command prints what is loaded to the default printer
/// without asking: a file through its type's "printto" association, a web address through its
/// scheme's. Where no program prints web pages (none is registered), the print command logs
/// that and prints nothing.
class WebBrowserControl final : public QWidget {
    Q_OBJECT

public:
    static constexpr int OLECMDID_PRINT = 6;
    static constexpr int OLECMDEXECOPT_DONTPROMPTUSER = 2;

    explicit WebBrowserControl(QWidget* parent = nullptr);
    /// Starts loading; "file:\\" followed by a path loads that file. Returns at once.
    void Navigate(const QString& location);
    /// Carries out a command on the loaded page; false when it cannot (no default printer, no
    /// print program for the page, or it cannot be started).
    bool ExecWB(int command, int option);
    QString Location() const { return m_location; }
    /// The program the last print command started; 0 when none was started.
    platform::ProcessId PrintProgram() const { return m_printProgram; }
    /// Why the last print command failed: that it could not start its program, or what the
    /// program said of its failure (taken once from its note); "" when nothing is known to
    /// have failed.
    QString PrintFailure();

Q_SIGNALS:
    void DocumentComplete(const QString& location);

private:
    QString m_location;
    QString m_path;
    platform::ProcessId m_printProgram = 0;
    QString m_failure;
    QString m_printed; // what the last print command printed: its helper's note is under it
};

/// The hidden window that prints a web page or an HTML file to the default printer: load it,
/// call PrintPage, wait until bWebLoad is true, then for the print job; unload it.
class frmWebPrint final : public platform::forms::Form {
public:
    explicit frmWebPrint(QObject* parent = nullptr);

    /// Starts loading a file path (as "file:\\" and the path) or a URL; returns at once.
    void PrintPage(const QString& location);
    /// True once the print command for the loaded page has been given.
    bool bWebLoad = false;
    /// The program the print command started (0: none), and why the print failed ("": not
    /// known to have failed); see WebBrowserControl.
    platform::ProcessId PrintProgram();
    QString PrintFailure();

protected:
    void Build(QWidget* window) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnDocumentComplete();
};
