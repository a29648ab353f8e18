// The purge handler with several ids: the removed items are reported id by id in the order of the
// ids, each id's items in list order, as a walk per id would find them. The test thread stands in
// for the services dispatcher.
#include "PluginHost.h"
#include "PublicationTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using publicationtest::DeltaIds;
using publicationtest::deltaIds;
using publicationtest::idsOf;
using publicationtest::makeRecord;

namespace {

class PurgeOrder : public publicationtest::StartedHost {
protected:
    void list(const std::vector<long long>& ids) {
        host.service()->DeleteAllCallEvents();
        for (const long long id : ids) {
            host.adapter()->onEventAdded(makeRecord(mivo::HistoryMediaTypeAudio, id));
        }
        host.runAll();
        recorder->clear();
    }
};

TEST_F(PurgeOrder, RemovedItemsComeIdByIdInTheOrderOfTheIds) {
    struct Case {
        const char* name;
        std::vector<long long> listed;
        std::vector<long long> ids;
        std::vector<long long> kept;
        std::vector<long long> removed;
    };
    const Case cases[] = {
        {"two ids interleaved in the list", {1, 2, 3, 2, 1}, {2, 1}, {3}, {2, 2, 1, 1}},
        {"a repeated id keeps its first place", {1, 2, 1, 2}, {1, 2, 1}, {}, {1, 1, 2, 2}},
        {"ids that are not listed are passed over", {4, 5, 6}, {9, 5}, {4, 6}, {5}},
        {"many ids", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {12, 3, 11, 9, 1, 10, 7, 5, 2, 99},
         {4, 6, 8}, {12, 3, 11, 9, 1, 10, 7, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list(c.listed);

        host.adapter()->onEventsPurged(c.ids, false);
        host.runAll();

        EXPECT_EQ(idsOf(host.service()->getCallEvents()), c.kept);
        EXPECT_EQ(deltaIds(recorder->callDeltas()), (std::vector<DeltaIds>{{{}, c.removed}}));
    }
}

} // namespace
