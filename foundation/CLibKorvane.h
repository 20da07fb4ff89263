#pragma once

#include "outside/libkorvane/LibKorvane.h"

#include <QString>
#include <cstdint>
#include <expected>
#include <memory>

/// Why a call into the support library could not be made, with the numbers the program's
/// failure handling logs: 53 the library was not found, 48 it was found but could not be
/// loaded, 453 it lacks the export.
struct LibKorvaneFailure {
    std::int32_t number = 0;
    QString description;
};

/// The result of an export, or why it could not be called.
using LibKorvaneResult = std::expected<std::int32_t, LibKorvaneFailure>;

/// The support library's exports: loads "LibKorvane.so" on first use (from the install folder,
/// else through the system's library search) and binds each export by name when it is first
/// called. The library stays loaded until the process ends. Every call passes the module
/// handle given to LibKorvaneInitEx.
class CLibKorvane {
public:
    CLibKorvane();
    ~CLibKorvane();
    CLibKorvane(const CLibKorvane&) = delete;
    CLibKorvane& operator=(const CLibKorvane&) = delete;

    /// Stores the module handle and hands the record over.
    LibKorvaneResult LibKorvaneInitEx(std::uint32_t module, const LibKorvaneInitRecord& record);
    LibKorvaneResult LibKorvaneShowAbout();
    /// topic: a page of the help; a null or empty text opens its start page.
    LibKorvaneResult LibKorvaneShowContextHelp(const QString& topic);
    LibKorvaneResult LibKorvaneReportProblem();

    std::uint32_t Module() const { return m_module; }

private:
    std::expected<void*, LibKorvaneFailure> Export(const char* name);

    void* m_library = nullptr;
    std::uint32_t m_module = 0;
};

/// The one object through which the program calls the support library. It adds nothing to the
/// library's calls: a library or export that is missing comes back as the failure, for the
/// caller's own failure handling.
class CLibKorvaneWrapper {
public:
    /// The program-wide object, created on first use.
    static CLibKorvaneWrapper& Instance();

    /// The program's defaults: the record's size and 0 in every other field.
    void GetDefaultInitParams(LibKorvaneInitRecord& record) const;
    LibKorvaneResult InitEx(std::uint32_t module, const LibKorvaneInitRecord& record);
    LibKorvaneResult ShowAbout();
    LibKorvaneResult ShowContextHelp(const QString& topic);
    LibKorvaneResult ReportProblem();

private:
    CLibKorvane& Library();

    std::unique_ptr<CLibKorvane> m_library;
};
