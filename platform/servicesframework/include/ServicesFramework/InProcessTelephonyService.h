#pragma once
// A telephony service that tests and the console host fill: a settable number translation
// (identity by default) and devices with lines, one of which may be selected. Calls of the
// TelephonyService interface are recorded in the call log (see ClientServiceBase). Any thread; no
// lock is held while the translation runs.
#include "MivoExport.h"
#include "ServicesFramework/ClientServiceBase.h"
#include "ServicesFramework/TelephonyService.h"
#include "support/PlainMutex.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace MivoUnified {

/// A line with a fixed identifier and number.
class MIVO_EXPORT SimpleTelephonyLine : public TelephonyLine {
public:
    SimpleTelephonyLine(unsigned int identifier, std::string number);
    ~SimpleTelephonyLine() override;

    unsigned int getLineIdentifier() override { return m_identifier; }
    std::string getLineNumber() override { return m_number; }

private:
    const unsigned int m_identifier;
    const std::string m_number;
};

/// A device whose lines may be changed while it is in use.
class MIVO_EXPORT SimpleTelephonyDevice : public TelephonyDevice {
public:
    explicit SimpleTelephonyDevice(std::vector<std::shared_ptr<TelephonyLine>> lines = {});
    ~SimpleTelephonyDevice() override;

    void addLine(std::shared_ptr<TelephonyLine> line);
    void setLines(std::vector<std::shared_ptr<TelephonyLine>> lines);
    /// When true, getLines gives an empty pointer instead of a list (a device that cannot tell).
    void setLinesUnavailable(bool unavailable);

    /// A copy of the lines in the order they were added.
    std::shared_ptr<std::vector<std::shared_ptr<TelephonyLine>>> getLines() override;
    /// The first line with this identifier, or empty.
    std::shared_ptr<TelephonyLine> getLineById(unsigned int id) override;

private:
    mutable mivo::PlainMutex m_lock;
    std::vector<std::shared_ptr<TelephonyLine>> m_lines GUARDED_BY(m_lock);
    bool m_linesUnavailable GUARDED_BY(m_lock) = false;
};

class MIVO_EXPORT InProcessTelephonyService : public TelephonyService, public ClientServiceBase {
public:
    using NumberTranslator = std::function<std::string(const std::string& number)>;

    InProcessTelephonyService();
    ~InProcessTelephonyService() override;

    /// Empty restores the identity.
    void setNumberTranslator(NumberTranslator translator);
    void addDevice(std::shared_ptr<TelephonyDevice> device);
    [[nodiscard]] std::vector<std::shared_ptr<TelephonyDevice>> devices() const;
    /// The device getSelectedDevice gives; may be empty. Need not be one of devices().
    void setSelectedDevice(std::shared_ptr<TelephonyDevice> device);

    /// The translator's form of the number; text longer than any phone number (PhoneNumberText.h)
    /// comes back unchanged without the translator seeing it.
    std::string translateNumber(const std::string& number) override;
    std::shared_ptr<TelephonyDevice> getSelectedDevice() override;

private:
    mutable mivo::PlainMutex m_lock;
    NumberTranslator m_translator GUARDED_BY(m_lock);
    std::vector<std::shared_ptr<TelephonyDevice>> m_devices GUARDED_BY(m_lock);
    std::shared_ptr<TelephonyDevice> m_selectedDevice GUARDED_BY(m_lock);
};

} // namespace MivoUnified
