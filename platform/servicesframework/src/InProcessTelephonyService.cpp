// The fillable telephony service with its devices and lines.
#include "ServicesFramework/InProcessTelephonyService.h"

#include "FrameworkInternal.h"
#include "ServicesFramework/PhoneNumberText.h"
#include "support/PlainMutex.h"

#include <algorithm>
#include <utility>

namespace MivoUnified {

// Holds telephony lines, devices and a selected device in memory, and answers lookups and number
// translation from them. Setters fill the state and getters hand out copies or shared pointers,
// with device and service each locking their own fields. Code supplied from outside, such as a
// line's identifier getter or the translator, runs on a copy after the lock is released.
SimpleTelephonyLine::SimpleTelephonyLine(unsigned int identifier, std::string number)
    : m_identifier(identifier), m_number(std::move(number)) {}

SimpleTelephonyLine::~SimpleTelephonyLine() = default;

SimpleTelephonyDevice::SimpleTelephonyDevice(std::vector<std::shared_ptr<TelephonyLine>> lines)
    : m_lines(std::move(lines)) {}

SimpleTelephonyDevice::~SimpleTelephonyDevice() = default;

void SimpleTelephonyDevice::addLine(std::shared_ptr<TelephonyLine> line) {
    // getLineById calls through each entry without a null check, so an empty pointer is turned
    // away here.
    if (!line) {
        return;
    }
    mivo::PlainLock guard(m_lock);
    m_lines.push_back(std::move(line));
}

void SimpleTelephonyDevice::setLines(std::vector<std::shared_ptr<TelephonyLine>> lines) {
    // Needs no lock yet, as the vector is still this call's own: {A, null, B} is stored as {A, B}.
    std::erase(lines, nullptr);
    mivo::PlainLock guard(m_lock);
    m_lines = std::move(lines);
}

void SimpleTelephonyDevice::setLinesUnavailable(bool unavailable) {
    mivo::PlainLock guard(m_lock);
    // Hides the list from getLines only; m_lines is kept, and getLineById goes on finding lines by
    // identifier.
    m_linesUnavailable = unavailable;
}

std::shared_ptr<std::vector<std::shared_ptr<TelephonyLine>>> SimpleTelephonyDevice::getLines() {
    mivo::PlainLock guard(m_lock);
    if (m_linesUnavailable) {
        return nullptr;
    }
    // A new vector on each call: changing it leaves the device's list alone, though the line
    // objects are shared. An empty vector means no lines, null means unavailable.
    return std::make_shared<std::vector<std::shared_ptr<TelephonyLine>>>(m_lines);
}

std::shared_ptr<TelephonyLine> SimpleTelephonyDevice::getLineById(unsigned int id) {
    std::vector<std::shared_ptr<TelephonyLine>> lines;
    {
        mivo::PlainLock guard(m_lock);
        lines = m_lines;
    }
    // Lines may be the caller's own classes: ask them outside the lock.
    auto found = std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line->getLineIdentifier() == id; });
    // With duplicate identifiers the line added first wins.
    return found == lines.end() ? nullptr : *found;
}

InProcessTelephonyService::InProcessTelephonyService() : ClientServiceBase("InProcessTelephonyService") {}

InProcessTelephonyService::~InProcessTelephonyService() = default;

void InProcessTelephonyService::setNumberTranslator(NumberTranslator translator) {
    mivo::PlainLock guard(m_lock);
    m_translator = std::move(translator);
}

void InProcessTelephonyService::addDevice(std::shared_ptr<TelephonyDevice> device) {
    if (!device) {
        return;
    }
    mivo::PlainLock guard(m_lock);
    m_devices.push_back(std::move(device));
}

std::vector<std::shared_ptr<TelephonyDevice>> InProcessTelephonyService::devices() const {
    mivo::PlainLock guard(m_lock);
    return m_devices;
}

void InProcessTelephonyService::setSelectedDevice(std::shared_ptr<TelephonyDevice> device) {
    mivo::PlainLock guard(m_lock);
    // The device is not looked up in m_devices, so it need not have been added; null clears the
    // selection.
    m_selectedDevice = std::move(device);
}

std::string InProcessTelephonyService::translateNumber(const std::string& number) {
    recordCall("translateNumber", {number});
    if (!hasPhoneNumberLength(number)) {
        MIVO_LOG(internal::kFrameworkLog, MIVO_LOG_WARNING,
                 mivo::logging::LogScope<"MivoUnified::InProcessTelephonyService">::function<"translateNumber">,
                 "Not translating a number of " + std::to_string(number.size()) +
                    " characters: it is longer than any phone number");
        // The translator is never asked here, and the log gives the length but not the number.
        return number;
    }
    NumberTranslator translator;
    {
        mivo::PlainLock guard(m_lock);
        // Works on a copy so that the translator may call back into this service; one replaced
        // meanwhile still finishes this call.
        translator = m_translator;
    }
    return translator ? translator(number) : number;
}

std::shared_ptr<TelephonyDevice> InProcessTelephonyService::getSelectedDevice() {
    recordCall("getSelectedDevice");
    mivo::PlainLock guard(m_lock);
    return m_selectedDevice;
}

} // namespace MivoUnified
