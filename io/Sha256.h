// SHA-256 (FIPS 180-4) of a byte stream, as `sha256sum` prints it: the
// digest of the files of a CSV set's manifest, which a reader checks with
// the standard tools. OpenSSL's libcrypto computes it (with the processor's
// SHA extensions where it has them).
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace pkavra {

class Sha256 {
public:
    Sha256();  // std::bad_alloc when libcrypto cannot start a digest
    void add(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits; the object is spent.
    std::string hex();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

}  // namespace pkavra
