#include "wizard/CCoverPageSelector.h"

#include "foundation/CLang.h"
#include "sending_profiles/CFolderEvents.h"
#include "sending_profiles/mCoverCommon.h"
#include "wizard/frmCoverPagePreview.h"
#include "wizard/frmCoverpages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>
#include <QTimer>

CCoverPageSelector::CCoverPageSelector(
    const Controls& controls, const QString& formName, QWidget* host)
    : QObject(host)
    , m_c(controls)
    , m_formName(formName)
    , m_host(host)
    , m_fldCommonPages(new CFolderEvents(this))
    , m_fldPersonalPages(new CFolderEvents(this))
    , m_tmrDetectChanges(new QTimer(this))
{
    m_tmrDetectChanges->setObjectName(QStringLiteral("tmrDetectChanges"));
    m_tmrDetectChanges->setInterval(2000);
    connect(m_tmrDetectChanges, &QTimer::timeout, this, &CCoverPageSelector::Poll);
    // A notice from the file system polls at once instead of at the next tick.
    connect(m_fldCommonPages, &CFolderEvents::Touched, this, &CCoverPageSelector::Poll);
    connect(m_fldPersonalPages, &CFolderEvents::Touched, this, &CCoverPageSelector::Poll);
    connect(m_c.cboCoverPage, &QComboBox::currentIndexChanged, this,
        &CCoverPageSelector::cboCoverPage_Click);
    connect(m_c.chkCoverPage, &QCheckBox::toggled, this, [this] {
        UpdateControls();
        cboCoverPage_Click();
    });
    m_c.picPreview->installEventFilter(this);
}

void CCoverPageSelector::cboCoverpage_fill()
{
    QStringList common;
    mCoverCommon::GetCoverPageFiles(
        mCoverCommon::GetCoverPageFolder(mCoverCommon::kCommonFolder), common);
    const QString personal = mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder);
    QStringList own;
    mCoverCommon::GetCoverPageFiles(personal, own);
    m_colCoverPages = mCoverCommon::LoadCoverpageOrder(common + own);

    const QSignalBlocker quiet(m_c.cboCoverPage);
    m_c.cboCoverPage->clear();
    for (qsizetype i = 0; i < m_colCoverPages.size(); ++i) {
        const QString& path = m_colCoverPages.at(i);
        QString text = QFileInfo(path).completeBaseName();
        if (mCoverCommon::IsInFolder(path, personal))
            text += Lang().Item(QStringLiteral("LID_COVERPAGE_PERSONAL_POSFIX"));
        if (mCoverCommon::IsDefaultCoverpage(path))
            text += Lang().Item(QStringLiteral("LID_COVERPAGE_DEFAULT_POSFIX"));
        m_c.cboCoverPage->addItem(text, int(i + 1));
    }
    m_c.cboCoverPage->addItem(Lang().Item(QStringLiteral("LID_COVERPAGE_VIRTUAL")), -1);
    m_c.cboCoverPage->setCurrentIndex(-1);
}

void CCoverPageSelector::cboCoverpage_GetSel(std::int32_t& type, QString& path) const
{
    type = 0;
    path.clear();
    const int index = m_c.cboCoverPage->currentIndex();
    if (index < 0)
        return;
    const int data = m_c.cboCoverPage->itemData(index).toInt();
    if (data == -1) {
        type = 2;
    } else if (data >= 1 && data <= m_colCoverPages.size()) {
        type = 1;
        path = m_colCoverPages.at(data - 1);
    }
}

void CCoverPageSelector::cboCoverpage_SetSel(std::int32_t type, const QString& path)
{
    for (int i = 0; i < m_c.cboCoverPage->count(); ++i) {
        const int data = m_c.cboCoverPage->itemData(i).toInt();
        const bool match = type == 2 ? data == -1
                                     : type == 1 && data >= 1 && data <= m_colCoverPages.size()
                && m_colCoverPages.at(data - 1).compare(path, Qt::CaseInsensitive) == 0;
        if (match) {
            if (m_c.cboCoverPage->currentIndex() == i)
                cboCoverPage_Click();
            else
                m_c.cboCoverPage->setCurrentIndex(i);
            return;
        }
    }
}

void CCoverPageSelector::SelectOnTick(std::int32_t type, const QString& path)
{
    QComboBox* combo = m_c.cboCoverPage;
    if (!m_c.chkCoverPage->isChecked() || combo->currentIndex() >= 0)
        return;
    if (type != 0)
        cboCoverpage_SetSel(type, path);
    if (combo->currentIndex() < 0)
        cboCoverpage_SetSel(1, mCoverCommon::GetDefaultCoverpage());
    if (combo->currentIndex() < 0 && !m_colCoverPages.isEmpty())
        cboCoverpage_SetSel(1, m_colCoverPages.constFirst());
}

void CCoverPageSelector::cboCoverpage_Refill()
{
    std::int32_t type = 0;
    QString path;
    cboCoverpage_GetSel(type, path);
    cboCoverpage_fill();
    cboCoverpage_SetSel(type, path);
    if (m_c.cboCoverPage->currentIndex() < 0)
        cboCoverPage_Click();
}

void CCoverPageSelector::cboCoverPage_Click()
{
    std::int32_t type = 0;
    QString path;
    cboCoverpage_GetSel(type, path);
    QLabel* box = m_c.picPreview;
    if (m_c.chkCoverPage->isChecked() && type == 1) {
        ShowCoverPicture(
            box, path, mCoverCommon::RenderCoverPage(path, box->width(), box->height()));
        box->setCursor(Qt::PointingHandCursor);
    } else {
        box->clear();
        box->setCursor(Qt::ArrowCursor);
    }
    UpdateControls();
}

void CCoverPageSelector::UpdateControls()
{
    const bool on = m_c.chkCoverPage->isChecked();
    for (QWidget* w :
        { static_cast<QWidget*>(m_c.cboCoverPage), m_c.txtFaxSubject, m_c.txtComments }) {
        if (!w)
            continue;
        w->setEnabled(on);
        QPalette palette = w->palette();
        palette.setColor(QPalette::Base,
            on ? m_host->palette().color(QPalette::Base)
               : m_host->palette().color(QPalette::Button));
        w->setPalette(palette);
    }
}

void CCoverPageSelector::StartWatching()
{
    m_fldCommonPages->Init(mCoverCommon::GetCoverPageFolder(mCoverCommon::kCommonFolder));
    m_fldPersonalPages->Init(mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder));
    m_tmrDetectChanges->start();
}

void CCoverPageSelector::Poll()
{
    m_tmrDetectChanges->stop();
    const bool common = m_fldCommonPages->DetectChanges();
    const bool personal = m_fldPersonalPages->DetectChanges();
    if (common || personal)
        cboCoverpage_Refill();
    m_tmrDetectChanges->start();
}

void CCoverPageSelector::ManageCoverPages()
{
    std::int32_t type = 0;
    QString path;
    cboCoverpage_GetSel(type, path);
    {
        frmCoverpages manager;
        manager.Load();
        manager.SelectCoverpage(type == 1 ? path : QString());
        manager.Show(platform::forms::Form::Modality::Modal);
    }
    cboCoverpage_Refill();
}

void CCoverPageSelector::ShowPreview()
{
    std::int32_t type = 0;
    QString path;
    cboCoverpage_GetSel(type, path);
    if (!m_c.chkCoverPage->isChecked() || type != 1)
        return;
    frmCoverPagePreview preview;
    preview.m_sCoverPage = path;
    preview.Show(platform::forms::Form::Modality::Modal);
}

bool CCoverPageSelector::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_c.picPreview && event->type() == QEvent::MouseButtonRelease) {
        ShowPreview();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
