/*
 * Hands a user name and password from the main thread to the scanner thread, one request at a
 * time. await publishes its job number and sleeps on the condition variable; answer, decline or
 * abandonBefore stores a reply under the same mutex and wakes it. The first reply to a request
 * stands and later ones are ignored. A waitingJob_ of 0 means nobody waits, so job numbers have to
 * start above 0.
 */
#include "sane/CredentialsMailbox.h"

#include "scan/SecretWipe.h"

#include <QStringEncoder>

#include <climits>

namespace sane {

namespace {

// Encodes straight into the mailbox's own buffer, so that no other copy of
// the text is made on the way.
bool encodeInto(QStringView text, char* buffer, std::size_t& size)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    char* end = encoder.appendToBuffer(buffer, text);
    size = static_cast<std::size_t>(end - buffer);
    // An unpaired surrogate sets hasError. The size test counts bytes: 127 euro signs pass the
    // caller's length check and fill 381 of the 384 bytes, yet are refused here.
    return !encoder.hasError() && size <= CredentialsMailbox::longest;
}

}

CredentialsMailbox::~CredentialsMailbox()
{
    wipe();
}

void CredentialsMailbox::wipe()
{
    wipeSecret(user_, sizeof user_);
    wipeSecret(password_, sizeof password_);
    userSize_ = passwordSize_ = 0;
}

CredentialsMailbox::Reply CredentialsMailbox::await(
    int job, const std::function<void()>& announce,
    const std::function<void(std::string_view user, std::string_view password)>& use)
{
    std::unique_lock lock(mutex_);
    if (job < oldestWanted_)
        return Reply::Abandoned;
    waitingJob_ = job;
    hasReply_ = false;
    // Released so that announce may call back into the mailbox without deadlock. A reply that
    // comes before the wait below is kept in hasReply_, and the wait then returns at once.
    lock.unlock();
    announce();
    lock.lock();
    changed_.wait(lock, [this] { return hasReply_; });
    const Reply reply = reply_;
    waitingJob_ = 0;
    hasReply_ = false;
    // The views point into the buffers wiped just below, and the mutex is held, so use must copy
    // what it keeps and must not call the mailbox.
    if (reply == Reply::Given)
        use(std::string_view(user_, userSize_), std::string_view(password_, passwordSize_));
    wipe();
    return reply;
}

bool CredentialsMailbox::isWanted(int job) const
{
    std::lock_guard lock(mutex_);
    return job >= oldestWanted_ && job == waitingJob_ && !hasReply_;
}

bool CredentialsMailbox::answer(int job, QStringView user, QStringView password)
{
    if (user.size() > static_cast<qsizetype>(longest) || password.size() > static_cast<qsizetype>(longest))
        return false;
    std::lock_guard lock(mutex_);
    // A late answer is dropped but still returns true, as false is reserved for text that cannot
    // be sent.
    if (job != waitingJob_ || hasReply_)
        return true;
    if (!encodeInto(user, user_, userSize_) || !encodeInto(password, password_, passwordSize_)) {
        wipe();
        return false;
    }
    reply_ = Reply::Given;
    hasReply_ = true;
    changed_.notify_all();
    return true;
}

void CredentialsMailbox::decline(int job)
{
    std::lock_guard lock(mutex_);
    if (job != waitingJob_ || hasReply_)
        return;
    reply_ = Reply::Declined;
    hasReply_ = true;
    changed_.notify_all();
}

void CredentialsMailbox::abandonBefore(int job)
{
    std::lock_guard lock(mutex_);
    oldestWanted_ = std::max(oldestWanted_, job);
    if (waitingJob_ && waitingJob_ < oldestWanted_ && !hasReply_) {
        reply_ = Reply::Abandoned;
        hasReply_ = true;
        changed_.notify_all();
    }
}

void CredentialsMailbox::abandonAll()
{
    abandonBefore(INT_MAX);
}

}
