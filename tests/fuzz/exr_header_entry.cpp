// The OpenEXR header walk on its own, over the input's bytes in memory: much faster per input
// than a whole read, so the fuzzer reaches deep into the walk's arithmetic on hostile claims.
#include <cstring>
#include <vector>

#include "platform/exr_header_walk.h"
#include "tests/fuzz/fuzz_entries.h"

namespace zok_fuzz {

namespace {

/// Exactly the input's bytes, so that the sanitizers see any read past their end.
class MemoryBytes final : public zok_platform::ByteSource {
public:
    explicit MemoryBytes(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    uint64_t Size() const override { return bytes_.size(); }
    bool Seek(uint64_t offset) override {
        if (offset > bytes_.size()) {
            return false;
        }
        position_ = static_cast<std::size_t>(offset);
        return true;
    }
    bool ReadExactly(void* buffer, std::size_t count) override {
        if (count > bytes_.size() - position_) {
            return false;
        }
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return true;
    }

private:
    const std::vector<uint8_t>& bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::string FuzzExrHeaderWalk(const uint8_t* data, std::size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    MemoryBytes first(bytes);
    MemoryBytes second(bytes);
    try {
        // The walk keeps no state between files: the same bytes give the same answer.
        if (zok_platform::ExrHeadersFit(first) != zok_platform::ExrHeadersFit(second)) {
            return "two walks over the same bytes disagree";
        }
    } catch (...) {
        return "the header walk threw";
    }
    return {};
}

}  // namespace zok_fuzz
