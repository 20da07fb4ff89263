#pragma once

#include <QString>

namespace wab {
class AddrBook;
}

/// One opened Windows address book for the length of one pick: the module the machine names
/// (HKEY_LOCAL_MACHINE "Software\Microsoft\WAB\DLLPath", its environment references expanded),
/// else "WAB32.DLL"; loaded, opened with its WABOpen, and unloaded when the session ends.
class CWabSession {
public:
    CWabSession();
    ~CWabSession();
    CWabSession(const CWabSession&) = delete;
    CWabSession& operator=(const CWabSession&) = delete;

    /// The book; nullptr when the module cannot be loaded, has no WABOpen or cannot open it.
    wab::AddrBook* Book() const { return m_book; }

    /// The module file the machine names: the value as stored, "%NAME%" replaced by the
    /// environment's value (a reference to no variable stays as written); "WAB32.DLL" for a
    /// missing or empty value. A name without a folder is a module of the install folder, and
    /// a ".dll" name is the module ".so" of the same name.
    static QString ModulePath();

private:
    void* m_library = nullptr;
    wab::AddrBook* m_book = nullptr;
};
