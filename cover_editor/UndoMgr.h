#pragma once

#include "cover_editor/LytObj.h"

#include <QList>
#include <memory>
#include <vector>

class ObjColl;

/// The single-level undo record of one view: copies of the objects before the last drag,
/// cut, alignment or deletion, and the positions of the objects that operation left (moved or
/// pasted ones).
class UndoMgr {
public:
    UndoMgr() = default;
    virtual ~UndoMgr();
    UndoMgr(const UndoMgr&) = delete;
    UndoMgr& operator=(const UndoMgr&) = delete;

    /// Copies of the selected objects; nothing while an object edits in place.
    void RecordCopies(ObjColl& collection);
    /// The positions of the selected objects (after a drag or an alignment).
    void RecordPositions(ObjColl& collection);
    /// The positions first .. last (the copies a paste added).
    void RecordPositions(ObjColl& collection, int first, int last);
    /// Puts the page back. A record made stale by objects the page discarded meanwhile (a
    /// box left empty, an object shrunk away) is dropped instead: it never removes an object
    /// it did not record. True when the page changed or an object undid its own edit.
    bool Undo(ObjColl& collection);
    void Clear();
    /// The undo name an object being edited offers, or empty.
    QString GetEditUndoName(ObjColl& collection) const;

    bool IsEmpty() const { return m_positions.isEmpty() && m_copies.empty(); }

private:
    void NoteGeneration(ObjColl& collection);

    QList<int> m_positions;
    std::vector<std::unique_ptr<LytObj>> m_copies;
    std::uint32_t m_generation = 0;
    bool m_haveGeneration = false;
};
