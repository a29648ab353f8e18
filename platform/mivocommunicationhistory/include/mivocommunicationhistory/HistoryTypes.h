#pragma once
// Enumerations of stored events, all stored as 32-bit integers.

namespace mivo {

enum HistoryCallType : int {
    HistoryCallTypeUnknown = 0,
    HistoryCallTypeMissed = 1,
    HistoryCallTypeReceived = 2,
    HistoryCallTypePlaced = 3,
    HistoryCallTypeForwarded = 4,
};

enum HistoryMediaType : int {
    HistoryMediaTypeUnknown = 0,
    HistoryMediaTypeAudio = 1,  ///< a call
    HistoryMediaTypeVideo = 2,  ///< a call
    HistoryMediaTypeFile = 3,
    HistoryMediaTypeVoicemail = 4,
    HistoryMediaTypeChat = 5,  ///< a recent chat
};

enum HistoryProtocolType : int {
    HistoryProtocolTypeUnknown = 0,
    HistoryProtocolTypeDeskPhone = 1,
    HistoryProtocolTypeSoftPhone = 2,
};

enum HistoryPhoneType : int {
    HistoryPhoneTypeUnknown = 0,
    HistoryPhoneTypeWork = 1,
    HistoryPhoneTypeMobile = 2,
    HistoryPhoneTypeFax = 3,
    HistoryPhoneTypeHome = 4,
    HistoryPhoneTypeOther = 5,
};

} // namespace mivo
