#pragma once
// The service-side enumerations of history items. Call, media and protocol types are numbered
// like the history store's own, so stored values pass through unchanged.

namespace MivoUnified {

struct CommunicationHistoryCallTypeEnum {
    enum CommunicationHistoryCallType : int {
        CallTypeUnknown = 0,
        CallTypeMissed = 1,
        CallTypeReceived = 2,
        CallTypePlaced = 3,
        CallTypeForwarded = 4,
    };
};
using CommunicationHistoryCallType = CommunicationHistoryCallTypeEnum::CommunicationHistoryCallType;

struct CommunicationHistoryMediaTypeEnum {
    enum CommunicationHistoryMediaType : int {
        MediaTypeUnknown = 0,
        MediaTypeAudio = 1,  ///< a call
        MediaTypeVideo = 2,  ///< a call
        MediaTypeFile = 3,
        MediaTypeVoicemail = 4,
        MediaTypeChat = 5,  ///< a recent chat
    };
};
using CommunicationHistoryMediaType = CommunicationHistoryMediaTypeEnum::CommunicationHistoryMediaType;

struct CommunicationHistoryCallProtocolTypeEnum {
    enum CommunicationHistoryCallProtocolType : int {
        CallProtocolUnknown = 0,
        CallProtocolDeskPhone = 1,
        CallProtocolSoftPhone = 2,
    };
};
using CommunicationHistoryCallProtocolType = CommunicationHistoryCallProtocolTypeEnum::CommunicationHistoryCallProtocolType;

struct PhoneNumberTypeEnum {
    enum PhoneNumberType : int {
        PhoneNumberWork = 0,
        PhoneNumberHome = 1,
        PhoneNumberMobile = 2,
        PhoneNumberOther = 3,
        PhoneNumberNone = 4,
    };
};
using PhoneNumberType = PhoneNumberTypeEnum::PhoneNumberType;

} // namespace MivoUnified
