#pragma once

#include "foundation/CWinReg.h"

#include <QString>
#include <cstdint>
#include <memory>

/// The progress channel of the rendering pipeline: six values under the per-user key
/// "Software\Korvane\QvilOffice\ProgressBar", which an outside progress display reads and
/// through whose "Abort" value it asks the run to stop. Registry failures are ignored: a
/// channel that cannot be written leaves the run going without progress, and an "Abort" that
/// cannot be read means no abort. The values exist from Init until Done (or destruction).
class CRegStatus {
public:
    CRegStatus() = default;
    /// Calls Done.
    ~CRegStatus();
    CRegStatus(const CRegStatus&) = delete;
    CRegStatus& operator=(const CRegStatus&) = delete;

    /// Opens (creating) the key, then writes the range, position, step and caption.
    void Init(std::int32_t maximum, std::int32_t minimum, std::int32_t step, std::int32_t position,
        const QString& caption);
    /// True when "Abort" reads 1; it is written back to 0 at once, so each request is seen once.
    bool Aborted();
    void SetAborted(bool aborted);
    void SetStep(std::int32_t step);
    void SetPos(std::int32_t position);
    void SetStatusText(const QString& text);
    void SetRange(std::int32_t minimum, std::int32_t maximum);
    /// "ProgressMax", 0 when missing.
    std::int32_t GetProgressMax() const;
    /// Deletes the six values and closes the key; failures are ignored.
    void Done();

private:
    void DeleteValues();

    std::unique_ptr<CWinReg> m_key;
};
