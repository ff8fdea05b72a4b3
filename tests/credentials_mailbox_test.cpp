#include "sane/CredentialsMailbox.h"
#include "test_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

using sane::CredentialsMailbox;
using namespace std::chrono_literals;

namespace {

// The scanner thread's side: one request for credentials, on a thread of its own.
class Asker {
public:
    Asker(CredentialsMailbox& mailbox, int job)
    {
        result_ = std::async(std::launch::async, [&mailbox, job, this] {
            Seen seen;
            seen.reply = mailbox.await(
                job, [this] { announced_.set_value(); },
                [&seen](std::string_view user, std::string_view password) {
                    // Joined with a slash while the views are at hand. Empty credentials thus give
                    // "/", while a callback that was not called leaves nullopt.
                    seen.given = std::string(user) + "/" + std::string(password);
                });
            return seen;
        });
    }

    bool announced()
    {
        return announced_.get_future().wait_for(test_time::scaled(10s)) == std::future_status::ready;
    }
    // A moment's look only: the answer given afterwards shows for certain
    // that nothing before it ended the request.
    bool stillWaiting() { return result_.wait_for(100ms) == std::future_status::timeout; }

    struct Seen {
        CredentialsMailbox::Reply reply = CredentialsMailbox::Reply::Given;
        std::optional<std::string> given;
    };
    Seen result()
    {
        EXPECT_EQ(result_.wait_for(test_time::scaled(10s)), std::future_status::ready)
            << "the asking thread is still blocked";
        return result_.get();
    }

private:
    // Must stay declared before result_. Members are destroyed in reverse order, and the future
    // from std::async waits for its thread, which may still be using this promise.
    std::promise<void> announced_;
    std::future<Seen> result_;
};

}

TEST(CredentialsMailbox, EachWayOfEndingARequestReachesTheWaitingThread)
{
    using Reply = CredentialsMailbox::Reply;
    // Each case ends a request of job 5 in a different way. The answer goes in as UTF-16 and must
    // come out as UTF-8, so the one unit 00e4 becomes the two bytes c3 a4.
    const struct {
        const char* name;
        std::function<void(CredentialsMailbox&)> end;
        Reply reply;
        std::optional<std::string> given;
    } cases[] = {
        {"answered", [](CredentialsMailbox& m) { EXPECT_TRUE(m.answer(5, u"anna", u"p\u00e4ss word")); },
         Reply::Given, "anna/p\xc3\xa4ss word"},
        {"empty answer", [](CredentialsMailbox& m) { EXPECT_TRUE(m.answer(5, u"", u"")); }, Reply::Given, "/"},
        {"declined", [](CredentialsMailbox& m) { m.decline(5); }, Reply::Declined, std::nullopt},
        {"a later job", [](CredentialsMailbox& m) { m.abandonBefore(6); }, Reply::Abandoned, std::nullopt},
        {"the end", [](CredentialsMailbox& m) { m.abandonAll(); }, Reply::Abandoned, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CredentialsMailbox mailbox;
        Asker asker(mailbox, 5);
        ASSERT_TRUE(asker.announced());
        EXPECT_TRUE(mailbox.isWanted(5));
        c.end(mailbox);
        const Asker::Seen seen = asker.result();
        EXPECT_EQ(seen.reply, c.reply);
        EXPECT_EQ(seen.given, c.given);
        EXPECT_FALSE(mailbox.isWanted(5));
    }
}

TEST(CredentialsMailbox, WhatDoesNotApplyLeavesTheRequestWaiting)
{
    CredentialsMailbox mailbox;
    Asker asker(mailbox, 5);
    ASSERT_TRUE(asker.announced());

    // An answer to another job counts as accepted although it changes nothing; false is the reply
    // to credentials that are too long.
    EXPECT_TRUE(mailbox.answer(4, u"old", u"request"));
    mailbox.decline(6);
    // The bound is exclusive: job 5 is not before 5 and goes on waiting.
    mailbox.abandonBefore(5);
    const std::u16string tooLong(CredentialsMailbox::longest + 1, u'x');
    EXPECT_FALSE(mailbox.answer(5, u"anna", tooLong));
    // Three bytes each in UTF-8: short enough in characters, not in bytes.
    EXPECT_FALSE(mailbox.answer(5, std::u16string(50, u'\u20ac'), u"pw"));
    EXPECT_TRUE(asker.stillWaiting());
    EXPECT_TRUE(mailbox.isWanted(5));

    // Exactly the longest length still fits, where one more was refused above.
    const std::u16string longest(CredentialsMailbox::longest, u'x');
    EXPECT_TRUE(mailbox.answer(5, u"anna", longest));
    EXPECT_EQ(asker.result().given, "anna/" + std::string(CredentialsMailbox::longest, 'x'));
}

TEST(CredentialsMailbox, ARequestOfAnAbandonedJobIsNeverAnnounced)
{
    CredentialsMailbox mailbox;
    mailbox.abandonBefore(7);
    bool announced = false;
    // Runs on the test's own thread, so await() has to return without help from another.
    const auto reply = mailbox.await(6, [&] { announced = true; }, [](std::string_view, std::string_view) {});
    EXPECT_EQ(reply, CredentialsMailbox::Reply::Abandoned);
    EXPECT_FALSE(announced);
}

TEST(CredentialsMailbox, EveryRequestIsAnsweredAfresh)
{
    CredentialsMailbox mailbox;
    {
        Asker first(mailbox, 5);
        ASSERT_TRUE(first.announced());
        EXPECT_TRUE(mailbox.answer(5, u"anna", u"secret"));
        EXPECT_EQ(first.result().reply, CredentialsMailbox::Reply::Given);
    }
    // The same job asks again (a second open): nothing of the first answer is left.
    Asker second(mailbox, 5);
    ASSERT_TRUE(second.announced());
    EXPECT_TRUE(second.stillWaiting());
    EXPECT_TRUE(mailbox.answer(5, u"bo", u""));
    EXPECT_EQ(second.result().given, "bo/");
}
