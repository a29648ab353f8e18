// A local line id that cannot be read stops the item with a standard error whose message is the
// one the dispatcher writes to the log for the failed task.
#include "PluginHost.h"
#include "PublicationTestSupport.h"

#include "services/impl/CommunicationHistoryItemImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace MivoUnified;
using publicationtest::makeRecord;
using publicationtest::ParticipantFields;

namespace {

TEST(HistoryItemLineIdError, UnreadableLineIdTextGivesTheStandardErrorAndMessage) {
    struct Case {
        const char* text;
        bool outOfRange;  // else invalid argument
        const char* message;
    };
    const Case cases[] = {
        {"a3", false, "invalid stoi argument"},
        {"  ", false, "invalid stoi argument"},  // blanks only
        {"2147483648", true, "stoi argument out of range"},
        {"-2147483649", true, "stoi argument out of range"},
    };
    testsupport::PluginHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("line id text \"") + c.text + "\"");
        const ParticipantFields local{"alice@example.com", "", "Alice", "", 0, c.text};
        auto record = makeRecord(mivo::HistoryMediaTypeAudio, 1, 100, {}, &local);
        try {
            (void)std::make_shared<CommunicationHistoryItemImpl>(record, host.factory, false);
            ADD_FAILURE() << "the item was built";
        } catch (const std::out_of_range& error) {
            EXPECT_TRUE(c.outOfRange);
            EXPECT_STREQ(error.what(), c.message);
        } catch (const std::invalid_argument& error) {
            EXPECT_FALSE(c.outOfRange);
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

} // namespace
