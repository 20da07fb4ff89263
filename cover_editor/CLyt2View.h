#pragma once

#include "cover_editor/LytMarq.h"
#include "cover_editor/LytObj.h"
#include "cover_editor/UndoMgr.h"

#include <QWidget>
#include <memory>
#include <vector>

class CLyt2Doc;
class CMainFrame;
class LytProps;

/// Zoom commands: 100 % (the only one that edits with the mouse), 75 % and 50 %.
constexpr int kZoom100 = 32772;
constexpr int kZoom75 = 32773;
constexpr int kZoom50 = 32774;

/// The editing view of one page: the page as a black-and-white image, drawn once into a back
/// buffer and shown through a screen image on which rubber bands, the marquee and the drag
/// ghost are inverted; mouse, keys and commands change the page's objects.
class CLyt2View : public QWidget {
    Q_OBJECT

public:
    CLyt2View(CLyt2Doc* document, CMainFrame* frame, QWidget* parent = nullptr);
    ~CLyt2View() override;

    /// Builds the buffers, the view context and the default property dialogs, hands the
    /// context to the page and shows it at the current zoom.
    void OnInitialUpdate();
    /// Makes this the window the page's objects draw through (when another window of the same
    /// page had them) and draws the page afresh, so it shows what was done in the other one.
    void Activate();
    void SetZoom(int zoom);
    /// 0 arrow, 1 move, 2 and 3 diagonal sizes, 4 text beam, 5 cross; others change nothing.
    void SetCursorKind(int kind);
    /// The commands of the view (zoom, tools, properties, insert, align, edit).
    Q_INVOKABLE void OnCommand(int id);
    bool IsCommandEnabled(int id);

    CLyt2Doc* GetDocument() const { return m_document; }
    int Zoom() const { return m_zoom; }
    std::int16_t ActiveTool() const { return m_tool; }
    const QString& UndoText() const { return m_undoText; }
    /// What the window shows, at 100 %.
    QImage ScreenImage() const;
    /// Draws the page on a printer's page of dpiX x dpiY dots per inch, stretched over the
    /// whole 8.5 x 11 inches. The view switches to 100 % first (and stays there) so that every
    /// object is drawn afresh. False when the page image cannot be read.
    bool PrintPage(platform::gdi::DeviceContext& dc, int dpiX, int dpiY);
    /// The default property dialogs, in registry order.
    const std::vector<std::unique_ptr<LytProps>>& PropertyDialogs() const { return m_dialogs; }
    LytViewContext* Context() { return &m_context; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void RebuildImage();
    void ResetDirty();
    bool DirtyIsEmpty() const;
    void Repaint();
    void OnDraw();
    void SetUndoText(const QString& text);
    void DeselectAll();
    void ReleaseTools();
    LytProps* DialogFor(const QString& className) const;
    void LeftDown(int x, int y, Qt::KeyboardModifiers modifiers);
    void RightDown(QPoint screen, int x, int y);
    QPoint PagePoint(QPointF position) const;

    CLyt2Doc* m_document;
    CMainFrame* m_frame;
    std::unique_ptr<platform::gdi::DeviceContext> m_back;
    std::unique_ptr<platform::gdi::DeviceContext> m_handles;
    std::unique_ptr<platform::gdi::DeviceContext> m_screen;
    int m_zoomedWidth = 0;
    int m_zoomedHeight = 0;
    int m_zoom = kZoom100;
    std::int16_t m_tool = 0;
    std::int16_t m_hitCode = 0;
    std::int16_t m_moveCount = 0;
    std::int16_t m_hitIndex = 0;
    std::unique_ptr<LytObj> m_creating;
    std::unique_ptr<LytMarq> m_marquee;
    LytViewContext m_context;
    platform::gdi::Rect m_dirty;
    bool m_painted = false;
    std::vector<std::unique_ptr<LytProps>> m_dialogs;
    UndoMgr m_undo;
    QString m_undoText;
};
