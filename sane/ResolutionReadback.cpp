#include "sane/ResolutionReadback.h"

#include "sane/SaneOptions.h"
#include "scan/ScanArea.h"
#include "scan/SentResolution.h"

namespace {

bool isResolution(const OptionDescriptor& option)
{
    return option.name == "resolution" || option.name == "x-resolution";
}

// A value the device will not tell now is the one it told last.
void reread(SANE_Handle handle, OptionDescriptor& option)
{
    OptionDescriptor fresh = option;
    refreshValue(handle, fresh);
    if (!std::holds_alternative<std::monostate>(fresh.value))
        option = std::move(fresh);
}

}

ResolutionReadback::ResolutionReadback(SANE_Handle handle) : handle_(handle)
{
    for (OptionDescriptor& option : readOptions(handle)) {
        bool wanted = isResolution(option);
        for (const char* edge : areaOptionNames)
            wanted = wanted || option.name == edge;
        if (wanted)
            watched_.push_back(std::move(option));
    }
}

void ResolutionReadback::beforeStart()
{
    for (OptionDescriptor& option : watched_)
        reread(handle_, option);
}

double ResolutionReadback::afterStart(int pixelsPerLine)
{
    for (OptionDescriptor& option : watched_) {
        if (isResolution(option))
            reread(handle_, option);
    }
    return sentResolution(watched_, pixelsPerLine);
}
