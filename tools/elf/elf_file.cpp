// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Reads a built ELF file with libelf.
#include "elf_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace CamTools {

namespace {

// Copies what the tools need from an ELF file into plain vectors, so that no libelf handle or open
// descriptor outlives the constructor. The constructor makes one pass over the sections, picking
// up dynamic symbols, local functions and dynamic tags on the way, and then a pass over the
// segments. The const lookups afterwards search those vectors, and the ones for strings and the
// build-id go through a section's name. LoadBaseOf stands apart: it asks the dynamic loader about
// a library mapped in this process and reads no file.
struct ElfCloser {
    void operator()(Elf *elf) const { elf_end(elf); }
};

class Descriptor {
public:
    explicit Descriptor(const std::string &path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        // Throwing here means the destructor never runs, so close() is not called on -1.
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    ~Descriptor() { close(fd_); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

} /* namespace */

ElfFile::ElfFile(const std::string &path)
{
    // libelf wants its version agreed before elf_begin, so this call has to come first.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw std::runtime_error("libelf is too old");
    Descriptor fd(path);
    // Declared after fd, so it is destroyed first: elf_end runs while the descriptor is still
    // open.
    std::unique_ptr<Elf, ElfCloser> elf(elf_begin(fd.Get(), ELF_C_READ, nullptr));
    // elf_begin also accepts archives and files of no known format, hence the check of the kind.
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF)
        throw std::runtime_error(path + " is not an ELF file");

    GElf_Ehdr header;
    if (gelf_getehdr(elf.get(), &header) == nullptr)
        throw std::runtime_error("no ELF header in " + path);
    machine_ = header.e_machine;

    size_t stringSection = 0;
    if (elf_getshdrstrndx(elf.get(), &stringSection) != 0)
        throw std::runtime_error("no section names in " + path);

    size_t dynamicStrings = 0;
    // elf_nextscn starts at section 1 and skips the reserved section 0, so a position in sections_
    // is one less than the file's own section index: section 5 is sections_[4].
    for (Elf_Scn *scn = nullptr; (scn = elf_nextscn(elf.get(), scn)) != nullptr;) {
        GElf_Shdr shdr;
        gelf_getshdr(scn, &shdr);
        ElfSection section{ elf_strptr(elf.get(), stringSection, shdr.sh_name),
                            shdr.sh_type,
                            shdr.sh_flags,
                            shdr.sh_addr,
                            shdr.sh_offset,
                            shdr.sh_size,
                            shdr.sh_addralign,
                            {} };
        Elf_Data *data = elf_getdata(scn, nullptr);
        // A NOBITS section such as .bss takes no room in the file: its size keeps the header's
        // value while bytes stays empty.
        if (shdr.sh_type != SHT_NOBITS && data != nullptr && data->d_buf != nullptr) {
            const auto *bytes = static_cast<const uint8_t *>(data->d_buf);
            section.bytes.assign(bytes, bytes + data->d_size);
        }
        if (shdr.sh_type == SHT_DYNSYM && data != nullptr) {
            dynamicStrings = shdr.sh_link;
            // A zero entry size counts as no entries, which avoids dividing by zero.
            size_t count = shdr.sh_entsize ? shdr.sh_size / shdr.sh_entsize : 0;
            // Entry 0 of a symbol table is reserved; a table of 72 bytes with 24-byte entries
            // gives count 3 and stores entries 1 and 2.
            for (size_t i = 1; i < count; ++i) {
                GElf_Sym sym;
                gelf_getsym(data, static_cast<int>(i), &sym);
                dynamicSymbols_.push_back({ elf_strptr(elf.get(), shdr.sh_link, sym.st_name),
                                            static_cast<unsigned char>(GELF_ST_BIND(sym.st_info)),
                                            static_cast<unsigned char>(GELF_ST_TYPE(sym.st_info)),
                                            static_cast<unsigned char>(GELF_ST_VISIBILITY(sym.st_other)),
                                            sym.st_shndx != SHN_UNDEF, sym.st_size, sym.st_value });
            }
        }
        /* The linker keeps each object's local symbols after the FILE symbol that names its source. */
        if (shdr.sh_type == SHT_SYMTAB && data != nullptr) {
            size_t count = shdr.sh_entsize ? shdr.sh_size / shdr.sh_entsize : 0;
            std::string sourceFile;
            for (size_t i = 1; i < count; ++i) {
                GElf_Sym sym;
                gelf_getsym(data, static_cast<int>(i), &sym);
                if (GELF_ST_TYPE(sym.st_info) == STT_FILE)
                    sourceFile = elf_strptr(elf.get(), shdr.sh_link, sym.st_name);
                else if (GELF_ST_TYPE(sym.st_info) == STT_FUNC && GELF_ST_BIND(sym.st_info) == STB_LOCAL &&
                         sym.st_shndx != SHN_UNDEF)
                    localFunctions_.push_back({ sym.st_value, sourceFile });
            }
        }
        if (shdr.sh_type == SHT_DYNAMIC && data != nullptr) {
            size_t count = shdr.sh_entsize ? shdr.sh_size / shdr.sh_entsize : 0;
            // Unlike a symbol table, the dynamic table has no reserved first entry, so this starts
            // at 0; DT_NULL ends it, and neither it nor any padding behind it is stored.
            for (size_t i = 0; i < count; ++i) {
                GElf_Dyn dyn;
                gelf_getdyn(data, static_cast<int>(i), &dyn);
                if (dyn.d_tag == DT_NULL)
                    break;
                dynamicTags_.push_back({ dyn.d_tag, dyn.d_un.d_val });
            }
        }
        sections_.push_back(std::move(section));
    }
    (void)dynamicStrings;

    size_t segmentCount = 0;
    elf_getphdrnum(elf.get(), &segmentCount);
    for (size_t i = 0; i < segmentCount; ++i) {
        GElf_Phdr phdr;
        gelf_getphdr(elf.get(), static_cast<int>(i), &phdr);
        segments_.push_back({ phdr.p_type, phdr.p_flags, phdr.p_offset, phdr.p_vaddr, phdr.p_filesz, phdr.p_memsz });
    }
}

int ElfFile::SectionIndex(const std::string &name) const
{
    // The first section wins when several share a name.
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

// Returns a copy, contents included, so the result stays valid independently of this object.
std::optional<ElfSection> ElfFile::Section(const std::string &name) const
{
    int index = SectionIndex(name);
    if (index < 0)
        return std::nullopt;
    return sections_[static_cast<size_t>(index)];
}

std::string ElfFile::DynamicString(uint64_t offset) const
{
    std::optional<ElfSection> strings = Section(".dynstr");
    if (!strings || offset >= strings->bytes.size())
        return {};
    return std::string(reinterpret_cast<const char *>(strings->bytes.data() + offset));
}

std::vector<uint8_t> ElfFile::BuildId() const
{
    std::optional<ElfSection> note = Section(".note.gnu.build-id");
    // 16 bytes are the three 4-byte header words plus the padded name, so the fixed-offset reads
    // below stay in range.
    if (!note || note->bytes.size() < 16)
        return {};
    uint32_t nameSize, descriptorSize, type;
    std::memcpy(&nameSize, note->bytes.data(), 4);
    std::memcpy(&descriptorSize, note->bytes.data() + 4, 4);
    std::memcpy(&type, note->bytes.data() + 8, 4);
    // The name is padded to a multiple of 4: for size 4, (4 + 3) & ~3 is 4 and the descriptor
    // starts at 16. A 20-byte id then needs a section of at least 36 bytes.
    size_t descriptor = 12 + ((nameSize + 3U) & ~3U);
    if (type != NT_GNU_BUILD_ID || nameSize != 4 || std::memcmp(note->bytes.data() + 12, "GNU", 4) != 0 ||
        descriptor + descriptorSize > note->bytes.size())
        return {};
    return { note->bytes.begin() + static_cast<ptrdiff_t>(descriptor),
             note->bytes.begin() + static_cast<ptrdiff_t>(descriptor + descriptorSize) };
}

std::string ElfFile::SourceFileOfFunction(uint64_t address) const
{
    // Only an exact start address matches, not one inside a function; for functions sharing an
    // address, the first in symbol table order is taken.
    for (const LocalFunction &function : localFunctions_) {
        if (function.address == address)
            return function.sourceFile;
    }
    return {};
}

uintptr_t LoadBaseOf(const void *symbolInLibrary)
{
    Dl_info info{};
    // dladdr returns 0 when the address lies in no loaded object, and the caller then gets 0 as
    // the base.
    if (dladdr(symbolInLibrary, &info) == 0)
        return 0;
    return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

} /* namespace CamTools */
