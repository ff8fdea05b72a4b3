/*
 * Splits a server's resource text into name and salt and builds the reply: the password itself
 * without a salt, otherwise the marked hex digest. The parsed parts are views into the caller's
 * text, which must outlive them.
 */
#include "scan/PasswordChallenge.h"

#include "scan/Md5.h"
#include "scan/SecretWipe.h"

#include <cstring>

namespace {
constexpr std::string_view challengeMark = "$MD5$";
}

CredentialsResource parseCredentialsResource(std::string_view resource)
{
    const std::size_t mark = resource.find(challengeMark);
    if (mark == std::string_view::npos)
        return {resource, std::nullopt};
    // "office$MD5$x1" gives "office" and "x1"; a mark with nothing after it gives an empty salt,
    // which still means hashing.
    return {resource.substr(0, mark), resource.substr(mark + challengeMark.size())};
}

bool passwordResponse(const CredentialsResource& resource, std::string_view password, char* out,
                      std::size_t outSize)
{
    if (outSize == 0)
        return false;
    out[0] = '\0';
    if (!resource.salt) {
        if (password.size() >= outSize)
            return false;
        std::memcpy(out, password.data(), password.size());
        out[password.size()] = '\0';
        return true;
    }
    // 5 + 32 = 37 characters, so out needs at least 38 bytes with the NUL.
    constexpr std::size_t responseSize = challengeMark.size() + 32;
    if (responseSize >= outSize)
        return false;
    Md5 hash;
    hash.add(*resource.salt);
    hash.add(password);
    std::array<std::uint8_t, 16> digest = hash.finish();
    static constexpr char hex[] = "0123456789abcdef";
    std::memcpy(out, challengeMark.data(), challengeMark.size());
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[challengeMark.size() + 2 * i] = hex[digest[i] >> 4];
        out[challengeMark.size() + 2 * i + 1] = hex[digest[i] & 15];
    }
    out[responseSize] = '\0';
    wipeSecret(digest.data(), digest.size());
    return true;
}
