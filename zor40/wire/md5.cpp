/*
 * Computes MD5 digests with OpenSSL's one-shot EVP_Digest and writes them as hexadecimal text.
 */
#include "zor40/wire/md5.h"

#include <openssl/evp.h>

#include "zor40/diag/trace_out.h"
#include "platform/runtime/convert.h"

namespace zor40 {

bool md5(std::string_view bytes, Md5Digest& out) {
    unsigned int len = 0;
    // Failure is either an EVP error or a digest length other than 16, and is also passed to
    // xqOut.
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_md5(), nullptr) != 1 || len != out.size()) {
        xqOut(std::string_view("MC_MD5 digest failed"));
        return false;
    }
    return true;
}

std::string md5Hex(std::string_view bytes) {
    Md5Digest d;
    if (!md5(bytes, d)) return {};
    return rt::hexBytes(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

}  // namespace zor40
