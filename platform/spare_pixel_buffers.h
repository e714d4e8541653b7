// Spare pixel buffers (private to the platform library).
//
// A large buffer that an image frees is kept, up to the limits of
// ZOKPixelImage::SetSpareBufferLimits, and handed to the next image that asks for storage of
// exactly its size. Its pages are already faulted in: filling it runs at the speed of memory
// instead of waiting for the kernel to find, zero and map fresh pages. Only storage whose
// image is gone is kept, so no image ever shares pixels with another.
#pragma once

#include <cstddef>

namespace zok_platform {

/// A spare of exactly `bytes`, taken out of the pool, or null when there is none.
void* TakeSpareBuffer(std::size_t bytes) noexcept;

/// Offers `storage` of `bytes` to the pool. True when the pool keeps it: the caller then
/// neither frees nor touches it any more. False when the pool is full.
bool KeepSpareBuffer(void* storage, std::size_t bytes) noexcept;

}  // namespace zok_platform
