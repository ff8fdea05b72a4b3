#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

// What a scanner server names when it asks for a user name and password. It
// may add a challenge ("name$MD5$salt"): then the password never crosses the
// network as typed, only as "$MD5$" and the hex digest of salt and password.
struct CredentialsResource {
    std::string_view name;
    std::optional<std::string_view> salt;
};

CredentialsResource parseCredentialsResource(std::string_view resource);

// Writes what is sent for this password into out, NUL-terminated. False,
// with out emptied, when it does not fit.
bool passwordResponse(const CredentialsResource& resource, std::string_view password, char* out,
                      std::size_t outSize);
