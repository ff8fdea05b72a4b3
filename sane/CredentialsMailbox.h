#pragma once
#include <QStringView>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>

namespace sane {

// Where the scanner thread waits for the user name and password that a
// person types on the main thread. The main thread never waits here: it
// answers, declines or abandons, and goes on. The password is held only
// until the scanner thread has taken it, and wiped then.
class CredentialsMailbox {
public:
    // Longest user name or password, in UTF-8 bytes, that the scanner
    // library takes (its buffers hold one byte more, for the terminator).
    static constexpr std::size_t longest = 127;

    enum class Reply { Given, Declined, Abandoned };

    CredentialsMailbox() = default;
    CredentialsMailbox(const CredentialsMailbox&) = delete;
    CredentialsMailbox& operator=(const CredentialsMailbox&) = delete;
    ~CredentialsMailbox();

    // Scanner thread. Announces the request once it can be answered, then
    // blocks until it is. With Given, `use` sees the credentials before they
    // are wiped.
    Reply await(int job, const std::function<void()>& announce,
                const std::function<void(std::string_view user, std::string_view password)>& use);

    // Main thread, never blocking on the scanner thread.
    bool isWanted(int job) const;
    // False when either does not fit; nothing is kept then.
    bool answer(int job, QStringView user, QStringView password);
    void decline(int job);
    // Every request of a job older than this one is dropped, waiting or still to come.
    void abandonBefore(int job);
    void abandonAll();

private:
    void wipe();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int waitingJob_ = 0;
    int oldestWanted_ = 0;
    bool hasReply_ = false;
    Reply reply_ = Reply::Abandoned;
    // UTF-8 takes up to three bytes for each UTF-16 unit.
    char user_[3 * (longest + 1)] = {};
    char password_[3 * (longest + 1)] = {};
    std::size_t userSize_ = 0;
    std::size_t passwordSize_ = 0;
};

}
