#pragma once

#include <QString>

/// The parts of a program that need libraries most of its runs never touch (Qt's GUI, poppler)
/// are modules in the folder of the platform library ("lib" below the install folder), loaded
/// when first needed, so a run without them starts as a plain Qt Core program does.
namespace platform {

/// What the entry point `extern "C" const void* <entry>()` of the module file name returns,
/// loaded and called once a process. nullptr, with one error line under
/// "platform::ModuleEntry" (once a process for each entry), when the module is missing, cannot
/// be loaded or lacks the entry. A loaded module stays loaded. Safe on any thread.
const void* ModuleEntry(const QString& module, const char* entry);

/// The folder the modules are looked for in: the one the platform library was loaded from.
QString ModuleFolder();

} // namespace platform
