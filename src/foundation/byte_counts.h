#pragma once

#include <cstdint>
#include <string>

// Byte counts: overflow-safe sums and the size text of messages. Any thread.
namespace installer {

// a + b, or "space-overflow" "空间需求合计溢出，拒绝继续。" (not retryable) past 2^64 - 1.
std::uint64_t addBytes(std::uint64_t a, std::uint64_t b);

// Size text for messages: "1536.0 MiB" (one decimal) from 1 MiB on, else "1023 字节".
std::string formatSize(std::uint64_t bytes);

}  // namespace installer
