// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The GNU build ids of what runs in this process: camhost itself and the plug-in it loaded.
#include "engine/BuildId.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>

#include "support/TextBytes.h"

namespace CamTools {

namespace {

struct Search {
    const uint8_t *pointer = nullptr; /* into the object looked for */
    std::optional<std::string> found;
};

/* The build-id note among the notes of one segment, as the loader mapped it. */
std::optional<std::string> NoteIn(const uint8_t *notes, size_t size)
{
    size_t at = 0;
    while (at + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + at, sizeof(header));
        const size_t name = at + sizeof(header);
        const size_t descriptor = name + ((header.n_namesz + 3U) & ~size_t{ 3 });
        const size_t next = descriptor + ((header.n_descsz + 3U) & ~size_t{ 3 });
        if (descriptor + header.n_descsz > size)
            break;
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 && std::memcmp(notes + name, "GNU", 4) == 0)
            return ToHex(notes + descriptor, header.n_descsz);
        at = next;
    }
    return std::nullopt;
}

int Visit(dl_phdr_info *info, size_t, void *data)
{
    auto &search = *static_cast<Search *>(data);
    const auto address = reinterpret_cast<uintptr_t>(search.pointer);
    bool holds = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz)
            holds = true;
    }
    if (!holds)
        return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && !search.found; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        /* The notes are mapped in the same object, at a known distance from the pointer into it. */
        if (segment.p_type == PT_NOTE)
            search.found = NoteIn(search.pointer + static_cast<ptrdiff_t>(info->dlpi_addr + segment.p_vaddr - address),
                                  segment.p_memsz);
    }
    return 1;
}

} /* namespace */

/**
 * \brief The build id of the object mapped at \a address, read from the
 * notes the loader mapped: what runs, not a file that may have changed since
 */
std::optional<std::string> BuildId::OfObjectAt(const void *address)
{
    Search search{ static_cast<const uint8_t *>(address), std::nullopt };
    dl_iterate_phdr(Visit, &search);
    return search.found;
}

const std::string &BuildId::OfThisProgram()
{
    static const std::string id = OfObjectAt(reinterpret_cast<const void *>(&BuildId::OfThisProgram)).value_or("");
    return id;
}

} /* namespace CamTools */
