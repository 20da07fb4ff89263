// The address-book bridge library: the Windows address book's pick as name and fax-number
// pairs, for the main program's address-book buttons.
#include "native/Abookbridge.h"

#include "native/CWabPicker.h"

#define QVIL_EXPORT __attribute__((visibility("default")))

extern "C" {

QVIL_EXPORT std::int32_t WABGetFaxRecipientsW(
    std::intptr_t owner, char16_t** list, std::int32_t singlePick)
{
    if (!list)
        return -1;
    *list = nullptr;
    CWabPicker::FaxRecipients recipients;
    const std::int32_t rc = CWabPicker::Pick(platform::Hwnd(owner), singlePick != 0, &recipients);
    if (rc == 0)
        *list = CWabPicker::ToBlock(recipients);
    return rc;
}

QVIL_EXPORT std::int32_t VBWABGetFaxRecipientsW(
    std::intptr_t owner, char16_t** list, std::intptr_t singlePick, std::intptr_t)
{
    return WABGetFaxRecipientsW(owner, list, std::int32_t(singlePick));
}

QVIL_EXPORT void WABFreeFaxRecipients(char16_t* list)
{
    delete[] list;
}

QVIL_EXPORT std::int32_t VBWABFreeFaxRecipients(
    char16_t* list, std::intptr_t, std::intptr_t, std::intptr_t)
{
    WABFreeFaxRecipients(list);
    return 0;
}
}
