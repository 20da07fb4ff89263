#pragma once

#include <QString>
#include <functional>
#include <memory>

/// One mail program a store: the first start holds the store's host lock and, once its windows
/// are up, answers the starts after it on a hidden window; a later start hands its request to it
/// and ends, as the other programs of the suite do.
namespace outlook {

inline const QString kOutlookHostWindowClass = QStringLiteral("Korvane.QvilOffice.OutlookHost");

/// What a start asks of the mail program: its explorer in front, or a new mail with the file
/// (an absolute path) attached.
struct HostRequest {
    QString attach;
};

class HostInstance {
public:
    enum class Role {
        First, ///< this process is the store's mail program
        HandedOver, ///< the running one took the request: this start ends
        Failed, ///< one runs but could not be asked (Why() says so, logged)
    };

    /// Takes the store's host lock, or hands request to the program that holds it; waits for
    /// that program's window while it holds the lock (it makes it once its windows are up), and
    /// takes the lock itself when the holder ends meanwhile. Where no lock can be had at all (a
    /// store folder that cannot be written) it runs as the first, with a log line.
    explicit HostInstance(const HostRequest& request);
    ~HostInstance();
    HostInstance(const HostInstance&) = delete;
    HostInstance& operator=(const HostInstance&) = delete;

    Role GetRole() const;
    QString Why() const;

    /// The first only: from now on a later start's request runs handler on this thread's event
    /// loop (after the answer, so the later start is not held); false when the window cannot be
    /// made.
    bool Listen(std::function<void(const HostRequest& request)> handler);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace outlook
