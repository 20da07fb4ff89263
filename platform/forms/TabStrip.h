#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>

/// A tab strip whose tabs are keyed by text and wrap into rows as the platform's multi-row tab
/// control does: tabs fill a row from the left in their order, a tab that does not fit starts a
/// new row, every row of a strip of several rows is stretched to the full width, and the row of
/// the selected tab sits next to the page area, the rows keeping their cyclic order. The strip
/// draws the tabs and the frame of the page area only; its owner places the pages (siblings of
/// the strip) where ClientRect says. Tabs of different rows have different tops, so an owner
/// counts rows by the distinct tops of TabRect, and their height is TabHeight.
namespace platform::forms {

class TabStrip : public QWidget {
    Q_OBJECT

public:
    explicit TabStrip(QWidget* parent = nullptr);
    ~TabStrip() override;

    /// Appends a tab; false (and nothing added) when the key is empty or taken.
    bool AddTab(const QString& key, const QString& caption);
    /// Removes the tab; false when no tab has the key. Removing the selected tab selects the
    /// one now at its index (the last when it was the last), without a click.
    bool RemoveTab(const QString& key);
    int Count() const;
    QString Key(int index) const;
    /// -1 when no tab has that key (compared without regard to case, as the platform does).
    int IndexOf(const QString& key) const;
    QString TabCaption(int index) const;
    /// False for no such tab. CR LF and LF in a caption show as a blank.
    bool SetTabCaption(int index, const QString& caption);

    /// -1 only while there is no tab.
    int SelectedIndex() const;
    QString SelectedKey() const;
    /// Selects the tab without a TabClicked; false when no tab has the key.
    bool SelectTab(const QString& key);
    /// Selects the tab as a person's click on it does: TabClicked follows, also for the tab
    /// that was selected already. False for no such tab (nothing happens).
    bool ClickTab(int index);

    /// The tab's rectangle in the strip in pixels; a null rectangle for no such tab.
    QRect TabRect(int index) const;
    /// The height of one row of tabs, in pixels.
    int TabHeight() const;
    /// How many rows the tabs take at the strip's present width.
    int RowCount() const;
    /// The area below the tabs inside the frame, where the selected tab's page belongs.
    QRect ClientRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void TabClicked(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    void Relayout();
    void EnsureLayout() const;
};

} // namespace platform::forms
