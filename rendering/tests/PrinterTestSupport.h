/*
 * Printer tests first register a printer by name, then spool raw jobs to that name; the helpers
 * are static and keep nothing in the fixture, so the spooler holds the printers and jobs.
 */
#pragma once

#include "foundation/CLang.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/DevMode.h"
#include "platform/print/Spooler.h"
#include "tests/support/WorldRootTest.h"

namespace qvil::test {

/// A world root with the shipped English texts loaded and helpers to set up printers and jobs.
class PrinterTest : public WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // A fatal failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(Lang().Init(
            platform::InstallDir() + QStringLiteral("/English.lng"), QStringLiteral("qvilwzrd")));
    }

    static void AddPrinter(const QString& name, std::uint32_t attributes = 0,
        const QString& server = {}, std::uint32_t status = 0, const QString& port = {})
    {
        platform::print::PrinterInfo2 p;
        p.printerName = name;
        p.serverName = server;
        p.portName = port.isEmpty() ? QStringLiteral("LPT1:") : port;
        p.driverName = QStringLiteral("Test Driver");
        p.attributes = attributes;
        p.status = status;
        p.devMode = platform::print::FaxDevMode(name.toUtf8()).ToBytes();
        // A failed assertion leaves only this helper; the calling test runs on unless it checks
        // for fatal failures.
        ASSERT_EQ(platform::print::AddPrinter(p), 0);
    }

    static std::uint32_t Spool(const QString& printer, const QString& document, int bytes = 1)
    {
        namespace pp = platform::print;
        pp::PrinterHandle h = 0;
        if (pp::OpenPrinter(printer, 0, &h) != 0)
            return 0;
        std::uint32_t job = 0;
        // The chain stops at the first failing call, so a failed write skips EndDocPrinter, yet
        // the handle is still closed below.
        const bool ok = pp::StartDocPrinter(h, document, {}, &job) == 0
            && pp::WritePrinter(h, QByteArray(bytes, 'x')) == 0 && pp::EndDocPrinter(h) == 0;
        pp::ClosePrinter(h);
        return ok ? job : 0;
    }
};

} // namespace qvil::test
