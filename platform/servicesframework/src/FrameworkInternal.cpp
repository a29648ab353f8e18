// The framework's guid making and the task running shared by both dispatchers.
#include "FrameworkInternal.h"

#include <cstdint>
#include <exception>
#include <random>
#include <string>

namespace MivoUnified::internal {

std::string makeGuid() {
    // One engine per thread, seeded from the system's entropy: no lock, and guids made on
    // different threads do not repeat each other.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::uint64_t high = engine();
    std::uint64_t low = engine();
    // Version 4 (random) and the standard variant bits, so the text reads as a usual random guid.
    high = (high & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    // Written digit by digit: every published item gets a guid, and formatted output costs more
    // than the rest of its making. Layout 8-4-4-4-12, lower-case hexadecimal.
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text(36, '-');
    std::size_t at = 0;
    for (int nibble = 15; nibble >= 0; --nibble) {
        text[at++] = kDigits[(high >> (4 * nibble)) & 0xF];
        if (at == 8 || at == 13 || at == 18) {
            ++at;
        }
    }
    for (int nibble = 15; nibble >= 0; --nibble) {
        text[at++] = kDigits[(low >> (4 * nibble)) & 0xF];
        if (at == 23) {
            ++at;
        }
    }
    return text;
}

std::string taskName(const mivo::Task& task) {
    try {
        return task.getName();
    } catch (...) {
        return "(unnamed task)";
    }
}

void runTask(const std::shared_ptr<mivo::Task>& task, const char* function, const std::string& dispatcherName) {
    std::string failure;
    try {
        task->run();
        return;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown exception";
    }
    MIVO_LOG(kFrameworkLog, MIVO_LOG_ERROR, function,
             "Task \"" + taskName(*task) + "\" on " + dispatcherName + " threw: " + failure);
}

} // namespace MivoUnified::internal
