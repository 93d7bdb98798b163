#pragma once

// The models of the GDPR consent screen and its detail page, implemented by
// the SDK's caller.

#include "core/locale_id.h"
#include "ui/observable.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZELK::UI {

// One document (a terms entry, the terms of service or the privacy policy)
// in the languages the user may pick.
class IZELKMembershipGDPRDetailViewModel {
public:
    virtual std::vector<Core::LocaleID> getLanguageList() = 0;
    virtual Core::LocaleID getLanguage() = 0;
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getTitle() = 0;
    // An HTML fragment.
    virtual std::shared_ptr<Core::ObservableVariable<std::string>> getContents() = 0;
    virtual void onSelectLanguage(const Core::LocaleID& language) = 0;
    virtual ~IZELKMembershipGDPRDetailViewModel() = default;
};

class IZELKMembershipGDPRViewModel {
public:
    // Per entry the title (plain text) and the text (an HTML fragment).
    virtual std::vector<std::pair<std::string, std::string>> getTermsList() = 0;
    // Four flags, 1 agreed and 0 not, for the terms entries 1 to 4.
    virtual void onGameStart(const std::vector<unsigned char>& agreed) = 0;
    virtual void onBack() = 0;
    virtual std::weak_ptr<IZELKMembershipGDPRDetailViewModel> getPrivacyDetail() = 0;
    virtual std::weak_ptr<IZELKMembershipGDPRDetailViewModel> getTermsDetail() = 0;
    virtual std::weak_ptr<IZELKMembershipGDPRDetailViewModel> getMoreDetail(int index) = 0;
    virtual ~IZELKMembershipGDPRViewModel() = default;
};

}  // namespace ZELK::UI
