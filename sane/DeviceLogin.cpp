#include "sane/DeviceLogin.h"

#include "scan/PasswordChallenge.h"

#include <sane/sane.h>

#include <cstring>

namespace sane {

static_assert(CredentialsMailbox::longest < SANE_MAX_USERNAME_LEN);
static_assert(CredentialsMailbox::longest < SANE_MAX_PASSWORD_LEN);

void DeviceLogin::beginOpen(int job)
{
    openingJob_ = job;
    asked_ = declined_ = false;
}

void DeviceLogin::authorize(const char* resource, char* user, char* password,
                            const std::function<void(int job, const QString& resource)>& announce)
{
    // Whatever is not given stays empty, which the device refuses.
    user[0] = '\0';
    password[0] = '\0';
    const int job = openingJob_;
    if (!job)
        return;
    asked_ = true;
    const CredentialsResource asked = parseCredentialsResource(resource ? resource : "");
    const auto reply = mailbox_.await(
        job, [&] { announce(job, QString::fromUtf8(asked.name.data(), asked.name.size())); },
        [&](std::string_view givenUser, std::string_view givenPassword) {
            std::memcpy(user, givenUser.data(), givenUser.size());
            user[givenUser.size()] = '\0';
            if (!passwordResponse(asked, givenPassword, password, SANE_MAX_PASSWORD_LEN))
                user[0] = '\0';
        });
    declined_ = reply != CredentialsMailbox::Reply::Given;
}

}
