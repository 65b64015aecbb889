#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

// The readers take paths, so each input goes through one scratch file per process.
inline const std::string& WriteFuzzInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/tavrin-fuzz-" + std::to_string(::getpid()) + ".mp3";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) __builtin_trap();
    if (size != 0 && std::fwrite(data, 1, size, f) != size) __builtin_trap();
    std::fclose(f);
    return path;
}
