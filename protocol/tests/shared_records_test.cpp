/*
 * Checks how JSON request bodies receive common identifiers. The provider can be set on the
 * request, be the process-wide default, or be absent or expired. The checks also cover the map and
 * JSON forms of those identifiers, zone-based URL choice in ZELKURLSet, copy and move behaviour of
 * requests and URL sets, and ZelkZQT activity marking. FixedProvider returns constant values, so
 * expected bodies can be written literally. BodyRequest lets each test choose whether identifiers
 * are added and under which key. Tests that set the default provider or the ZelkZQT state reset it
 * at the end, because both are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "protocol/common_identifier.h"
#include "protocol/protocol_request.h"
#include "protocol/zelk_url_set.h"
#include "protocol/zelk_zqt.h"

namespace ZELK::Protocol {
namespace {

// Every getter returns a constant except zone and language, which the tests vary per case.
class FixedProvider : public ICommonIdentifierProvider {
public:
    explicit FixedProvider(ProtocolZone zone, std::string language = "ko") : zone_(zone), language_(std::move(language)) {}
    bool getAgeGateU13() const override { return true; }
    std::string getAnalyticsId() const override { return "aid"; }
    std::string getDeviceCountry() const override { return "KR"; }
    std::string getGameLanguage() const override { return "en"; }
    std::string getZelkCountry() const override { return ""; }
    std::string getLanguage() const override { return language_; }
    std::string getSdkVersion() const override { return "5.0"; }
    std::string getServerId() const override { return "s1"; }
    std::string getAppVersion() const override { return "1.0"; }
    std::string getInterfaceVersion() const override { return "if"; }
    // A nested object rather than a scalar, so the conversions must carry objects through;
    // MapAndJsonForms reads offset 9 and name "KST" back.
    Core::JsonContainer getTimezone() const override {
        Core::JsonContainer c;
        c.set("offset", 9);
        c.set("name", std::string("KST"));
        return c;
    }
    ProtocolZone getZone() const override { return zone_; }

private:
    ProtocolZone zone_;
    std::string language_;
};

// A JSON request whose identifier placement is set by the test.
class BodyRequest : public ProtocolJsonRequest {
public:
    // ci drives useCI(), which decides whether prepareBody adds identifiers. An empty subKey puts
    // them at the top level; a non-empty one nests them under that body key.
    BodyRequest(bool ci, std::string subKey) : ci_(ci), subKey_(std::move(subKey)) {}
    Core::URL getUrl() const override { return Core::URL("http://h/p"); }
    Core::HTTPMethod getMethod() const override { return Core::HTTPMethod::Post; }
    // Returns the base class's text_, which prepareBody writes from the body values.
    std::string getBody() const override { return text_; }
    Core::HTTPHeader getHeader() const override { return {}; }
    std::string getCISubKey() const override { return subKey_; }
    bool useCI() const override { return ci_; }
    void setHeader(const std::string&, const std::string&) override {}
    std::vector<std::string> requiredParams() const override { return {}; }
    void onResponse(std::shared_ptr<Core::IHTTPResponse>) override {}

private:
    bool ci_;
    std::string subKey_;
};

// The twelve top-level keys in sorted order, which is the order JsonContainer::keys returns them
// in.
const std::vector<std::string> kIdentifierKeys = {
    "age_gate_u13", "analytics_id", "app_version", "device_country", "game_language", "interface_version",
    "language", "language_tag", "sdk_version", "server_id", "timezone", "zelk_country"};

TEST(CommonIdentifiers, BodyPlacement) {
    auto provider = std::make_shared<FixedProvider>(ProtocolZone::Test);

    BodyRequest plain(false, "");
    plain.setCommonIdentifierProvider(provider);
    // Values are inserted as b then a, but the serialized body lists a first, so keys come out
    // sorted.
    plain.setBodyValue("b", 2);
    plain.setBodyValue("a", std::string("x"));
    plain.prepareBody();
    EXPECT_EQ(plain.getBody(), R"({"a":"x","b":2})");
    BodyRequest empty(false, "");
    empty.prepareBody();
    // With no body values and no identifiers, the body serializes as "null", not "{}".
    EXPECT_EQ(empty.getBody(), "null");

    BodyRequest top(true, "");
    top.setCommonIdentifierProvider(provider);
    // The body's own "language" is overwritten by the provider's "ko", so identifiers win over
    // same-named body values.
    top.setBodyValue("language", std::string("overridden"));
    top.prepareBody();
    Core::JsonContainer topBody(top.getBody());
    // The only keys are the identifiers: nothing beyond them is added at the top level.
    EXPECT_EQ(topBody.keys(), kIdentifierKeys);
    EXPECT_EQ(std::any_cast<std::string>(topBody.get("language")), "ko");
    EXPECT_EQ(std::any_cast<std::string>(topBody.get("language_tag")), "ko");
    EXPECT_EQ(std::any_cast<bool>(topBody.get("age_gate_u13")), true);

    BodyRequest nested(true, "ci");
    nested.setCommonIdentifierProvider(provider);
    nested.setBodyValue("ci", std::map<std::string, std::any>{{"x", std::string("kept")}});
    nested.setBodyValue("other", 1);
    nested.prepareBody();
    Core::JsonContainer nestedBody(nested.getBody());
    auto ci = std::any_cast<std::map<std::string, std::any>>(nestedBody.get("ci"));
    // The existing "ci" object is merged rather than replaced: 12 identifiers plus "x" gives 13.
    // "other" stays outside, so the body has 2 keys.
    EXPECT_EQ(ci.size(), 13u);
    EXPECT_EQ(std::any_cast<std::string>(ci["x"]), "kept");
    EXPECT_EQ(nestedBody.size(), 2);

    // An expired provider adds nothing; the sub-key object keeps its members.
    BodyRequest expired(true, "ci");
    {
        auto shortLived = std::make_shared<FixedProvider>(ProtocolZone::Live);
        // When the block ends, the only shared_ptr to this provider is gone, so the request's
        // reference has expired by the time prepareBody runs.
        expired.setCommonIdentifierProvider(shortLived);
    }
    expired.setBodyValue("ci", std::map<std::string, std::any>{{"x", 1}});
    expired.prepareBody();
    EXPECT_EQ(expired.getBody(), R"({"ci":{"x":1}})");
    BodyRequest notObject(true, "ci");
    // "ci" holds text instead of an object, and no provider is set on this request.
    notObject.setBodyValue("ci", std::string("text"));
    notObject.prepareBody();
    Core::JsonContainer notObjectBody(notObject.getBody());
    EXPECT_EQ(notObjectBody.keys(), std::vector<std::string>{"ci"});
    std::any ciValue = notObjectBody.get("ci");
    // The pointer form of any_cast yields nullptr when the held type differs, showing "ci" no
    // longer holds the string.
    EXPECT_EQ(std::any_cast<std::string>(&ciValue), nullptr);  // the text was dropped
}

TEST(CommonIdentifiers, DefaultProviderIsUsedWhenTheRequestHasNone) {
    auto fallback = std::make_shared<FixedProvider>(ProtocolZone::Live, "de");
    ProtocolRequest::setDefaultCommonIdentifierProvider(fallback);
    // This request has no provider of its own, so the "de" in the body can only come from the
    // default.
    BodyRequest request(true, "");
    request.prepareBody();
    EXPECT_EQ(std::any_cast<std::string>(Core::JsonContainer(request.getBody()).get("language")), "de");
    // Clearing the default keeps it from leaking into later tests; expired() shows the default is
    // held as a non-owning reference.
    ProtocolRequest::setDefaultCommonIdentifierProvider({});
    EXPECT_TRUE(ProtocolRequest::getDefaultCommonIdentifierProvider().expired());
}

TEST(CommonIdentifiers, MapAndJsonForms) {
    FixedProvider provider(ProtocolZone::Sandbox, "");
    auto map = ICommonIdentifierProviderToMap(provider);
    // The map form has 10 entries, two fewer than the body form, because it lacks language_tag and
    // interface_version. language is present even when empty.
    EXPECT_EQ(map.size(), 10u);
    EXPECT_EQ(map.count("language_tag"), 0u);
    EXPECT_EQ(map.count("interface_version"), 0u);
    EXPECT_EQ(std::any_cast<std::string>(map["language"]), "");

    Core::ZELKJson json = Core::ZELKJson("not an object");
    // The JSON value starts as a string and ends as an object with 12 members, so non-object
    // content is replaced.
    appendCommonIdentifier(json, provider);
    EXPECT_EQ(json.size(), 12u);
    EXPECT_EQ(json["age_gate_u13"].getType(), Core::ZELKJson::Type::Bool);
    EXPECT_EQ(json["timezone"]["offset"].getInteger(), 9);
    EXPECT_EQ(json["timezone"]["name"].getString(), "KST");

    Core::JsonContainer container;
    // Parameters are stored as strings and serialized in key order, whatever order they were
    // passed in.
    appendURLparameters(container, {{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(container.serialize(), R"({"a":"1","b":"2"})");

    Core::ZELKJson converted = containerToZELKJson(
        {{"l", 5L}, {"d", 1.5}, {"n", nullptr}, {"v", std::vector<std::any>{std::string("s"), 1}}, {"u", 'c'}});
    EXPECT_EQ(converted["l"].getInteger(), 5);
    EXPECT_DOUBLE_EQ(converted["d"].getNumber(), 1.5);
    EXPECT_TRUE(converted["n"].isNull());
    EXPECT_EQ(converted["v"][0].getString(), "s");
    EXPECT_TRUE(converted["u"].isNull());  // a type the conversion does not know
}

TEST(SharedRecordsProtocol, UrlSetByZone) {
    auto sandbox = std::make_shared<FixedProvider>(ProtocolZone::Sandbox);
    ZELKURLSet::Table table{{ProtocolZone::Live, "https://live"}, {ProtocolZone::Sandbox, "https://sb"},
                            {ProtocolZone::Test, "https://test"}};
    ZELKURLSet set(sandbox, table);
    EXPECT_EQ(set.getServerURL(), "https://sb");
    auto dev = std::make_shared<FixedProvider>(ProtocolZone::Development);
    // Development has no entry in the table, and the set then returns the Live URL.
    EXPECT_EQ(ZELKURLSet(dev, table).getServerURL(), "https://live");
    // No provider and an empty table give an empty URL.
    EXPECT_EQ(ZELKURLSet({}, {}).getServerURL(), "");

    ZELKURLSet copy(set);
    EXPECT_EQ(copy.urls().size(), 3u);
    ZELKURLSet moved(std::move(copy));
    EXPECT_EQ(moved.urls().size(), 3u);
    // Moving a set empties the source's URLs and drops its provider reference.
    EXPECT_TRUE(copy.urls().empty());  // NOLINT: moved-from is empty by contract
    EXPECT_TRUE(copy.provider().expired());
    // Self-move-assignment keeps all three entries.
    moved = std::move(moved);
    EXPECT_EQ(moved.urls().size(), 3u);
}

TEST(SharedRecordsProtocol, RequestSpecialMembers) {
    BodyRequest source(false, "");
    source.setBodyValue("k", 1);
    source.setUrlParam({{"p", "v"}});
    // Passing the request its own current parameters keeps the one entry instead of clearing it.
    source.setUrlParam(source.getURLParameters());
    EXPECT_EQ(source.getURLParameters().size(), 1u);

    BodyRequest copy = source;
    copy.prepareBody();
    EXPECT_EQ(copy.getBody(), R"({"k":1})");
    EXPECT_EQ(copy.getURLParameters(), source.getURLParameters());

    BodyRequest& self = source;
    source = self;
    // Self copy-assignment and self move-assignment through a reference both leave the body values
    // and URL parameters intact.
    source = std::move(self);
    source.prepareBody();
    EXPECT_EQ(source.getBody(), R"({"k":1})");
    EXPECT_EQ(source.getURLParameters().size(), 1u);

    BodyRequest moved(std::move(copy));
    EXPECT_EQ(moved.getURLParameters().size(), 1u);
    EXPECT_TRUE(copy.getURLParameters().empty());  // NOLINT: moved-from is empty by contract
    // A mirror URL that was never set equals a default-constructed URL.
    EXPECT_TRUE(source.getMirrorUrl() == Core::URL());
}

TEST(ActivityModule, MarksOnlyAnExistingState) {
    auto& module = ZQT::ZelkZQT::getInstance();
    // getInstance returns the same object on every call.
    EXPECT_EQ(&module, &ZQT::ZelkZQT::getInstance());
    EXPECT_EQ(module.state(), nullptr);
    module.activate();
    // Without a state, activate and deactivate do nothing.
    module.deactivate();  // nothing to mark, nothing fails

    auto state = std::make_shared<ZQT::ZelkZQT::ActivityState>();
    module.setState(state);
    module.activate();
    EXPECT_EQ(state->active.load(), 1);
    module.activate();
    // activate sets active to 1 rather than counting, so a second call leaves it at 1.
    EXPECT_EQ(state->active.load(), 1);
    module.deactivate();
    EXPECT_EQ(state->active.load(), 0);
    // Detach the state so the singleton does not keep this test's object past the test.
    module.setState(nullptr);
}

}  // namespace
}  // namespace ZELK::Protocol
