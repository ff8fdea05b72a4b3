#pragma once
#include "pages/HelperClient.h"
#include "pages/text/RecognitionImage.h"
#include "pages/text/RecognitionProtocol.h"
#include "scan/PageTurn.h"
#include "scan/RecognizedText.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The window's side of the recognition helper (korvi-scan-ocr): starts it,
// sends it one page's grey copy at a time and reads back the words, how the
// page lay, or both, as pages/text/RecognitionProtocol.h describes. Whatever the helper does (crash,
// hang past the time limit, answer garbage) the call returns a failure that
// says which, the helper is killed, and the next call starts a fresh one; so
// a page is at worst saved without text. A helper that answers well is kept
// for the next page, since the engine's start costs.
//
// Plain POSIX, no Qt: any one thread may drive it (not the window's, not the
// scanner's; the calls block for as long as recognition takes), and cancel()
// may be called from any other thread to end the running call at once. The
// page is read from the caller's copy, never copied again.
enum class RecognitionFailure {
    None,
    NotStarted,  // the helper could not be started
    Crashed,     // it died or closed its output before answering
    TimedOut,    // it took longer than the time limit and was killed
    Garbage,     // its answer broke the protocol
    Refused,     // it answered that it could not read the page (e.g. no such language)
    Cancelled,   // cancel() ended the call
    BadPage,     // the page or the language request cannot be sent
};

struct RecognitionOptions {
    // Measure how the page lay and read it turned upright and level: the
    // words' boxes are then in the pixels of that image (width and height
    // swapped for a page that lay on its side), and the result says the turn.
    bool straighten = false;
};

struct RecognitionResult {
    RecognitionFailure failure = RecognitionFailure::None;
    std::string error;  // for logs and tests, in English
    RecognizedPage page;
    PageTurn turn;  // the identity unless the page was straightened
    bool ok() const { return failure == RecognitionFailure::None; }
};

struct TurnResult {
    RecognitionFailure failure = RecognitionFailure::None;
    std::string error;
    PageTurn turn;  // the identity where the measure was not sure
    bool ok() const { return failure == RecognitionFailure::None; }
};

struct LanguageListResult {
    RecognitionFailure failure = RecognitionFailure::None;
    std::string error;
    std::vector<std::string> languages;  // the engine's codes, as installed
    bool ok() const { return failure == RecognitionFailure::None; }
};

class Recognizer : public HelperClient {
public:
    // The helper beside the running program, as it is installed and built.
    static std::string defaultHelperPath();

    explicit Recognizer(std::string helperPath = defaultHelperPath());

    // A page of A4 takes a few seconds on a quiet machine; the default
    // leaves room for a loaded one.
    void setPageTimeLimit(std::chrono::milliseconds limit) { pageLimit_ = limit; }
    void setListTimeLimit(std::chrono::milliseconds limit) { listLimit_ = limit; }

    RecognitionResult recognize(const GreyImage& image, const std::string& languages);
    RecognitionResult recognize(const GreyImage& image, const std::string& languages,
                                const RecognitionOptions& options);
    // How the page lay, for straightening a page whose text is not read.
    TurnResult measureTurn(const GreyImage& image);
    LanguageListResult installedLanguages();

private:
    bool start(std::string& error);
    // Sends a page and decodes the answer; the helper is stopped on any
    // failure but a refusal.
    RecognitionFailure askAboutPage(std::uint32_t kind, const GreyImage& image, const std::string& languages,
                                    std::optional<recognition_protocol::DecodedAnswer>& answer, std::string& error);
    RecognitionFailure exchange(const std::vector<std::uint8_t>& head, const std::uint8_t* body, std::size_t bodySize,
                                std::chrono::milliseconds limit, std::vector<std::uint8_t>& payload,
                                std::string& error);

    std::chrono::milliseconds pageLimit_{120000};
    std::chrono::milliseconds listLimit_{30000};
};
