// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// Takes typed values off the front of a fuzzer's input.
#ifndef FUZZ_FUZZ_INPUT_H
#define FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace CamFuzz {

/* A property every input must keep; a violation is a crash the fuzzer reports. */
inline void Check(bool holds)
{
    if (!holds)
        std::abort();
}

/* Reads run out into zeros, so every input means something. */
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T Take()
    {
        T value{};
        size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }
    /* A string of up to \a max bytes, its length taken first. */
    std::string TakeString(size_t max)
    {
        size_t length = Take<uint8_t>() % (max + 1);
        if (length > size_)
            length = size_;
        std::string text(reinterpret_cast<const char *>(data_), length);
        data_ += length;
        size_ -= length;
        return text;
    }
    const uint8_t *Rest() const { return data_; }
    size_t RestSize() const { return size_; }

private:
    const uint8_t *data_;
    size_t size_;
};

} /* namespace CamFuzz */

#endif /* FUZZ_FUZZ_INPUT_H */
