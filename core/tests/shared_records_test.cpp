/*
 * Tests two small shared types. HTTPStatus counts as a success only for codes 200 to 299.
 * ProcessorManager's copy and move carry the records map but not the enable_shared_from_this link,
 * so a copy owned by no shared_ptr has none.
 */
#include <gtest/gtest.h>

#include "core/http_status.h"
#include "core/processor_manager.h"

namespace ZELK::Core {
namespace {

TEST(SharedRecords, HttpStatusIsASuccessOnlyFrom200To299) {
    HTTPStatus empty;
    EXPECT_EQ(empty.getCode(), 0);
    EXPECT_EQ(empty.message, "");
    struct Case {
        int code;
        bool success;
    };
    // Edges on both sides of the range, plus 0, which a default HTTPStatus holds.
    for (const Case& c : std::vector<Case>{{199, false}, {200, true}, {206, true}, {299, true}, {300, false},
                                           {408, false}, {0, false}}) {
        EXPECT_EQ(HTTPStatus(c.code, "").isSuccess(), c.success) << c.code;
    }
}

TEST(SharedRecords, ProcessorManagerCopiesRecordsButNotItsSelfReference) {
    auto owned = std::make_shared<Processor::ProcessorManager>();
    owned->records()[1] = {7, "seven", 70};
    owned->records()[2] = {8, "eight", 80};

    Processor::ProcessorManager copy(*owned);
    EXPECT_EQ(copy.records().size(), 2u);
    // enable_shared_from_this is not copied, and this copy lives on the stack, so weak_from_this
    // is empty.
    EXPECT_EQ(copy.weak_from_this().lock(), nullptr);
    copy.records()[1].text = "changed";
    // The copy's records are separate, so changing one leaves the source's entry as it was.
    EXPECT_EQ(owned->records()[1].text, "seven");

    auto target = std::make_shared<Processor::ProcessorManager>();
    *target = copy;
    EXPECT_EQ(target->shared_from_this(), target);  // keeps its own self-reference
    EXPECT_EQ(target->records()[1].text, "changed");

    Processor::ProcessorManager moved(std::move(copy));
    EXPECT_EQ(moved.records().size(), 2u);
    EXPECT_TRUE(copy.records().empty());  // NOLINT: the source is left empty by contract

    *target = *target;
    // Self-copy and self-move must leave both records in place.
    EXPECT_EQ(target->records().size(), 2u);
    *target = std::move(*target);
    EXPECT_EQ(target->records().size(), 2u);
}

}  // namespace
}  // namespace ZELK::Core
