#pragma once
#include "pages/SideWork.h"
#include "pages/text/RecognitionPool.h"
#include "pages/text/Recognizer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Text recognition beside the scanner. Pages are read side by side by a pool
// of recognition helpers, each driven by a reader thread of the stage's own,
// so that neither the scanner's thread nor the window's ever waits for the
// engine: while pages are read the next ones scan. Each helper reads with one
// engine thread, and there are fewer of them than cores
// (pages/text/RecognitionPool), so the scanner and the window keep one. Once the
// scan has ended, the scanner's core goes to the pages still waiting; when
// the next one starts, readers over the limit finish their page and go.
//
// Readers start as pages need them, so the first page never waits for the
// pool, and go when they have been idle for a while. A helper that crashes or
// hangs costs only the page it held; its reader starts a fresh one.
//
// Pages are read in any order, but what their text completes is done in the
// order they were given: `done` runs on the stage's finishing thread, one
// page after another, so a page is named (and a document takes its text)
// only after every page given before it. Work given with after() runs there
// too, once every page given before it is done; that is how a document is
// completed after its last page.
//
// A page may bring work of its own (its layers, pages/SideWork): the reader
// that takes the page starts it before asking for the text and finishes it
// after, so the two run at once in their own helpers; the work's memory
// counts with the helper's against the pool's budget, and a skip or the
// stage's end cancels it with the page's text.
//
// A page that must wait for a helper keeps its grey copy in an unnamed
// temporary file instead of in memory: a scanner faster than the engine does
// not make the process grow with the batch.
struct TextPage {
    GreyImage image;  // empty: nothing to read, done() follows the pages before it
    std::string languages;  // empty: no text is read
    // Measure how the page lay, for a page drawn upright and level; the
    // text, if read, is then read on the page so turned.
    bool straighten = false;
    // The page's own work, done by the reader that takes it beside its text
    // (its layers, pages/layers/HeldPage); the page may ask for no text.
    std::shared_ptr<SideWork> beside;
    // Called on one of the stage's threads as the page becomes the first one
    // whose text is awaited and a helper has it: once a page, in the order
    // pages were given, before its done().
    std::function<void()> reading;
    std::function<void(const RecognitionResult& result)> done;
};

class TextStage {
public:
    // At most `helpers` at once (while a scan runs, and once it has ended),
    // and as many as the memory budget holds for the languages the next page
    // is read in (0: not limited by memory).
    explicit TextStage(std::string helperPath = Recognizer::defaultHelperPath(),
                       recognition_pool::PoolSize helpers = recognition_pool::helpersForThisMachine(),
                       std::chrono::milliseconds idleLimit = recognition_pool::idleLimit,
                       std::uint64_t memoryBudget = recognition_pool::memoryBudgetForThisMachine());
    TextStage(const TextStage&) = delete;
    TextStage& operator=(const TextStage&) = delete;
    // Waits only for the pages being read to be dropped: the helpers are
    // killed, and no done() runs any more.
    ~TextStage();

    void read(TextPage page);
    void after(std::function<void()> work);
    // Every page given until now goes without its text, at once, the ones
    // being read included: their done() gets a Cancelled result. A page
    // whose text is already in keeps it. Pages given later are read as usual.
    void skipWaiting();
    // Whether the scanner is done, from the thread that runs it: no page can
    // come until the next scan starts. A stage not told so keeps the
    // scanner its core.
    void setScannerIdle(bool idle);
    // Pages and work given and not yet done.
    int waiting() const;
    // Called whenever waiting() changed, with its new value, on the thread
    // that changed it and under the stage's lock: the calls come in the
    // order the counts were reached, each after the done() of the pages it
    // counts out.
    void setWaitingChanged(std::function<void(int waiting)> changed);
    // The helpers running now, for tests.
    std::vector<pid_t> helperProcesses() const;

private:
    enum class State { Waiting, Reading, Read };
    struct Item {
        long serial = 0;
        TextPage page;
        int spool = -1;  // the grey copy while it waits, or -1 when held in memory
        std::function<void()> work;
        State state = State::Waiting;
        bool told = false;  // its reading was told
        RecognitionResult result;
    };
    struct Reader {
        explicit Reader(const std::string& helperPath) : recognizer(helperPath) {}
        Recognizer recognizer;
        std::thread thread;
        long running = -1;  // serial of the page it reads, -1 for none
        std::shared_ptr<SideWork> beside;  // the running page's own work
        bool idle = false;
        bool ended = false;
    };

    // With the lock held.
    void queue(Item item);
    // Pages no reader has taken, readers waiting for one, readers alive.
    struct ReaderCounts {
        int unread;
        int idle;
        int live;
    };
    ReaderCounts readerCounts() const;
    bool hasRoom() const;
    int readerLimit() const;
    bool overLimit() const { return readerCounts().live > readerLimit(); }
    Item* nextToRead();
    const Item* nextToRead() const;
    bool skipped(const Item& item) const { return item.serial < skipBelow_; }
    void startReaderIfNeeded();
    void readOn(Reader& reader);
    RecognitionResult readPage(Reader& reader, Item& item);
    void finishInOrder();
    void tellReadingAtFront();
    // Ends what the reader does for its page at once; with the lock held.
    static void cancel(Reader& reader);
    static int spoolOut(GreyImage& image);
    static bool spoolIn(int fd, GreyImage& image);

    const std::string helperPath_;
    const recognition_pool::PoolSize maxReaders_;
    const std::chrono::milliseconds idleLimit_;
    const std::uint64_t memoryBudget_;
    mutable std::mutex mutex_;
    std::condition_variable pageGiven_;  // for the readers
    std::condition_variable pageRead_;   // for the finishing thread
    // References to these stay good as items are added at the back and
    // taken from the front, which is all a deque promises and all we do.
    std::deque<Item> items_;
    std::vector<std::unique_ptr<Reader>> readers_;
    long nextSerial_ = 0;
    long skipBelow_ = 0;
    int waiting_ = 0;
    bool stopping_ = false;
    bool scannerIdle_ = false;
    std::function<void(int)> waitingChanged_;
    std::thread finisher_;
};
