#pragma once

#include "cover_editor/LytObj.h"
#include "outside/telvox/PrintProcessor.h"
#include "outside/telvox/telvox4d.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

/// A property dialog of one object type: it shows and takes back a whole attribute block and
/// keeps the defaults that new objects of its type receive in its view. Its window exists
/// only while ShowDialog runs. Controls are named by their control ids ("1010", "1017" ...),
/// OK and Cancel "1" and "2".
class LytProps {
public:
    explicit LytProps(QString className = {});
    virtual ~LytProps();
    LytProps(const LytProps&) = delete;
    LytProps& operator=(const LytProps&) = delete;

    /// The dialog of a record type (1 background, 3 rectangle, 4 line, 5 text); none for a
    /// font or an unknown type.
    static std::unique_ptr<LytProps> CreateForType(std::int16_t typeCode);

    QString GetClassName() const { return m_className; }
    /// Shows the block (or the defaults when there is none) modally: 1 OK, 2 Cancel. The base
    /// shows nothing and answers 0.
    virtual int ShowDialog(const LytProperties* block);
    /// The values last shown and, after OK, chosen.
    virtual LytProperties GetProperties() const { return {}; }
    virtual LytProperties GetDefaults() const { return {}; }
    virtual void StoreAsDefaults() { }
    /// The caption of the last showing.
    const QString& Title() const { return m_title; }
    /// The window while the dialog is shown, else nullptr.
    QDialog* Window() const { return m_window; }
    /// The screen's pixels per inch, which turn the pages' pixel measures into the points and
    /// inches a dialog shows (96 until set).
    void SetScreenMetrics(const PageMetrics& metrics) { m_metrics = metrics; }

protected:
    // Runs the dialog modally with the main window as its owner; the window is deleted after.
    int Run(QDialog* dialog);

    QString m_className;
    QString m_title;
    QPointer<QDialog> m_window;
    PageMetrics m_metrics;
};

class LineProps final : public LytProps {
public:
    LineProps();
    int ShowDialog(const LytProperties* block) override;
    LytProperties GetProperties() const override { return m_current; }
    LytProperties GetDefaults() const override { return m_defaults; }
    void StoreAsDefaults() override { m_defaults = m_current; }

private:
    LineAttributes m_current;
    LineAttributes m_defaults { 1, 0, 0 };
};

class RectProps final : public LytProps {
public:
    RectProps();
    int ShowDialog(const LytProperties* block) override;
    LytProperties GetProperties() const override { return m_current; }
    LytProperties GetDefaults() const override { return m_defaults; }
    void StoreAsDefaults() override { m_defaults = m_current; }

private:
    RectAttributes m_current;
    RectAttributes m_defaults { 0, 0, platform::gdi::kWhite, 1, 0 };
};

/// The text dialog: a font dialog of the editor's own with the text's alignment.
class TextProps final : public LytProps {
public:
    TextProps();
    /// Arial, 19 pixels, normal weight, black, left aligned.
    static TextAttributes InitialDefaults();
    int ShowDialog(const LytProperties* block) override;
    LytProperties GetProperties() const override { return m_current; }
    LytProperties GetDefaults() const override { return m_defaults; }
    void StoreAsDefaults() override { m_defaults = m_current; }

private:
    TextAttributes m_defaults;
    TextAttributes m_current;
};

/// The background dialog: the fax image's path, typed, picked, or made by printing any other
/// document to the cover page printer.
class BMPProps final : public LytProps {
public:
    /// Where the dialog asks to be told of a conversion (its window), and where it stops.
    using ImportTarget = std::function<void(QWidget* window, BMPProps* dialog)>;

    BMPProps();
    ~BMPProps() override;
    int ShowDialog(const LytProperties* block) override;
    LytProperties GetProperties() const override { return m_fileName; }
    LytProperties GetDefaults() const override { return m_fileName; }

    /// The "..." button.
    void OnBrowse();
    /// A conversion announced by the engine: wParam 1 and the job record's bytes. Returns 0.
    std::intptr_t OnEngineNotify(std::uintptr_t wParam, const QByteArray* record);
    /// Set by the program: the main window's import target.
    static void SetImportTargetHandler(ImportTarget handler);
    /// How long the dialog waits for a printed document's fax image before it gives up.
    static constexpr int kDefaultImportWaitMs = 180000;
    static void SetImportWait(int ms);

private:
    void SetWaiting(bool waiting);

    QString m_fileName;
};

/// The printer documents are printed to when they become a background.
using telvox::kCoverPagePrinter;
/// The engine's notification of a converted print job, and the two fields of its job record
/// the editor reads.
constexpr std::uint32_t kEngineNotifyMessage = telvox::kWmFaxAppNotify;
using telvox::kJobRecordErrorOffset;
using telvox::kJobRecordPathOffset;
using telvox::kJobRecordSize;
/// The converted file's path in a job record, read within the record (never past it).
QString JobRecordPath(const QByteArray& record);
/// The record's 16-bit error code; a record too short to hold one counts as failed.
int JobRecordError(const QByteArray& record);
/// Shows a message box titled "Cover Page Editor" through the dialog service.
int EditorMessage(const QString& text, std::uint32_t style = 0);
