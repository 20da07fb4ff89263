#pragma once

#include "cover_editor/LytObj.h"

/// What the outlined shapes (LytLine, LytRect) share: their attributes as the object's
/// properties, drawing with their pen and brush, the rubber band while they are created and the
/// selection handles. A shape is two points, the first fixed while the second follows the mouse.
template <typename Attributes> class LytShape : public LytObj {
public:
    using LytObj::LytObj;

    LytProperties GetProperties() const override { return m_attributes; }
    void SetProperties(const LytProperties& properties) override
    {
        if (const auto* attributes = std::get_if<Attributes>(&properties))
            SetProperties(*attributes);
    }
    bool EqualProperties(const LytProperties& properties) const override
    {
        const auto* attributes = std::get_if<Attributes>(&properties);
        return attributes && EqualProperties(*attributes);
    }
    virtual void SetProperties(const Attributes& attributes) = 0;
    virtual bool EqualProperties(const Attributes& attributes) const = 0;

    void Draw(platform::gdi::DeviceContext& dc, int mode) override
    {
        if (mode < 0 || mode > 2)
            return;
        if (!m_pen)
            SetProperties(m_attributes);
        int dx = 0, dy = 0;
        if (mode == 2) {
            const platform::gdi::Rect dirty = DirtyRect();
            dx = dirty.left;
            dy = dirty.top;
        }
        const platform::gdi::HBRUSH oldBrush = dc.SelectObject(m_brush);
        const platform::gdi::HPEN oldPen = dc.SelectObject(m_pen);
        dc.SetROP2(mode == 2 ? platform::gdi::kR2NotCopyPen : platform::gdi::kR2CopyPen);
        Trace(dc, dx, dy);
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
        if (m_selected)
            InvertHandlesAt(dc, dx, dy);
    }

    void BeginCreate(platform::gdi::DeviceContext& dc, int x, int y) override
    {
        SetFirst(x, y);
        SetSecond(x, y);
        m_selected = true;
        RubberBand(dc);
    }
    void TrackCreate(platform::gdi::DeviceContext& dc, int x, int y) override
    {
        RubberBand(dc);
        SetSecond(x, y);
        RubberBand(dc);
    }
    void EndCreate(platform::gdi::DeviceContext& dc, int x, int y) override
    {
        RubberBand(dc);
        SetSecond(x, y);
        Normalise();
        if (m_view && m_view->backBuffer)
            Draw(*m_view->backBuffer, 1);
        Draw(dc, 0);
    }
    void BeginDrag(int x, int y) override
    {
        m_dragX = std::int16_t(x);
        m_dragY = std::int16_t(y);
        MarkDirty();
    }
    void SetSelected(platform::gdi::DeviceContext& dc, bool on) override
    {
        if (m_selected == on)
            return;
        m_selected = on;
        InvertHandlesAt(dc, 0, 0);
        if (m_view && m_view->backBuffer)
            InvertHandlesAt(*m_view->backBuffer, 0, 0);
    }

protected:
    // The outline in ROP2 "not" with its handles: drawn twice, it is gone.
    void RubberBand(platform::gdi::DeviceContext& dc)
    {
        PrepareDC(dc, 0, platform::gdi::kR2Not);
        Trace(dc, 0, 0);
        RestoreDC(dc, 0);
        InvertHandlesAt(dc, 0, 0);
    }
    // A shape too small to keep marks its place for repainting.
    bool Kept(bool kept)
    {
        if (!kept)
            MarkDirty();
        return kept;
    }
    std::int16_t AnswerHit(std::int16_t code, int cursorKind, bool* selected) const
    {
        if (code && m_selected)
            SetCursorKind(cursorKind);
        if (selected)
            *selected = m_selected;
        return code;
    }
    template <typename Record> static void WriteRecord(PgArchive& archive, const Record& record)
    {
        if (auto written = archive.writer.Write(record); !written && archive.error.isEmpty())
            archive.error = written.error();
    }

    Attributes m_attributes;

private:
    // The outline, moved by (-dx, -dy), with the selected pen and brush.
    virtual void Trace(platform::gdi::DeviceContext& dc, int dx, int dy) = 0;
    virtual void InvertHandlesAt(platform::gdi::DeviceContext& dc, int dx, int dy) = 0;
    virtual void SetFirst(int x, int y) = 0;
    virtual void SetSecond(int x, int y) = 0;
    // Puts the points in the shape's own order once creation has placed the second one.
    virtual void Normalise() { }
};
