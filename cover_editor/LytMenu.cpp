#include "cover_editor/LytMenu.h"

#include "cover_editor/LytProps.h"
#include "cover_editor/LytText.h"
#include "cover_editor/ObjColl.h"

#include <QMenu>

namespace {

QAction* CommandAction(QMenu* menu, const QString& text, int id, QWidget* target)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(QStringLiteral("cmd%1").arg(id));
    action->setData(id);
    QObject::connect(action, &QAction::triggered, target,
        [target, id] { QMetaObject::invokeMethod(target, "OnCommand", Q_ARG(int, id)); });
    return action;
}

} // namespace

LytMenu::LytMenu(QString className, QString caption)
    : m_className(std::move(className))
    , m_caption(std::move(caption))
{
}

LytMenu::~LytMenu() = default;

const std::vector<LytMenu*>& LytMenu::Menus()
{
    static LytMenu bitmap(QStringLiteral("LytBitmap"), QStringLiteral("Bitmap Properties"));
    static LytMenu line(QStringLiteral("LytLine"), QStringLiteral("Line Properties"));
    static LytMenu rect(QStringLiteral("LytRect"), QStringLiteral("Rectangle Properties"));
    static LytMenu text(QStringLiteral("LytText"), QStringLiteral("Text Properties"));
    static const std::vector<LytMenu*> menus { &bitmap, &line, &rect, &text };
    return menus;
}

bool LytMenu::AppendToMenus(QMenu* objectsMenu, int commandId, QWidget* commandTarget)
{
    m_commandId = commandId;
    objectsMenu->addSeparator();
    CommandAction(objectsMenu, m_caption, commandId, commandTarget);
    m_popup = std::make_unique<QMenu>();
    m_popup->setObjectName(m_className + QStringLiteral("Menu"));
    CommandAction(m_popup.get(), m_caption, commandId, commandTarget);
    return true;
}

void LytMenu::TrackPopup(QPoint screen)
{
    if (m_popup)
        m_popup->exec(screen);
}

int LytMenu::ShowProperties(
    ObjColl& collection, const std::vector<std::unique_ptr<LytProps>>& dialogs)
{
    const auto takesPart = [this](LytObj* object) {
        return object->IsSelected(2) && object->GetClassName() == m_className;
    };
    LytObj* reference = nullptr;
    std::optional<LytProperties> proposed;
    for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
        LytObj* object = collection.GetAt(i);
        if (!takesPart(object))
            continue;
        if (!reference) {
            reference = object;
            proposed = object->GetProperties();
        } else if (!reference->EqualProperties(object->GetProperties())) {
            proposed.reset();
            break;
        }
    }
    LytProps* dialog = nullptr;
    for (const auto& candidate : dialogs) {
        if (candidate->GetClassName() == m_className) {
            dialog = candidate.get();
            break;
        }
    }
    if (!dialog || dialog->ShowDialog(proposed ? &*proposed : nullptr) != 1)
        return 0;
    int changed = 0;
    {
        // A text box that ends its edit empty leaves when this walk is over, not inside it.
        ObjColl::WalkGuard walk(&collection);
        const LytProperties chosen = dialog->GetProperties();
        for (std::int16_t i = 0; i < collection.GetCount(); ++i) {
            LytObj* object = collection.GetAt(i);
            if (!takesPart(object))
                continue;
            object->SetProperties(chosen);
            object->MarkDirty();
            ++changed;
        }
    }
    if (changed)
        return 1;
    dialog->StoreAsDefaults();
    return 0;
}

InsertTextMenu::InsertTextMenu() = default;
InsertTextMenu::~InsertTextMenu() = default;

InsertTextMenu& InsertTextMenu::Instance()
{
    static InsertTextMenu menu;
    return menu;
}

bool InsertTextMenu::AppendToMenu(QMenu* insertMenu, QWidget* commandTarget)
{
    m_popup = std::make_unique<QMenu>(QStringLiteral("Insert Text Object"));
    m_popup->setObjectName(QStringLiteral("InsertTextMenu"));
    for (size_t i = 0; i < LytText::kMergeFields.size(); ++i) {
        CommandAction(m_popup.get(), QString::fromLatin1(LytText::kMergeFields[i].menuItem),
            33100 + int(i), commandTarget);
    }
    insertMenu->addMenu(m_popup.get());
    return true;
}

void InsertTextMenu::TrackPopup(QPoint screen, int pageX, int pageY)
{
    m_point = { pageX, pageY };
    if (m_popup)
        m_popup->exec(screen);
}

int InsertTextMenu::OnCommand(int id, const TextAttributes& defaults, LytViewContext* context)
{
    const int row = id - 33100;
    const QByteArray text = row >= 0 && row < int(LytText::kMergeFields.size())
        ? QByteArray(LytText::kMergeFields[size_t(row)].code)
        : QByteArray();
    const int h = std::abs(defaults.font.height);
    platform::gdi::Rect box;
    if (m_point.isNull()) {
        box = { 10, 10, 210, h + 13 };
    } else {
        const PageMetrics metrics = context ? context->metrics : PageMetrics {};
        int x = m_point.x(), y = m_point.y();
        if (x + 100 > metrics.Width())
            x = int(metrics.Width() - 100 - 3);
        if (y + h > metrics.Height())
            y = int(metrics.Height() - h - 3);
        m_point = { x, y };
        box = { x, y, x + 100, y + h + 3 };
    }
    auto object = std::make_unique<LytText>(defaults, text, box);
    object->AttachView(context);
    object->MarkDirty();
    if (context && context->collection)
        context->collection->Add(std::move(object));
    m_point = {};
    return 1;
}
