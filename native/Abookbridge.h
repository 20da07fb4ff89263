#pragma once

// The exports of the address-book bridge library "Abookbridge.so", which the main program
// loads from the install folder for each Windows address-book pick and binds by name. The
// library keeps no state between calls.

#include <cstdint>

extern "C" {

/// Shows the address dialog and hands back the picked recipients as one block of UTF-16
/// pairs (name NUL, fax number NUL, ...) ended by an empty pair; *list is set to NULL first
/// and stays NULL when nothing was picked. 0 on success, -1 when the address book cannot be
/// opened, else the dialog's failure code (the user's cancel).
std::int32_t WABGetFaxRecipientsW(std::intptr_t owner, char16_t** list, std::int32_t singlePick);
/// The same with four pointer-sized arguments, the fourth ignored.
std::int32_t VBWABGetFaxRecipientsW(
    std::intptr_t owner, char16_t** list, std::intptr_t singlePick, std::intptr_t unused);
/// Frees a block the get call returned; NULL is ignored.
void WABFreeFaxRecipients(char16_t* list);
/// The same with four pointer-sized arguments; returns 0.
std::int32_t VBWABFreeFaxRecipients(
    char16_t* list, std::intptr_t unused1, std::intptr_t unused2, std::intptr_t unused3);
}
