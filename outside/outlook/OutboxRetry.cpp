#include "outside/outlook/OutboxRetry.h"

#include "outside/outlook/MailStore.h"
#include "outside/outlook/MailStoreProgram.h"
#include "platform/core/ChangeWatch.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

namespace outlook {

namespace {

// The least time between two sends started here: one whose sender could not record what it met
// (killed, say) leaves its message due, and is not started again at once.
constexpr int kLeastGapSecs = 60;
// The longest wait before the Outbox is looked at again: for a store set up later, a store that
// cannot be watched, or a clock that was set back.
constexpr int kLookAgainMs = 10 * 60 * 1000;
// How soon the Outbox and the refusals to tell are looked at again when a sender was on its turn:
// its last change of the store may come before its turn ends.
constexpr int kAfterTurnMs = 1000;

const QString kSource = QStringLiteral("OutboxRetry");

} // namespace

struct OutboxRetry::Impl {
    Tell tell;
    std::shared_ptr<MailStore> store;
    std::unique_ptr<platform::ChangeWatch> watch;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer timer;
    QTimer tellAgain;
    QDateTime lastStart;
    bool planQueued = false;

    explicit Impl(Tell told)
        : tell(std::move(told))
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [this] { Plan(); });
        tellAgain.setSingleShot(true);
        QObject::connect(&tellAgain, &QTimer::timeout, [this] { TellRefusals(); });
    }

    void TellRefusals()
    {
        if (!tell || !store)
            return;
        const auto notices = store->TakeRefusalsToTell();
        if (!notices) {
            tellAgain.start(kAfterTurnMs);
            return;
        }
        for (const RefusalNotice& notice : *notices)
            tell(notice);
    }

    // A root's store is opened only once it exists: a root without the mail program gets none.
    bool OpenStore()
    {
        if (store)
            return true;
        if (!QFileInfo::exists(MailStore::DefaultDir() + QStringLiteral("/index.db")))
            return false;
        auto opened = MailStore::OpenShared();
        if (!opened) {
            LogLine(kSource, u"cannot open the mail store: " + opened.error().text);
            return false;
        }
        store = *opened;
        watch = std::make_unique<platform::ChangeWatch>();
        if (!store->WatchChanges(*watch)) {
            watch.reset();
            return true;
        }
        notifier = std::make_unique<QSocketNotifier>(watch->Descriptor(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
            watch->Drain();
            QueuePlan();
        });
        return true;
    }

    // Many changes come at once while mail is filed: one look after them.
    void QueuePlan()
    {
        if (planQueued)
            return;
        planQueued = true;
        QTimer::singleShot(0, &timer, [this] {
            planQueued = false;
            Plan();
        });
    }

    void Plan()
    {
        if (!OpenStore()) {
            timer.start(kLookAgainMs);
            return;
        }
        TellRefusals();
        // A start too waits for the planned time: restarts never bring a try forward.
        const std::optional<QDateTime> next = store->NextSendTry();
        // Without an outgoing server the mail waits for one; setting it is a change of the store.
        if (!next || store->ReadAccount().smtpHost.isEmpty()) {
            timer.start(kLookAgainMs);
            return;
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QDateTime due = *next;
        if (lastStart.isValid())
            due = std::max(due, lastStart.addSecs(kLeastGapSecs));
        if (due > now) {
            timer.start(int(std::clamp<qint64>(now.msecsTo(due), 0, kLookAgainMs)));
            return;
        }
        // A sender on its turn files or plans what it took (one the server has taken counts as
        // due until it is filed): a send started now would find nothing, yet hold back the next
        // by the least gap.
        if (store->SenderOnTurn()) {
            timer.start(kAfterTurnMs);
            return;
        }
        lastStart = now;
        platform::log::Write(platform::log::Kind::Info, 0, kSource,
            QStringLiteral("mail in the Outbox is due for another try: it is sent now"));
        (void)SendQueuedMail(*store);
        timer.start(kLeastGapSecs * 1000);
    }
};

OutboxRetry::OutboxRetry(Tell tell)
    : m_impl(std::make_unique<Impl>(std::move(tell)))
{
    m_impl->QueuePlan();
}

OutboxRetry::~OutboxRetry() = default;

} // namespace outlook
