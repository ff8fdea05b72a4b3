#pragma once
#include "sane/CredentialsMailbox.h"

#include <QString>

#include <functional>

namespace sane {

// The user name and password a device asks for while it is being opened, on
// the scanner thread: asked of the person through the mailbox, where the
// scanner thread waits (the main thread never does), and handed to the
// library as the device wants them, the password as the digest it asks for
// where it asks for one. What became of the request is kept for the open's
// end: a device that asked is not looked for again by restarting the
// library, and one the person gave nothing is not used.
class DeviceLogin {
public:
    explicit DeviceLogin(CredentialsMailbox& mailbox) : mailbox_(mailbox) {}

    // Around the open of the job's device; requests outside one get nothing.
    void beginOpen(int job);
    void endOpen() { openingJob_ = 0; }
    bool asked() const { return asked_; }
    // Declined, or withdrawn before an answer came.
    bool declined() const { return declined_; }

    // The library's request, with its buffers; `announce` tells the main
    // thread the resource's name, as it came from the network.
    void authorize(const char* resource, char* user, char* password,
                   const std::function<void(int job, const QString& resource)>& announce);

private:
    CredentialsMailbox& mailbox_;
    int openingJob_ = 0;
    bool asked_ = false;
    bool declined_ = false;
};

}
