// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// One load of a plug-in file with dlopen, as the camera HAL loads it.
#include "plugin_library.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <optional>

namespace CamTools {

namespace {

/* The machines a plug-in is likely to have been built for. */
struct MachineName {
    uint16_t machine;
    const char *name;
};
constexpr MachineName kMachineNames[] = {
    { EM_X86_64, "x86-64" }, { EM_AARCH64, "AArch64" }, { EM_386, "x86" },
    { EM_ARM, "ARM" },       { EM_RISCV, "RISC-V" },    { EM_PPC64, "PowerPC64" },
};

struct ElfIdentity {
    unsigned char elfClass;
    uint16_t machine;
};

/* Class and machine from an ELF header, or nothing for a file that is not ELF. */
std::optional<ElfIdentity> ReadIdentity(const std::string &path)
{
    unsigned char header[EI_NIDENT + 4] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char *>(header), sizeof(header)) || std::memcmp(header, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    /* e_machine follows e_type, in the file's own byte order. */
    const unsigned char *field = header + EI_NIDENT + 2;
    uint16_t machine = header[EI_DATA] == ELFDATA2MSB ? static_cast<uint16_t>(field[0] << 8 | field[1])
                                                      : static_cast<uint16_t>(field[1] << 8 | field[0]);
    return ElfIdentity{ header[EI_CLASS], machine };
}

std::string Describe(const ElfIdentity &identity)
{
    for (const MachineName &entry : kMachineNames) {
        if (entry.machine == identity.machine)
            return entry.name;
    }
    return "ELF machine " + std::to_string(identity.machine);
}

} /* namespace */

/**
 * \brief Loads the plug-in at \a path and finds its entry points
 *
 * A library that loads but is not a plug-in is unloaded again before the
 * error naming the missing entry point is thrown.
 */
PluginLibrary::PluginLibrary(const std::string &path)
    : path_(path), handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle_ == nullptr) {
        const char *why = dlerror();
        std::string foreign = ForeignBinary(path);
        throw PluginLoadError("cannot load plug-in " + path + ": " +
                              (!foreign.empty() ? foreign
                               : why            ? why
                                                : "unknown error"));
    }
    try {
        getSpec_ = reinterpret_cast<GetSpecFunction>(Require(kGetSpecSymbol));
        getParam_ = reinterpret_cast<GetParamFunction>(Require(kGetParamSymbol));
        halLogLevel_ = static_cast<int *>(Require(kHalLogLevelSymbol));
        camLogPrintFile_ = reinterpret_cast<CamLogPrintFileFunction>(Require(kCamLogPrintFileSymbol));
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

PluginLibrary::~PluginLibrary()
{
    Close();
}

bool PluginLibrary::Unload()
{
    Close();
    return !IsLoaded(path_);
}

void PluginLibrary::Close()
{
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void *PluginLibrary::Require(const char *symbol) const
{
    void *address = dlsym(handle_, symbol);
    if (address == nullptr)
        throw PluginLoadError(path_ + " is not a camera-module plug-in: no entry point " + symbol);
    return address;
}

void *PluginLibrary::Symbol(const char *name) const
{
    return dlsym(handle_, name);
}

std::shared_ptr<HalCamera::ISensorSpec> PluginLibrary::Spec() const
{
    std::shared_ptr<HalCamera::ISensorSpec> spec;
    getSpec_(spec);
    return spec;
}

std::shared_ptr<HalCamera::IImagingParam> PluginLibrary::Param() const
{
    std::shared_ptr<HalCamera::IImagingParam> param;
    getParam_(param);
    return param;
}

/* The plug-in reads its level with acquire loads; the host writes it the same way. */
void PluginLibrary::SetLogLevel(int level) const
{
    __atomic_store_n(halLogLevel_, level, __ATOMIC_RELEASE);
}

bool PluginLibrary::IsLoaded(const std::string &path)
{
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

/**
 * \brief Compares the ELF header of \a path with this process's own
 *
 * dlopen says only "wrong ELF class" or even "No such file or directory"
 * for a library of another architecture; its header says what it is.
 */
std::string PluginLibrary::ForeignBinary(const std::string &path)
{
    std::optional<ElfIdentity> file = ReadIdentity(path);
    std::optional<ElfIdentity> self = ReadIdentity("/proc/self/exe");
    if (!file || !self)
        return {};
    if (file->machine != self->machine)
        return "built for " + Describe(*file) + ", this host is " + Describe(*self);
    if (file->elfClass != self->elfClass)
        return std::string("a ") + (file->elfClass == ELFCLASS32 ? "32" : "64") + "-bit library, this host is " +
               (self->elfClass == ELFCLASS32 ? "32" : "64") + "-bit " + Describe(*self);
    return {};
}

} /* namespace CamTools */
