#include "cover_editor/ObjClipboard.h"

#include "cover_editor/ObjColl.h"

ObjClipboard::~ObjClipboard()
{
    Clear();
}

int ObjClipboard::CanCopy(ObjColl& collection) const
{
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        LytObj* object = collection.GetAt(i);
        if (object->IsSelected(1) && object->CanCopy())
            return 1;
    }
    return 0;
}

int ObjClipboard::CanCut(ObjColl& collection) const
{
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        LytObj* object = collection.GetAt(i);
        if (object->IsSelected(1) && object->CanCut())
            return 1;
    }
    return 0;
}

int ObjClipboard::CanPaste(ObjColl& collection) const
{
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        LytObj* object = collection.GetAt(i);
        if (object->IsSelected(1) && object->CanPaste())
            return 1;
    }
    return m_held.empty() ? 0 : 1;
}

void ObjClipboard::Copy(ObjColl& collection)
{
    Clear();
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        LytObj* object = collection.GetAt(i);
        if (!object->IsSelected(1) || object->Copy())
            continue;
        if (auto copy = object->Clone()) {
            copy->AttachView(nullptr); // held apart from the page and its view
            m_held.push_back(std::move(copy));
        }
    }
}

int ObjClipboard::Cut(ObjColl& collection)
{
    Clear();
    int cut = 0;
    for (auto i = std::int16_t(collection.GetCount() - 1); i >= 0; --i) {
        LytObj* object = collection.GetAt(i);
        if (!object || !object->IsSelected(1) || object->Cut())
            continue;
        object->MarkDirty();
        auto taken = collection.DetachAt(i);
        taken->SetSelectedFlag(false);
        taken->AttachView(nullptr);
        m_held.push_back(std::move(taken));
        ++cut;
    }
    return cut ? 1 : 0;
}

int ObjClipboard::Paste(LytViewContext* context, platform::gdi::DeviceContext& dc)
{
    if (!context || !context->collection)
        return 0;
    ObjColl& collection = *context->collection;
    bool takenBySelected = false;
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        LytObj* object = collection.GetAt(i);
        if (object->IsSelected(1))
            takenBySelected = object->Paste(); // the last selected object's answer decides
    }
    if (takenBySelected)
        return 0;
    int pasted = 0;
    for (const auto& held : m_held) {
        auto copy = held->Clone();
        if (!copy)
            continue;
        copy->AttachView(context);
        copy->MarkDirty();
        copy->SetSelected(dc, true);
        collection.Add(std::move(copy));
        ++pasted;
    }
    return pasted ? 1 : 0;
}

void ObjClipboard::Clear()
{
    while (!m_held.empty())
        m_held.pop_back();
}
