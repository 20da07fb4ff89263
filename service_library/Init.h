#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class CInterfaxAccounts;

/// The service library's COM class "QvilOffice.Init": the facade through which the tray, the
/// add-ins and the desktop program start the main program's verbs, ask a few questions and set
/// up the receive side. It lives in the in-process server module "QvilOffice.so"; callers
/// create it by ProgID and call its members by name.
namespace qviloffice {

inline const QString kInitProgId = QStringLiteral("QvilOffice.Init");
inline const QString kInitClsid = QStringLiteral("{DFD73925-1C3C-49F2-AD54-6659CFC01787}");
/// The module's file in the install folder.
inline const QString kModuleFile = QStringLiteral("QvilOffice.so");

/// Writes the class registration that makes "QvilOffice.Init" creatable from the module;
/// the registry's error code (0 on success).
std::int32_t WriteInitRegistration();

class Init : public platform::com::Dispatch {
public:
    /// The object start: loads the language store, fills the call prefix cache and starts the
    /// tray unless "_RunWatchpost" is 0. Never fails.
    Init();
    /// Unloads the library's windows of this process and releases what the object holds.
    ~Init() override;
    Init(const Init&) = delete;
    Init& operator=(const Init&) = delete;

    platform::com::InvokeResult Invoke(platform::com::DispId id, platform::com::InvokeKind kind,
        std::vector<platform::com::Variant>& args) override;

    /// The list fields of the main command line (lists 1-based; item 0 is never read).
    static QString MakeRecipientArgs(const QStringList& names, const QStringList& numbers);
    static QString MakeFaxArgs(
        const QStringList& names, const QStringList& numbers, const QStringList& files);

protected:
    std::vector<std::pair<QString, platform::com::DispId>> MemberNames() const override;

private:
    QString WindowField() const;
    std::int32_t ProcessStart(const QString& method, const QString& verbLine);

    std::int32_t m_parentWindow = -1;
    /// Set by InitFaxHandlers: keeps the accounts' shared block open for the object's life.
    std::unique_ptr<CInterfaxAccounts> m_accounts;
};

} // namespace qviloffice
