#include "sane/FeederSensor.h"

#include "sane/SaneOptions.h"

#include <sane/saneopts.h>

#include <variant>

std::optional<bool> feederHoldsPaper(SANE_Handle handle)
{
    const OptionList options = readOptions(handle);
    const OptionDescriptor* sensor = findOption(options, SANE_NAME_PAGE_LOADED);
    if (!sensor || sensor->type != OptionType::Bool || !sensor->state().active || !sensor->state().readable)
        return std::nullopt;
    if (const auto* loaded = std::get_if<bool>(&sensor->value))
        return *loaded;
    return std::nullopt;
}
