#include "cover_editor/UndoMgr.h"

#include "cover_editor/ObjColl.h"

UndoMgr::~UndoMgr()
{
    Clear();
}

void UndoMgr::NoteGeneration(ObjColl& collection)
{
    if (!m_haveGeneration) {
        m_generation = collection.DiscardGeneration();
        m_haveGeneration = true;
    }
}

void UndoMgr::RecordCopies(ObjColl& collection)
{
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        if (collection.GetAt(i)->IsEditing())
            return;
    }
    NoteGeneration(collection);
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        LytObj* object = collection.GetAt(i);
        if (!object->IsSelected(1))
            continue;
        if (auto copy = object->Clone()) {
            copy->SetSelectedFlag(false);
            m_copies.push_back(std::move(copy));
        }
    }
}

void UndoMgr::RecordPositions(ObjColl& collection)
{
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        if (collection.GetAt(i)->IsStillEditing())
            return;
    }
    NoteGeneration(collection);
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        if (collection.GetAt(i)->IsSelected(1))
            m_positions.append(i);
    }
}

void UndoMgr::RecordPositions(ObjColl& collection, int first, int last)
{
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        if (collection.GetAt(i)->IsStillEditing())
            return;
    }
    NoteGeneration(collection);
    for (int i = std::max(first, 1); i <= last && i < collection.GetCount(); ++i)
        m_positions.append(i);
}

bool UndoMgr::Undo(ObjColl& collection)
{
    bool undoneInPlace = false;
    for (std::int16_t i = 0; i < collection.GetCount(); ++i)
        undoneInPlace = collection.GetAt(i)->Undo() || undoneInPlace;
    if (undoneInPlace)
        return true;
    if (m_haveGeneration && m_generation != collection.DiscardGeneration()) {
        // Objects went since the record was made: its positions may name other objects.
        Clear();
        return false;
    }
    const bool changed = !IsEmpty();
    for (auto it = m_positions.crbegin(); it != m_positions.crend(); ++it) {
        if (LytObj* object = collection.GetAt(std::int16_t(*it))) {
            object->MarkDirty();
            collection.DeleteAt(std::int16_t(*it));
        }
    }
    m_positions.clear();
    while (!m_copies.empty()) {
        auto copy = std::move(m_copies.back());
        m_copies.pop_back();
        copy->MarkDirty();
        collection.Add(std::move(copy));
    }
    m_haveGeneration = false;
    return changed;
}

void UndoMgr::Clear()
{
    m_positions.clear();
    while (!m_copies.empty())
        m_copies.pop_back();
    m_haveGeneration = false;
}

QString UndoMgr::GetEditUndoName(ObjColl& collection) const
{
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        const QString name = collection.GetAt(i)->GetUndoName();
        if (!name.isEmpty())
            return name;
    }
    return {};
}
