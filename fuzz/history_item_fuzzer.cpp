// A published item built from an arbitrary stored record: every participant field and the local
// line id text are arbitrary bytes, and so are the record's numbers. The only failures the item
// may raise are std::invalid_argument and std::out_of_range for a line id that is not a 32-bit
// decimal; anything else that leaves the constructor, a crash or undefined behaviour is a fault.
// A built item keeps the line id such text gives (checked against a parser of our own), gives one
// contact at most per remote participant, and takes the dialled number from the last one.
#include "FuzzCheck.h"

#include "ServicesFramework/InProcessContactService.h"
#include "ServicesFramework/InProcessSystemService.h"
#include "ServicesFramework/InProcessTelephonyService.h"
#include "ServicesFramework/ManualDispatcher.h"
#include "ServicesFramework/SimpleContact.h"
#include "ServicesFramework/UnifiedFactory.h"
#include "mivologger/MivoLogger.h"
#include "services/impl/CommunicationHistoryItemImpl.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace MivoUnified;

enum class LineIdReading { Number, NotANumber, OutOfRange };

/// How a line id text reads: leading C-locale blanks and one sign are taken, then decimal digits
/// up to the first other byte; no digit is not a number, a value beyond 32 signed bits is out of range.
LineIdReading readLineId(const std::string& text, std::int32_t& value) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size() || text[at] < '0' || text[at] > '9') {
        return LineIdReading::NotANumber;
    }
    std::int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > std::int64_t{1} << 32) {
            return LineIdReading::OutOfRange;
        }
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < std::numeric_limits<std::int32_t>::min() || signedValue > std::numeric_limits<std::int32_t>::max()) {
        return LineIdReading::OutOfRange;
    }
    value = static_cast<std::int32_t>(signedValue);
    return LineIdReading::Number;
}

std::shared_ptr<mivo::HistoryParticipant> participantFrom(FuzzedDataProvider& input) {
    auto participant = std::make_shared<mivo::HistoryParticipant>();
    participant->setJid(input.ConsumeRandomLengthString(64));
    participant->setDisplayName(input.ConsumeRandomLengthString(64));
    participant->setNameFromConversation(input.ConsumeRandomLengthString(32));
    participant->setNumberFromConversation(input.ConsumeRandomLengthString(64));
    participant->setHuntGroup(input.ConsumeRandomLengthString(32));
    participant->setLineID(input.ConsumeRandomLengthString(24));
    participant->setPhoneType(input.ConsumeIntegral<int>());
    return participant;
}

/// The client's services, made afresh for every input so that contacts made for one input do not
/// pile up: a few known contacts, a number translation and the jid-lookup switch.
std::shared_ptr<UnifiedFactory> factoryFor(bool extendedJidLookup) {
    static const auto dispatcher = std::make_shared<Processing::ManualDispatcher>("fuzz");
    auto factory = std::make_shared<UnifiedFactory>(dispatcher, dispatcher);
    auto contacts = std::make_shared<InProcessContactService>();
    contacts->addContact(std::make_shared<SimpleContact>("bob@example.com", "Bob", std::vector<std::string>{"2001"},
                                                         std::vector<std::string>{"sip:bob@example.com"}));
    contacts->addContact(std::make_shared<SimpleContact>("carol@example.com", "Unknown"));
    factory->getServiceRegistry().addItem<ContactService>(1, contacts);
    auto telephony = std::make_shared<InProcessTelephonyService>();
    telephony->setNumberTranslator([](const std::string& number) { return number.substr(0, 8); });
    factory->getServiceRegistry().addItem<TelephonyService>(2, telephony);
    auto system = std::make_shared<InProcessSystemService>();
    system->setExtendedJidLookup(extendedJidLookup);
    factory->getServiceRegistry().addItem<SystemService>(3, system);
    return factory;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mivo::logging::setMinimumLevel(MIVO_LOG_FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    auto record = std::make_shared<mivo::HistoryItem>();
    record->setId(input.ConsumeIntegral<long long>());
    record->setDate(input.ConsumeIntegral<std::int64_t>());
    record->setDuration(input.ConsumeIntegral<std::int64_t>());
    record->setCallType(input.ConsumeIntegral<int>());
    record->setMediaType(input.ConsumeIntegral<int>());
    record->setProtocolType(input.ConsumeIntegral<int>());
    record->setIsRead(input.ConsumeBool());
    record->setIsConf(input.ConsumeBool());
    record->setIsDeleted(input.ConsumeBool());
    const bool extendedJidLookup = input.ConsumeBool();
    const bool wholeList = input.ConsumeBool();
    std::shared_ptr<mivo::HistoryParticipant> local;
    if (input.ConsumeBool()) {
        local = participantFrom(input);
        record->setLocalParticipant(local);
    }
    std::shared_ptr<mivo::HistoryParticipantList> remotes;
    if (input.ConsumeBool()) {
        remotes = std::make_shared<mivo::HistoryParticipantList>();
        for (int n = input.ConsumeIntegralInRange(0, 6); n > 0; --n) {
            remotes->push_back(input.ConsumeBool() ? participantFrom(input) : nullptr);
        }
        record->setRemoteParticipants(remotes);
    }

    std::int32_t expectedLine = 0;
    const LineIdReading reading =
        local && !local->getLineID().empty() ? readLineId(local->getLineID(), expectedLine) : LineIdReading::Number;
    std::shared_ptr<CommunicationHistoryItemImpl> item;
    try {
        item = std::make_shared<CommunicationHistoryItemImpl>(record, factoryFor(extendedJidLookup), wholeList);
    } catch (const std::invalid_argument&) {
        FUZZ_CHECK(reading == LineIdReading::NotANumber);
        return 0;
    } catch (const std::out_of_range&) {
        FUZZ_CHECK(reading == LineIdReading::OutOfRange);
        return 0;
    }
    FUZZ_CHECK(reading == LineIdReading::Number);
    if (local) {
        FUZZ_CHECK(item->getLineID() == static_cast<unsigned int>(expectedLine));
    }

    FUZZ_CHECK(item->getEventId() == static_cast<std::int32_t>(record->getId()));
    FUZZ_CHECK(item->getDatetime() == record->getDate());
    FUZZ_CHECK(item->getIsRead() == record->IsRead());
    const auto contacts = item->getRemoteParticipants();
    FUZZ_CHECK(contacts != nullptr);
    std::size_t present = 0;
    std::shared_ptr<mivo::HistoryParticipant> last;
    if (remotes) {
        for (const auto& remote : *remotes) {
            if (remote) {
                ++present;
                last = remote;
            }
        }
    }
    FUZZ_CHECK(contacts->size() <= present);
    FUZZ_CHECK(item->getDialedNumber() == (last ? last->GetNumber() : std::string()));
    FUZZ_CHECK(item->getHuntGroup() == (last ? last->getHuntGroup() : std::string()));
    const int phoneType = item->getPhoneNumberType();
    FUZZ_CHECK(phoneType >= PhoneNumberTypeEnum::PhoneNumberWork && phoneType <= PhoneNumberTypeEnum::PhoneNumberNone);
    (void)item->getCallType();
    (void)item->getMediaType();
    (void)item->getCallProtocolType();
    (void)item->getLocalParticipant();
    return 0;
}
