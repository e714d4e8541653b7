// The walk over an OpenEXR file's headers before OpenEXR reads it (private to the platform
// library).
//
// OpenEXR allocates what a header claims (an attribute's size, a chunk table per part) before
// it finds out that the file cannot hold it, so the headers are walked first and every claim
// is held against the file's size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zok_platform {

/// The bytes the walk reads: an open file, or bytes in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    /// Number of bytes.
    virtual uint64_t Size() const = 0;
    /// Moves to byte `offset`; false on failure.
    virtual bool Seek(uint64_t offset) = 0;
    /// Reads exactly `count` bytes at the current offset; false when fewer are there.
    virtual bool ReadExactly(void* buffer, std::size_t count) = 0;
};

/// Walks every header of the source, which must stand at byte 0; true when the first part is
/// a flat image and every claim fits in the source. Reads nothing past its end.
bool ExrHeadersFit(ByteSource& source);

}  // namespace zok_platform
