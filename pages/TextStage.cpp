#include "pages/TextStage.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

TextStage::TextStage(std::string helperPath) : recognizer_(std::move(helperPath))
{
    thread_ = std::thread([this] { run(); });
}

TextStage::~TextStage()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        skipBelow_ = nextSerial_;
        recognizer_.cancel();
    }
    wake_.notify_all();
    thread_.join();
    for (Item& item : items_)
        if (item.spool >= 0)
            ::close(item.spool);
}

void TextStage::read(TextPage page)
{
    std::unique_lock lock(mutex_);
    Item item;
    item.serial = nextSerial_++;
    const bool busy = running_ >= 0 || !items_.empty();
    lock.unlock();
    // Written out without the lock: the stage goes on meanwhile.
    if (busy && !page.image.pixels.empty())
        item.spool = spoolOut(page.image);
    item.page = std::move(page);
    lock.lock();
    queue(std::move(item));
}

void TextStage::after(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    Item item;
    item.serial = nextSerial_++;
    item.work = std::move(work);
    queue(std::move(item));
}

void TextStage::queue(Item item)
{
    items_.push_back(std::move(item));
    ++waiting_;
    if (waitingChanged_)
        waitingChanged_(waiting_);
    wake_.notify_all();
}

void TextStage::skipWaiting()
{
    std::lock_guard lock(mutex_);
    skipBelow_ = nextSerial_;
    // A cancel with no call running would end the next page's call: only
    // while an item runs, and what it did not take is dropped as it ends.
    if (running_ >= 0)
        recognizer_.cancel();
}

int TextStage::waiting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

void TextStage::setWaitingChanged(std::function<void(int)> changed)
{
    std::lock_guard lock(mutex_);
    waitingChanged_ = std::move(changed);
}

void TextStage::run()
{
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
            if (stopping_)
                return;
            item = std::move(items_.front());
            items_.pop_front();
            running_ = item.serial;
        }
        if (item.work)
            item.work();
        else
            readPage(item);
        std::lock_guard lock(mutex_);
        running_ = -1;
        recognizer_.forgetCancel();
        --waiting_;
        if (waitingChanged_)
            waitingChanged_(waiting_);
    }
}

void TextStage::readPage(Item& item)
{
    TextPage& page = item.page;
    const auto skipped = [&] {
        std::lock_guard lock(mutex_);
        return item.serial < skipBelow_;
    };
    RecognitionResult result;
    if (item.spool >= 0) {
        const bool back = spoolIn(item.spool, page.image);
        ::close(item.spool);
        if (!back) {
            result.failure = RecognitionFailure::BadPage;
            result.error = "the page's grey copy could not be read back";
        }
    }
    if (result.ok() && skipped()) {
        result.failure = RecognitionFailure::Cancelled;
        result.error = "the page was given up before its text was read";
    } else if (result.ok() && page.image.pixels.empty()) {
        result.failure = RecognitionFailure::BadPage;
        result.error = "the page has no grey copy to read";
    } else if (result.ok() && !page.languages.empty()) {
        if (page.reading)
            page.reading();
        result = recognizer_.recognize(page.image, page.languages, RecognitionOptions{page.straighten});
    } else if (result.ok() && page.straighten) {
        TurnResult measured = recognizer_.measureTurn(page.image);
        result.failure = measured.failure;
        result.error = std::move(measured.error);
        result.turn = measured.turn;
    }
    page.image = {};
    if (page.done)
        page.done(result);
}

int TextStage::spoolOut(GreyImage& image)
{
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder)
        folder = "/tmp";
    int fd = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::string name = std::string(folder) + "/korvi-scan-grey-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        ::unlink(name.c_str());
    }
    const std::uint8_t* data = image.pixels.data();
    std::size_t left = image.pixels.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A full disk keeps the copy in memory: the page's text matters more.
            ::close(fd);
            return -1;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Assigning {} would keep the capacity: the copy must leave memory.
    std::vector<std::uint8_t>().swap(image.pixels);
    return fd;
}

bool TextStage::spoolIn(int fd, GreyImage& image)
{
    const std::size_t size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    image.pixels.resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, image.pixels.data() + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}
