// SPDX-License-Identifier: Apache-2.0
// Copyright (C) 2026 The T582KMWRA plug-in developers
// The records camhost and its workers exchange, packed in frames, and the framed read and write.
#ifndef TOOLS_CAMHOST_ENGINE_WORKERMESSAGES_H
#define TOOLS_CAMHOST_ENGINE_WORKERMESSAGES_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Deadline.h"

namespace CamTools {

/*
 * Every record names its fields once, in Fields(): the same list packs it and
 * unpacks it, so the two cannot drift apart. Integers travel in the host's own
 * byte order (both ends are the same program), strings with their length.
 */

/* A worker's answer to its setup, once, before any job. */
struct SetupRecord {
    std::string refusal;    /* empty: ready for jobs; else why it cannot run any */
    uint8_t forkPerJob = 0; /* jobs run in a child forked per job, not in the worker */

    template <typename Io>
    void Fields(Io &io)
    {
        io(refusal), io(forkPerJob);
    }
};

/* One job for a worker. */
struct JobRecord {
    uint64_t index = 0; /* place in the input, from 0 */
    std::string input;

    template <typename Io>
    void Fields(Io &io)
    {
        io(index), io(input);
    }
};

/* What a worker hands back for one job. */
struct ResultRecord {
    uint64_t index = 0;
    uint8_t end = 0; /* a JobResult::End */
    int32_t signal = 0;
    uint64_t residentBytes = 0; /* the most the worker has had resident, by the end of the job */
    uint8_t last = 0;           /* the worker takes no further job and ends */
    std::string answer;
    std::string output;

    template <typename Io>
    void Fields(Io &io)
    {
        io(index), io(end), io(signal), io(residentBytes), io(last), io(answer), io(output);
    }
};

/*
 * What camhost asks of its spawner, one record a packet: a worker started
 * (the descriptors it is given travel with the request), or one whose end
 * camhost has taken reaped.
 */
struct SpawnRequest {
    enum Kind : uint8_t { kStart, kRelease };
    uint8_t kind = kStart;
    int32_t pid = 0; /* kRelease */

    template <typename Io>
    void Fields(Io &io)
    {
        io(kind), io(pid);
    }
};

/* What the spawner tells camhost: the answer to a start, or that a worker has ended. */
struct SpawnNews {
    enum Kind : uint8_t { kStarted, kEnded };
    uint8_t kind = kStarted;
    int32_t pid = 0;   /* the worker; kStarted: -1 when it could not be forked */
    int32_t value = 0; /* kStarted: the fork's errno; kEnded: the worker's wait status */

    template <typename Io>
    void Fields(Io &io)
    {
        io(kind), io(pid), io(value);
    }
};

/* What camhost asks of a worker for one image. */
struct ImageJob {
    enum Kind : uint8_t { kSample, kFile, kFailed };
    uint8_t kind = kSample;
    std::string path;       /* kFile, kFailed */
    std::string error;      /* kFailed: why the input cannot be read */
    std::string sameFileAs; /* the other names of the same file, each ended by a NUL */

    template <typename Io>
    void Fields(Io &io)
    {
        io(kind), io(path), io(error), io(sameFileAs);
    }
};

/*
 * What a worker hands back for one image: all camhost needs for the batch's
 * status, counts and duplicates, so that it never parses a record on its way
 * to standard output.
 */
struct ImageResult {
    uint8_t status = 0;
    uint8_t reasons = 0; /* bit N: Reason N; none: passed */
    std::string serial;  /* hex of the serial number GetSN gave; empty: no number to compare */
    std::string hash;    /* the content hash of the dump, its 16 bytes; empty: the dump was not read */
    std::string json;    /* the JSON line */
    std::string text;    /* the record as the batch writes it, unless that is the JSON line */
    std::string error;   /* why the image was not judged */

    template <typename Io>
    void Fields(Io &io)
    {
        io(status), io(reasons), io(serial), io(hash), io(json), io(text), io(error);
    }
};

namespace Messages {

/* The largest frame either side accepts; a longer length is a broken stream. */
constexpr uint32_t kMaxFrame = 1U << 30;

class Packer {
public:
    template <typename T>
    void operator()(const T &value)
    {
        if constexpr (std::is_same_v<T, std::string>) {
            (*this)(static_cast<uint32_t>(value.size()));
            bytes_ += value;
        } else {
            static_assert(std::is_integral_v<T>);
            bytes_.append(reinterpret_cast<const char *>(&value), sizeof(value));
        }
    }
    std::string Take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

class Unpacker {
public:
    explicit Unpacker(std::string_view bytes) : rest_(bytes) {}
    template <typename T>
    void operator()(T &value)
    {
        if constexpr (std::is_same_v<T, std::string>) {
            uint32_t size = 0;
            (*this)(size);
            if (!ok_ || rest_.size() < size) {
                ok_ = false;
                return;
            }
            value.assign(rest_.substr(0, size));
            rest_.remove_prefix(size);
        } else {
            static_assert(std::is_integral_v<T>);
            if (rest_.size() < sizeof(value)) {
                ok_ = false;
                return;
            }
            std::memcpy(&value, rest_.data(), sizeof(value));
            rest_.remove_prefix(sizeof(value));
        }
    }
    /* Every field was there and nothing is left over. */
    bool Whole() const { return ok_ && rest_.empty(); }

private:
    std::string_view rest_;
    bool ok_ = true;
};

template <typename Record>
std::string Pack(Record record)
{
    Packer packer;
    record.Fields(packer);
    return packer.Take();
}

/* Nothing when \a bytes are not exactly one such record. */
template <typename Record>
std::optional<Record> Unpack(std::string_view bytes)
{
    Record record;
    Unpacker unpacker(bytes);
    record.Fields(unpacker);
    return unpacker.Whole() ? std::optional(std::move(record)) : std::nullopt;
}

/* \a payload with its length in front. */
std::string Framed(std::string_view payload);

/*
 * Takes the first whole frame off the front of \a incoming into \a payload.
 * False while it is not whole yet; throws std::length_error for a length no
 * frame can have.
 */
bool Unframe(std::string &incoming, std::string &payload);

enum class Ending { Whole, Ended, TimedOut };

/*
 * Reads one frame from \a fd: Whole, or Ended when the stream ends or breaks
 * first, or TimedOut once \a deadline has passed.
 */
Ending ReadFrame(int fd, std::string &payload, Deadline deadline = std::nullopt);

/*
 * Writes one frame to \a fd, whole, before \a deadline; false on an error
 * (EPIPE rather than SIGPIPE for a reader that has gone) or at the deadline.
 */
bool WriteFrame(int fd, std::string_view payload, Deadline deadline = std::nullopt);

/*
 * As much of \a bytes as \a fd takes now (a non-blocking stream), with
 * write's answer; EPIPE rather than SIGPIPE for a reader that has gone.
 */
ssize_t WriteSome(int fd, std::string_view bytes);

} /* namespace Messages */

} /* namespace CamTools */

#endif /* TOOLS_CAMHOST_ENGINE_WORKERMESSAGES_H */
