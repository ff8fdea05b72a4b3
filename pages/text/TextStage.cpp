#include "pages/text/TextStage.h"

#include "pages/FileBytes.h"
#include "pages/UnnamedFile.h"

#include <algorithm>
#include <malloc.h>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

TextStage::TextStage(std::string helperPath, recognition_pool::PoolSize helpers, std::chrono::milliseconds idleLimit,
                     std::uint64_t memoryBudget)
    : helperPath_(std::move(helperPath)),
      maxReaders_(std::max(helpers.scanning, 1), std::max(helpers.scannerIdle, 1)),
      idleLimit_(idleLimit),
      memoryBudget_(memoryBudget)
{
    finisher_ = std::thread([this] { finishInOrder(); });
}

TextStage::~TextStage()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        skipBelow_ = nextSerial_;
        for (const auto& reader : readers_)
            if (reader->running >= 0)
                cancel(*reader);
    }
    pageGiven_.notify_all();
    pageRead_.notify_all();
    finisher_.join();
    for (const auto& reader : readers_)
        reader->thread.join();
    readers_.clear();
    for (Item& item : items_)
        if (item.spool >= 0)
            ::close(item.spool);
}

void TextStage::read(TextPage page)
{
    std::unique_lock lock(mutex_);
    const bool mustWait = !hasRoom();
    lock.unlock();
    Item item;
    // Written out without the lock: the stage goes on meanwhile.
    if (mustWait && !page.image.pixels.empty())
        item.spool = spoolOut(page.image);
    item.page = std::move(page);
    lock.lock();
    queue(std::move(item));
    startReaderIfNeeded();
}

void TextStage::after(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    Item item;
    item.work = std::move(work);
    queue(std::move(item));
}

void TextStage::queue(Item item)
{
    item.serial = nextSerial_++;
    items_.push_back(std::move(item));
    ++waiting_;
    if (waitingChanged_)
        waitingChanged_(waiting_);
    pageGiven_.notify_one();
    pageRead_.notify_one();
}

namespace {

template <class Items, class Test>
int countOf(const Items& items, Test test)
{
    return static_cast<int>(std::count_if(items.begin(), items.end(), test));
}

}  // namespace

TextStage::ReaderCounts TextStage::readerCounts() const
{
    return {countOf(items_, [](const Item& item) { return !item.work && item.state == State::Waiting; }),
            countOf(readers_, [](const auto& reader) { return reader->idle && !reader->ended; }),
            countOf(readers_, [](const auto& reader) { return !reader->ended; })};
}

bool TextStage::hasRoom() const
{
    const ReaderCounts counts = readerCounts();
    return counts.unread < counts.idle + (readerLimit() - counts.live);
}

int TextStage::readerLimit() const
{
    const int helpers = scannerIdle_ ? maxReaders_.scannerIdle : maxReaders_.scanning;
    const Item* next = nextToRead();
    if (!next)
        return recognition_pool::helpersWithin(memoryBudget_, std::string(), helpers);
    return recognition_pool::helpersWithin(memoryBudget_, next->page.languages, helpers,
                                           next->page.beside ? next->page.beside->helperBytes() : 0);
}

void TextStage::setScannerIdle(bool idle)
{
    std::lock_guard lock(mutex_);
    if (scannerIdle_ == idle)
        return;
    scannerIdle_ = idle;
    if (idle)
        startReaderIfNeeded();
    else
        // Idle readers over the smaller limit go now; busy ones after their page.
        pageGiven_.notify_all();
}

void TextStage::startReaderIfNeeded()
{
    const ReaderCounts counts = readerCounts();
    if (stopping_ || counts.unread <= counts.idle || counts.live >= readerLimit())
        return;
    auto reader = std::make_unique<Reader>(helperPath_);
    Reader& started = *reader;
    try {
        started.thread = std::thread([this, &started] { readOn(started); });
    } catch (const std::system_error&) {
        // The readers there are take the page; with none, only a skip ends its wait.
        return;
    }
    readers_.push_back(std::move(reader));
}

TextStage::Item* TextStage::nextToRead()
{
    return const_cast<Item*>(std::as_const(*this).nextToRead());
}

const TextStage::Item* TextStage::nextToRead() const
{
    for (const Item& item : items_)
        if (!item.work && item.state == State::Waiting)
            return &item;
    return nullptr;
}

void TextStage::skipWaiting()
{
    std::lock_guard lock(mutex_);
    skipBelow_ = nextSerial_;
    // A cancel with no call running would end the next page's call: only
    // while a page is read, and what it did not take is dropped as it ends.
    for (const auto& reader : readers_)
        if (reader->running >= 0)
            cancel(*reader);
    pageRead_.notify_one();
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

std::vector<pid_t> TextStage::helperProcesses() const
{
    std::lock_guard lock(mutex_);
    std::vector<pid_t> running;
    for (const auto& reader : readers_)
        if (const pid_t pid = reader->recognizer.helperProcess(); pid > 0 && !reader->ended)
            running.push_back(pid);
    return running;
}

void TextStage::readOn(Reader& reader)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        Item* item = nullptr;
        reader.idle = true;
        const bool given = pageGiven_.wait_for(lock, idleLimit_,
                                               [&] { return stopping_ || overLimit() || (item = nextToRead()); });
        reader.idle = false;
        if (stopping_ || !given || !item) {
            // The wake-up this reader took may have been a page's: a reader
            // within the limit takes it instead.
            pageGiven_.notify_one();
            break;
        }
        item->state = State::Reading;
        reader.running = item->serial;
        reader.beside = item->page.beside;
        tellReadingAtFront();
        lock.unlock();
        RecognitionResult result = readPage(reader, *item);
        lock.lock();
        reader.running = -1;
        reader.beside.reset();
        reader.recognizer.forgetCancel();
        item->result = std::move(result);
        item->state = State::Read;
        pageRead_.notify_one();
    }
    // The finishing thread joins the reader, and its helper goes with it.
    reader.ended = true;
    pageRead_.notify_one();
}

RecognitionResult TextStage::readPage(Reader& reader, Item& item)
{
    TextPage& page = item.page;
    RecognitionResult result;
    if (item.spool >= 0) {
        const bool back = spoolIn(item.spool, page.image);
        ::close(item.spool);
        item.spool = -1;
        if (!back) {
            result.failure = RecognitionFailure::BadPage;
            result.error = "the page's grey copy could not be read back";
        }
    }
    const bool givenUp = [&] {
        std::lock_guard lock(mutex_);
        return skipped(item);
    }();
    if (result.ok() && givenUp) {
        result.failure = RecognitionFailure::Cancelled;
        result.error = "the page was given up before its text was read";
        std::vector<std::uint8_t>().swap(page.image.pixels);
        return result;
    }
    // Beside the text, in a helper of its own: the page costs the longer of
    // the two.
    if (page.beside)
        page.beside->start();
    if (!result.ok() || (page.languages.empty() && !page.straighten)) {
        // Nothing to read: the page's own work is all there is.
    } else if (page.image.pixels.empty()) {
        result.failure = RecognitionFailure::BadPage;
        result.error = "the page has no grey copy to read";
    } else if (!page.languages.empty()) {
        result = reader.recognizer.recognize(page.image, page.languages, RecognitionOptions{page.straighten});
    } else {
        TurnResult measured = reader.recognizer.measureTurn(page.image);
        result.failure = measured.failure;
        result.error = std::move(measured.error);
        result.turn = measured.turn;
    }
    if (page.beside)
        page.beside->finish();
    // A page read waits for the pages before it without its copy.
    std::vector<std::uint8_t>().swap(page.image.pixels);
    return result;
}

void TextStage::cancel(Reader& reader)
{
    reader.recognizer.cancel();
    if (reader.beside)
        reader.beside->cancel();
}

void TextStage::finishInOrder()
{
    std::unique_lock lock(mutex_);
    const auto frontReady = [this] {
        if (items_.empty())
            return false;
        const Item& front = items_.front();
        return front.work || front.state == State::Read || (front.state == State::Waiting && skipped(front));
    };
    const auto anyEnded = [this] {
        return std::any_of(readers_.begin(), readers_.end(), [](const auto& reader) { return reader->ended; });
    };
    for (;;) {
        pageRead_.wait(lock, [&] { return stopping_ || frontReady() || anyEnded(); });
        if (stopping_)
            return;
        if (anyEnded()) {
            std::vector<std::unique_ptr<Reader>> ended;
            for (auto& reader : readers_)
                if (reader->ended)
                    ended.push_back(std::move(reader));
            std::erase(readers_, nullptr);
            lock.unlock();
            for (const auto& reader : ended)
                reader->thread.join();
            ended.clear();
            lock.lock();
            continue;
        }
        Item item = std::move(items_.front());
        items_.pop_front();
        lock.unlock();
        if (item.work) {
            item.work();
        } else {
            // Given up while it waited: no reader need take it.
            if (item.state == State::Waiting) {
                if (item.spool >= 0)
                    ::close(item.spool);
                item.result.failure = RecognitionFailure::Cancelled;
                item.result.error = "the page was given up before its text was read";
            }
            if (item.page.done)
                item.page.done(item.result);
            // What a page's layers and text took came and went on the
            // readers' threads, each with its own heap: given back now, or
            // the window would keep the high water of the batch.
            if (item.page.beside)
                ::malloc_trim(0);
        }
        lock.lock();
        --waiting_;
        if (waitingChanged_)
            waitingChanged_(waiting_);
        tellReadingAtFront();
    }
}

void TextStage::tellReadingAtFront()
{
    // The news follows the pages' order, as their names do: a page's reading
    // is told once the pages before it are done, even if a helper took it
    // (or finished it) long before.
    if (items_.empty())
        return;
    Item& front = items_.front();
    if (front.work || front.state == State::Waiting || front.told || skipped(front))
        return;
    front.told = true;
    if (!front.page.languages.empty() && front.page.reading)
        front.page.reading();
}

int TextStage::spoolOut(GreyImage& image)
{
    const int fd = openUnnamedTemporaryFile();
    if (fd < 0)
        return -1;
    if (!file_bytes::writeFully(fd, image.pixels.data(), image.pixels.size())) {
        // A full disk keeps the copy in memory: the page's text matters more.
        ::close(fd);
        return -1;
    }
    // Assigning {} would keep the capacity: the copy must leave memory.
    std::vector<std::uint8_t>().swap(image.pixels);
    return fd;
}

bool TextStage::spoolIn(int fd, GreyImage& image)
{
    const std::size_t size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    image.pixels.resize(size);
    return file_bytes::readFullyAt(fd, image.pixels.data(), size, 0);
}
