#pragma once
// Table-driven store commands of the adapter.
//
// CommunicationHistoryAdapterCommands.def lists the commands whose two halves follow one pattern,
// one row per command:
//
//   STORE_COMMAND(Name, Owner, Arguments, Message, StoreCall)
//
//   Name       the caller's half; its background half is Name##Impl, its task is named
//              "CommunicationHistoryAdapter::" + Name, its records name adapterFunction<#Name>
//   Owner      FeatureSet: the caller's half overrides CallHistoryFeatureSet's; Adapter: the
//              adapter's own member
//   Arguments  the parameters of both halves, one of:
//                None     ()                    → ()
//                Count    (int maxEvents)       → (int maxEvents)
//                EventId  (long long eventId)   → (long long eventId)
//                Ids      (EventIdList ids)     → (EventIdList ids); a null list is refused
//                Contact  (long long eventId, std::shared_ptr<Contact> contact)
//                                               → (long long eventId, participant); a null
//                                                 contact is refused, the record of a contact is
//                                                 built on the caller's thread
//   Message    the caller's half's debug line
//   StoreCall  the background half's one store call on `store` (mivo::HistoryManager&), written
//              with that half's parameter names
//
// The caller's half (any thread) logs Message and queues the task on the background dispatcher
// (queueCommand, or queueParticipantCommand for Contact); the background half checks that it runs
// there and makes StoreCall under storeLock when a store is open (withOpenStore). Commands whose
// halves do more than that are written by hand.
//
// A family of members is produced by binding STORE_COMMAND to the family's macro and including
// the table, which unbinds it at its end:
//
//   #define STORE_COMMAND STORE_COMMAND_DECLARE_CALLER
//   #include "featuresets/adapters/CommunicationServiceAdapter/CommunicationHistoryAdapterCommands.def"
//
// Each half is an ordinary member function of the adapter, declared and defined once, so the
// names, signatures and exported symbols are those of hand-written members.

// ---- Arguments --------------------------------------------------------------------------------

/// The caller's half's parameters.
#define STORE_COMMAND_CALLER_PARAMS_None
#define STORE_COMMAND_CALLER_PARAMS_Count int maxEvents
#define STORE_COMMAND_CALLER_PARAMS_EventId long long eventId
#define STORE_COMMAND_CALLER_PARAMS_Ids EventIdList ids
#define STORE_COMMAND_CALLER_PARAMS_Contact long long eventId, std::shared_ptr<Contact> contact

/// The background half's parameters.
#define STORE_COMMAND_IMPL_PARAMS_None
#define STORE_COMMAND_IMPL_PARAMS_Count int maxEvents
#define STORE_COMMAND_IMPL_PARAMS_EventId long long eventId
#define STORE_COMMAND_IMPL_PARAMS_Ids EventIdList ids
#define STORE_COMMAND_IMPL_PARAMS_Contact long long eventId, std::shared_ptr<mivo::HistoryParticipant> participant

/// The caller's half's body: the task that calls the background half with copies of `Args`.
#define STORE_COMMAND_QUEUE(Name, Message, Args) \
    queueCommand(adapterFunction<#Name>, Message, [Args](auto& adapter) { adapter.Name##Impl(Args); });
#define STORE_COMMAND_CALLER_BODY_None(Name, Message) STORE_COMMAND_QUEUE(Name, Message, )
#define STORE_COMMAND_CALLER_BODY_Count(Name, Message) STORE_COMMAND_QUEUE(Name, Message, maxEvents)
#define STORE_COMMAND_CALLER_BODY_EventId(Name, Message) STORE_COMMAND_QUEUE(Name, Message, eventId)
#define STORE_COMMAND_CALLER_BODY_Ids(Name, Message) \
    if (idsPresent(ids, adapterFunction<#Name>)) {   \
        STORE_COMMAND_QUEUE(Name, Message, ids)      \
    }
#define STORE_COMMAND_CALLER_BODY_Contact(Name, Message)              \
    queueParticipantCommand(adapterFunction<#Name>, Message, contact, \
                            [eventId](auto& adapter, auto record) { adapter.Name##Impl(eventId, record); });

// ---- Owner ------------------------------------------------------------------------------------

#define STORE_COMMAND_SPECIFIER_FeatureSet override
#define STORE_COMMAND_SPECIFIER_Adapter

// ---- Families ---------------------------------------------------------------------------------

/// Declaration of the caller's half (public, in the class).
#define STORE_COMMAND_DECLARE_CALLER(Name, Owner, Arguments, Message, StoreCall) \
    void Name(STORE_COMMAND_CALLER_PARAMS_##Arguments) STORE_COMMAND_SPECIFIER_##Owner;
/// Declaration of the background half (private, in the class).
#define STORE_COMMAND_DECLARE_IMPL(Name, Owner, Arguments, Message, StoreCall) \
    void Name##Impl(STORE_COMMAND_IMPL_PARAMS_##Arguments);
/// Definition of the caller's half.
#define STORE_COMMAND_DEFINE_CALLER(Name, Owner, Arguments, Message, StoreCall)       \
    void CommunicationHistoryAdapter::Name(STORE_COMMAND_CALLER_PARAMS_##Arguments) { \
        STORE_COMMAND_CALLER_BODY_##Arguments(Name, Message)                          \
    }
/// Definition of the background half.
#define STORE_COMMAND_DEFINE_IMPL(Name, Owner, Arguments, Message, StoreCall)             \
    void CommunicationHistoryAdapter::Name##Impl(STORE_COMMAND_IMPL_PARAMS_##Arguments) { \
        runsOn(background);                                                               \
        withOpenStore([&](mivo::HistoryManager& store) { store.StoreCall; });             \
    }
