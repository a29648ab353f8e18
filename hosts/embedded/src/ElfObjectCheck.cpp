// Checking that a module file is a complete ELF shared object of this machine.
#include "ElfObjectCheck.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace MivoUnified::internal {
namespace {

/// An open file, closed at the end of the scope.
class ReadOnlyFile {
public:
    // O_CLOEXEC keeps the descriptor from leaking into a program that another thread of the host
    // starts with exec meanwhile.
    explicit ReadOnlyFile(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // Copying is ruled out because two owners of one descriptor would both close it, the second
    // perhaps closing an unrelated file opened in between.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    [[nodiscard]] std::uint64_t size() const {
        struct stat info {};
        // A failed fstat counts as a size of 0, so any non-empty range checked against it is
        // refused.
        return ::fstat(m_fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    }
    /// True when all `length` bytes at `offset` were read.
    bool readAt(void* into, std::size_t length, std::uint64_t offset) const {
        // A read that meets the end of the file returns fewer bytes and an error returns -1; both
        // differ from `length` and give false. pread takes its own offset, so calls do not depend
        // on each other's order.
        return ::pread(m_fd, into, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
    }

private:
    int m_fd;
};

/// The machine field of the ELF file that holds this code: the host's own machine.
std::uint16_t hostMachine() {
    Dl_info info{};
    // dladdr names the file that holds this very function. EM_NONE stands for "could not tell",
    // and checkHeaders() then leaves out the machine comparison instead of refusing the module.
    if (::dladdr(reinterpret_cast<void*>(&hostMachine), &info) == 0 || info.dli_fname == nullptr) {
        return EM_NONE;
    }
    ReadOnlyFile self(info.dli_fname);
    // The first 16 + 4 = 20 bytes are laid out alike in 32-bit and 64-bit files: e_type is at byte
    // 16 and e_machine at 18, so no header type has to be chosen here.
    unsigned char header[EI_NIDENT + 4] = {};
    if (!self.valid() || !self.readAt(header, sizeof header, 0)) {
        return EM_NONE;
    }
    std::uint16_t machine = 0;
    std::memcpy(&machine, header + EI_NIDENT + 2, sizeof machine);  // e_machine follows e_type
    return machine;
}

/// True when [offset, offset + count * each) lies within `size` without overflowing.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t each, std::uint64_t size) {
    // Dividing avoids the product that might wrap, and count 0 is tested first to avoid dividing
    // by zero. Example: offset 64, two entries of 56 bytes and size 100 give 64 + 112 = 176, which
    // is past the end.
    if (count != 0 && each > (UINT64_MAX - offset) / count) {
        return false;
    }
    return offset + count * each <= size;
}

template <class Header, class ProgramHeader>
std::string checkHeaders(const ReadOnlyFile& file, std::uint64_t size) {
    Header header{};
    if (!file.readAt(&header, sizeof header, 0)) {
        return "it is cut short inside its ELF header";
    }
    if (header.e_type != ET_DYN) {
        return "it is not a shared object (ELF type " + std::to_string(header.e_type) + ")";
    }
    if (const std::uint16_t machine = hostMachine(); machine != EM_NONE && header.e_machine != machine) {
        return "it is built for ELF machine " + std::to_string(header.e_machine) + ", this host runs on " +
               std::to_string(machine);
    }
    // The entry size must match exactly because the table is read below straight into a vector of
    // ProgramHeader.
    if (header.e_phentsize != sizeof(ProgramHeader) || !within(header.e_phoff, header.e_phnum, header.e_phentsize, size)) {
        return "its program headers lie past its end (" + std::to_string(size) + " bytes): it is cut short";
    }
    // An offset of 0 means that the file has no section header table, which is allowed.
    if (header.e_shoff != 0 && !within(header.e_shoff, header.e_shnum, header.e_shentsize, size)) {
        return "its section headers lie past its end (" + std::to_string(size) + " bytes): it is cut short";
    }
    std::vector<ProgramHeader> segments(header.e_phnum);
    if (!segments.empty() && !file.readAt(segments.data(), segments.size() * sizeof(ProgramHeader), header.e_phoff)) {
        return "its program headers cannot be read";
    }
    for (const ProgramHeader& segment : segments) {
        // The size in the file counts here, not p_memsz: the loader fills the rest of a segment
        // with zeros, so it needs no bytes in the file.
        if (segment.p_type == PT_LOAD && !within(segment.p_offset, 1, segment.p_filesz, size)) {
            return "a loaded segment lies past its end (" + std::to_string(size) + " bytes): it is cut short";
        }
    }
    return {};
}

} // namespace

std::string elfObjectProblem(const std::string& path) {
    const ReadOnlyFile file(path.c_str());
    if (!file.valid()) {
        return {};
    }
    const std::uint64_t size = file.size();
    unsigned char ident[EI_NIDENT] = {};
    // Only the identification bytes are read first, since they decide which header layout applies.
    // An empty or very short file fails the read and is reported here as well.
    if (!file.readAt(ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return "it is not an ELF object (" + std::to_string(size) + " bytes)";
    }
    constexpr unsigned char kOurClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (ident[EI_CLASS] != kOurClass) {
        return std::string("it is a ") + (ident[EI_CLASS] == ELFCLASS64 ? "64" : "32") + "-bit object, this host is " +
               (kOurClass == ELFCLASS64 ? "64" : "32") + "-bit";
    }
    constexpr unsigned char kOurByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    // This must come before checkHeaders(), which takes the multi-byte header fields as they lie
    // in the file, in the host's own byte order.
    if (ident[EI_DATA] != kOurByteOrder) {
        return "its byte order is not this machine's";
    }
    // The class was found equal to the host's above, so the host's pointer size picks the right
    // header types.
    if constexpr (sizeof(void*) == 8) {
        return checkHeaders<Elf64_Ehdr, Elf64_Phdr>(file, size);
    } else {
        return checkHeaders<Elf32_Ehdr, Elf32_Phdr>(file, size);
    }
}

} // namespace MivoUnified::internal
