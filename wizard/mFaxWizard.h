#pragma once

#include "platform/core/Types.h"
#include "sending_profiles/mSendingProfile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

class FaxWizardPage;

/// Everything the new-fax wizard has gathered so far. One record a process, shared by the
/// pages, the wizard's entry operations and the send; every start of the wizard sets all of it.
/// Lists are 1-based: element 0 exists and stays empty.
struct FaxWizardState {
    bool bEditProfileMode = false; ///< the pages edit a sending profile instead of a fax
    bool ShowModal = false; ///< every page is shown modal
    bool ExitOnClose = false; ///< Cancel, and a successful send, end the run
    bool UseProfile = false; ///< a stored profile is in use (send: page 4, then page 5b)
    QString ProfileKey; ///< the profile in use or being edited
    bool SaveAsProfile = false; ///< send: page 7's box; edit: the edit was finished
    std::int32_t SendBy = 0; ///< 0 fax service, 2 e-mail to fax, 3 internet fax, 4 modem engine
    std::int32_t EFaxProvider = 0;
    QString AccountKey;
    QString InterfaxUser;
    QString InterfaxPassword;
    bool SavePassword = false;
    bool UseHttps = true;
    QStringList RecipientNames { QString() };
    QStringList RecipientNumbers { QString() };
    std::int32_t DefCoverpageType = 0;
    QString DefCoverpageFile;
    CoverChoice Cover;
    UserInfo Sender;
    QStringList Files { QString() };
    std::int32_t Priority = 1; ///< 0 low, 1 normal, 2 high
    bool PrintOutcomes = false;
    bool LimitPages = false;
    std::int32_t MaxPages = 25;
    QString PrinterName;
    std::int32_t Quality = 0; ///< 0 normal, 1 draft
    std::int32_t Schedule = 0; ///< 0 now, 1 at ScheduleTime, 2 in the discount period
    QDateTime ScheduleTime; ///< null: the zero date
    QString ProfileName;

    bool operator==(const FaxWizardState&) const = default;
};

/// The wizard's pages, in the order of the send road.
enum class WizardPage { Page1, Page2, Page3, Page4, Page5, Page6, Page7, Page5b };

/// The wizard driver: starts the wizard in send or profile-edit mode, moves between its
/// pages, edits one recipient and copies between the wizard's record and a sending profile.
/// (The send itself is the dispatcher's, transports/mFaxWizard.h.)
namespace mFaxWizard {

/// The process's wizard record.
FaxWizardState& State();

/// Copies the profile part of a profile into the state (LimitPages is the negation of
/// UlimitedPages), clears the internet fax login (HTTPS on) and sets Cover; no other field.
void ProfileToWizardState(
    const SendingProfile& profile, const CoverChoice& cover, FaxWizardState& state);
/// Copies the profile part of the state into the profile (MSFaxServer emptied; Key, NumRuns,
/// LastRun and IsDefault kept) and gives back the state's Cover.
void WizardStateToProfile(const FaxWizardState& state, SendingProfile& profile, CoverChoice& cover);

/// The recipients another program gives (1-based lists, recipient i being names(i) and
/// numbers(i), either missing one empty) as the state's lists; a recipient without name and
/// number is left out.
void TakeRecipients(FaxWizardState& state, const QStringList& names, const QStringList& numbers);
/// Send mode: the default profile's values when any profile is stored (starting at page 4),
/// else a new profile's (starting at page 1); the lists are 1-based. Modeless pages return at
/// once. Failures are logged.
void ShowFaxWizard(const QStringList& names, const QStringList& numbers, const QStringList& files,
    bool modal, bool exitOnClose);
/// Edit mode over one profile: the pages modal, returning when they have all closed. True, and
/// the profile updated, when the user finished; false, and the profile unchanged, otherwise.
bool ShowEditProfile(SendingProfile& profile);

/// The run's page object (made at its first use; its window is made anew at every visit).
FaxWizardPage& Page(WizardPage page);
/// Deletes the page objects, so that the next use makes new ones (tests).
void ForgetPages();

/// Loads the next page, places it where the current one stood (which is unloaded), gives it
/// the caller's window as owner and shows it, modal when the state says so. The first page
/// of a modal chain returns only when the chain has ended.
void SwitchPage(FaxWizardPage& next, FaxWizardPage* current);

/// Where Next (or Finish) leads from a page with this state; nothing when the page ends the
/// wizard there or the state allows no way (an impossible transport).
std::optional<WizardPage> NextPage(WizardPage from, const FaxWizardState& state);
/// Where Back leads; nothing where Back is not possible.
std::optional<WizardPage> PreviousPage(WizardPage from, const FaxWizardState& state);

/// The recipient dialog, modal and owned by owner, over a name and a number. True, and the
/// edited texts, when the user confirmed two non-empty texts; else both stay as they were.
bool EditRecipient(platform::Hwnd owner, QString& name, QString& number);

} // namespace mFaxWizard
