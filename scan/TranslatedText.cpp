#include "scan/TranslatedText.h"

#include <atomic>

namespace {
// Set once at start-up, read from the scanner thread too.
std::atomic<TextTranslator> installed{nullptr};
}

void setTextTranslator(TextTranslator translator)
{
    installed = translator;
}

std::string translatedText(const char* context, const char* text)
{
    const TextTranslator translator = installed.load();
    return translator ? translator(context, text) : std::string(text);
}

std::string withArgument(std::string text, const std::string& argument, int number)
{
    std::string marker(1, '%');
    marker += std::to_string(number);
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + argument.size()))
        text.replace(at, marker.size(), argument);
    return text;
}
