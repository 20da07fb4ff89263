#pragma once

#include "cover_editor/LytObj.h"

/// Reads a font record into the archive's font state while a page loads; it never stays in
/// the page and writes nothing.
class LytFont final : public LytObj {
public:
    LytFont() = default;
    void Serialize(PgArchive& archive) override;
    bool IsPersistent() const override { return false; }
};
