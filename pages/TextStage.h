#pragma once
#include "pages/Recognizer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Text recognition beside the scanner. Pages are read one at a time, in the
// order they come, on the stage's own thread through the recognition helper,
// so that neither the scanner's thread nor the window's ever waits for the
// engine: while one page is read the next one scans. The helper reads with
// one engine thread, so on two cores the scanner keeps the other.
//
// A page that must wait for the engine keeps its grey copy in an unnamed
// temporary file instead of in memory: a scanner faster than the engine does
// not make the process grow with the batch.
//
// What a page's text completes (its file, or its place in a document) is
// the caller's: `done` runs on the stage's thread when the text is in, or
// known to be missing. Work given with after() runs there too, once every
// page given before it is done; that is how a document is completed after
// its last page.
struct TextPage {
    GreyImage image;  // empty: nothing to read, done() follows the pages before it
    std::string languages;  // empty: no text is read
    // Measure how the page lay, for a page drawn upright and level; the
    // text, if read, is then read on the page so turned.
    bool straighten = false;
    // Called on the stage's thread as the engine starts reading the page's text.
    std::function<void()> reading;
    std::function<void(const RecognitionResult& result)> done;
};

class TextStage {
public:
    explicit TextStage(std::string helperPath = Recognizer::defaultHelperPath());
    TextStage(const TextStage&) = delete;
    TextStage& operator=(const TextStage&) = delete;
    // Waits only for the page being read to be dropped: the helper is killed.
    ~TextStage();

    void read(TextPage page);
    void after(std::function<void()> work);
    // Every page given until now goes without its text, at once, the one
    // being read included: their done() gets a Cancelled result. Pages given
    // later are read as usual.
    void skipWaiting();
    // Pages and work given and not yet done.
    int waiting() const;
    // Called on the stage's thread whenever waiting() changed.
    void setWaitingChanged(std::function<void(int waiting)> changed);

private:
    struct Item {
        long serial = 0;
        TextPage page;
        int spool = -1;  // the grey copy while it waits, or -1 when held in memory
        std::function<void()> work;
    };
    // With the lock held.
    void queue(Item item);
    void run();
    void readPage(Item& item);
    static int spoolOut(GreyImage& image);
    static bool spoolIn(int fd, GreyImage& image);

    Recognizer recognizer_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> items_;
    long nextSerial_ = 0;
    long skipBelow_ = 0;
    long running_ = -1;  // serial of the item being done, -1 for none
    int waiting_ = 0;
    bool stopping_ = false;
    std::function<void(int)> waitingChanged_;
    std::thread thread_;
};
