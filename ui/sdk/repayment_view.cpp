/*
 * Fills the repayment page from the model each time a load finishes and keeps it current through
 * change subscribers: one rebuilds the whole market list, one per purchase updates a single item,
 * one follows the game-start button. Page messages open the customer page, queue a repayment on a
 * worker made on first use, or call the model's game-start and refresh callbacks. Purchases are
 * numbered skipping empty entries both when the list is sent and when a repay message is resolved.
 * mutex_ guards the worker and the held subscribers.
 */
#include "ui/sdk/repayment_view.h"

#include "core/crypto_util.h"
#include "ui/javascript_literal.h"
#include "ui/localized_page.h"
#include "ui/sdk/js_call.h"
#include "ui/sdk/lock_or_false.h"
#include "ui/sdk/safe_opener.h"
#include "ui/sdk/scheme_message.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace ZELK::UI {
namespace {

constexpr const char* kScreen = "ZELKRePayView";

// Read once, when the screen is built; it stays false when the lambda does not run, and as a
// copied bool it never follows later changes to the model's flag.
bool initialViewFlag(const std::weak_ptr<ZELKRePayModel>& model) {
    bool flag = false;
    WithModel(model, "ZELKRePayView::ZELKRePayView", [&](ZELKRePayModel& alive) { flag = alive.getViewFlag(); });
    return flag;
}

// Gives the name of a page constant, written unquoted into the item. Examples: viewFlag true gives
// CantRepay for any status; otherwise status 0 gives NeedRepay, 1 gives AlreadyRepay and any other
// value, say 2, gives CantRepay.
const char* buttonState(bool viewFlag, std::int32_t status) {
    if (viewFlag) return "REPAY_BUTTON_STATE.CantRepay";
    if (status == 0) return "REPAY_BUTTON_STATE.NeedRepay";
    if (status == 1) return "REPAY_BUTTON_STATE.AlreadyRepay";
    return "REPAY_BUTTON_STATE.CantRepay";
}

// A text as a single-quoted literal inside an object or array.
std::string literal(const std::string& text) { return "'" + singleQuotedBody(text) + "'"; }

// The purchase at `index` as the page numbers them: the list sent to the
// page leaves out the market's empty entries, so they are skipped here too.
std::shared_ptr<RepayPurchaseVariable> listedPurchase(const ZELKRepayMarketModelObject& market, std::size_t index) {
    // Example: purchases [p0, null, p1] with index 1 skip the null entry and return p1; index 2
    // runs past the end and gives null.
    for (const auto& purchase : market.getPurchases()) {
        if (!purchase) continue;
        if (index == 0) return purchase;
        --index;
    }
    return nullptr;
}

// The markets of the model's list; none when the caller dropped the list's
// variable.
ZELKRePayModel::MarketList marketsOf(const ZELKRePayModel& model) {
    const auto list = model.getMarketList();
    return list ? list->getValue() : ZELKRePayModel::MarketList{};
}

}  // namespace

// The page's id of a purchase: the MD5 hex of the market name followed by the purchase id, with
// every hex letter in upper case.
std::string repayPageId(const std::string& marketName, const std::string& purchaseId) {
    std::string id = Core::CryptoUtil::md5Hex(marketName + purchaseId);
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id;
}

ZELKRePayView::ZELKRePayView(std::weak_ptr<ZELKRePayModel> repayModel)
    : ZELKWebViewUI(getLocalizedHTMLPath("re_pay/html/re_pay")),
      model(std::move(repayModel)),
      viewFlag(initialViewFlag(model)) {}

// Takes the worker out under mutex_ and destroys it only after the lock is released, so the pool's
// destruction never runs with mutex_ held.
ZELKRePayView::~ZELKRePayView() {
    std::unique_ptr<Core::ThreadPool> worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker = std::move(repayWorker);
    }
    worker.reset();
}

// Builds one item as a script object literal: id and refundIndex go inside single quotes as they
// are, while name, period and price pass through literal. Example: a purchase of status 0 on a
// screen whose viewFlag is false ends in buttonStatus:REPAY_BUTTON_STATE.NeedRepay.
std::string ZELKRePayView::purchaseObject(const std::string& marketName,
                                          const ZELKRepayPurchaseModelObject& purchase) const {
    std::ostringstream out;
    out << "{id:'" << repayPageId(marketName, purchase.getId()) << "'"
        << ",refundIndex:'" << purchase.getRefundIndex() << "'"
        << ",name:" << literal(purchase.getName()) << ",period:" << literal(purchase.getPeriod())
        << ",price:" << literal(purchase.getPrice())
        << ",buttonStatus:" << buttonState(viewFlag, purchase.getButtonStatus()) << "}";
    return out.str();
}

// Counts as the item list does: null entries are skipped, status 1 counts as repaid, and an
// unavailable market adds only its purchase count to the total. Example: one market with two
// listed purchases, one repaid, plus an unavailable market of four gives setTitle with 1 and 6.
void ZELKRePayView::sendTitle(const ZELKRePayModel& alive) {
    long long repaid = 0;
    long long total = 0;
    for (const ZELKRepayMarketModelObject& market : marketsOf(alive)) {
        for (const auto& purchase : market.getPurchases()) {
            if (!purchase) continue;
            ++total;
            if (purchase->getValue().getButtonStatus() == 1) ++repaid;
        }
    }
    for (const ZELKRepayUnavailableMarket& market : alive.getUnavailableMarkets()) total += market.getPurchasesCount();
    callScript(JsCall("setTitle").separator(", ").single(std::to_string(repaid)).single(std::to_string(total)).str(")"));
}

void ZELKRePayView::sendItemList(const ZELKRePayModel& alive) {
    // Building a shared_ptr from weak_from_this throws std::bad_weak_ptr when no shared_ptr owns
    // the screen.
    std::weak_ptr<ZELKRePayView> weakView =
        std::static_pointer_cast<ZELKRePayView>(std::shared_ptr<ZELKWebViewUI>(weak_from_this()));
    std::weak_ptr<ZELKRePayModel> weakModel = model;

    std::vector<std::string> entries;
    std::vector<std::shared_ptr<Core::ChangeVariableSubscriber<ZELKRepayPurchaseModelObject>>> subscribers;
    for (const ZELKRepayMarketModelObject& market : marketsOf(alive)) {
        std::ostringstream entry;
        std::size_t count = 0;
        for (const auto& purchase : market.getPurchases()) count += purchase ? 1 : 0;
        entry << "{isAvailableMarket:true,marketName:" << literal(market.getMarketName()) << ",purchasesCount:" << count
              << ",purchases: [";
        bool first = true;
        for (const auto& purchase : market.getPurchases()) {
            if (!purchase) continue;
            if (!first) entry << ",";
            first = false;
            entry << purchaseObject(market.getMarketName(), purchase->getValue());
            // One subscriber per listed purchase; a change replaces just that item on the page,
            // then re-sends the title from the model as it is at that moment, if it still exists.
            subscribers.push_back(Core::ChangeVariableSubscriber<ZELKRepayPurchaseModelObject>::create(
                purchase,
                weakSubscription<ZELKRepayPurchaseModelObject>(
                    weakView, "ZELKRePayView purchase change",
                    [weakModel, marketName = market.getMarketName()](ZELKRePayView& view,
                                                                     const ZELKRepayPurchaseModelObject& changed) {
                        view.callScript("changePurchaseItemState(" + view.purchaseObject(marketName, changed) + ")");
                        if (auto current = weakModel.lock()) view.sendTitle(*current);
                    })));
        }
        entry << "]}";
        entries.push_back(entry.str());
    }
    for (const ZELKRepayUnavailableMarket& market : alive.getUnavailableMarkets()) {
        std::ostringstream entry;
        entry << "{isAvailableMarket:false,marketName:" << literal(market.getMarketName())
              << ",purchasesCount:" << market.getPurchasesCount() << "}";
        entries.push_back(entry.str());
    }
    if (entries.empty()) entries.push_back("{}");

    std::string script = "setRepayItemList([";
    for (std::size_t i = 0; i < entries.size(); ++i) script += (i ? "," : "") + entries[i];
    script += "])";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The new subscribers join purchaseSubscribers under mutex_ before the list is sent, so
        // they are in place when the page receives it.
        for (auto& subscriber : subscribers) purchaseSubscribers.push_back(std::move(subscriber));
    }
    callScript(script);
    sendTitle(alive);
}

// Sends everything once per finished load: guide, customer code, the list with its per-purchase
// subscribers, the game-start state and finally the title; the list and game-start subscribers are
// kept until the next finished load replaces them.
void ZELKRePayView::onLoadDoneWebViewUI() {
    WithModel(model, "ZELKRePayView::onLoadDoneWebViewUI", [&](ZELKRePayModel& alive) {
        const ZELKRepayGuideInfo& guide = alive.getGuide();
        callScript(JsCall("setGuide").separator(", ").single(guide.first).single(guide.second).str(")"));
        callScript(JsCall("setCSCode").single(alive.getCustomerInfo().getCsCode()).str(")"));

        std::weak_ptr<ZELKRePayView> weakView =
            std::static_pointer_cast<ZELKRePayView>(std::shared_ptr<ZELKWebViewUI>(weak_from_this()));
        std::weak_ptr<ZELKRePayModel> weakModel = model;

        sendItemList(alive);
        auto listSubscriber = Core::ChangeVariableSubscriber<ZELKRePayModel::MarketList>::create(
            alive.getMarketList(), weakSubscription<ZELKRePayModel::MarketList>(
                                       weakView, "ZELKRePayView market list change",
                                       [weakModel](ZELKRePayView& view, const ZELKRePayModel::MarketList&) {
                                           if (auto current = weakModel.lock()) view.sendItemList(*current);
                                       }));

        callScript(JsCall("setGameStartButtonEnable").boolean(alive.getGameStartButtonEnable()->getValue()).str(")"));
        auto startSubscriber = Core::ChangeVariableSubscriber<bool>::create(
            alive.getGameStartButtonEnable(),
            weakSubscription<bool>(weakView, "ZELKRePayView game start change", [](ZELKRePayView& view, const bool& on) {
                view.callScript(JsCall("setGameStartButtonEnable").boolean(on).str(")"));
            }));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            marketListSubscriber = std::move(listSubscriber);
            gameStartSubscriber = std::move(startSubscriber);
        }
        sendTitle(alive);
    });
}

// The worker is created on first use and kept until the screen is destroyed; market and purchase
// are captured by value, so the job sees them as they were when the message arrived.
void ZELKRePayView::queueRepayment(std::shared_ptr<ZELKRePayModel> alive, ZELKRepayMarketModelObject market,
                                   ZELKRepayPurchaseModelObject purchase) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!repayWorker) repayWorker = std::make_unique<Core::ThreadPool>(1);
    // The job holds the model, never the screen: a running callback keeps
    // the model alive when the caller drops it.
    repayWorker->enqueue([alive = std::move(alive), market = std::move(market), purchase = std::move(purchase)] {
        Guarded("ZELKRePayView repayment", [&] {
            if (alive->getResultCallback()) alive->getResultCallback()(market, purchase);
        });
    });
}

bool ZELKRePayView::onSchemeProcess(const std::string& url) {
    // Scheme and host are compared ignoring letter case.
    const SchemeMessage message(url, SchemeRule{"zelksdk", LetterCase::Ignore, "ui", LetterCase::Ignore, LetterCase::Ignore});
    // A message without a button is left to the web view and not logged.
    if (!message.accepted() || message.button().empty()) return false;
    std::string outcome = "not handled";
    const bool handled = LockOrFalse(model, "ZELKRePayView::onSchemeProcess", [&](ZELKRePayModel& alive) {
        if (message.isButton("go_customer")) {
            outcome = SafeOpener::open(alive.getCustomerInfo().getUrl(), kScreen) ? "opened" : "not opened";
        } else if (message.isButton("repay")) {
            const int marketIndex = parseIndex(message.value("market"));
            const int purchaseIndex = parseIndex(message.value("index"));
            const ZELKRePayModel::MarketList markets = marketsOf(alive);
            std::shared_ptr<RepayPurchaseVariable> purchase;
            // Both indexes must be non-negative and the market must exist; listedPurchase then
            // applies the page's numbering. Example: market 0 and index 2 on purchases [p0, null,
            // p1] find nothing and end as "no such purchase".
            if (marketIndex >= 0 && purchaseIndex >= 0 && static_cast<std::size_t>(marketIndex) < markets.size())
                purchase = listedPurchase(markets[marketIndex], static_cast<std::size_t>(purchaseIndex));
            if (!purchase) {
                outcome = "no such purchase";
                // Counted as handled; the log records "no such purchase" instead.
                return true;
            }
            // The job gets its own strong reference to the model, made from the weak member, plus
            // a copy of the market entry and of the purchase value.
            queueRepayment(std::shared_ptr<ZELKRePayModel>(model), markets[marketIndex], purchase->getValue());
            outcome = "queued";
        } else if (message.isButton("game_start")) {
            if (alive.getGameStartCallback()) alive.getGameStartCallback()();
            outcome = "handled";
        } else if (message.isButton("refresh_list")) {
            if (alive.getRefreshListCallback()) alive.getRefreshListCallback()();
            outcome = "handled";
        } else {
            // An unknown button makes the lambda return false, so the message is logged and
            // returned as not handled.
            return false;
        }
        return true;
    });
    logSchemeMessage(kScreen, message, handled ? outcome : "not handled");
    return handled;
}

}  // namespace ZELK::UI
