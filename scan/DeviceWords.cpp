#include "scan/DeviceWords.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace {

std::string lowered(const std::string& word)
{
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool containsAny(const std::string& lower, std::initializer_list<const char*> parts)
{
    return std::any_of(parts.begin(), parts.end(),
                       [&](const char* part) { return lower.find(part) != std::string::npos; });
}

bool namesTheBackAlone(const std::string& lower)
{
    return containsAny(lower, {"back", "rear", "reverse"});
}

bool isSource(const OptionDescriptor& option)
{
    return option.name == "source";
}

int kindOf(const OptionDescriptor& option, const std::string& word)
{
    return isSource(option) ? static_cast<int>(sourceKindOf(word)) : static_cast<int>(modeKindOf(word));
}

int otherKind(const OptionDescriptor& option)
{
    return isSource(option) ? static_cast<int>(SourceKind::Other) : static_cast<int>(ModeKind::Other);
}

}

SourceKind sourceKindOf(const std::string& word)
{
    const std::string lower = lowered(word);
    const bool feeder = containsAny(lower, {"adf", "feeder", "automatic document"});
    if (containsAny(lower, {"duplex", "both sides", "two-sided", "two sided", "double-sided"}))
        return SourceKind::FeederBothSides;
    if (feeder)
        return SourceKind::Feeder;
    // Film and slide units lie on the bed too, but are no flatbed to a person.
    if (containsAny(lower, {"transparency", "film", "slide", "negative", "positive", "tpu"}))
        return SourceKind::Other;
    if (containsAny(lower, {"flatbed", "flat bed", "document table", "platen", "glass"}) || lower == "normal")
        return SourceKind::Flatbed;
    return SourceKind::Other;
}

ModeKind modeKindOf(const std::string& word)
{
    const std::string lower = lowered(word);
    if (containsAny(lower, {"halftone", "dither", "diffusion"}))
        return ModeKind::Other;
    if (containsAny(lower, {"lineart", "line art", "line-art", "binary", "black & white", "black and white",
                            "black&white", "b&w"}))
        return ModeKind::LineArt;
    if (containsAny(lower, {"gray", "grey"}))
        return ModeKind::Grey;
    if (containsAny(lower, {"color", "colour", "rgb"}))
        return ModeKind::Colour;
    return ModeKind::Other;
}

bool hasPlainChoices(const OptionDescriptor& option)
{
    return (option.name == "source" || option.name == "mode") && option.type == OptionType::String &&
           option.constraint == ConstraintKind::StringList;
}

std::vector<PlainChoice> plainChoices(const OptionDescriptor& option)
{
    std::vector<PlainChoice> choices;
    if (!hasPlainChoices(option))
        return choices;
    const auto* current = std::get_if<std::string>(&option.value);
    const int other = otherKind(option);
    // How well a word stands for its kind: the current one first, then one
    // not naming a feeder's back alone, then the device's order.
    const auto rank = [&](const std::string& word) {
        if (current && word == *current)
            return 0;
        return isSource(option) && namesTheBackAlone(lowered(word)) ? 2 : 1;
    };
    for (int kind = 0; kind < other; ++kind) {
        const std::string* best = nullptr;
        for (const std::string& word : option.stringList) {
            if (kindOf(option, word) == kind && (!best || rank(word) < rank(*best)))
                best = &word;
        }
        if (best)
            choices.push_back({kind, *best});
    }
    for (const std::string& word : option.stringList) {
        if (kindOf(option, word) == other)
            choices.push_back({other, word});
    }
    return choices;
}

int plainChoiceIndex(const std::vector<PlainChoice>& choices, const OptionDescriptor& option)
{
    const auto* current = std::get_if<std::string>(&option.value);
    if (!current)
        return -1;
    const auto found = std::find_if(choices.begin(), choices.end(),
                                    [&](const PlainChoice& choice) { return choice.word == *current; });
    return found == choices.end() ? -1 : static_cast<int>(found - choices.begin());
}
