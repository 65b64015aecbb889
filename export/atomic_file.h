#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "export/errors.h"

namespace tavrin {

// A fresh ".tavrin-<12 letters>.part" name: what a file being written is called
// until it is complete, and what the next export into its folder sweeps away
// when a killed program left it behind.
std::string TemporaryName();

// True for a name TemporaryName could have given.
bool IsTemporaryName(std::string_view name);

// A file that only ever shows up under its name complete and already on the
// disk: the data goes to an unnamed file (or, where the file system has none,
// a temporary ".tavrin-*.part" file in the destination's folder), is flushed,
// and only then takes its name, replacing a file of that name in one step. A
// file of that name stays whole when anything fails, and a file dropped before
// it is placed leaves no trace.
class AtomicFile {
  public:
    // Opens the file for writing in the destination's folder.
    static Result<AtomicFile> Create(const std::string& destination);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // For writers of their own (a kernel-side copy): the descriptor, or on
    // Windows the HANDLE, open for writing until the file is flushed there or
    // placed here.
#ifdef _WIN32
    void* Handle() const {
        return handle_;
    }
#else
    int Descriptor() const {
        return fd_;
    }
#endif

    Status Write(std::string_view data);

    // Brings this file's data to the disk; on Windows it also closes the file,
    // for only a closed file can take its name there.
    Status Flush();

#ifndef _WIN32
    // For a caller that brought many files to the disk at once (a syncfs is
    // worth far more than an fsync each): whether this one's data got there.
    void SetFlushed(bool flushed) {
        flushed_ = flushed;
    }
#endif

    // Gives the file its name; fails with FlushFailed, and drops the file, when
    // it was not flushed.
    Status Place();

    const std::string& Destination() const {
        return destination_;
    }
    // The temporary name it has until it is placed; empty for an unnamed file.
    const std::string& TemporaryPath() const {
        return temp_;
    }

  private:
    AtomicFile() = default;
    // Closes the file and removes the temporary name, if any.
    void Drop();

#ifdef _WIN32
    void* handle_ =
        reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));  // INVALID_HANDLE_VALUE
#else
    int fd_ = -1;
#endif
    std::string temp_;  // empty for an unnamed file
    std::string destination_;
    bool flushed_ = false;
};

// Writes data as one AtomicFile at destination, its folder's entry on the disk
// too by the time it returns.
Status WriteFileAtomically(const std::string& destination, std::string_view data);

}  // namespace tavrin
