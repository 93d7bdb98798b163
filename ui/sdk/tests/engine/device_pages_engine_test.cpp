// The device-management, log-in and GDPR pages on the real engine, loaded as
// their screens load them, in "en" and "ar": every contract holds (elements,
// functions, no page error) and every button's address reaches the screen.

#include "ui/sdk/change_phone_number_view.h"
#include "ui/sdk/device_join_offer_view.h"
#include "ui/sdk/device_list_view.h"
#include "ui/sdk/device_message_popup.h"
#include "ui/sdk/device_popup_views.h"
#include "ui/sdk/gdpr_view.h"
#include "ui/sdk/login_view.h"
#include "ui/sdk/phone_certification_view.h"
#include "ui/sdk/tests/engine/page_contract_run.h"
#include "ui/sdk/tests/fake_device_models.h"

#include "testsupport/engine/engine_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using EnginePages::PageCase;
using EnginePages::Recorded;
using EnginePages::Seen;

// Runs the device-management, phone-certification, phone-change, log-in and GDPR screens through
// the page-contract run, each as a PageCase of a page name, a factory that wraps the screen in
// Recorded around a shared Seen, and sometimes a step that drives the model to that page. The fake
// models carry quotes, apostrophes, newlines and closing script tags, so the text they feed
// reaches each page in its hardest form. The test keeps every model in a shared_ptr and hands
// views only weak_ptrs, so the models have to outlive the call to problemsOf. After that call,
// some tests check what a model logged.
class SdkPagesEngineTest : public EnginePages::PagesEngineTest {};

TEST_F(SdkPagesEngineTest, DeviceManagementPopupsAndListKeepTheirContracts) {
    // The join model's log records each button press that reaches it. It is checked after the run.
    auto join = std::make_shared<Testing::JoinOfferModel>();
    auto list = std::make_shared<Testing::DeviceListModel>();
    // One device, named with embedded double quotes and stamped with the current time.
    list->devices = {{"Desk \"PC\"", std::chrono::system_clock::now(), true}};
    auto done = std::make_shared<Testing::RegisterDoneModel>();
    auto error = std::make_shared<Testing::ErrorModel>();
    // An apostrophe and double quotes in the title, with the customer-centre link switched on, so
    // that part of the error pop-up is shown too.
    error->title = "It's \"down\"";
    error->customerCenter = true;
    auto message = std::make_shared<Testing::MessageModel>();
    message->title = "It's \"done\"";
    auto confirm = std::make_shared<Testing::ConfirmModel>();
    // The label holds a lone double quote, and the message holds a closing script tag and bold
    // markup.
    confirm->label = "O\"K";
    confirm->message1 = "</script><b>x</b>";
    // Each factory captures the models by reference and passes them on as weak_ptr, so the views
    // never own them. This is safe only because the models live until the end of this test.
    const std::vector<PageCase> pages = {
        {"device_personal_info_popup_1",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKDeviceManagementServiceJoinOfferView>>(
                 seen, std::weak_ptr<IZELKDeviceManagementServiceJoinOfferModel>(join));
         }},
        {"device_info",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKDeviceManagementServiceDeviceListView>>(
                 seen, std::weak_ptr<IZELKDeviceManagementServiceDeviceListModel>(list));
         }},
        {"device_service_cancel",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKDeviceManagementMessagePopup>>(
                 seen, std::weak_ptr<IZELKMessagePopupModel>(message));
         }},
        {"device_registration_finish",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKDeviceManagementRegisteredDoneView>>(
                 seen, std::weak_ptr<IZELKDeviceManagementRegisterDoneModel>(done));
         }},
        {"device_common_error",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKDeviceManagementErrorMessagePopup>>(
                 seen, std::weak_ptr<IZELKDeviceManagementServiceErrorModel>(error));
         }},
        {"device_popup_1",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKDeviceManagementSimpleConfirmPopup>>(
                 seen, std::weak_ptr<IZELKSimpleConfirmPopupModel>(confirm));
         }},
    };
    // problemsOf reports one string per broken contract, so an empty list means every page kept
    // its contract in both languages.
    EXPECT_EQ(problemsOf(pages), std::vector<std::string>{});
    // Two join/cancel pairs are expected, one for each language run, each pair in the order its
    // buttons are pressed.
    EXPECT_EQ(join->log.calls(), (std::vector<std::string>{"join", "cancel", "join", "cancel"}))
        << "the join control was not switched on, or a button did not reach the model";
}

TEST_F(SdkPagesEngineTest, PhoneCertificationAndPhoneChangePagesKeepTheirContracts) {
    // Two certification models. The second starts on the code page, so it reaches a different page
    // from the same view.
    auto certification = std::make_shared<Testing::PhoneCertificationModel>();
    auto codeFirst = std::make_shared<Testing::PhoneCertificationModel>();
    // The customer centre's address is not a web address: no desktop browser
    // starts from these tests.
    certification->customerCenter = codeFirst->customerCenter = "file:///nonexistent/center";
    // With codeFirst and resend both set, this model opens on device_identification_2 rather than
    // the number-input page.
    codeFirst->codeFirst = true;
    codeFirst->resend->setValue(true);
    auto change = std::make_shared<Testing::PhoneNumberChangeModel>();
    change->customerLink = true;
    change->customerCenter = "file:///nonexistent/center";
    // A preselected value for the change page's selection, used as given.
    change->selected = "82";
    using CertificationState = PhoneCertificationModel::CertificationState;
    using ChangeState = PhoneNumberChangeModel::PhoneNumberChangeState;
    // Moves a flow on through its model and waits for the next page's load.
    auto advance = [](const std::shared_ptr<Seen>& seen, const std::function<void()>& notify) {
        const int loads = seen->waiter.read([&] { return seen->loads; });
        notify();
        EXPECT_TRUE(EnginePages::waitForLoads(*seen, loads + 1)) << "the next page never loaded";
    };
    // Returns one factory per model. The model is captured by value, so the factory's copy of the
    // shared_ptr keeps it alive.
    auto certificationView = [](const std::shared_ptr<Testing::PhoneCertificationModel>& model) {
        return [model](const std::shared_ptr<Seen>& seen) {
            return std::make_shared<Recorded<ZELKDeviceManagementPhoneCertificationView>>(
                seen, std::weak_ptr<PhoneCertificationModel>(model));
        };
    };
    // One factory shared by the three change cases. Which page shows depends only on the state the
    // step sets.
    auto changeView = [&](const std::shared_ptr<Seen>& seen) {
        return std::make_shared<Recorded<ZELKDeviceManagementChangePhoneNumberView>>(
            seen, std::weak_ptr<PhoneNumberChangeModel>(change));
    };
    // The models are shared across cases, so a step that moves a flow affects what a later case
    // starts from.
    const std::vector<PageCase> pages = {
        {"device_personal_info_popup_2", certificationView(certification)},
        {"device_identification_3", certificationView(certification),
         [&](const std::shared_ptr<Seen>& seen) {
             // Resets the state to value 0 first, so the move to PhoneNumberInput starts from the
             // same point whatever an earlier case left.
             certification->state->setValue(CertificationState(0));
             advance(seen, [&] { certification->state->setValue(CertificationState::PhoneNumberInput); });
         }},
        {"device_identification_2", certificationView(codeFirst)},
        {"device_change_1", changeView},
        {"device_change_2", changeView,
         [&](const std::shared_ptr<Seen>& seen) {
             // Resets the shared change model, then moves it one step to the current-number code
             // page.
             change->state->setValue(ChangeState(0));
             advance(seen, [&] { change->state->setValue(ChangeState::CurrentNumberCodeInput); });
         }},
        {"device_change_3", changeView,
         [&](const std::shared_ptr<Seen>& seen) {
             change->state->setValue(ChangeState(0));
             // device_change_3 needs two moves in order: first to code input, then to new-number
             // input. Each move waits for its own page load.
             advance(seen, [&] { change->state->setValue(ChangeState::CurrentNumberCodeInput); });
             advance(seen, [&] { change->state->setValue(ChangeState::NewNumberInput); });
         }},
    };
    EXPECT_EQ(problemsOf(pages), std::vector<std::string>{});
    // The last thing the certification model logged must be its OK button, which shows the OK
    // press from its page reached the model.
    EXPECT_EQ(certification->log.calls().back(), "onOkButton()");
}

// A log-in model whose one command refuses to run and serves as both the log-in and close
// commands. All its observable values start empty or false.
class LoginModel : public IZELKLoginViewModel {
public:
    class Command : public ICommand {
    public:
        void excute() override {}
        // Always false, so the log-in and close commands never run from the page.
        bool canExcute() override { return false; }
    };
    void onPageLoaded() override {}
    ICommand& getLoginCommand() override { return command; }
    // The three term getters give null, so the page has no term models to open.
    std::shared_ptr<LoginTermsModel> getHelpTerms() override { return nullptr; }
    std::shared_ptr<LoginTermsModel> getServiceTerms() override { return nullptr; }
    std::shared_ptr<LoginTermsModel> getPrivacyTerms() override { return nullptr; }
    ICommand& getCloseCommand() override { return command; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getEmail() override { return email; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getPassword() override { return password; }
    std::shared_ptr<Core::ObservableVariable<bool>> getLoginButtonEnabled() override { return enabled; }
    std::shared_ptr<Core::ObservableVariable<std::string>> getEmailError() override { return error; }
    // The e-mail and password errors share one variable, so a single setValue shows the same error
    // on both fields.
    std::shared_ptr<Core::ObservableVariable<std::string>> getPasswordError() override { return error; }
    // Refused, so that "join" reaches the form without leaving its page.
    std::shared_ptr<IZELKSignUpViewModel> getSignUpModel() override { throw std::runtime_error("no sign-up here"); }
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>> getPopupError() override {
        return popup;
    }

    Command command;
    std::shared_ptr<Core::ObservableVariable<std::string>> email = std::make_shared<Core::ObservableVariable<std::string>>("");
    std::shared_ptr<Core::ObservableVariable<std::string>> password =
        std::make_shared<Core::ObservableVariable<std::string>>("");
    std::shared_ptr<Core::ObservableVariable<bool>> enabled = std::make_shared<Core::ObservableVariable<bool>>(false);
    std::shared_ptr<Core::ObservableVariable<std::string>> error = std::make_shared<Core::ObservableVariable<std::string>>("");
    // The popup variable starts null, meaning no error pop-up until a test sets an ErrorPopup.
    std::shared_ptr<Core::ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>> popup =
        std::make_shared<Core::ObservableVariable<std::shared_ptr<LoginPopupErrorModel>>>(nullptr);
};

// A GDPR consent model with two fixed terms, the first with quotes in its title and markup in its
// text. The detail getters throw unless details is set.
class GDPRModel : public IZELKMembershipGDPRViewModel {
public:
    // Each pair is a term title and its HTML text.
    std::vector<std::pair<std::string, std::string>> getTermsList() override {
        return {{"It's \"news\"", "<p>News <b>by e-mail</b></p>"}, {"Push", "<p>Night</p>"}};
    }
    void onGameStart(const std::vector<unsigned char>&) override {}
    void onBack() override {}
    // Refused unless `details`, so that a button reaches the consent page
    // without leaving it.
    std::weak_ptr<IZELKMembershipGDPRDetailViewModel> getPrivacyDetail() override { return detailOrThrow(); }
    std::weak_ptr<IZELKMembershipGDPRDetailViewModel> getTermsDetail() override { return detailOrThrow(); }
    std::weak_ptr<IZELKMembershipGDPRDetailViewModel> getMoreDetail(int) override { return detailOrThrow(); }
    // Throws while details is false and returns the weak_ptr to detail once it is true.
    std::weak_ptr<IZELKMembershipGDPRDetailViewModel> detailOrThrow() {
        if (!details) throw std::runtime_error("no detail here");
        return detail;
    }
    // False by default. A test sets it to true to let the terms button open the detail page.
    bool details = false;

    // A detail model offering "en" and "ko" with "en" chosen. Its title holds a newline, quotes
    // and an apostrophe, and its contents hold a closing script tag.
    class Detail : public IZELKMembershipGDPRDetailViewModel {
    public:
        std::vector<Core::LocaleID> getLanguageList() override { return {Core::LocaleID("en"), Core::LocaleID("ko")}; }
        Core::LocaleID getLanguage() override { return Core::LocaleID("en"); }
        std::shared_ptr<Core::ObservableVariable<std::string>> getTitle() override { return title; }
        std::shared_ptr<Core::ObservableVariable<std::string>> getContents() override { return contents; }
        void onSelectLanguage(const Core::LocaleID&) override {}

        std::shared_ptr<Core::ObservableVariable<std::string>> title =
            std::make_shared<Core::ObservableVariable<std::string>>("Terms \"of\" it's\nuse");
        std::shared_ptr<Core::ObservableVariable<std::string>> contents =
            std::make_shared<Core::ObservableVariable<std::string>>("<p>It's</p>\n<p>\"quoted\"</p></script>");
    };
    std::shared_ptr<Detail> detail = std::make_shared<Detail>();
};

// Log-in and GDPR pages in both languages. gdpr_login_detail uses a model with details switched
// on, so the terms button opens the detail page.
TEST_F(SdkPagesEngineTest, LoginAndGDPRPagesKeepTheirContracts) {
    auto login = std::make_shared<LoginModel>();
    auto gdpr = std::make_shared<GDPRModel>();
    auto withDetails = std::make_shared<GDPRModel>();
    withDetails->details = true;
    // Wraps one GDPR model in a factory, capturing it by value like certificationView.
    auto gdprView = [](const std::shared_ptr<GDPRModel>& model) {
        return [model](const std::shared_ptr<Seen>& seen) {
            return std::make_shared<Recorded<ZELKMembershipGDPRRootView>>(
                seen, std::weak_ptr<IZELKMembershipGDPRViewModel>(model));
        };
    };
    const std::vector<PageCase> pages = {
        {"login_popup_1",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKLoginRootView>>(seen, std::weak_ptr<IZELKLoginViewModel>(login));
         },
         [&](const std::shared_ptr<Seen>&) {
             // Set after the page loads, so the page must show an error holding quotes, a newline
             // and a closing script tag, and must enable its button.
             login->error->setValue("It's \"wrong\"\n</script>");
             login->enabled->setValue(true);
         }},
        {"gdpr_login", gdprView(gdpr)},
        {"gdpr_login_detail", gdprView(withDetails),
         [](const std::shared_ptr<Seen>& seen) {
             // The same load-count read, deliver and wait pattern as advance. The terms address
             // goes in as if the page's button sent it, and withDetails returns detail, so one
             // further load of the detail page is expected.
             const int loads = seen->waiter.read([&] { return seen->loads; });
             seen->deliver("zelksdk://ui?button=terms");
             EXPECT_TRUE(EnginePages::waitForLoads(*seen, loads + 1)) << "the detail page never loaded";
         }},
    };
    EXPECT_EQ(problemsOf(pages), std::vector<std::string>{});
}

// The error pop-up's three texts. The message holds a newline.
class ErrorPopup : public LoginPopupErrorModel {
public:
    std::string getFirstText() override { return "Log-in failed"; }
    std::string getMessage() override { return "The password is wrong.\nTry again."; }
    std::string getThirdText() override { return "OK"; }
};

// The log-in page's error pop-up shows its button as the kit's buttons look
// (a button in the kit's button row), not as the engine's default button.
TEST_F(SdkPagesEngineTest, TheLogInErrorPopUpsButtonLooksLikeTheKitsButtons) {
    // One line per button: what tells a kit button from a default one.
    const std::string looks = R"((function() {
        function look(button) {
          var s = getComputedStyle(button);
          return [s.backgroundColor, s.color, s.borderTopStyle, s.borderTopWidth, s.borderRadius, s.height].join(' ');
        }
        var row = document.createElement('div');
        row.className = 'btn';
        var kit = row.appendChild(document.createElement('button'));
        var plain = document.createElement('button');
        document.body.append(row, plain);
        var lines = [look(document.getElementById('popup_error_third')), look(kit), look(plain)];
        row.remove();
        plain.remove();
        return lines.join('\n');
      })())";
    // Uses a fresh LoginModel, so its popup variable starts null and the pop-up is hidden until
    // the step sets it.
    auto login = std::make_shared<LoginModel>();
    const std::vector<PageCase> pages = {
        {"login_popup_1",
         [&](const std::shared_ptr<Seen>& seen) {
             return std::make_shared<Recorded<ZELKLoginRootView>>(seen, std::weak_ptr<IZELKLoginViewModel>(login));
         },
         [&](const std::shared_ptr<Seen>& seen) {
             // Setting the popup opens it. The loop then polls every 20 ms until popup_error is no
             // longer hidden, and fails once kPageLoadBound has passed.
             login->popup->setValue(std::make_shared<ErrorPopup>());
             const auto end = std::chrono::steady_clock::now() + TestSupport::kPageLoadBound;
             for (;;) {
                 const auto open = PageCheck::evaluateAndWait(
                     *seen->window, "String(!document.getElementById('popup_error').hidden)");
                 if (open && open->first == "true") break;
                 ASSERT_LT(std::chrono::steady_clock::now(), end) << seen->language << ": the pop-up never showed";
                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
             }
             // A reply's second part holds a script error, empty on success, and its first part
             // holds the script's value.
             const auto reply = PageCheck::evaluateAndWait(*seen->window, looks);
             ASSERT_TRUE(reply && reply->second.empty()) << (reply ? reply->second : "no reply");
             // Splits the value into three lines: the pop-up's button, a button inside a .btn row,
             // and a plain button.
             std::vector<std::string> lines;
             std::istringstream in(reply->first);
             for (std::string line; std::getline(in, line);) lines.push_back(line);
             ASSERT_EQ(lines.size(), 3u) << reply->first;
             // The pop-up's button must match the kit button and must differ from the plain
             // button. This holds in each language.
             EXPECT_EQ(lines[0], lines[1]) << seen->language << ": the pop-up's button against a kit button";
             EXPECT_NE(lines[0], lines[2]) << seen->language << ": the pop-up's button is a default button";
         }},
    };
    EXPECT_EQ(problemsOf(pages), std::vector<std::string>{});
}

}  // namespace
}  // namespace ZELK::UI
