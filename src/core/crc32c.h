// CRC-32C (Castagnoli), the checksum that storage formats (iSCSI, ext4's
// metadata, database control files) use to tell a damaged or edited record
// from a whole one. Plain table lookup: it checks files of a few hundred
// bytes, never anything on the search's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Continues crc over the bytes; start with 0. Crc32c("123456789") is e3069283.
std::uint32_t Crc32cOfBytes(const char* data, std::size_t size, std::uint32_t crc = 0);
inline std::uint32_t Crc32c(const std::string& text, std::uint32_t crc = 0) {
  return Crc32cOfBytes(text.data(), text.size(), crc);
}
