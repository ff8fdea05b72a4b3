// Feeds option descriptors shaped by the input through the conversion and the
// model built on it, with a stand-in device that answers reads and writes by
// the descriptor's own size. The descriptor's memory is laid out so that any
// read past what it promises lands outside an allocation.
#include "fuzz_input.h"
#include "sane/SaneOptions.h"
#include "scan/DeviceWords.h"
#include "scan/OptionModel.h"

#include <sane/sane.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Input = FuzzInput;

// Owns every buffer the descriptor points into, each allocated to its exact size.
struct Storage {
    // Each buffer is an allocation of its own, so growing these vectors moves only the owners and
    // the raw pointers in the descriptor stay valid. They do so only as long as this object lives.
    std::vector<std::unique_ptr<char[]>> texts;
    std::vector<std::unique_ptr<SANE_Word[]>> words;
    std::vector<std::unique_ptr<SANE_String_Const[]>> lists;
    std::unique_ptr<SANE_Range> range;

    SANE_Word* wordArray(std::size_t count)
    {
        words.push_back(std::make_unique<SANE_Word[]>(count));
        return words.back().get();
    }
};

// Null, terminated (possibly longer than the bound), or filling exactly the
// bound with no terminator at all.
const char* text(Input& input, Storage& storage)
{
    const int kind = input.byte() % 3;
    if (kind == 0)
        return nullptr;
    // Lengths run up to twice the bound less one, so about half of them exceed what a described
    // option may keep.
    const std::size_t length = input.u16() % (2 * maxOptionText);
    if (kind == 1) {
        auto buffer = std::make_unique<char[]>(length + 1);
        for (std::size_t i = 0; i < length; ++i)
            buffer[i] = static_cast<char>(input.byte());
        buffer[length] = '\0';
        storage.texts.push_back(std::move(buffer));
    } else {
        // The buffer is exactly as long as the bound and has no terminator, so reading a single
        // character more leaves the allocation. Zeros from the input become '?', as one of them
        // would end the text early.
        auto buffer = std::make_unique<char[]>(maxOptionText);
        for (std::size_t i = 0; i < maxOptionText; ++i) {
            const char c = i < length ? static_cast<char>(input.byte()) : 'z';
            buffer[i] = c == '\0' ? '?' : c;
        }
        storage.texts.push_back(std::move(buffer));
    }
    return storage.texts.back().get();
}

// Descriptor enums are filled with arbitrary bits, which a cast could not do: converting a value
// outside the enum's range is undefined. The copy needs equal sizes, hence the assertion.
template <typename Enum>
void setRaw(Enum& field, std::int32_t value)
{
    static_assert(sizeof(Enum) == sizeof value);
    std::memcpy(&field, &value, sizeof value);
}

// Points the descriptor's union at data of the given kind, which must be the value stored in
// constraint_type. In one of eight byte values the pointer stays null, as the freshly reset
// descriptor left it.
void fillConstraint(Input& input, Storage& storage, SANE_Option_Descriptor& raw, std::int32_t kind)
{
    const bool present = input.byte() % 8 != 0;
    switch (kind) {
    case SANE_CONSTRAINT_RANGE:
        if (present) {
            storage.range = std::make_unique<SANE_Range>();
            // The bounds may come in the wrong order and the step may be negative; checkDescribed
            // demands that the conversion has dealt with both.
            storage.range->min = input.word();
            storage.range->max = input.word();
            storage.range->quant = input.word();
            raw.constraint.range = storage.range.get();
        }
        return;
    case SANE_CONSTRAINT_WORD_LIST: {
        if (!present)
            return;
        const std::int32_t count = input.word();
        // A count within the bound is trusted to match the list; beyond it
        // the list is shorter than it claims.
        const std::size_t length = count >= 0 && count <= maxOptionListEntries
                                       ? static_cast<std::size_t>(count) + 1
                                       : 1 + input.byte() % 4;
        // The first word holds the count: 3 makes a list of four words. A negative or excessive
        // count gets only one to four words, so believing it means reading outside the allocation.
        SANE_Word* list = storage.wordArray(length);
        list[0] = count;
        for (std::size_t i = 1; i < length; ++i)
            list[i] = input.word();
        raw.constraint.word_list = list;
        return;
    }
    case SANE_CONSTRAINT_STRING_LIST: {
        if (!present)
            return;
        const std::size_t entries = input.u16() % (static_cast<std::size_t>(maxOptionListEntries) + 16);
        const bool terminated = input.byte() % 2;
        // One to four texts are repeated through the list, so thousands of entries would cost no
        // more input than a few.
        std::vector<const char*> distinct(1 + input.byte() % 4);
        for (const char*& entry : distinct) {
            // A null entry marks the end of a string list, so an absent text becomes an empty one;
            // otherwise the list would stop before its intended length.
            entry = text(input, storage);
            if (!entry)
                entry = "";
        }
        // Without a terminator the list still has at least as many entries as the bound allows, so
        // a reader that stops at the bound stays inside it.
        const std::size_t length =
            terminated ? entries + 1 : std::max(entries, static_cast<std::size_t>(maxOptionListEntries));
        auto list = std::make_unique<SANE_String_Const[]>(length);
        for (std::size_t i = 0; i < length; ++i)
            list[i] = distinct[i % distinct.size()];
        if (terminated)
            list[entries] = nullptr;
        raw.constraint.string_list = list.get();
        storage.lists.push_back(std::move(list));
        return;
    }
    default:
        // Whatever the union holds here must never be followed.
        if (present)
            raw.constraint.word_list = storage.wordArray(0);
        return;
    }
}

// The kind of value is drawn without regard to the option's type, so writes also meet edits that
// do not fit: numbers for a text, an empty list, or a text with zeros inside.
OptionValue value(Input& input)
{
    switch (input.byte() % 4) {
    case 1:
        return input.byte() % 2 == 1;
    case 2: {
        std::vector<double> numbers(input.byte());
        for (double& number : numbers)
            number = input.number();
        return numbers;
    }
    case 3: {
        std::string text(input.u16() % (2 * maxOptionText), '\0');
        for (char& c : text)
            c = static_cast<char>(input.byte());
        return text;
    }
    default:
        return std::monostate{};
    }
}

// The stand-in device: it answers from this descriptor and moves exactly as
// many bytes as the descriptor's size says a value holds.
struct Device {
    SANE_Option_Descriptor raw{};
    bool described = true;
    SANE_Status getStatus = SANE_STATUS_GOOD;
    SANE_Status setStatus = SANE_STATUS_GOOD;
    SANE_Int setInfo = 0;
    std::uint8_t fill = 'a';
    // Summing the written bytes makes the device really read each one, so a buffer shorter than
    // the descriptor promises is touched past its end.
    unsigned sink = 0;

    // The field may hold bits that match no enumerator, so they are copied out as a plain integer
    // before being compared.
    std::int32_t type() const
    {
        std::int32_t value;
        std::memcpy(&value, &raw.type, sizeof value);
        return value;
    }

    // A negative size counts as none. A boolean takes at least one SANE_Word whatever its size
    // says, so a stated size of 1 still moves 4 bytes.
    std::size_t valueBytes() const
    {
        if (type() == SANE_TYPE_BUTTON || type() == SANE_TYPE_GROUP)
            return 0;
        const std::size_t size = raw.size > 0 ? static_cast<std::size_t>(raw.size) : 0;
        return type() == SANE_TYPE_BOOL ? std::max(size, sizeof(SANE_Word)) : size;
    }
};

// Global because the SANE functions below receive nothing that leads to it: they ignore the
// handle, which is just the address of handleTag.
Device device;
int handleTag;

void fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    // Aborting is what makes the fuzzer record the input as a failure.
    std::abort();
}

void check(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}

void checkDescribed(const OptionDescriptor& option)
{
    check(option.name.size() <= maxOptionText, "name within the bound");
    check(option.title.size() <= maxOptionText, "title within the bound");
    check(option.description.size() <= maxOptionText, "description within the bound");
    check(option.valueCount >= 0, "value count not negative");
    check(option.wordList.size() <= static_cast<std::size_t>(maxOptionListEntries), "word list within the bound");
    check(option.stringList.size() <= static_cast<std::size_t>(maxOptionListEntries), "string list within the bound");
    std::size_t listText = 0;
    for (const std::string& entry : option.stringList) {
        check(entry.size() <= maxOptionText, "list entry within the bound");
        listText += entry.size();
    }
    // The entries' sum has its own bound, because many entries that are each within theirs could
    // still add up to far more.
    check(listText <= maxOptionListText, "list text within the bound");
    if (option.constraint == ConstraintKind::Range) {
        check(option.range.min <= option.range.max, "range ordered");
        check(option.range.quant >= 0, "step not negative");
    }
    if (option.constraint == ConstraintKind::WordList || option.constraint == ConstraintKind::Range)
        check(option.type == OptionType::Int || option.type == OptionType::Fixed, "numeric constraint on a number");
    if (option.constraint == ConstraintKind::StringList)
        check(option.type == OptionType::String, "string list on a string");
}

// Measures against the device's size at this moment, not the one the option was described with, so
// a value must be checked before raw.size is changed again.
void checkValue(const OptionDescriptor& option)
{
    const std::size_t size = device.raw.size > 0 ? static_cast<std::size_t>(device.raw.size) : 0;
    if (option.type == OptionType::Button || option.type == OptionType::Group)
        check(std::holds_alternative<std::monostate>(option.value), "no value without one to read");
    // One byte is left for the terminator: a size of 8 allows 7 characters, and a size of 0 only
    // the empty text.
    if (const auto* text = std::get_if<std::string>(&option.value))
        check(text->size() < std::max<std::size_t>(size, 1), "string value inside its room");
    if (const auto* numbers = std::get_if<std::vector<double>>(&option.value)) {
        // A size of 10 holds at most two whole words. Below 4 no list can pass, since an empty one
        // is refused as well.
        check(!numbers->empty() && numbers->size() <= size / sizeof(SANE_Word), "numbers inside the value");
        for (double number : *numbers)
            check(std::isfinite(number), "numbers finite");
    }
}

void checkModel(OptionDescriptor option, double wanted, const OptionValue& current)
{
    (void)option.state();
    (void)shownInSimpleMode(option);
    (void)shownInAdvancedMode(option);
    // Any list of words a device sends, read as a source and as a mode.
    for (const char* name : {"source", "mode"}) {
        OptionDescriptor words = option;
        words.name = name;
        const std::vector<PlainChoice> choices = plainChoices(words);
        check(choices.size() <= words.stringList.size(), "no more entries than words");
        check(plainChoiceIndex(choices, words) < static_cast<int>(choices.size()), "the chosen entry is offered");
    }
    (void)unitSymbol(option.unit);
    const double allowed = constrainedNumber(option, wanted);
    if (option.constraint == ConstraintKind::Range && std::isfinite(wanted))
        check(allowed >= option.range.min && allowed <= option.range.max, "constrained number inside the range");
    if (option.constraint == ConstraintKind::WordList && !option.wordList.empty() && !std::isnan(wanted))
        check(std::find(option.wordList.begin(), option.wordList.end(), allowed) != option.wordList.end(),
              "constrained number from the list");
    (void)numberChoices(option);
    option.value = current;
    (void)numberChoices(option);
    (void)filtered({option}, shownInAdvancedMode);
}

}

extern "C" const SANE_Option_Descriptor* sane_get_option_descriptor(SANE_Handle, SANE_Int)
{
    return device.described ? &device.raw : nullptr;
}

extern "C" SANE_Status sane_control_option(SANE_Handle, SANE_Int index, SANE_Action action, void* value,
                                           SANE_Int* info)
{
    // Worked out anew on each call, so a changed raw.size takes effect at once, even for a caller
    // still holding the old description.
    const std::size_t bytes = device.valueBytes();
    if (action == SANE_ACTION_GET_VALUE) {
        if (device.getStatus == SANE_STATUS_GOOD && bytes > 0) {
            check(value != nullptr, "a buffer to read into");
            std::memset(value, device.fill, bytes);
            // Option 0 counts the options; kept small so a list stays quick to read.
            if (index == 0 && bytes >= sizeof(SANE_Word)) {
                const SANE_Word count = device.fill % 4;
                std::memcpy(value, &count, sizeof count);
            }
        }
        return device.getStatus;
    }
    // Whatever is not a read is handled as a write, and info is filled in even when the status
    // reports a failure.
    if (bytes > 0) {
        check(value != nullptr, "a value to write");
        const auto* data = static_cast<const unsigned char*>(value);
        for (std::size_t i = 0; i < bytes; ++i)
            device.sink += data[i];
    }
    if (info)
        *info = device.setInfo;
    return device.setStatus;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    Storage storage;
    // The old descriptor still points into the storage of the previous run, which is gone, so it
    // is cleared before anything else.
    device = Device{};
    SANE_Option_Descriptor& raw = device.raw;

    // The order of these draws is the input format: adding or moving one changes what every saved
    // input means.
    const int index = input.word();
    setRaw(raw.type, input.word());
    setRaw(raw.unit, input.word());
    raw.size = input.word();
    raw.cap = input.word();
    const std::int32_t constraintKind = input.word();
    setRaw(raw.constraint_type, constraintKind);
    raw.name = text(input, storage);
    raw.title = text(input, storage);
    raw.desc = text(input, storage);
    fillConstraint(input, storage, raw, constraintKind);

    const std::uint8_t flags = input.byte();
    device.described = !(flags & 1);
    // SANE's status codes run from 0 to 11, so the remainder reaches each of them, failures
    // included.
    device.getStatus = static_cast<SANE_Status>(input.byte() % 12);
    device.setStatus = static_cast<SANE_Status>(input.byte() % 12);
    device.setInfo = input.word();
    device.fill = input.byte();
    const SANE_Int laterSize = input.word();
    const double wanted = input.number();
    const OptionValue edit = value(input);

    // The conversion is called directly, so it is exercised even when the device is set to return
    // no descriptor below.
    const OptionDescriptor described = describeOption(index, raw);
    checkDescribed(described);
    checkModel(described, wanted, edit);

    SANE_Handle handle = &handleTag;
    OptionDescriptor option = readOption(handle, index);
    checkValue(option);
    if (flags & 2)
        raw.size = laterSize;  // the device changed the option since the snapshot
    (void)writeOption(handle, option, edit);
    // The size may have shrunk since the option was read. From 8 to 4 bytes, a kept text of 7
    // characters would fail the check that follows, so the value has to match the new size.
    refreshValue(handle, option);
    checkValue(option);
    // A size of one to three bytes would leave the count partly the filler.
    if ((flags & 4) && !(raw.size > 0 && raw.size < 4)) {
        // Each listed option is answered from the same descriptor, so one size is right for
        // checking them all.
        for (const OptionDescriptor& listed : readOptions(handle))
            checkValue(listed);
    }
    return 0;
}
