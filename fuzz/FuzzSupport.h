#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

/// What every fuzz target shares: a private world root in a temporary folder, so a target never
/// touches the user's data, and Qt set up for windowless use.
namespace fuzz {

/// Sets up once per process: $QVIL_ROOT below the temporary folder, the offscreen platform, a
/// QGuiApplication (fonts, images) and quiet Qt messages; the current folder becomes the root,
/// so relative names in an input stay inside it.
void Init();

/// The input as bytes (deep copy: a parser may keep pointers past the call).
QByteArray Bytes(const std::uint8_t* data, std::size_t size);

/// Writes the input into a file of the root's temporary folder and gives its path; the same
/// name is reused, so a run leaves one file behind.
QString WriteInput(const std::uint8_t* data, std::size_t size, const QString& name);

/// A fresh, empty world root for a target that needs whole files in their place (hives, mail
/// stores); $QVIL_ROOT points at it until the next call, and the one before is removed.
QString FreshRoot();

} // namespace fuzz
