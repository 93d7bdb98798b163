#pragma once

// The repayment screen: the player's refunded purchases grouped by store
// market, each with a button to pay again, around a guide text, the
// customer-service code, a title "repaid of all", a game-start and a reload
// button.
//
// The page "re_pay/html/re_pay" is filled through its functions at every load
// and kept current through the model's observable values. Page messages are
// "zelksdk://ui?button=..." (scheme and host in any letter case, the button
// too):
//   go_customer   the customer-service address goes to the system browser
//                 when it is a web address
//   repay         "market" and "index" pick a purchase; the model's result
//                 callback gets copies of the market and the purchase on the
//                 screen's one repayment worker, one repayment after another
//   game_start    the game-start callback, on the calling thread
//   refresh_list  the refresh callback when the model has one
//
// Threads: hooks on the engine's threads, subscriptions on the thread that
// sets a model value; the screen's own state is guarded by its mutex.

#include "core/thread_pool.h"
#include "ui/observable.h"
#include "ui/web_view_ui.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZELK::UI {

struct ZELKRepayGuideInfo {
    std::string first;
    std::string second;
};

struct ZELKRepayCustomerInfo {
    std::string csCode;
    std::string url;
    const std::string& getCsCode() const { return csCode; }
    const std::string& getUrl() const { return url; }
};

// One purchase; the screen copies it whole when it captures it.
struct ZELKRepayPurchaseModelObject {
    std::string id;
    std::uint32_t refundIndex = 0;
    std::string name;
    std::string period;
    std::string price;
    // 0 needs repayment, 1 repaid, anything else cannot be repaid here.
    std::int32_t buttonStatus = 0;
    std::int32_t extra = 0;  // the caller's; not read by the screen

    const std::string& getId() const { return id; }
    std::uint32_t getRefundIndex() const { return refundIndex; }
    const std::string& getName() const { return name; }
    const std::string& getPeriod() const { return period; }
    const std::string& getPrice() const { return price; }
    std::int32_t getButtonStatus() const { return buttonStatus; }
    bool operator==(const ZELKRepayPurchaseModelObject&) const = default;
};

using RepayPurchaseVariable = Core::ObservableVariable<ZELKRepayPurchaseModelObject>;

// One market that can be repaid here; each purchase is observable on its own.
struct ZELKRepayMarketModelObject {
    std::int32_t marketCode = 0;  // the caller's; not read by the screen
    std::string marketName;
    std::vector<std::shared_ptr<RepayPurchaseVariable>> purchases;

    const std::string& getMarketName() const { return marketName; }
    const std::vector<std::shared_ptr<RepayPurchaseVariable>>& getPurchases() const { return purchases; }
    bool operator==(const ZELKRepayMarketModelObject&) const = default;
};

struct ZELKRepayUnavailableMarket {
    std::int32_t marketCode = 0;  // the caller's; not read by the screen
    std::string marketName;
    std::uint32_t purchasesCount = 0;

    const std::string& getMarketName() const { return marketName; }
    std::uint32_t getPurchasesCount() const { return purchasesCount; }
};

// Filled by the SDK's caller before and while the screen shows it. The two
// observables exist from construction; the plain members are read at each
// page load and message, so they are set before the screen is made.
class ZELKRePayModel {
public:
    using MarketList = std::vector<ZELKRepayMarketModelObject>;
    using ResultCallback =
        std::function<void(const ZELKRepayMarketModelObject&, const ZELKRepayPurchaseModelObject&)>;

    ZELKRepayGuideInfo guide;
    ZELKRepayCustomerInfo customerInfo;
    std::shared_ptr<Core::ObservableVariable<bool>> gameStartButtonEnable =
        std::make_shared<Core::ObservableVariable<bool>>(false);
    std::shared_ptr<Core::ObservableVariable<MarketList>> marketList =
        std::make_shared<Core::ObservableVariable<MarketList>>(MarketList{});
    std::vector<ZELKRepayUnavailableMarket> unavailableMarkets;
    std::function<void()> gameStartCallback;
    ResultCallback resultCallback;
    std::function<void()> refreshListCallback;
    // When true every purchase is shown as one that cannot be repaid here.
    bool viewFlag = false;

    const ZELKRepayGuideInfo& getGuide() const { return guide; }
    const ZELKRepayCustomerInfo& getCustomerInfo() const { return customerInfo; }
    std::shared_ptr<Core::ObservableVariable<bool>> getGameStartButtonEnable() const { return gameStartButtonEnable; }
    std::shared_ptr<Core::ObservableVariable<MarketList>> getMarketList() const { return marketList; }
    const std::vector<ZELKRepayUnavailableMarket>& getUnavailableMarkets() const { return unavailableMarkets; }
    const std::function<void()>& getGameStartCallback() const { return gameStartCallback; }
    const ResultCallback& getResultCallback() const { return resultCallback; }
    const std::function<void()>& getRefreshListCallback() const { return refreshListCallback; }
    bool getViewFlag() const { return viewFlag; }
};

// The page's identifier of a purchase: md5 of the market name followed by the
// purchase id, 32 upper-case hex digits; the same in every script.
std::string repayPageId(const std::string& marketName, const std::string& purchaseId);

class ZELKRePayView : public ZELKWebViewUI {
public:
    // The view flag is copied now; without a live model it is false.
    explicit ZELKRePayView(std::weak_ptr<ZELKRePayModel> model);
    // Waits for the repayments already queued.
    ~ZELKRePayView() override;

protected:
    void onLoadDoneWebViewUI() override;
    bool onSchemeProcess(const std::string& url) override;

private:
    void sendItemList(const ZELKRePayModel& model);
    void sendTitle(const ZELKRePayModel& model);
    std::string purchaseObject(const std::string& marketName, const ZELKRepayPurchaseModelObject& purchase) const;
    void queueRepayment(std::shared_ptr<ZELKRePayModel> model, ZELKRepayMarketModelObject market,
                        ZELKRepayPurchaseModelObject purchase);

    std::weak_ptr<ZELKRePayModel> model;
    const bool viewFlag;

    std::mutex mutex_;  // guards the subscribers and repayWorker
    std::vector<std::shared_ptr<Core::ChangeVariableSubscriber<ZELKRepayPurchaseModelObject>>> purchaseSubscribers;
    std::shared_ptr<Core::ChangeVariableSubscriber<bool>> gameStartSubscriber;
    std::shared_ptr<Core::ChangeVariableSubscriber<ZELKRePayModel::MarketList>> marketListSubscriber;
    // One thread, made at the first repayment: repayments run in the order
    // they came, never on the engine's thread.
    std::unique_ptr<Core::ThreadPool> repayWorker;
};

}  // namespace ZELK::UI
