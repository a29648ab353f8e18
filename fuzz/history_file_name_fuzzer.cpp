// escapeFileName and getHistoryFileName on arbitrary text. The escaped name is one path component
// of the bytes [a-z0-9_%A-F-] (and 'h' in a cut name's hash), never "." or "..", at most 200 bytes,
// empty only for empty text; two texts that differ in more than ASCII letter case get different
// names unless both were cut to a hash. Whatever the text, escaped or not, the history file is a
// file directly inside the history directory.
#include "FuzzCheck.h"

#include "NerraCoreUtils/FileUtils.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using NerraCoreUtils::FileUtils;

constexpr std::size_t kMaxNameBytes = 200;

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return text;
}

bool wasCut(const std::string& name) { return name.find("%h") != std::string::npos; }

void checkEscapedName(const std::string& text, const std::string& name) {
    FUZZ_CHECK(name.empty() == text.empty());
    FUZZ_CHECK(name.size() <= kMaxNameBytes);
    FUZZ_CHECK(name != "." && name != "..");
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '%' ||
                           (c >= 'A' && c <= 'F');
        FUZZ_CHECK(plain);
    }
}

void checkHistoryFile(const std::string& fileName) {
    const std::filesystem::path file(fileName);
    FUZZ_CHECK(file.is_absolute());
    FUZZ_CHECK(file.parent_path() == std::filesystem::path(FileUtils::getHistoryDirectory()));
    const std::string last = file.filename().string();
    FUZZ_CHECK(!last.empty() && last != "." && last != "..");
    FUZZ_CHECK(last.find('/') == std::string::npos && last.find('\0') == std::string::npos);
    FUZZ_CHECK(last.size() <= 255);
    FUZZ_CHECK(file.lexically_normal() == file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A relative root is made absolute against the working directory; nothing is created there.
    FileUtils::setHistoryRoot("fuzz-history-root");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string first = input.ConsumeRandomLengthString();
    const std::string second = input.ConsumeRemainingBytesAsString();

    const std::string firstName = FileUtils::escapeFileName(first);
    const std::string secondName = FileUtils::escapeFileName(second);
    checkEscapedName(first, firstName);
    checkEscapedName(second, secondName);
    FUZZ_CHECK(FileUtils::escapeFileName(first) == firstName);
    if (lowerAscii(first) != lowerAscii(second) && !(wasCut(firstName) && wasCut(secondName))) {
        FUZZ_CHECK(firstName != secondName);
    }

    checkHistoryFile(FileUtils::getHistoryFileName(firstName));
    checkHistoryFile(FileUtils::getHistoryFileName(first));
    checkHistoryFile(FileUtils::getHistoryFileName(second));
    if (!firstName.empty()) {
        FUZZ_CHECK(std::filesystem::path(FileUtils::getHistoryFileName(firstName)).stem() == firstName);
    }
    return 0;
}
