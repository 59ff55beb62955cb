// SHA-256 (FIPS 180-4) of a byte stream, as `sha256sum` prints it: the
// digest of the files of a CSV set's manifest, which a reader checks with
// the standard tools.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pkavra {

class Sha256 {
public:
    Sha256();
    void add(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; the object is spent.
    std::string hex();

private:
    void block(const unsigned char* p);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0;  // bytes added
};

}  // namespace pkavra
