#pragma once

#include "tests/support/WorldRootTest.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace qvil::test {

/// Why the machine's CUPS printers cannot be tested here: not run as root (only an
/// administrator adds printers), or no scheduler running. "" when they can. Call it after
/// WorldRootTest::UseMachineCups.
QString CupsUnavailableReason();

/// A CUPS destination of the machine that prints each job into one file as PDF (CUPS's generic
/// PDF printer), added for one test and removed with this object.
class CupsFilePrinter {
public:
    /// Adds the destination (enabled, accepting jobs) with its description and location. When
    /// CUPS refuses (file devices not allowed: the test command allows them), *error says why.
    static std::unique_ptr<CupsFilePrinter> Add(
        const QString& name, const QString& description, const QString& location, QString* error);
    ~CupsFilePrinter();
    CupsFilePrinter(const CupsFilePrinter&) = delete;
    CupsFilePrinter& operator=(const CupsFilePrinter&) = delete;

    const QString& Name() const { return m_name; }
    /// The file the destination prints into.
    const QString& Output() const { return m_output; }

    /// The page count of the PDF that arrives in the file, once pdfinfo reads it whole; -1
    /// when none did within timeoutMs.
    int WaitForPdfPages(int timeoutMs) const;

    /// Runs a CUPS command ("cupsdisable", "lpadmin", ...); false with its output in *output.
    static bool Run(
        const QString& program, const QStringList& arguments, QString* output = nullptr);

private:
    CupsFilePrinter() = default;
    QString m_name;
    QString m_folder;
    QString m_output;
};

/// A test with the machine's CUPS printers and the real scheduler: skipped where CUPS cannot be
/// tested (CupsUnavailableReason); the destinations it adds go at its end.
class MachineCupsTest : public WorldRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// A destination of this test, its name unique on the machine ("QvilTest<pid><suffix>");
    /// nullptr, with the test failed, when CUPS refuses it.
    CupsFilePrinter* AddDestination(
        const QString& suffix, const QString& description = {}, const QString& location = {});

    std::vector<std::unique_ptr<CupsFilePrinter>> m_printers;
};

} // namespace qvil::test
