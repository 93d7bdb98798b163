// The repayment screen on FakeWebView: its page messages as one table, the
// repayments picked by "market" and "index" (and page text that picks
// nothing), the one repayment worker, and the scripts that fill the page and
// follow the model.

#include "ui/sdk/tests/sdk_test_support.h"

#include "core/crypto_util.h"
#include "ui/sdk/repayment_view.h"
#include "ui/ui_manager.h"
#include "ui/view_ref.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace ZELK::UI {
namespace {

using SdkTest::CallLog;

// Builds one purchase variable that differs only in id, buttonStatus and name. The cases below
// expect status 1 to show as AlreadyRepay, 0 as NeedRepay, and 2 or -1 as CantRepay on the page.
std::shared_ptr<RepayPurchaseVariable> purchase(const std::string& id, std::int32_t status,
                                                const std::string& name = "Gems") {
    ZELKRepayPurchaseModelObject value;
    value.id = id;
    // Every expected page object repeats this as refundIndex:'7', whatever the purchase.
    value.refundIndex = 7;
    value.name = name;
    value.period = "2026-01";
    value.price = "$1";
    value.buttonStatus = status;
    return std::make_shared<RepayPurchaseVariable>(value);
}

// Two markets ("M" with a repaid and an open purchase, "Empty" with none)
// and one unavailable market of three purchases; every callback is logged.
std::shared_ptr<ZELKRePayModel> makeModel(CallLog& log) {
    auto model = std::make_shared<ZELKRePayModel>();
    model->guide = {"First line", "Second line"};
    model->customerInfo = {"CS-42", "https://help.example.test/repay"};
    // Market "M" is market 0 and holds p1 (repaid) at index 0 and p2 (open) at index 1. Market
    // "Empty" is market 1 and has no purchases, so market=1&index=0 finds nothing.
    model->marketList->setValue({{1, "M", {purchase("p1", 1), purchase("p2", 0)}}, {2, "Empty", {}}});
    // The third value is a purchase count. It is listed as purchasesCount:3 and added to the
    // title's total: 2 listed purchases plus 3 gives the '5' in setTitle('1', '5').
    model->unavailableMarkets = {{3, "U", 3}};
    // The callbacks capture log by reference, so log must outlive the model and any repayment
    // still queued on the worker.
    model->gameStartCallback = [&log] { log.add("game_start"); };
    model->refreshListCallback = [&log] { log.add("refresh_list"); };
    model->resultCallback = [&log](const ZELKRepayMarketModelObject& market,
                                   const ZELKRepayPurchaseModelObject& bought) {
        log.add("repay " + market.getMarketName() + "/" + bought.getId());
    };
    return model;
}

// Builds expected page ids without going through repayPageId: it upper-cases the MD5 hex of the
// text. The unsigned char cast keeps std::toupper defined for every byte value.
std::string upperMd5(const std::string& text) {
    std::string hex = Core::CryptoUtil::md5Hex(text);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// Owns the view under test for one test body: it shows the view when built and closes it when
// destroyed. seen counts the scripts already handed out, so each script is returned by newScripts
// only once.
struct Screen {
    explicit Screen(std::shared_ptr<ZELKRePayModel> model) : view(std::make_shared<ZELKRePayView>(model)) {
        fake = SdkTest::fakeOf(view);
        view->show();
    }
    ~Screen() { view->close(); }
    // The scripts that ran since the last call, in order.
    std::vector<std::string> newScripts(std::size_t expected) {
        // Polls until at least expected scripts exist beyond seen. If fewer arrive, the
        // expectation fails but the method still returns whatever is there.
        EXPECT_TRUE(SdkTest::eventually([&] { return fake->evaluatedScripts().size() >= seen + expected; }));
        const auto all = fake->evaluatedScripts();
        // std::min keeps the start offset inside the vector, and the cast converts the count to
        // the iterator's signed offset type.
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        // seen jumps to the end, so a later newScripts(2) waits for two scripts beyond this batch,
        // not two in total.
        seen = all.size();
        return fresh;
    }
    std::shared_ptr<ZELKRePayView> view;
    std::shared_ptr<FakeWebView> fake;
    std::size_t seen = 0;
};

TEST(RePayView, PageIdIsTheUpperCaseMd5OfMarketNameAndPurchaseId) {
    // A fixed digest checks that "a" and "bc" are concatenated before hashing, independently of
    // upperMd5.
    EXPECT_EQ(repayPageId("a", "bc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(repayPageId("M", "p1"), upperMd5("Mp1"));
    EXPECT_EQ(repayPageId("M", "p1").size(), 32u);
    // The id is 32 hex characters with no lowercase letters.
    EXPECT_EQ(repayPageId("M", "p1").find_first_of("abcdef"), std::string::npos);
    // "Mp" + "1x" concatenates to "Mp1x", not "Mp1", so the ids must differ.
    EXPECT_NE(repayPageId("M", "p1"), repayPageId("Mp", "1x"));
}

TEST(RePayView, MessagesNeedTheAppSchemeAndHostUiInAnyLetterCase) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    Screen screen(model);
    // One message: the address, the boolean fireScheme must return, and the callback names it must
    // log.
    struct Case {
        const char* url;
        bool answer;
        std::vector<std::string> calls;
    };
    // Only scheme zelksdk with host ui is accepted, in any letter case, and button names match
    // without case. go_customer answers true without calling the model. Unknown or empty buttons,
    // a missing query, other hosts and other schemes answer false, including a repay address sent
    // under https.
    const std::vector<Case> cases = {
        {"zelksdk://ui?button=game_start", true, {"game_start"}},
        {"ZELKSDK://UI?button=GAME_START", true, {"game_start"}},
        {"zelksdk://ui?button=refresh_list", true, {"refresh_list"}},
        {"zelksdk://ui?button=go_customer", true, {}},
        {"zelksdk://ui?button=unknown", false, {}},
        {"zelksdk://ui?button=", false, {}},
        {"zelksdk://ui", false, {}},
        {"zelksdk://shop?button=game_start", false, {}},
        {"https://ui/?button=game_start", false, {}},
        {"https://ui/?button=repay&market=0&index=0", false, {}},
        {"vnk://ui?button=refresh_list", false, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(screen.fake->fireScheme(c.url), c.answer) << c.url;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a wrongly queued repayment would run by now
        EXPECT_EQ(log.calls(), c.calls) << c.url;
        // Button callbacks other than repay must run on the engine thread itself; later tests
        // expect repayments on a separate worker.
        for (const std::string& call : c.calls)
            EXPECT_EQ(log.threadOf(call), screen.fake->engineThreadId()) << c.url;
    }

    // With the refresh callback cleared, the message is still accepted: a missing callback is
    // skipped rather than refused.
    model->refreshListCallback = nullptr;
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=refresh_list"));

    // The view does not own the model. Once the test's shared_ptr is reset, game_start answers
    // false and nothing is logged.
    model.reset();
    log.clear();
    EXPECT_FALSE(screen.fake->fireScheme("zelksdk://ui?button=game_start"));
    EXPECT_EQ(log.calls(), std::vector<std::string>{});
}

TEST(RePayView, CustomerServiceOpensOnlyWebAddresses) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    Screen screen(model);
    // Only the https address must reach the browser. A file address, an app-scheme address and an
    // empty string open nothing, yet go_customer answers true in every case.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"https://help.example.test/repay", {"https://help.example.test/repay"}},
        {"file:///etc/passwd", {}},
        {"zelksdk://ui?button=game_start", {}},
        {"", {}},
    };
    for (const auto& [address, opened] : cases) {
        // The url is changed between messages, so the view must read customerInfo when the message
        // arrives, not when it is shown.
        model->customerInfo.url = address;
        // Clears the fake library's record so each case sees only its own openings.
        FakeUILibrary::clearCalls();
        EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=go_customer")) << address;
        EXPECT_EQ(SdkTest::openedAddresses(), opened) << address;
    }
}

TEST(RePayView, RepayPicksThePurchaseByMarketAndIndexAndIgnoresAnythingElse) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    Screen screen(model);
    // market counts from 0 over the market list, and index counts from 0 over that market's
    // purchases. Parameter order does not matter. Values that are not plain in-range decimal
    // digits (negative, non-numeric, empty, missing, too long, hex-like or percent-escaped) select
    // nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"market=0&index=0", "repay M/p1"},
        {"market=0&index=1", "repay M/p2"},
        {"index=1&market=0", "repay M/p2"},
        {"market=0&index=2", ""},   // index equal to the number of purchases
        {"market=1&index=0", ""},   // a market without purchases
        {"market=2&index=0", ""},   // market equal to the number of markets
        {"market=-1&index=0", ""},
        {"market=abc&index=0", ""},
        {"market=0&index=abc", ""},
        {"market=0&index=", ""},
        {"market=0", ""},
        {"market=99999999999999999999999&index=0", ""},
        {"market=0x0&index=0", ""},
        {"market=%30&index=0", ""},
    };
    for (const auto& [query, call] : cases) {
        log.clear();
        // The button is written "Repay" here, so matching ignores case. Every repay message
        // answers true, even one that selects nothing.
        EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=Repay&" + query)) << query;
        if (call.empty()) {
            // The pause gives a wrongly queued repayment time to appear in the log before the
            // empty check.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(log.calls(), std::vector<std::string>{}) << query;
            continue;
        }
        // Repayments run asynchronously, so the log is polled rather than read at once.
        ASSERT_TRUE(log.waitFor(call)) << query;
        EXPECT_EQ(log.calls(), std::vector<std::string>{call}) << query;
        // The result callback must run off the engine thread.
        EXPECT_NE(log.threadOf(call), screen.fake->engineThreadId()) << query;
    }
}

// Empty entries are left out of the page's list, so the page's index counts
// only the purchases it shows.
TEST(RePayView, RepayCountsOnlyThePurchasesThePageLists) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    // The raw vector is [null, p1, null, p2]. Page index 0 must map to p1 at raw position 1, and
    // index 1 to p2 at raw position 3.
    model->marketList->setValue({{1, "M", {nullptr, purchase("p1", 0), nullptr, purchase("p2", 0)}}});
    Screen screen(model);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"market=0&index=0", "repay M/p1"},
        {"market=0&index=1", "repay M/p2"},
    };
    for (const auto& [query, call] : cases) {
        log.clear();
        EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=repay&" + query)) << query;
        ASSERT_TRUE(log.waitFor(call)) << query;
        EXPECT_EQ(log.calls(), std::vector<std::string>{call}) << query;
    }
    log.clear();
    // Past the listed purchases: nothing queued ahead of the next repayment
    // on the one worker.
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=repay&market=0&index=2"));
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=repay&market=0&index=0"));
    ASSERT_TRUE(log.waitFor("repay M/p1"));
    // A single entry shows that index 2 was counted against the two listed purchases, not the four
    // raw entries.
    EXPECT_EQ(log.calls(), std::vector<std::string>{"repay M/p1"});
}

TEST(RePayView, RepaymentsQueueOnOneWorkerWithoutHoldingTheEngineThread) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    std::mutex mutex;
    std::condition_variable changed;
    // release is guarded by mutex and read in the callback's wait predicate, so p1's repayment
    // blocks until the test sets it.
    bool release = false;
    std::vector<std::pair<std::string, std::thread::id>> runs;
    // Each run records its start and its end with the running thread's id. Blocking between the
    // two keeps the worker busy, so the second repayment has to queue.
    model->resultCallback = [&](const ZELKRepayMarketModelObject&, const ZELKRepayPurchaseModelObject& bought) {
        std::unique_lock<std::mutex> lock(mutex);
        runs.emplace_back(bought.getId() + " start", std::this_thread::get_id());
        changed.notify_all();
        // The ten-second cap ends the test, instead of hanging it, if release is never set.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        runs.emplace_back(bought.getId() + " end", std::this_thread::get_id());
    };
    Screen screen(model);
    ASSERT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=repay&market=0&index=0"));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Waits until p1 has started on the worker before the second message is fired.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !runs.empty(); }));
    }
    // The first callback still runs: the second message is answered at once
    // and the engine thread stays free for the game-start button.
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=repay&market=0&index=1"));
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=game_start"));
    // game_start is logged at once, even though the worker is stuck in p1's callback.
    EXPECT_EQ(log.calls(), std::vector<std::string>{"game_start"});
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Only "p1 start" exists: p2 waits behind p1 instead of running in parallel.
        EXPECT_EQ(runs.size(), 1u);
        release = true;
        changed.notify_all();
        // Four records mean both callbacks have finished.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return runs.size() == 4; }));
        std::vector<std::string> order;
        for (const auto& run : runs) order.push_back(run.first);
        // Start and end pairs never interleave, so repayments run strictly one after another.
        EXPECT_EQ(order, (std::vector<std::string>{"p1 start", "p1 end", "p2 start", "p2 end"}));
        // All four records carry one thread id: a single worker serves both repayments.
        for (const auto& run : runs) EXPECT_EQ(run.second, runs.front().second);
    }
}

TEST(RePayView, QueuedRepaymentKeepsTheModelAndTheViewWaitsForIt) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    std::promise<void> started;
    std::promise<void> proceed;
    // The callback holds its own copy of the shared future and can wait on it, while the promise
    // stays with the test.
    std::shared_future<void> go = proceed.get_future().share();
    // A weak_ptr lets the callback ask whether the model still has an owner without adding one
    // itself.
    std::weak_ptr<ZELKRePayModel> watched = model;
    model->resultCallback = [&, go](const ZELKRepayMarketModelObject&, const ZELKRepayPurchaseModelObject&) {
        started.set_value();
        go.wait_for(std::chrono::seconds(10));
        log.add(watched.expired() ? "model gone" : "model alive");
    };
    auto screen = std::make_unique<Screen>(model);
    ASSERT_TRUE(screen->fake->fireScheme("zelksdk://ui?button=repay&market=0&index=0"));
    // The test's reference is dropped only after the callback has started, so from here the
    // running repayment must keep the model alive.
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    model.reset();
    // The gate is opened from another thread 50 ms later, because the main thread is about to
    // block in screen.reset().
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        proceed.set_value();
    });
    screen.reset();  // joins the worker
    // The repayment kept its own reference to the model, and its log entry exists by the time
    // screen.reset() returns.
    EXPECT_EQ(log.calls(), std::vector<std::string>{"model alive"});
    // Joined before the promises and the log go out of scope.
    releaser.join();
}

TEST(RePayView, EachLoadFillsThePageInOrder) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    // Set before the view is shown, so the first load sends setGameStartButtonEnable(true).
    model->gameStartButtonEnable->setValue(true);
    Screen screen(model);
    screen.fake->firePageLoad();
    // Each page id is the upper-case MD5 of the market name followed by the purchase id.
    const std::string p1 = "{id:'" + upperMd5("Mp1") +
                           "',refundIndex:'7',name:'Gems',period:'2026-01',price:'$1',buttonStatus:"
                           "REPAY_BUTTON_STATE.AlreadyRepay}";
    const std::string p2 = "{id:'" + upperMd5("Mp2") +
                           "',refundIndex:'7',name:'Gems',period:'2026-01',price:'$1',buttonStatus:"
                           "REPAY_BUTTON_STATE.NeedRepay}";
    // The load sends six scripts in this order: guide, CS code, full list, title, game-start flag,
    // title again. The title counts 1 purchase with status 1 out of 2 listed plus 3 unavailable.
    // The empty market is still listed, and the unavailable one carries no purchases array.
    const std::vector<std::string> expected = {
        "setGuide('First line', 'Second line')",
        "setCSCode('CS-42')",
        "setRepayItemList([{isAvailableMarket:true,marketName:'M',purchasesCount:2,purchases: [" + p1 + "," + p2 +
            "]},{isAvailableMarket:true,marketName:'Empty',purchasesCount:0,purchases: []},"
            "{isAvailableMarket:false,marketName:'U',purchasesCount:3}])",
        "setTitle('1', '5')",
        "setGameStartButtonEnable(true)",
        "setTitle('1', '5')",
    };
    EXPECT_EQ(screen.newScripts(expected.size()), expected);

    // A second load sends it all again.
    screen.fake->firePageLoad();
    EXPECT_EQ(screen.newScripts(expected.size()), expected);
}

TEST(RePayView, ListsFollowStatusViewFlagAndEscapeTheirTexts) {
    SdkTest::SourcePages pages;
    struct Case {
        const char* what;
        std::vector<ZELKRepayMarketModelObject> markets;
        std::vector<ZELKRepayUnavailableMarket> unavailable;
        bool viewFlag;
        std::string list;
        std::string title;
    };
    // idA is built from market "A" plus purchase "a", the same way repayPageId combines them.
    const std::string idA = upperMd5("Aa");
    const auto object = [](const std::string& id, const std::string& name, const char* state) {
        return "{id:'" + id + "',refundIndex:'7',name:'" + name + "',period:'2026-01',price:'$1',buttonStatus:" +
               state + "}";
    };
    // With no markets the list is [{}] and the title is 0 of 0. viewFlag turns a status-1 purchase
    // into CantRepay, yet the title still counts it as repaid ('1', '1'). Apostrophes become \'
    // and "</" becomes "<\/" in purchase names and unavailable market names alike.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, false, "setRepayItemList([{}])", "setTitle('0', '0')"},
        {"status 2", {{0, "A", {purchase("a", 2)}}}, {}, false,
         "setRepayItemList([{isAvailableMarket:true,marketName:'A',purchasesCount:1,purchases: [" +
             object(idA, "Gems", "REPAY_BUTTON_STATE.CantRepay") + "]}])",
         "setTitle('0', '1')"},
        {"status -1", {{0, "A", {purchase("a", -1)}}}, {}, false,
         "setRepayItemList([{isAvailableMarket:true,marketName:'A',purchasesCount:1,purchases: [" +
             object(idA, "Gems", "REPAY_BUTTON_STATE.CantRepay") + "]}])",
         "setTitle('0', '1')"},
        {"view flag", {{0, "A", {purchase("a", 1)}}}, {}, true,
         "setRepayItemList([{isAvailableMarket:true,marketName:'A',purchasesCount:1,purchases: [" +
             object(idA, "Gems", "REPAY_BUTTON_STATE.CantRepay") + "]}])",
         "setTitle('1', '1')"},
        {"apostrophes", {{0, "A", {purchase("a", 0, "Tom's </script>")}}}, {{0, "O'U", 2}}, false,
         "setRepayItemList([{isAvailableMarket:true,marketName:'A',purchasesCount:1,purchases: [" +
             object(idA, "Tom\\'s <\\/script>", "REPAY_BUTTON_STATE.NeedRepay") +
             "]},{isAvailableMarket:false,marketName:'O\\'U',purchasesCount:2}])",
         "setTitle('0', '3')"},
    };
    for (const Case& c : cases) {
        // A fresh log, model and screen per case, so no scripts or flags carry over between cases.
        CallLog log;
        auto model = makeModel(log);
        model->marketList->setValue(c.markets);
        model->unavailableMarkets = c.unavailable;
        // Set before the Screen is built; ViewFlagIsReadOnceAndAGoneModelMeansNoFlag expects the
        // flag to be read only then.
        model->viewFlag = c.viewFlag;
        Screen screen(model);
        screen.fake->firePageLoad();
        const auto lists = SdkTest::waitForScripts(*screen.fake, "setRepayItemList", 1);
        ASSERT_EQ(lists.size(), 1u) << c.what;
        EXPECT_EQ(lists[0], c.list) << c.what;
        // A load gives six scripts, and the title script must come directly after the list script.
        const auto scripts = screen.newScripts(6);
        const auto at = std::find(scripts.begin(), scripts.end(), c.list);
        ASSERT_TRUE(at != scripts.end() && at + 1 != scripts.end()) << c.what;
        EXPECT_EQ(*(at + 1), c.title) << c.what;
    }
}

TEST(RePayView, ModelChangesReachThePage) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    Screen screen(model);
    screen.fake->firePageLoad();
    // Drops the six load scripts, so the checks below see only scripts caused by model changes.
    screen.newScripts(6);

    // One purchase changes: only it goes out, with its unchanged id, then the title.
    auto p2 = model->marketList->getValue()[0].purchases[1];
    // The value is copied, edited and set back, because the variable notifies the view only
    // through setValue.
    ZELKRepayPurchaseModelObject repaid = p2->getValue();
    repaid.buttonStatus = 1;
    p2->setValue(repaid);
    // Only p2 goes out, with its unchanged page id, followed by a recount: 2 repaid out of 5.
    EXPECT_EQ(screen.newScripts(2),
              (std::vector<std::string>{"changePurchaseItemState({id:'" + upperMd5("Mp2") +
                                            "',refundIndex:'7',name:'Gems',period:'2026-01',price:'$1',"
                                            "buttonStatus:REPAY_BUTTON_STATE.AlreadyRepay})",
                                        "setTitle('2', '5')"}));

    model->gameStartButtonEnable->setValue(true);
    // A change to the enable flag sends only its own script, with no title recount.
    EXPECT_EQ(screen.newScripts(1), std::vector<std::string>{"setGameStartButtonEnable(true)"});

    // Clearing the markets resends a list holding only the unavailable market, and the title
    // becomes 0 of 3.
    model->marketList->setValue({});
    EXPECT_EQ(screen.newScripts(2), (std::vector<std::string>{
                                        "setRepayItemList([{isAvailableMarket:false,marketName:'U',purchasesCount:3}])",
                                        "setTitle('0', '3')"}));

    // A released model: the page load sends nothing.
    model.reset();
    screen.fake->firePageLoad();
    // The fixed pause gives any wrongly sent script time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The script count equals seen, so nothing was sent since the last newScripts.
    EXPECT_EQ(screen.fake->evaluatedScripts().size(), screen.seen);
}

// A caller may drop the market list variable: the screen then lists and
// counts only the unavailable markets, and a repayment selects nothing.
TEST(RePayView, AModelWithoutAMarketListShowsOnlyTheUnavailableMarkets) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    // The market-list variable itself is null, not merely empty.
    model->marketList = nullptr;
    Screen screen(model);
    screen.fake->firePageLoad();
    // Same six-script order. The game-start flag keeps its default of false, and the titles count
    // only the unavailable market's 3 purchases.
    const std::vector<std::string> expected = {
        "setGuide('First line', 'Second line')",
        "setCSCode('CS-42')",
        "setRepayItemList([{isAvailableMarket:false,marketName:'U',purchasesCount:3}])",
        "setTitle('0', '3')",
        "setGameStartButtonEnable(false)",
        "setTitle('0', '3')",
    };
    EXPECT_EQ(screen.newScripts(expected.size()), expected);

    // The repay message is still answered true, and the log must end up holding only game_start.
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=repay&market=0&index=0"));
    EXPECT_TRUE(screen.fake->fireScheme("zelksdk://ui?button=game_start"));
    ASSERT_TRUE(log.waitFor("game_start"));
    EXPECT_EQ(log.calls(), std::vector<std::string>{"game_start"});
}

TEST(RePayView, ViewFlagIsReadOnceAndAGoneModelMeansNoFlag) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    model->viewFlag = true;
    Screen screen(model);
    // Cleared after construction, but the page still shows CantRepay, so the flag is read once
    // when the view is built.
    model->viewFlag = false;
    screen.fake->firePageLoad();
    const auto scripts = screen.newScripts(6);
    // scripts[2] is the list script, after the guide and the CS code.
    ASSERT_GE(scripts.size(), 3u);
    EXPECT_NE(scripts[2].find("REPAY_BUTTON_STATE.CantRepay"), std::string::npos);
    // Without the flag, p2 (status 0) would be NeedRepay; with it, no NeedRepay appears.
    EXPECT_EQ(scripts[2].find("REPAY_BUTTON_STATE.NeedRepay"), std::string::npos);

    std::weak_ptr<ZELKRePayModel> gone;
    // A default weak_ptr has no model: construction still succeeds, but no page load is recorded.
    auto view = std::make_shared<ZELKRePayView>(gone);
    EXPECT_EQ(SdkTest::fakeOf(view)->loads().size(), 0u);
}

TEST(RePayView, CreatorLoadsTheLocalisedPageAndRegistersTheScreen) {
    SdkTest::SourcePages pages;
    CallLog log;
    auto model = makeModel(log);
    // The count is taken relative to the start, so the check does not depend on how many screens
    // already exist.
    const std::size_t before = getUIManager()->viewCount();
    {
        auto ref = UIFactory::createRepaymentView(model);
        ASSERT_TRUE(ref);
        // The created screen is registered while the returned ref lives, and unregistered once the
        // block ends.
        EXPECT_EQ(getUIManager()->viewCount(), before + 1);
    }
    EXPECT_EQ(getUIManager()->viewCount(), before);
    Screen screen(model);
    ASSERT_FALSE(screen.fake->loads().empty());
    // The first load of the page is the path re_pay/html/re_pay.
    EXPECT_EQ(screen.fake->loads()[0].page, "re_pay/html/re_pay");
}

}  // namespace
}  // namespace ZELK::UI
